#pragma once

#include <memory>

#include "ai/tokenizer/LanguageModelTokenizer.h"

// The tokenizer the model runtime is given: it forwards everything to the
// tokenizer loaded from the model folder, and builds the model's own chat
// format itself when the folder's files carry no chat template.
class QBRobotsTokenizer final : public LanguageModelTokenizer
{
public:
    explicit QBRobotsTokenizer(std::shared_ptr<const LanguageModelTokenizer> upstream);

    const LanguageModelTokenizer& upstream() const { return *m_upstream; }

    QList<int> encode(const QString& text, bool addSpecialTokens) const override;
    QString decode(const QList<int>& ids, bool skipSpecialTokens) const override;
    std::optional<int> convertTokenToId(const QString& token) const override;
    std::optional<QString> convertIdToToken(int id) const override;
    QString bosToken() const override;
    QString eosToken() const override;
    QString unknownToken() const override;
    QString literalText(const QString& text) const override;
    // Every message's text content is taken as literal text: what the user
    // wrote stays text, whatever tokens it spells.
    ChatResult applyChatTemplate(const QVariantList& messages, const QVariantList& tools,
                                 const QVariantMap& additionalContext) const override;

    // The built-in chat format: the begin token, one "<|turn>role" block per
    // message, then the opening of the model's turn.
    static QString builtInChatText(const QString& bosToken, const QVariantList& messages);
    // A message's content as the built-in format writes it.
    static QString contentText(const QVariant& content);
    // The messages with their text contents as literal text.
    QVariantList literalMessages(const QVariantList& messages) const;

private:
    std::shared_ptr<const LanguageModelTokenizer> m_upstream;
};
