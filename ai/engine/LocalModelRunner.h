#pragma once

#include <functional>

#include <QString>

// What the model facade asks of the prompt runner. Every call returns at once
// and calls its completion exactly once, on the main thread.
class LocalModelRunner
{
public:
    virtual ~LocalModelRunner() = default;

    // true once the model of that folder is loaded; false with why it could not be.
    virtual void preloadModelWithModelFolderPath(const QString& modelFolderPath,
                                                 std::function<void(bool loaded, const QString& failure)> completion) = 0;
    // After the loaded model is released; the completion may be empty.
    virtual void unloadModelWithCompletion(std::function<void()> completion) = 0;
    // The cleaned answer, or "" when there is none.
    virtual void runPrompt(const QString& prompt, const QString& modelFolderPath,
                           std::function<void(const QString& answer)> completion) = 0;
    virtual void runPrompt(const QString& prompt, const QString& imageFilePath, const QString& modelFolderPath,
                           std::function<void(const QString& answer)> completion) = 0;
};
