#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "ai/engine/GenerationSettings.h"

class ModelContainer;
class QImage;

// One exchange with a loaded model: the settings' system instructions and the
// user's prompt as a conversation in the model's chat format, answered until
// an end of turn.
class ChatSession
{
public:
    ChatSession(std::shared_ptr<const ModelContainer> container, GenerationSettings settings);

    // The whole answer to one user message, or nothing with `error` set.
    // `onText` receives the answer's text as it becomes final.
    std::optional<QString> respond(const QString& prompt, QString* error,
                                   const std::function<void(const QString&)>& onText = {});
    // The same with an image in the user's message.
    std::optional<QString> respond(const QString& prompt, const QImage* image, QString* error,
                                   const std::function<void(const QString&)>& onText = {});

private:
    std::shared_ptr<const ModelContainer> m_container;
    GenerationSettings m_settings;
};
