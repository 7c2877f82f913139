#pragma once

#include <memory>
#include <optional>

#include "ai/engine/AnswerOrder.h"
#include "ai/engine/GenerationSettings.h"
#include "ai/engine/LocalModelRunner.h"

class QBRobotsPromptEngine;

// Runs the on-device model's work in the background, below the interface's
// priority, on an engine that keeps the model loaded between prompts, and
// answers on the main thread, in the order the calls came (an image that cannot
// be read is answered at once). Failures reach the caller as "" or false; their
// reasons go to the log.
class QBRobotsPromptRunner final : public LocalModelRunner
{
public:
    explicit QBRobotsPromptRunner(QBRobotsPromptEngine& engine, GenerationSettings settings = {});

    // The runner of the process's engine, with the default settings.
    static QBRobotsPromptRunner& shared();

    void preloadModelWithModelFolderPath(const QString& modelFolderPath,
                                         std::function<void(bool loaded, const QString& failure)> completion) override;
    void unloadModelWithCompletion(std::function<void()> completion) override;
    void runPrompt(const QString& prompt, const QString& modelFolderPath,
                   std::function<void(const QString& answer)> completion) override;
    void runPrompt(const QString& prompt, const QString& imageFilePath, const QString& modelFolderPath,
                   std::function<void(const QString& answer)> completion) override;

private:
    void start(const QString& prompt, const std::optional<QString>& imageFilePath, const QString& modelFolderPath,
               std::function<void(const QString& answer)> completion);

    QBRobotsPromptEngine& m_engine;
    GenerationSettings m_settings;
    // Shared with the tasks, which may outlive the runner.
    std::shared_ptr<AnswerOrder> m_order = std::make_shared<AnswerOrder>();
};
