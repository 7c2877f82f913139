#pragma once

#include <string>
#include <vector>

// The decoder of a tokenizer: turns token pieces back into text, step by step
// (this family: "▁" back to a space, "<0xNN>" pieces back to their bytes, then
// everything joined). Without steps, pieces are joined with spaces.
class TokenDecoder
{
public:
    void addReplacement(std::string pattern, std::string content);
    void addByteFallback();
    void addFuse();
    bool isEmpty() const { return m_steps.empty(); }

    std::string decode(std::vector<std::string> pieces) const;

private:
    enum class Kind { Replace, ByteFallback, Fuse };
    struct Step
    {
        Kind kind;
        std::string pattern;
        std::string content;
    };
    std::vector<Step> m_steps;
};
