#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What the on-device language-model runtime asks of a tokenizer. Every
// operation is const and safe to call from several threads at once.
class LanguageModelTokenizer
{
public:
    struct ChatResult
    {
        enum class Failure {
            None,
            MissingChatTemplate, // the tokenizer files carry no chat template
            ChatTemplateFailed,  // the template could not be read or rendered
        };
        QList<int> ids;
        Failure failure = Failure::None;
        QString description;
        // The ids are in the built-in "<|turn>" format, made for want of a template.
        bool builtInFormat = false;
        bool ok() const { return failure == Failure::None; }
    };

    virtual ~LanguageModelTokenizer() = default;

    virtual QList<int> encode(const QString& text, bool addSpecialTokens) const = 0;
    virtual QString decode(const QList<int>& ids, bool skipSpecialTokens) const = 0;
    virtual std::optional<int> convertTokenToId(const QString& token) const = 0;
    virtual std::optional<QString> convertIdToToken(int id) const = 0;
    // The texts of the begin, end and unknown tokens; empty when there is none.
    virtual QString bosToken() const = 0;
    virtual QString eosToken() const = 0;
    virtual QString unknownToken() const = 0;
    // `text` written so that encoding it gives its own characters: a special
    // token spelt out in it ("<start_of_turn>", "<image_soft_token>") is read as
    // text, never as the token. For what people wrote, before it goes into a
    // conversation; everything else of an encoding stays the same.
    virtual QString literalText(const QString& text) const { return text; }
    // The ids of a conversation ("role" and "content" of each message) ready for
    // the model, ending with the opening of the model's turn.
    virtual ChatResult applyChatTemplate(const QVariantList& messages, const QVariantList& tools,
                                         const QVariantMap& additionalContext) const = 0;
};
