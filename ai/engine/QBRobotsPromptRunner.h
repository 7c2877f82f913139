#pragma once

#include "ai/engine/GenerationSettings.h"
#include "ai/engine/LocalModelRunner.h"

class QBRobotsPromptEngine;

// Runs the on-device model's work in the background, below the interface's
// priority, on an engine that keeps the model loaded between prompts, and
// answers on the main thread. Failures reach the caller as "" or false; their
// reasons go to the log.
class QBRobotsPromptRunner final : public LocalModelRunner
{
public:
    explicit QBRobotsPromptRunner(QBRobotsPromptEngine& engine, GenerationSettings settings = {});

    // The runner of the process's engine, with the default settings.
    static QBRobotsPromptRunner& shared();

    void preloadModelWithModelFolderPath(const QString& modelFolderPath,
                                         std::function<void(bool loaded)> completion) override;
    void unloadModelWithCompletion(std::function<void()> completion) override;
    void runPrompt(const QString& prompt, const QString& modelFolderPath,
                   std::function<void(const QString& answer)> completion) override;
    void runPrompt(const QString& prompt, const QString& imageFilePath, const QString& modelFolderPath,
                   std::function<void(const QString& answer)> completion) override;

private:
    QBRobotsPromptEngine& m_engine;
    GenerationSettings m_settings;
};
