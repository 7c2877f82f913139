#pragma once

#include <QStringList>

#include "ai/engine/LocalModelRunner.h"
#include "platform/Dispatch.h"

// A prompt runner that answers `answer` on the main thread and notes what it was asked.
class RecordingRunner : public LocalModelRunner
{
public:
    QString answer = QStringLiteral("An answer.");
    // Answers used first, in order, before `answer`.
    QStringList answers;
    // Told of every prompt as it comes.
    std::function<void(const QString& prompt)> onPrompt;
    bool loads = true;
    QStringList calls;

    // Why a preload fails when `loads` is false.
    QString failure = QStringLiteral("config.json is missing");

    void preloadModelWithModelFolderPath(const QString& folder,
                                         std::function<void(bool, const QString&)> completion) override
    {
        calls << QStringLiteral("preload ") + folder;
        Dispatch::main([completion, loaded = loads, failure = failure] {
            completion(loaded, loaded ? QString() : failure);
        });
    }
    void unloadModelWithCompletion(std::function<void()> completion) override
    {
        calls << QStringLiteral("unload");
        Dispatch::main([completion] { completion(); });
    }
    void runPrompt(const QString& prompt, const QString& folder, std::function<void(const QString&)> completion) override
    {
        calls << QStringLiteral("prompt ") + prompt + QStringLiteral(" in ") + folder;
        if (onPrompt)
            onPrompt(prompt);
        const QString text = answers.isEmpty() ? answer : answers.takeFirst();
        Dispatch::main([completion, text] { completion(text); });
    }
    void runPrompt(const QString& prompt, const QString& image, const QString& folder,
                   std::function<void(const QString&)> completion) override
    {
        calls << QStringLiteral("image prompt ") + prompt + QStringLiteral(" on ") + image + QStringLiteral(" in ") + folder;
        Dispatch::main([completion, text = answer] { completion(text); });
    }
};
