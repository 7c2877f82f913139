/*
 * Keeps an ordered list of fixed token ids and slots for the text; apply() walks it and copies
 * either the item's ids or the text's ids into the result.
 */
#include "ai/tokenizer/PostProcessor.h"

#include <algorithm>

void PostProcessor::addSpecialToken(std::string text, std::vector<int32_t> ids)
{
    m_items.push_back(Item{false, std::move(text), std::move(ids)});
    m_hasTemplate = true;
}

void PostProcessor::addSequence()
{
    m_items.push_back(Item{true, {}, {}});
    m_hasTemplate = true;
}

// The template stays in force afterwards: with "<bos>" and one slot, removing "<bos>" leaves
// apply() returning the text's ids alone.
void PostProcessor::removeSpecialToken(const std::string& text)
{
    std::erase_if(m_items, [&](const Item& item) { return !item.sequence && item.text == text; });
}

std::vector<int32_t> PostProcessor::apply(const std::vector<int32_t>& ids) const
{
    if (!m_hasTemplate)
        return ids;
    std::vector<int32_t> result;
    result.reserve(ids.size() + 4);
    for (const Item& item : m_items) {
        const auto& part = item.sequence ? ids : item.ids;
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}
