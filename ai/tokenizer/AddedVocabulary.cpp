/*
 * Finds added tokens in text with two byte tries, one for raw contents and one for normalized
 * ones, and cuts the text into pieces around them. Tokens are collected with add, and build then
 * makes both tries from them; a token added later is not matched until build runs again. A trie
 * node holds an index into the token list rather than an id, so a match leads straight to the
 * token's flags. Offsets are bytes into the UTF-8 text the caller passed, so split wants text
 * already normalized when it is asked for normalized tokens.
 */
#include "ai/tokenizer/AddedVocabulary.h"

#include <algorithm>

#include <QChar>
#include <QList>
#include <QString>

#include "ai/tokenizer/TextNormalizer.h"

namespace {

// The code point that ends at `end` (exclusive), or the one that starts at `begin`.
char32_t codePointBefore(std::string_view text, size_t end)
{
    // Continuation bytes have the form 10xxxxxx, so the loop steps back over them and the step
    // after it takes the lead byte. For "aé" with `end` 3 it passes one continuation byte and
    // begins at 1.
    size_t begin = end;
    while (begin > 0 && (static_cast<unsigned char>(text[begin - 1]) & 0xC0) == 0x80)
        --begin;
    if (begin > 0)
        --begin;
    return QString::fromUtf8(text.data() + begin, qsizetype(end - begin)).toUcs4().value(0);
}

char32_t codePointAt(std::string_view text, size_t begin)
{
    size_t end = begin + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return QString::fromUtf8(text.data() + begin, qsizetype(end - begin)).toUcs4().value(0);
}

bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

// Length in bytes of the whitespace that ends at `end`.
size_t whitespaceBefore(std::string_view text, size_t end)
{
    // Steps back one whole character at a time, since a space such as U+00A0 takes two bytes.
    size_t at = end;
    while (at > 0) {
        size_t begin = at - 1;
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        if (!QChar::isSpace(codePointAt(text, begin)))
            break;
        at = begin;
    }
    return end - at;
}

size_t whitespaceAfter(std::string_view text, size_t begin)
{
    size_t at = begin;
    while (at < text.size() && QChar::isSpace(codePointAt(text, at))) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at - begin;
}

} // namespace

// Walks the trie one byte at a time, adding the nodes that are missing, then marks the last one
// with the token. After "ab", inserting "ac" reuses the node of "a" and adds one child.
void AddedVocabulary::Matcher::insert(std::string_view content, int32_t token)
{
    // An empty content would mark the root as a token, and it has no first byte for `starts`
    // either.
    if (content.empty())
        return;
    starts[static_cast<unsigned char>(content[0])] = true;
    int32_t node = 0;
    for (const unsigned char byte : content) {
        int32_t next = child(node, byte);
        if (next < 0) {
            next = int32_t(nodes.size());
            nodes.push_back(Node{});
            // Taken only after push_back, which may move the nodes and would leave an earlier
            // reference dangling.
            auto& children = nodes[size_t(node)].children;
            children.insert(std::lower_bound(children.begin(), children.end(), std::make_pair(byte, int32_t(-1))),
                            {byte, next});
        }
        node = next;
    }
    // Two tokens with one content: the first keeps it.
    if (nodes[size_t(node)].token < 0)
        nodes[size_t(node)].token = token;
}

int32_t AddedVocabulary::Matcher::child(int32_t node, unsigned char byte) const
{
    const auto& children = nodes[size_t(node)].children;
    // The pair with -1 sorts before a real child of the same byte, as node indexes are not
    // negative, so the search lands on that child if it exists.
    const auto it = std::lower_bound(children.begin(), children.end(), std::make_pair(byte, int32_t(-1)));
    return it != children.end() && it->first == byte ? it->second : -1;
}

bool AddedVocabulary::add(Token token)
{
    if (m_byId.count(token.id))
        return false;
    m_byId.emplace(token.id, m_tokens.size());
    // When two tokens share a content, emplace keeps the first id for idOf. Both maps are filled
    // before the move below takes the token's content away.
    m_byContent.emplace(token.content, token.id);
    m_tokens.push_back(std::move(token));
    return true;
}

void AddedVocabulary::build(const TextNormalizer& normalizer)
{
    // Starting from empty tries lets build run again after more tokens were added.
    m_raw = Matcher{};
    m_normalized = Matcher{};
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const Token& token = m_tokens[i];
        if (token.normalized)
            m_normalized.insert(normalizer.apply(token.content), int32_t(i));
        else
            m_raw.insert(token.content, int32_t(i));
    }
}

// Follows the trie for as long as the text agrees with it and remembers the last token passed.
// With "<a" and "<a>b" known, "<a>c" walks three nodes and returns "<a" with length 2.
std::pair<int32_t, size_t> AddedVocabulary::longestMatch(const Matcher& matcher, std::string_view text,
                                                         size_t at) const
{
    int32_t found = -1;
    size_t length = 0;
    int32_t node = 0;
    for (size_t i = at; i < text.size(); ++i) {
        node = matcher.child(node, static_cast<unsigned char>(text[i]));
        if (node < 0)
            break;
        if (matcher.nodes[size_t(node)].token >= 0) {
            found = matcher.nodes[size_t(node)].token;
            length = i + 1 - at;
        }
    }
    return {found, length};
}

void AddedVocabulary::split(std::string_view text, bool normalizedTokens, std::vector<Piece>& pieces) const
{
    const Matcher& matcher = normalizedTokens ? m_normalized : m_raw;
    size_t textStart = 0; // where the text not yet given out begins
    size_t at = 0;
    while (at < text.size()) {
        if (!matcher.starts[static_cast<unsigned char>(text[at])]) {
            ++at;
            continue;
        }
        const auto [index, length] = longestMatch(matcher, text, at);
        if (index < 0) {
            ++at;
            continue;
        }
        const Token& token = m_tokens[size_t(index)];
        size_t begin = at;
        size_t end = at + length;
        if (token.singleWord) {
            const bool wordBefore = begin > 0 && isWordCharacter(codePointBefore(text, begin));
            const bool wordAfter = end < text.size() && isWordCharacter(codePointAt(text, end));
            // The refused stretch stays in the text: textStart is not moved, so it comes out with
            // the next text piece.
            if (wordBefore || wordAfter) {
                // Matching goes on after the refused stretch, never inside it.
                at = end;
                continue;
            }
        }
        // Held at textStart so that whitespace already taken by the token before, through its
        // rightStrip, is not given out twice.
        if (token.leftStrip)
            begin = std::max(begin - whitespaceBefore(text, begin), textStart);
        if (token.rightStrip)
            end += whitespaceAfter(text, end);
        if (begin > textStart)
            pieces.push_back(Piece{-1, textStart, begin});
        pieces.push_back(Piece{token.id, begin, end});
        textStart = end;
        at = end;
    }
    if (textStart < text.size())
        pieces.push_back(Piece{-1, textStart, text.size()});
}

size_t AddedVocabulary::longestSpecialMatch(const Matcher& matcher, std::string_view text, size_t at) const
{
    size_t length = 0;
    int32_t node = 0;
    for (size_t i = at; i < text.size(); ++i) {
        node = matcher.child(node, static_cast<unsigned char>(text[i]));
        if (node < 0)
            break;
        const int32_t index = matcher.nodes[size_t(node)].token;
        if (index < 0 || !m_tokens[size_t(index)].special)
            continue;
        // A token of one character cannot be spelt apart.
        const std::string_view spelt = text.substr(at, i + 1 - at);
        if (QString::fromUtf8(spelt.data(), qsizetype(spelt.size())).toUcs4().size() > 1)
            length = i + 1 - at;
    }
    return length;
}

std::vector<size_t> AddedVocabulary::specialTokenStarts(std::string_view text) const
{
    std::vector<size_t> starts;
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        if (m_raw.starts[byte])
            length = longestSpecialMatch(m_raw, text, at);
        if (m_normalized.starts[byte])
            length = std::max(length, longestSpecialMatch(m_normalized, text, at));
        if (length == 0) {
            ++at;
            continue;
        }
        starts.push_back(at);
        at += length;
    }
    return starts;
}

std::optional<int32_t> AddedVocabulary::idOf(std::string_view content) const
{
    const auto it = m_byContent.find(std::string(content));
    if (it == m_byContent.end())
        return std::nullopt;
    return it->second;
}

const AddedVocabulary::Token* AddedVocabulary::tokenOf(int32_t id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : &m_tokens[it->second];
}
