/*
 * Builds a complete BPE vocabulary in memory and serialises it as the two JSON files a Hugging
 * Face tokenizer is loaded from. make() fills the token list in a fixed order, and a token's
 * position in that list is its id, which both JSON writers and idOf() rely on. Merges are kept
 * beside the tokens as pairs, since the JSON needs their halves and the token list only the joined
 * text. The tables below drive all of it, so changing one shifts the ids after it.
 */
#include "testing/model/SmallTokenizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The order sets the ids: "<pad>" is 0, "<eos>" 1, "<bos>" 2, "<unk>" 3, and so on up to
// "<end_of_image>" at 8. The JSON below refers to some of these by their text, so a renamed entry
// must be renamed there too.
const char* const kSpecials[] = {"<pad>",           "<eos>",        "<bos>",           "<unk>",
                                 "<start_of_turn>", "<end_of_turn>", "<image_soft_token>",
                                 "<start_of_image>", "<end_of_image>"};

// Merges in rank order; each joins two tokens that exist by the time it is listed.
const char* const kMerges[][2] = {
    {"▁", "t"},  {"h", "e"},   {"i", "n"},   {"e", "r"},  {"a", "n"},  {"▁", "a"},   {"o", "n"},  {"r", "e"},
    {"▁t", "he"}, {"a", "t"},  {"e", "n"},   {"o", "r"},  {"e", "s"},  {"▁", "s"},   {"▁", "w"},  {"i", "s"},
    {"i", "t"},  {"o", "u"},   {"in", "g"},  {"▁", "o"},  {"▁", "c"},  {"▁", "b"},   {"▁", "i"},  {"▁", "m"},
    {"l", "l"},  {"e", "d"},   {"▁", "h"},   {"▁", "f"},  {"▁", "d"},  {"▁a", "n"},  {"▁an", "d"}, {"▁", "p"},
    {"▁o", "f"}, {"▁t", "o"},  {"▁i", "s"},  {"▁i", "n"}, {"a", "r"},  {"▁", "l"},   {"▁w", "h"}, {"o", "m"},
};

// For one user message "Hi " with a generation prompt this renders
// "<bos><start_of_turn>user\nHi<end_of_turn>\n<start_of_turn>model\n". The role "assistant"
// becomes "model" and other roles pass unchanged. Content may be a string or a list of image and
// text items. The text must stay ASCII, as it is read as Latin-1 when written out.
const char* const kChatTemplate =
    "{{ bos_token }}"
    "{% for message in messages %}"
    "{% if message['role'] == 'assistant' %}{% set role = 'model' %}{% else %}{% set role = message['role'] %}{% endif %}"
    "{{ '<start_of_turn>' + role + '\\n' }}"
    "{% if message['content'] is string %}{{ message['content'] | trim }}"
    "{% else %}{% for item in message['content'] %}"
    "{% if item['type'] == 'image' %}{{ '<start_of_image>' }}"
    "{% elif item['type'] == 'text' %}{{ item['text'] | trim }}{% endif %}"
    "{% endfor %}{% endif %}"
    "{{ '<end_of_turn>\\n' }}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<start_of_turn>model\\n' }}{% endif %}";

// The entry both files share. "normalized" is false so that the token is matched in the text as
// given, before the normalizer replaces spaces.
QJsonObject addedToken(int64_t id, const QString& text)
{
    return QJsonObject{{QStringLiteral("id"), qint64(id)},         {QStringLiteral("content"), text},
                       {QStringLiteral("single_word"), false},     {QStringLiteral("lstrip"), false},
                       {QStringLiteral("rstrip"), false},          {QStringLiteral("normalized"), false},
                       {QStringLiteral("special"), true}};
}

} // namespace

// Adds up the same groups make() lays down: 9 specials, 256 bytes, the "▁" mark, 94 printable
// characters and 40 merges, 400 in all. A group added to make() has to be counted here as well, or
// the size check there no longer fits.
int64_t SmallTokenizer::minimumVocabularySize()
{
    const int64_t printable = 0x7e - 0x21 + 1;
    return int64_t(std::size(kSpecials)) + 256 + 1 + printable + int64_t(std::size(kMerges));
}

std::optional<SmallTokenizer> SmallTokenizer::make(int64_t vocabularySize)
{
    // A smaller vocabulary would have to drop tokens that merges or byte fallback need, so nothing
    // is made.
    if (vocabularySize < minimumVocabularySize())
        return std::nullopt;
    SmallTokenizer tokenizer;
    auto& tokens = tokenizer.m_tokens;
    for (const char* special : kSpecials)
        tokens.push_back({QString::fromUtf8(special), Kind::Special, 0});
    // One token for each byte value, in two upper-case hex digits: byte 10 becomes "<0x0A>" with
    // id 9 + 10 = 19. Padding matters, since byte fallback looks the tokens up by this exact
    // spelling.
    for (int byte = 0; byte < 256; ++byte)
        tokens.push_back({QStringLiteral("<0x%1>").arg(QString::number(byte, 16).toUpper().rightJustified(2, u'0')),
                          Kind::Byte, 0});
    tokens.push_back({QStringLiteral("▁"), Kind::Normal, 0});
    // Starts after the space, 0x20, which "▁" stands for. Ids run from 266 for "!" to 359 for "~".
    for (char c = 0x21; c <= 0x7e; ++c)
        tokens.push_back({QString(QLatin1Char(c)), Kind::Normal, 0});
    // Scores fall from -1 for the first merge to -40 for the last, so ranking by the highest score
    // gives the same order as the merge list.
    int rank = 0;
    for (const auto& merge : kMerges) {
        const QString left = QString::fromUtf8(merge[0]);
        const QString right = QString::fromUtf8(merge[1]);
        tokenizer.m_merges.emplace_back(left, right);
        tokens.push_back({left + right, Kind::Normal, float(-++rank)});
    }
    // Fillers start at id 400. A size of 402 adds "<unused0>" and "<unused1>", and a size of 400
    // adds none.
    for (int64_t i = 0; int64_t(tokens.size()) < vocabularySize; ++i)
        tokens.push_back({QStringLiteral("<unused%1>").arg(i), Kind::Unused, 0});
    return tokenizer;
}

// Searches from the front, so the cost grows with the vocabulary. Gives -1 when no token has this
// text.
int64_t SmallTokenizer::idOf(const QString& text) const
{
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        if (m_tokens[i].text == text)
            return int64_t(i);
    }
    return -1;
}

QByteArray SmallTokenizer::tokenizerJson() const
{
    QJsonArray added;
    // Built as a map first: inserting into a JSON object one key at a time moves
    // the whole object each time, which for the family's 262,144 tokens takes minutes.
    QVariantMap vocabularyMap;
    for (size_t id = 0; id < m_tokens.size(); ++id) {
        vocabularyMap.insert(m_tokens[id].text, qint64(id));
        // Only specials are listed as added tokens. Bytes and fillers stay plain vocabulary
        // entries, so their spelling in a prompt is not picked out as one token.
        if (m_tokens[id].kind == Kind::Special)
            added.append(addedToken(int64_t(id), m_tokens[id].text));
    }
    const QJsonObject vocabulary = QJsonObject::fromVariantMap(vocabularyMap);
    QJsonArray merges;
    // The halves are parted by a space, which is unambiguous because no token contains one.
    for (const auto& [left, right] : m_merges)
        merges.append(left + QLatin1Char(' ') + right);

    const QJsonObject bos{{QStringLiteral("SpecialToken"),
                           QJsonObject{{QStringLiteral("id"), QStringLiteral("<bos>")}, {QStringLiteral("type_id"), 0}}}};
    const auto sequence = [](const char* id, int typeId) {
        return QJsonObject{{QStringLiteral("Sequence"), QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                                                                    {QStringLiteral("type_id"), typeId}}}};
    };
    const QJsonObject bosPair{
        {QStringLiteral("SpecialToken"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("<bos>")}, {QStringLiteral("type_id"), 1}}}};
    // A single text becomes "<bos> A" and a pair "<bos> A <bos> B", the second half with type id
    // 1. "special_tokens" ties the name used in these templates to its numeric id.
    const QJsonObject postProcessor{
        {QStringLiteral("type"), QStringLiteral("TemplateProcessing")},
        {QStringLiteral("single"), QJsonArray{bos, sequence("A", 0)}},
        {QStringLiteral("pair"), QJsonArray{bos, sequence("A", 0), bosPair, sequence("B", 1)}},
        {QStringLiteral("special_tokens"),
         QJsonObject{{QStringLiteral("<bos>"),
                      QJsonObject{{QStringLiteral("id"), QStringLiteral("<bos>")},
                                  {QStringLiteral("ids"), QJsonArray{qint64(idOf(QStringLiteral("<bos>")))}},
                                  {QStringLiteral("tokens"), QJsonArray{QStringLiteral("<bos>")}}}}}}};
    // Used in both directions: the normalizer turns spaces into "▁" and the decoder turns them
    // back.
    const auto replace = [](const QString& from, const QString& to) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("Replace")},
                           {QStringLiteral("pattern"), QJsonObject{{QStringLiteral("String"), from}}},
                           {QStringLiteral("content"), to}};
    };
    // The steps run in order: marks become spaces, runs of byte tokens become the characters they
    // encode, and the pieces are joined into one string.
    const QJsonObject decoder{
        {QStringLiteral("type"), QStringLiteral("Sequence")},
        {QStringLiteral("decoders"),
         QJsonArray{replace(QStringLiteral("▁"), QStringLiteral(" ")),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("ByteFallback")}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("Fuse")}}}}};
    // With "byte_fallback" a character that has no token is spelled in its UTF-8 bytes: "é" is C3
    // A9, which gives ids 204 and 178.
    const QJsonObject model{{QStringLiteral("type"), QStringLiteral("BPE")},
                            {QStringLiteral("dropout"), QJsonValue::Null},
                            {QStringLiteral("unk_token"), QStringLiteral("<unk>")},
                            {QStringLiteral("continuing_subword_prefix"), QJsonValue::Null},
                            {QStringLiteral("end_of_word_suffix"), QJsonValue::Null},
                            {QStringLiteral("fuse_unk"), true},
                            {QStringLiteral("byte_fallback"), true},
                            {QStringLiteral("ignore_merges"), false},
                            {QStringLiteral("vocab"), vocabulary},
                            {QStringLiteral("merges"), merges}};
    const QJsonObject root{{QStringLiteral("version"), QStringLiteral("1.0")},
                           {QStringLiteral("truncation"), QJsonValue::Null},
                           {QStringLiteral("padding"), QJsonValue::Null},
                           {QStringLiteral("added_tokens"), added},
                           {QStringLiteral("normalizer"), replace(QStringLiteral(" "), QStringLiteral("▁"))},
                           {QStringLiteral("pre_tokenizer"), QJsonValue::Null},
                           {QStringLiteral("post_processor"), postProcessor},
                           {QStringLiteral("decoder"), decoder},
                           {QStringLiteral("model"), model}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray SmallTokenizer::tokenizerConfigJson(bool withChatTemplate) const
{
    QJsonObject decoderTokens;
    for (size_t id = 0; id < m_tokens.size(); ++id) {
        if (m_tokens[id].kind != Kind::Special)
            continue;
        QJsonObject token = addedToken(int64_t(id), m_tokens[id].text);
        // The id is already the key of the entry in "added_tokens_decoder".
        token.remove(QStringLiteral("id"));
        decoderTokens.insert(QString::number(id), token);
    }
    QJsonObject root{{QStringLiteral("add_bos_token"), true},
                     {QStringLiteral("add_eos_token"), false},
                     {QStringLiteral("bos_token"), QStringLiteral("<bos>")},
                     {QStringLiteral("eos_token"), QStringLiteral("<eos>")},
                     {QStringLiteral("pad_token"), QStringLiteral("<pad>")},
                     {QStringLiteral("unk_token"), QStringLiteral("<unk>")},
                     {QStringLiteral("added_tokens_decoder"), decoderTokens},
                     {QStringLiteral("clean_up_tokenization_spaces"), false},
                     {QStringLiteral("tokenizer_class"), QStringLiteral("GemmaTokenizer")}};
    // Without a template the key is left out altogether, not written empty.
    if (withChatTemplate)
        root.insert(QStringLiteral("chat_template"), QLatin1String(kChatTemplate));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
