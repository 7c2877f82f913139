/*
 * Passes each call on to the upstream tokenizer, except that conversations are prepared first.
 * applyChatTemplate() makes the message contents literal, tries the upstream template, and writes
 * the built-in format only when there is none. Both ways end in the upstream's encoding, so the
 * ids come from one vocabulary.
 */
#include "ai/tokenizer/QBRobotsTokenizer.h"

// The upstream must not be null, as the methods use it unchecked. Ownership is shared, so it lives
// at least as long as this object.
QBRobotsTokenizer::QBRobotsTokenizer(std::shared_ptr<const LanguageModelTokenizer> upstream)
    : m_upstream(std::move(upstream))
{
}

QList<int> QBRobotsTokenizer::encode(const QString& text, bool addSpecialTokens) const
{
    return m_upstream->encode(text, addSpecialTokens);
}

QString QBRobotsTokenizer::decode(const QList<int>& ids, bool skipSpecialTokens) const
{
    return m_upstream->decode(ids, skipSpecialTokens);
}

std::optional<int> QBRobotsTokenizer::convertTokenToId(const QString& token) const
{
    return m_upstream->convertTokenToId(token);
}

std::optional<QString> QBRobotsTokenizer::convertIdToToken(int id) const
{
    return m_upstream->convertIdToToken(id);
}

QString QBRobotsTokenizer::bosToken() const
{
    return m_upstream->bosToken();
}

QString QBRobotsTokenizer::eosToken() const
{
    return m_upstream->eosToken();
}

QString QBRobotsTokenizer::unknownToken() const
{
    return m_upstream->unknownToken();
}

QString QBRobotsTokenizer::literalText(const QString& text) const
{
    return m_upstream->literalText(text);
}

LanguageModelTokenizer::ChatResult QBRobotsTokenizer::applyChatTemplate(const QVariantList& messages,
                                                                        const QVariantList& tools,
                                                                        const QVariantMap& additionalContext) const
{
    // Done before either way is chosen, so that the template and the built-in format both see the
    // same marked texts.
    const QVariantList literal = literalMessages(messages);
    ChatResult result = m_upstream->applyChatTemplate(literal, tools, additionalContext);
    // A template that exists but failed is handed back as a failure; replacing it with the
    // built-in format would hide the error and might give the model a format it does not expect.
    if (result.failure != ChatResult::Failure::MissingChatTemplate)
        return result;
    // The built text holds its own begin token.
    return ChatResult{m_upstream->encode(builtInChatText(m_upstream->bosToken(), literal), false),
                      ChatResult::Failure::None, {}, true};
}

// Rewrites the content when it is a string, or the "text" of each part when it is a list.
// Everything else, such as roles, other fields and messages that are not maps, keeps its value and
// its place.
QVariantList QBRobotsTokenizer::literalMessages(const QVariantList& messages) const
{
    QVariantList literal;
    literal.reserve(messages.size());
    for (const QVariant& message : messages) {
        if (message.typeId() != QMetaType::QVariantMap) {
            literal.append(message);
            continue;
        }
        QVariantMap fields = message.toMap();
        const QString contentKey = QStringLiteral("content");
        const QVariant content = fields.value(contentKey);
        if (content.typeId() == QMetaType::QString) {
            fields.insert(contentKey, m_upstream->literalText(content.toString()));
        } else if (content.typeId() == QMetaType::QVariantList) {
            QVariantList parts = content.toList();
            for (QVariant& part : parts) {
                if (part.typeId() != QMetaType::QVariantMap)
                    continue;
                QVariantMap partFields = part.toMap();
                const QVariant text = partFields.value(QStringLiteral("text"));
                if (text.typeId() == QMetaType::QString) {
                    partFields.insert(QStringLiteral("text"), m_upstream->literalText(text.toString()));
                    // toMap() gave a copy, so the changed fields must be stored back into the
                    // part, and the list back into the message below.
                    part = partFields;
                }
            }
            fields.insert(contentKey, parts);
        }
        literal.append(fields);
    }
    return literal;
}

// An assistant message "Hi" becomes "<|turn>model\nHi<turn|>\n". The turn markers are added around
// contents already made literal, so they alone stay unbroken for the encoder to recognize.
QString QBRobotsTokenizer::builtInChatText(const QString& bosToken, const QVariantList& messages)
{
    QString text = bosToken;
    for (const QVariant& message : messages) {
        // A message that is not a map yields no fields and so becomes an empty user turn; a role
        // that is not a string also counts as "user".
        const QVariantMap fields = message.toMap();
        const QVariant roleValue = fields.value(QStringLiteral("role"));
        QString role = roleValue.typeId() == QMetaType::QString ? roleValue.toString() : QStringLiteral("user");
        if (role == QLatin1String("assistant"))
            role = QStringLiteral("model");
        text += QStringLiteral("<|turn>") + role + QLatin1Char('\n') + contentText(fields.value(QStringLiteral("content")))
                + QStringLiteral("<turn|>\n");
    }
    // This last turn is left without "<turn|>", for the model to go on writing in it.
    return text + QStringLiteral("<|turn>model\n");
}

QString QBRobotsTokenizer::contentText(const QVariant& content)
{
    if (content.typeId() == QMetaType::QString)
        return content.toString().trimmed();
    if (content.typeId() != QMetaType::QVariantList)
        return {};
    // A list of parts, each a map of texts; a list holding anything else is no content.
    const QVariantList parts = content.toList();
    // The whole list is checked before anything is written, so one unsuitable part empties the
    // content instead of leaving half of it. An image part holding a nested map, for instance,
    // makes the result empty even when text parts stand beside it.
    for (const QVariant& part : parts) {
        if (part.typeId() != QMetaType::QVariantMap)
            return {};
        const QVariantMap fields = part.toMap();
        for (const QVariant& value : fields) {
            if (value.typeId() != QMetaType::QString)
                return {};
        }
    }
    QString text;
    for (const QVariant& part : parts) {
        const QVariantMap fields = part.toMap();
        // Parts are joined with nothing between them: the text " a " followed by an image gives
        // "a<|image|>". A part of another type adds nothing.
        const QString type = fields.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("text"))
            text += fields.value(QStringLiteral("text")).toString().trimmed();
        else if (type == QLatin1String("image"))
            text += QStringLiteral("<|image|>");
        else if (type == QLatin1String("audio"))
            text += QStringLiteral("<|audio|>");
        else if (type == QLatin1String("video"))
            text += QStringLiteral("<|video|>");
    }
    return text;
}
