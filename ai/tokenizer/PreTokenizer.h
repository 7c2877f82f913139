#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pre-tokenizer of a tokenizer: splits normalized text into the words the
// model encodes one by one, at each occurrence of a literal pattern. Without a
// pattern the whole text is one word.
class PreTokenizer
{
public:
    // What becomes of the pattern's own text.
    enum class Behavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

    void setSplit(std::string pattern, Behavior behavior, bool invert);
    // Appends the non-empty words of `text` to `words`.
    void split(std::string_view text, std::vector<std::string_view>& words) const;

private:
    std::string m_pattern;
    Behavior m_behavior = Behavior::Isolated;
    bool m_invert = false;
};
