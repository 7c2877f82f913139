#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The normalizer of a tokenizer: literal replacements applied in order (this
// model family turns every space into "▁"). An empty list changes nothing.
class TextNormalizer
{
public:
    void addReplacement(std::string pattern, std::string content);
    bool isEmpty() const { return m_replacements.empty(); }
    std::string apply(std::string_view text) const;

private:
    std::vector<std::pair<std::string, std::string>> m_replacements;
};
