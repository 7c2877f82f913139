#include "ai/engine/ChatSession.h"

#include <QVariantList>
#include <QVariantMap>

#include "ai/engine/ModelContainer.h"
#include "ai/engine/TextGenerator.h"
#include "ai/runtime/LanguageModel.h"
#include "ai/tokenizer/LanguageModelTokenizer.h"

namespace {

// The built-in chat format closes a turn with this text, which the family's
// tokenizers hold as no single token.
const QString kBuiltInEndOfTurn = QStringLiteral("<turn|>");

QVariantMap message(const QString& role, const QString& content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

} // namespace

ChatSession::ChatSession(std::shared_ptr<const ModelContainer> container, GenerationSettings settings)
    : m_container(std::move(container))
    , m_settings(std::move(settings))
{
}

std::optional<QString> ChatSession::respond(const QString& prompt, QString* error,
                                            const std::function<void(const QString&)>& onText)
{
    const ModelContainer::Configuration& configuration = m_container->configuration();
    return m_container->perform([&](const LanguageModel& model,
                                    const LanguageModelTokenizer& tokenizer) -> std::optional<QString> {
        QVariantList messages;
        if (!m_settings.systemInstructions.isEmpty())
            messages.append(message(QStringLiteral("system"), m_settings.systemInstructions));
        messages.append(message(QStringLiteral("user"), prompt));
        const LanguageModelTokenizer::ChatResult chat = tokenizer.applyChatTemplate(messages, {}, {});
        if (!chat.ok()) {
            if (error)
                *error = chat.description;
            return std::nullopt;
        }

        TextGenerator::Request request;
        request.prompt.assign(chat.ids.begin(), chat.ids.end());
        request.settings = m_settings;
        request.onText = onText;
        // An answer ends at the tokenizer's end token, at the configured end tokens
        // (as tokens where the vocabulary has them, and as text), at the ids of the
        // generation settings, and in the built-in format at its end of turn.
        if (const std::optional<int> end = tokenizer.convertTokenToId(tokenizer.eosToken()))
            request.stopTokens.insert(*end);
        for (const QString& text : configuration.extraEndOfSequenceTokens) {
            if (const std::optional<int> id = tokenizer.convertTokenToId(text))
                request.stopTokens.insert(*id);
            request.stopTexts.append(text);
        }
        for (int64_t id : configuration.endOfSequenceIds)
            request.stopTokens.insert(int32_t(id));
        if (chat.builtInFormat)
            request.stopTexts.append(kBuiltInEndOfTurn);

        const std::optional<TextGenerator::Result> result = TextGenerator::generate(model, tokenizer, request, error);
        if (!result)
            return std::nullopt;
        return result->text;
    });
}
