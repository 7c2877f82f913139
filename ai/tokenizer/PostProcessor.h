#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The post-processor of a tokenizer: the template that places special tokens
// around an encoded text when special tokens are asked for (this family puts
// "<bos>" first). Without one, nothing is added.
class PostProcessor
{
public:
    void addSpecialToken(std::string text, std::vector<int32_t> ids);
    void addSequence();
    // Takes a special token out of the template (when the configuration turns it off).
    void removeSpecialToken(const std::string& text);

    std::vector<int32_t> apply(const std::vector<int32_t>& ids) const;

private:
    struct Item
    {
        bool sequence;
        std::string text;
        std::vector<int32_t> ids;
    };
    std::vector<Item> m_items;
    bool m_hasTemplate = false;
};
