#include "ai/engine/QBRobotsPromptRunner.h"

#include <memory>

#include "ai/engine/AnswerCleanup.h"
#include "ai/engine/ChatSession.h"
#include "ai/engine/EngineLog.h"
#include "ai/engine/ModelContainer.h"
#include "ai/engine/QBRobotsPromptEngine.h"
#include "platform/Dispatch.h"

QBRobotsPromptRunner::QBRobotsPromptRunner(QBRobotsPromptEngine& engine, GenerationSettings settings)
    : m_engine(engine)
    , m_settings(std::move(settings))
{
}

QBRobotsPromptRunner& QBRobotsPromptRunner::shared()
{
    static QBRobotsPromptRunner* const runner = new QBRobotsPromptRunner(QBRobotsPromptEngine::shared());
    return *runner;
}

void QBRobotsPromptRunner::preloadModelWithModelFolderPath(const QString& modelFolderPath,
                                                           std::function<void(bool)> completion)
{
    QBRobotsPromptEngine* engine = &m_engine;
    Dispatch::utility([engine, modelFolderPath, completion = std::move(completion)] {
        QString error;
        const bool loaded = engine->loadModelFolder(modelFolderPath, &error) != nullptr;
        if (!loaded)
            qCWarning(lcPromptEngine).noquote() << "Local AI model preload failed: " + error;
        Dispatch::main([completion, loaded] { completion(loaded); });
    });
}

void QBRobotsPromptRunner::unloadModelWithCompletion(std::function<void()> completion)
{
    QBRobotsPromptEngine* engine = &m_engine;
    Dispatch::utility([engine, completion = std::move(completion)] {
        engine->releaseModel();
        Dispatch::main([completion] {
            if (completion)
                completion();
        });
    });
}

void QBRobotsPromptRunner::runPrompt(const QString& prompt, const QString& modelFolderPath,
                                     std::function<void(const QString&)> completion)
{
    QBRobotsPromptEngine* engine = &m_engine;
    Dispatch::utility([engine, settings = m_settings, prompt, modelFolderPath, completion = std::move(completion)] {
        const auto answer = [&completion](const QString& text) { Dispatch::main([completion, text] { completion(text); }); };
        QString error;
        const std::shared_ptr<ModelContainer> container = engine->loadModelFolder(modelFolderPath, &error);
        std::optional<QString> response;
        if (container)
            response = ChatSession(container, settings).respond(prompt, &error);
        if (!response) {
            qCWarning(lcPromptEngine).noquote() << "Local AI prompt failed: " + error;
            answer(QString());
            return;
        }
        answer(AnswerCleanup::cleaned(*response));
    });
}

void QBRobotsPromptRunner::runPrompt(const QString& prompt, const QString& imageFilePath,
                                     const QString& modelFolderPath, std::function<void(const QString&)> completion)
{
    Q_UNUSED(prompt);
    Q_UNUSED(imageFilePath);
    Q_UNUSED(modelFolderPath);
    // The model's image input is not read yet.
    Dispatch::utility([completion = std::move(completion)] {
        qCWarning(lcPromptEngine) << "Local AI image prompt failed: images cannot be read by this runtime yet";
        Dispatch::main([completion] { completion(QString()); });
    });
}
