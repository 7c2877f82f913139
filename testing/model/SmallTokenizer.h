#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

// A small tokenizer in the family's file format, for test models: a BPE over
// "▁"-marked text with byte fallback, the family's special tokens, a few dozen
// merges, and "<unusedN>" fillers up to the model's vocabulary size. Written as
// Hugging Face's "tokenizer.json" and "tokenizer_config.json".
class SmallTokenizer
{
public:
    enum class Kind { Special, Byte, Normal, Unused };
    struct Token
    {
        QString text;
        Kind kind;
        float score; // higher merges first (for formats that rank by score)
    };

    // Nothing when `vocabularySize` cannot hold the tokenizer's own tokens.
    static std::optional<SmallTokenizer> make(int64_t vocabularySize);
    // The number of tokens before the fillers.
    static int64_t minimumVocabularySize();

    const std::vector<Token>& tokens() const { return m_tokens; }
    int64_t idOf(const QString& text) const;

    QByteArray tokenizerJson() const;
    // With a chat template (rendering turns as "<start_of_turn>role\n…<end_of_turn>\n")
    // or without one, for the runtime's built-in format.
    QByteArray tokenizerConfigJson(bool withChatTemplate) const;

private:
    std::vector<Token> m_tokens;
    std::vector<std::pair<QString, QString>> m_merges;
};
