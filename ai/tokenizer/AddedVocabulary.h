#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TextNormalizer;

// The added tokens of a tokenizer ("<bos>", "<start_of_turn>", "<unused0>"…):
// found in the text before the model sees it, each becoming its own id. Most
// are matched in the raw text; those marked "normalized" in the normalized
// text. Where several match, the leftmost wins, then the longest.
class AddedVocabulary
{
public:
    struct Token
    {
        std::string content;
        int32_t id = -1;
        bool special = false;    // dropped when decoding without special tokens
        bool normalized = false; // matched after normalization
        bool leftStrip = false;  // takes the whitespace before it
        bool rightStrip = false; // takes the whitespace after it
        bool singleWord = false; // only where no word character touches it
    };

    // A stretch of text: an added token's id, or -1 for text to encode.
    struct Piece
    {
        int32_t id;
        size_t begin;
        size_t end;
    };

    // Adds a token; false when its id was given to another token already.
    bool add(Token token);
    // Makes the matchers, normalizing the contents of normalized tokens.
    void build(const TextNormalizer& normalizer);

    // Splits text into added tokens and the text between them (empty stretches left out).
    void split(std::string_view text, bool normalizedTokens, std::vector<Piece>& pieces) const;

    // Where special tokens of two characters or more are spelt out in `text`
    // (as written or as normalized), leftmost and longest first, as byte offsets.
    std::vector<size_t> specialTokenStarts(std::string_view text) const;

    std::optional<int32_t> idOf(std::string_view content) const;
    const Token* tokenOf(int32_t id) const;
    const std::vector<Token>& tokens() const { return m_tokens; }

private:
    // A byte trie over the contents to match.
    struct Matcher
    {
        struct Node
        {
            std::vector<std::pair<unsigned char, int32_t>> children; // sorted by byte
            int32_t token = -1;                                      // index into m_tokens
        };
        std::vector<Node> nodes{Node{}};
        bool starts[256] = {};
        void insert(std::string_view content, int32_t token);
        int32_t child(int32_t node, unsigned char byte) const;
    };

    // The length of the longest special token of two characters or more starting at `at`; 0 for none.
    size_t longestSpecialMatch(const Matcher& matcher, std::string_view text, size_t at) const;
    // The longest token starting at `at`: its index and length, or -1.
    std::pair<int32_t, size_t> longestMatch(const Matcher& matcher, std::string_view text, size_t at) const;

    std::vector<Token> m_tokens;
    std::unordered_map<int32_t, size_t> m_byId;
    std::unordered_map<std::string, int32_t> m_byContent;
    Matcher m_raw;
    Matcher m_normalized;
};
