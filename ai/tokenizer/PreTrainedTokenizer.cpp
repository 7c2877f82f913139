/*
 * Turns text into ids and back with the parts it owns. encodeUtf8() is the one path to ids: it
 * cuts added tokens out, normalizes what lies between, searches that again and gives the remaining
 * words to the model. applyChatTemplate() renders a conversation to text and sends it down the
 * same path. literalText() and encodeUtf8() share a mark that hides a token's spelling from both
 * searches.
 */
#include "ai/tokenizer/PreTrainedTokenizer.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTokenizer, "quillby.ai.tokenizer")

namespace {

// U+FDD0, a noncharacter that no real text holds: placed inside a special
// token's spelling in literal text so that the token cannot be found there,
// and taken out again before the text is split into words.
constexpr std::string_view kLiteralMarkUtf8 = "\xEF\xB7\x90";

// Copies the stretches between the marks; a text without any comes back whole through the last
// append.
std::string withoutLiteralMarks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at = text.find(kLiteralMarkUtf8); at != std::string_view::npos;
         at = text.find(kLiteralMarkUtf8, from)) {
        out.append(text.substr(from, at - from));
        from = at + kLiteralMarkUtf8.size();
    }
    out.append(text.substr(from));
    return out;
}

} // namespace

// The template is made only when there is one and no problem was recorded with it. Otherwise
// m_template stays null, and applyChatTemplate() must test the same two conditions before using
// it.
PreTrainedTokenizer::PreTrainedTokenizer(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{
    if (m_parts->hasChatTemplate && m_parts->chatTemplateProblem.isEmpty())
        m_template = std::make_unique<ChatTemplate>(m_parts->chatTemplate);
}

PreTrainedTokenizer::~PreTrainedTokenizer() = default;

// One past the highest id, since added tokens may lie beyond the model's own: a model of 100
// pieces with an added token of id 105 gives 106. Gaps between ids are counted too.
int32_t PreTrainedTokenizer::vocabularySize() const
{
    int32_t size = m_parts->model.size();
    for (const auto& token : m_parts->added.tokens())
        size = std::max(size, token.id + 1);
    return size;
}

std::vector<int32_t> PreTrainedTokenizer::encodeUtf8(std::string_view text, bool addSpecialTokens) const
{
    const Parts& p = *m_parts;
    std::vector<int32_t> ids;
    ids.reserve(text.size() / 3 + 4);
    std::vector<AddedVocabulary::Piece> raw;
    std::vector<AddedVocabulary::Piece> normalizedPieces;
    std::vector<std::string_view> words;
    // Added tokens are found in the raw text first; the rest is normalized,
    // searched for normalized added tokens, split into words and encoded.
    p.added.split(text, false, raw);
    for (const auto& piece : raw) {
        // An id of zero or more marks an added token, which goes out as it is; a negative one
        // marks plain text still to be encoded.
        if (piece.id >= 0) {
            ids.push_back(piece.id);
            continue;
        }
        // The later stretches and words are views into this string, so it has to live until the
        // model has read the last of them.
        const std::string normalized = p.normalizer.apply(text.substr(piece.begin, piece.end - piece.begin));
        normalizedPieces.clear();
        p.added.split(normalized, true, normalizedPieces);
        for (const auto& part : normalizedPieces) {
            if (part.id >= 0) {
                ids.push_back(part.id);
                continue;
            }
            std::string_view stretch = std::string_view(normalized).substr(part.begin, part.end - part.begin);
            // Declared outside the condition because the stretch may point into it until the words
            // are encoded. The marks may go only now, after both searches for added tokens:
            // removed any earlier, the spelling would be whole again and be found as a token.
            std::string unmarked;
            if (stretch.find(kLiteralMarkUtf8) != std::string_view::npos) {
                unmarked = withoutLiteralMarks(stretch);
                stretch = unmarked;
            }
            words.clear();
            p.preTokenizer.split(stretch, words);
            for (const std::string_view word : words)
                p.model.tokenize(word, ids);
        }
    }
    // The template wraps the ids of the whole text once, not those of each piece.
    return addSpecialTokens ? p.postProcessor.apply(ids) : ids;
}

QList<int> PreTrainedTokenizer::encode(const QString& text, bool addSpecialTokens) const
{
    const QByteArray utf8 = text.toUtf8();
    const std::vector<int32_t> ids = encodeUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), addSpecialTokens);
    return QList<int>(ids.begin(), ids.end());
}

// Collects the text of each id, then lets the decoder join them all at once. Added tokens are
// looked up before the model, here as in both conversions below, so an added token wins where the
// two share an id or a text.
QString PreTrainedTokenizer::decode(const QList<int>& ids, bool skipSpecialTokens) const
{
    std::vector<std::string> pieces;
    pieces.reserve(size_t(ids.size()));
    for (const int id : ids) {
        if (const auto* token = m_parts->added.tokenOf(id)) {
            if (!(skipSpecialTokens && token->special))
                pieces.push_back(token->content);
        } else if (const auto piece = m_parts->model.pieceOf(id)) {
            pieces.emplace_back(*piece);
        }
        // Ids outside the vocabulary are left out.
    }
    const std::string text = m_parts->decoder.decode(std::move(pieces));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::optional<int> PreTrainedTokenizer::convertTokenToId(const QString& token) const
{
    const QByteArray utf8 = token.toUtf8();
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    if (const auto id = m_parts->added.idOf(text))
        return *id;
    if (const auto id = m_parts->model.idOf(text))
        return *id;
    return std::nullopt;
}

std::optional<QString> PreTrainedTokenizer::convertIdToToken(int id) const
{
    if (const auto* token = m_parts->added.tokenOf(id))
        return QString::fromStdString(token->content);
    if (const auto piece = m_parts->model.pieceOf(id))
        return QString::fromUtf8(piece->data(), qsizetype(piece->size()));
    return std::nullopt;
}

// Breaks up every special token spelt in the text: "<bos>" becomes "<", the mark, then "bos>". A
// text that spells none is returned unchanged. The result is meant for encode(), which takes the
// marks out again.
QString PreTrainedTokenizer::literalText(const QString& text) const
{
    const QByteArray utf8 = text.toUtf8();
    const std::vector<size_t> starts = m_parts->added.specialTokenStarts(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (starts.empty())
        return text;
    // The mark goes after the token's first character: inside the spelling, so
    // that trimming the text around it changes nothing.
    QByteArray marked;
    marked.reserve(utf8.size() + qsizetype(starts.size() * kLiteralMarkUtf8.size()));
    size_t from = 0;
    for (const size_t start : starts) {
        // Steps over the continuation bytes (binary 10xxxxxx) of a first character longer than one
        // byte; a mark put between them would make the UTF-8 invalid.
        size_t after = start + 1;
        while (after < size_t(utf8.size()) && (static_cast<unsigned char>(utf8[qsizetype(after)]) & 0xC0) == 0x80)
            ++after;
        // Each copy runs from the last mark to the new one, which needs the starts in ascending
        // order.
        marked.append(utf8.constData() + from, qsizetype(after - from));
        marked.append(kLiteralMarkUtf8.data(), qsizetype(kLiteralMarkUtf8.size()));
        from = after;
    }
    marked.append(utf8.constData() + from, utf8.size() - qsizetype(from));
    return QString::fromUtf8(marked);
}

QString PreTrainedTokenizer::bosToken() const
{
    return m_parts->bosToken;
}

QString PreTrainedTokenizer::eosToken() const
{
    return m_parts->eosToken;
}

QString PreTrainedTokenizer::unknownToken() const
{
    return m_parts->unknownToken;
}

// Reports a missing template apart from one that failed, because QBRobotsTokenizer puts its own
// format in place of the first only.
LanguageModelTokenizer::ChatResult PreTrainedTokenizer::applyChatTemplate(const QVariantList& messages,
                                                                          const QVariantList& tools,
                                                                          const QVariantMap& additionalContext) const
{
    ChatResult result;
    if (!m_parts->hasChatTemplate) {
        result.failure = ChatResult::Failure::MissingChatTemplate;
        result.description = QStringLiteral("The tokenizer has no chat template.");
        return result;
    }
    QString problem = m_parts->chatTemplateProblem;
    // The recorded problem is tested first: when there is one, m_template is null.
    if (problem.isEmpty() && !m_template->isValid())
        problem = m_template->errorString();
    if (problem.isEmpty()) {
        // Later inserts replace earlier ones. The caller's context can override the token texts,
        // but not the messages or the request for the model's turn. An empty tool list is not
        // inserted, so a template can test whether "tools" is defined.
        QVariantMap context = m_parts->templateTokens;
        for (auto it = additionalContext.begin(); it != additionalContext.end(); ++it)
            context.insert(it.key(), it.value());
        context.insert(QStringLiteral("messages"), messages);
        context.insert(QStringLiteral("add_generation_prompt"), true);
        if (!tools.isEmpty())
            context.insert(QStringLiteral("tools"), tools);
        const ChatTemplate::Result rendered = m_template->render(context);
        if (rendered.ok()) {
            // The template writes the begin token itself: adding special tokens would double it.
            result.ids = encode(rendered.text, false);
            return result;
        }
        problem = rendered.error;
    }
    qCWarning(lcTokenizer).noquote() << "The chat template failed:" << problem;
    result.failure = ChatResult::Failure::ChatTemplateFailed;
    result.description = QStringLiteral("The chat template failed: %1").arg(problem);
    return result;
}
