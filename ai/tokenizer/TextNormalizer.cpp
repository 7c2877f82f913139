/*
 * Rewrites text by running stored literal replacements one after another, each on the result of
 * the one before, so the order in which they were added matters.
 */
#include "ai/tokenizer/TextNormalizer.h"

void TextNormalizer::addReplacement(std::string pattern, std::string content)
{
    m_replacements.emplace_back(std::move(pattern), std::move(content));
}

std::string TextNormalizer::apply(std::string_view text) const
{
    std::string result(text);
    for (const auto& [pattern, content] : m_replacements) {
        // An empty pattern is found at every position and would never move the search on.
        if (pattern.empty() || result.find(pattern) == std::string::npos)
            continue;
        std::string replaced;
        replaced.reserve(result.size() + result.size() / 2);
        size_t from = 0;
        for (size_t at = result.find(pattern); at != std::string::npos; at = result.find(pattern, from)) {
            replaced.append(result, from, at - from).append(content);
            from = at + pattern.size();
        }
        replaced.append(result, from, std::string::npos);
        result = std::move(replaced);
    }
    return result;
}
