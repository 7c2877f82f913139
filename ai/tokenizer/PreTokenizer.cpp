/*
 * Cuts a text into words in two passes. The first records where the literal pattern occurs and
 * what lies between, the second joins or drops those stretches as the chosen behavior asks. The
 * words are views into the caller's text, so that text must outlive them.
 */
#include "ai/tokenizer/PreTokenizer.h"

#include <algorithm>
#include <utility>

void PreTokenizer::setSplit(std::string pattern, Behavior behavior, bool invert)
{
    m_pattern = std::move(pattern);
    m_behavior = behavior;
    m_invert = invert;
}

void PreTokenizer::split(std::string_view text, std::vector<std::string_view>& words) const
{
    if (text.empty())
        return;
    if (m_pattern.empty()) {
        words.push_back(text);
        return;
    }
    // The text as alternating stretches that are, or are not, the pattern.
    struct Stretch
    {
        size_t begin;
        size_t end;
        bool match;
    };
    std::vector<Stretch> stretches;
    size_t previous = 0;
    for (size_t at = text.find(m_pattern); at != std::string_view::npos; at = text.find(m_pattern, previous)) {
        // Adjacent occurrences leave no empty stretch between them. With the pattern "-", "a--b"
        // gives "a", "-", "-", "b". Inverting swaps the flags, so that the text between counts as
        // the match.
        if (at != previous)
            stretches.push_back({previous, at, m_invert});
        stretches.push_back({at, at + m_pattern.size(), !m_invert});
        previous = at + m_pattern.size();
    }
    if (previous != text.size())
        stretches.push_back({previous, text.size(), m_invert});

    std::vector<Stretch> pieces; // match == true: dropped
    bool previousMatch = false;
    switch (m_behavior) {
    case Behavior::Removed:
        pieces = stretches;
        break;
    case Behavior::Isolated:
        for (const Stretch& s : stretches)
            pieces.push_back({s.begin, s.end, false});
        break;
    // Neighbours of the same kind become one word: "a--b" gives "a", "--", "b".
    case Behavior::Contiguous:
        for (const Stretch& s : stretches) {
            if (!pieces.empty() && s.match == previousMatch)
                pieces.back().end = s.end;
            else
                pieces.push_back({s.begin, s.end, false});
            previousMatch = s.match;
        }
        break;
    // Only the first match of a run joins the word before it: "a--b" gives "a-", "-", "b".
    case Behavior::MergedWithPrevious:
        for (const Stretch& s : stretches) {
            if (s.match && !previousMatch && !pieces.empty())
                pieces.back().end = s.end;
            else
                pieces.push_back({s.begin, s.end, false});
            previousMatch = s.match;
        }
        break;
    // Walks backwards so that the following word already exists when a match is to join it: "a--b"
    // gives "a", "-", "-b". The pieces come out last first, hence the reversal.
    case Behavior::MergedWithNext:
        for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
            if (it->match && !previousMatch && !pieces.empty())
                pieces.back().begin = it->begin;
            else
                pieces.push_back({it->begin, it->end, false});
            previousMatch = it->match;
        }
        std::reverse(pieces.begin(), pieces.end());
        break;
    }
    for (const Stretch& piece : pieces) {
        if (!piece.match && piece.end > piece.begin)
            words.push_back(text.substr(piece.begin, piece.end - piece.begin));
    }
}
