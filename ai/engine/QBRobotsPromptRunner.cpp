/*
 * Turns each load, unload or prompt call into a background task on the shared engine and posts the
 * outcome to the main thread. Preloads and prompts take a number at the call and hold the matching
 * turn while they report, so outcomes keep the order of the calls even though the tasks may
 * overlap while loading. Both prompt overloads end in one routine that reads the image, gets the
 * container, generates and cleans the text. Tasks capture the engine, the order and the settings
 * but not the runner.
 */
#include "ai/engine/QBRobotsPromptRunner.h"

#include <memory>

#include "ai/engine/AnswerCleanup.h"
#include "ai/engine/ChatSession.h"
#include "ai/engine/EngineLog.h"
#include "ai/engine/Guarded.h"
#include "ai/engine/ImageInput.h"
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
    // Never deleted, like the engine it refers to, so tasks still running at process exit keep a
    // valid engine pointer.
    static QBRobotsPromptRunner* const runner = new QBRobotsPromptRunner(QBRobotsPromptEngine::shared());
    return *runner;
}

void QBRobotsPromptRunner::preloadModelWithModelFolderPath(const QString& modelFolderPath,
                                                           std::function<void(bool, const QString&)> completion)
{
    // The task holds a plain pointer to the engine and keeps nothing alive through it: an engine
    // passed to the constructor must outlive the tasks.
    QBRobotsPromptEngine* engine = &m_engine;
    // The number is taken while the capture is built, on the caller's thread, so it follows the
    // order of the calls and not the order in which the tasks happen to start.
    Dispatch::utility([engine, order = m_order, number = m_order->take(), modelFolderPath,
                       completion = std::move(completion)] {
        QString error;
        const bool loaded =
            guarded([&] { return engine->loadModelFolder(modelFolderPath, &error) != nullptr; }, &error);
        // Taken only after the load, so a slow load does not hold the turn, and before the result
        // is looked at, so a failed preload uses up its number too.
        const AnswerOrder::Turn turn(*order, number);
        if (!loaded)
            qCWarning(lcPromptEngine).noquote() << "Local AI model preload failed: " + error;
        Dispatch::main([completion, loaded, error] { completion(loaded, loaded ? QString() : error); });
    });
}

void QBRobotsPromptRunner::unloadModelWithCompletion(std::function<void()> completion)
{
    // An unload takes no number, so it does not wait for earlier prompts. A prompt that already
    // has its container finishes on it, since the engine gives up just its own reference.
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
    start(prompt, std::nullopt, modelFolderPath, std::move(completion));
}

void QBRobotsPromptRunner::runPrompt(const QString& prompt, const QString& imageFilePath,
                                     const QString& modelFolderPath, std::function<void(const QString&)> completion)
{
    start(prompt, imageFilePath, modelFolderPath, std::move(completion));
}

void QBRobotsPromptRunner::start(const QString& prompt, const std::optional<QString>& imageFilePath,
                                 const QString& modelFolderPath, std::function<void(const QString&)> completion)
{
    QBRobotsPromptEngine* engine = &m_engine;
    Dispatch::utility([engine, order = m_order, number = m_order->take(), settings = m_settings, prompt,
                       imageFilePath, modelFolderPath, completion = std::move(completion)] {
        const bool withImage = imageFilePath.has_value();
        const QString failed = withImage ? QStringLiteral("Local AI image prompt failed: ")
                                         : QStringLiteral("Local AI prompt failed: ");
        // The completion is copied into the posted call because this task, and the reference to
        // its capture, may be gone by the time the main thread runs it.
        const auto answer = [&completion](const QString& text) {
            Dispatch::main([completion, text] { completion(text); });
        };
        QString error;
        std::optional<QImage> image;
        if (withImage) {
            image = guarded([&] { return ImageInput::read(*imageFilePath, &error); }, &error);
            if (!image) {
                // Answered at once, without waiting for the model or for earlier prompts.
                order->done(number);
                qCWarning(lcPromptEngine).noquote() << failed + error;
                answer(QString());
                return;
            }
        }
        // This local reference keeps the model's weights in place until the task ends, even if the
        // engine releases or replaces the model meanwhile.
        const std::shared_ptr<ModelContainer> container =
            guarded([&] { return engine->loadModelFolder(modelFolderPath, &error); }, &error);
        // Held to the end of the task, so the answer is posted to the main thread before the turn
        // is given up.
        const AnswerOrder::Turn turn(*order, number);
        // Whatever fails, the caller gets its answer, in its turn.
        const std::optional<QString> cleaned = guarded(
            [&]() -> std::optional<QString> {
                // `error` already holds the reason from the failed load, and the shared failure
                // path below logs it.
                if (!container)
                    return std::nullopt;
                const std::optional<QString> response =
                    ChatSession(container, settings).respond(prompt, image ? &*image : nullptr, &error);
                return response ? std::optional<QString>(AnswerCleanup::cleaned(*response)) : std::nullopt;
            },
            &error);
        if (!cleaned) {
            qCWarning(lcPromptEngine).noquote() << failed + error;
            // An answer that is empty after cleanup looks the same to the caller; only the log
            // tells the two apart.
            answer(QString());
            return;
        }
        answer(*cleaned);
    });
}
