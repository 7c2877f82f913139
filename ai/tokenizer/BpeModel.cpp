/*
 * Splits a word into vocabulary ids by joining neighbouring pieces, lowest merge rank first. Two
 * open-addressing hash tables carry it: one from a piece's text to its id, one from a pair of ids
 * to its rank and merged id. Both have a power-of-two size and stay at most half full, so a linear
 * probe reaches an empty slot and stops. The order of calls matters: setVocabulary clears the
 * merges, and both addMerge and setOptions look pieces up in the vocabulary, so they come after
 * it. tokenize changes no member and keeps its working state in locals.
 */
#include "ai/tokenizer/BpeModel.h"

#include <queue>

namespace {

uint32_t hashPiece(std::string_view text)
{
    // FNV-1a: pieces are a few bytes long, so a simple byte loop is the fastest choice.
    uint32_t hash = 2166136261u;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Multiplies and keeps the upper half of the product, which the bits of both ids can reach; the
// callers then mask it to a slot.
uint32_t hashPair(uint64_t pair)
{
    return uint32_t((pair * 0x9E3779B97F4A7C15ull) >> 32);
}

// The size is a power of two, so that `hash & (size - 1)` picks a slot, and at least twice the
// count: 8 pieces get 16 slots, 9 get 32.
uint32_t tableSizeFor(size_t count)
{
    uint32_t size = 16;
    while (size < count * 2)
        size <<= 1;
    return size;
}

// Takes the length from the lead byte alone; tokenize cuts it at the end of the word.
size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

// The value must be below 256, since its upper part indexes the digits: 10 gives "<0x0A>".
std::string bytePiece(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("<0x") + digits[value >> 4] + digits[value & 15] + '>';
}

} // namespace

BpeModel::BpeModel()
{
    m_byteIds.fill(-1);
}

bool BpeModel::setVocabulary(std::string pieces, const std::vector<Entry>& entries, std::string* error)
{
    m_pieces = std::move(pieces);
    const size_t count = entries.size();
    if (count == 0 || count > size_t(INT32_MAX) / 4) {
        *error = "the vocabulary is empty or too large";
        return false;
    }
    // The length UINT32_MAX marks an id not yet given. As `count` ids that are unique and below
    // `count` must fill every place, no gap is left after the loop.
    m_spans.assign(count, Span{0, UINT32_MAX});
    for (const Entry& entry : entries) {
        if (entry.id < 0 || uint64_t(entry.id) >= count) {
            *error = "the vocabulary id " + std::to_string(entry.id) + " is outside the vocabulary of "
                     + std::to_string(count);
            return false;
        }
        Span& span = m_spans[size_t(entry.id)];
        if (span.length != UINT32_MAX) {
            *error = "the vocabulary id " + std::to_string(entry.id) + " is given twice";
            return false;
        }
        span = Span{entry.offset, entry.length};
    }
    m_pieceMask = tableSizeFor(count) - 1;
    m_pieceSlots.assign(size_t(m_pieceMask) + 1, PieceSlot{0, -1});
    for (int32_t id = 0; id < int32_t(count); ++id) {
        const std::string_view text = spanText(m_spans[size_t(id)]);
        const uint32_t hash = hashPiece(text);
        uint32_t index = hash & m_pieceMask;
        while (m_pieceSlots[index].id >= 0) {
            const PieceSlot& slot = m_pieceSlots[index];
            // Comparing the hashes first spares the text comparison when they differ.
            if (slot.hash == hash && spanText(m_spans[size_t(slot.id)]) == text) {
                *error = "the vocabulary piece of id " + std::to_string(id) + " is given twice";
                return false;
            }
            index = (index + 1) & m_pieceMask;
        }
        m_pieceSlots[index] = PieceSlot{hash, id};
    }
    for (unsigned b = 0; b < 256; ++b)
        m_byteIds[b] = idOf(bytePiece(b)).value_or(-1);
    // Merges hold ids of the vocabulary just replaced, so they are dropped.
    m_mergeMask = 0;
    m_mergeSlots.clear();
    m_mergeCount = 0;
    m_mergeSlotsUsed = 0;
    return true;
}

std::optional<int32_t> BpeModel::idOf(std::string_view piece) const
{
    if (m_pieceSlots.empty())
        return std::nullopt;
    const uint32_t hash = hashPiece(piece);
    for (uint32_t index = hash & m_pieceMask;; index = (index + 1) & m_pieceMask) {
        const PieceSlot& slot = m_pieceSlots[index];
        if (slot.id < 0)
            return std::nullopt;
        if (slot.hash == hash && spanText(m_spans[size_t(slot.id)]) == piece)
            return slot.id;
    }
}

std::optional<std::string_view> BpeModel::pieceOf(int32_t id) const
{
    if (id < 0 || id >= size())
        return std::nullopt;
    return spanText(m_spans[size_t(id)]);
}

void BpeModel::reserveMerges(size_t count)
{
    if (count * 2 > m_mergeSlots.size())
        growMerges(tableSizeFor(count));
}

void BpeModel::growMerges(uint32_t size)
{
    std::vector<MergeSlot> old = std::move(m_mergeSlots);
    m_mergeMask = size - 1;
    m_mergeSlots.assign(size, MergeSlot{kNoPair, 0, 0});
    m_mergeSlotsUsed = 0;
    // Entries are placed anew because their slot depends on the mask. The new table is large
    // enough that insertMerge does not grow it again from here.
    for (const MergeSlot& slot : old) {
        if (slot.pair != kNoPair)
            insertMerge(slot.pair, slot.rank, slot.merged);
    }
}

void BpeModel::insertMerge(uint64_t pair, uint32_t rank, int32_t merged)
{
    // Grows before the probe, keeping at least half of the slots empty; without a reservation the
    // first table gets 131072 slots, twice 1 << 16.
    if ((m_mergeSlotsUsed + 1) * 2 > m_mergeSlots.size())
        growMerges(m_mergeSlots.empty() ? tableSizeFor(1u << 16) : uint32_t(m_mergeSlots.size()) * 2);
    for (uint32_t index = hashPair(pair) & m_mergeMask;; index = (index + 1) & m_mergeMask) {
        MergeSlot& slot = m_mergeSlots[index];
        if (slot.pair == kNoPair) {
            slot = MergeSlot{pair, rank, merged};
            ++m_mergeSlotsUsed;
            return;
        }
        // A pair listed twice keeps its later rank, as the reference tokenizer does.
        if (slot.pair == pair) {
            slot.rank = rank;
            slot.merged = merged;
            return;
        }
    }
}

const BpeModel::MergeSlot* BpeModel::findMerge(int32_t left, int32_t right) const
{
    if (m_mergeSlots.empty())
        return nullptr;
    // Ids are not negative, so the top bit of a pair is clear and it cannot equal kNoPair.
    const uint64_t pair = (uint64_t(uint32_t(left)) << 32) | uint32_t(right);
    for (uint32_t index = hashPair(pair) & m_mergeMask;; index = (index + 1) & m_mergeMask) {
        const MergeSlot& slot = m_mergeSlots[index];
        if (slot.pair == pair)
            return &slot;
        if (slot.pair == kNoPair)
            return nullptr;
    }
}

bool BpeModel::addMerge(std::string_view left, std::string_view right, std::string* error)
{
    const auto leftId = idOf(left);
    const auto rightId = idOf(right);
    std::string joined;
    joined.reserve(left.size() + right.size());
    joined.append(left).append(right);
    const auto mergedId = idOf(joined);
    if (!leftId || !rightId || !mergedId) {
        *error = "merge " + std::to_string(m_mergeCount) + " names a piece outside the vocabulary";
        return false;
    }
    const uint64_t pair = (uint64_t(uint32_t(*leftId)) << 32) | uint32_t(*rightId);
    // The rank is the number of merges added before, so the order of the calls is the priority. A
    // pair listed again also uses up a rank.
    insertMerge(pair, uint32_t(m_mergeCount), *mergedId);
    ++m_mergeCount;
    return true;
}

bool BpeModel::setOptions(const Options& options, std::string* error)
{
    m_options = options;
    m_unknownId = -1;
    if (!options.unknownToken.empty()) {
        const auto id = idOf(options.unknownToken);
        if (!id) {
            *error = "the unknown token \"" + options.unknownToken + "\" is not in the vocabulary";
            return false;
        }
        m_unknownId = *id;
    }
    return true;
}

void BpeModel::tokenize(std::string_view word, std::vector<int32_t>& ids) const
{
    if (word.empty())
        return;
    if (m_options.ignoreMerges) {
        if (const auto whole = idOf(word)) {
            ids.push_back(*whole);
            return;
        }
    }

    // The symbols form a linked list by index inside one vector. A merge keeps the left symbol and
    // unlinks the right one, so index 0 stays the head and no element moves.
    struct Symbol
    {
        int32_t id;
        int32_t prev;
        int32_t next;
        uint32_t length; // bytes of the word it spells; 0 once merged into its left neighbour
    };
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    auto add = [&](int32_t id, uint32_t length) {
        const int32_t index = int32_t(symbols.size());
        symbols.push_back(Symbol{id, index - 1, index + 1, length});
    };

    // One symbol per character: its piece, else its bytes' pieces, else the unknown token
    // (one for a whole run of unknown characters when they fuse).
    uint32_t pendingUnknown = 0;
    auto flushUnknown = [&] {
        if (pendingUnknown > 0) {
            add(m_unknownId, pendingUnknown);
            pendingUnknown = 0;
        }
    };
    for (size_t i = 0; i < word.size();) {
        // Cut at the end of the word, so a truncated last character does not count bytes that are
        // not there.
        const size_t length = std::min(utf8Length(static_cast<unsigned char>(word[i])), word.size() - i);
        const std::string_view character = word.substr(i, length);
        i += length;
        if (const auto id = idOf(character)) {
            flushUnknown();
            add(*id, uint32_t(length));
            continue;
        }
        if (m_options.byteFallback) {
            bool allBytes = true;
            // Falls back only when every byte has its piece; a character is not split into known
            // and unknown parts.
            for (const unsigned char b : character)
                allBytes = allBytes && m_byteIds[b] >= 0;
            if (allBytes) {
                flushUnknown();
                for (const unsigned char b : character)
                    add(m_byteIds[b], 1);
                continue;
            }
        }
        // With no unknown token the character vanishes, and its neighbours become adjacent and may
        // merge.
        if (m_unknownId < 0)
            continue;
        // Two unknown characters of 3 bytes each become two symbols of length 3, or one of length
        // 6 when they fuse.
        if (!m_options.fuseUnknown)
            flushUnknown();
        pendingUnknown += uint32_t(length);
    }
    flushUnknown();
    if (symbols.empty())
        return;
    // add points each symbol at the one after it, which for the last does not exist.
    symbols.back().next = -1;

    // Merge the pair of lowest rank (leftmost among equals) until none is left.
    struct Merge
    {
        uint32_t rank;
        int32_t position;
        int32_t merged;
        bool operator<(const Merge& other) const
        {
            // std::priority_queue gives the largest first: lower rank, then lower position, is "larger".
            return rank != other.rank ? rank > other.rank : position > other.position;
        }
    };
    std::vector<Merge> storage;
    storage.reserve(symbols.size());
    std::priority_queue<Merge> queue(std::less<Merge>(), std::move(storage));
    for (size_t i = 0; i + 1 < symbols.size(); ++i) {
        if (const MergeSlot* m = findMerge(symbols[i].id, symbols[i + 1].id))
            queue.push(Merge{m->rank, int32_t(i), m->merged});
    }
    // If "b" + "c" has rank 0 and "a" + "b" rank 1, the word "abc" first becomes "a", "bc". The
    // entry for "a" + "b" is still queued, but position 0 is now followed by "bc", and with no
    // merge for that pair it is skipped.
    while (!queue.empty()) {
        const Merge top = queue.top();
        queue.pop();
        Symbol& current = symbols[size_t(top.position)];
        if (current.length == 0 || current.next < 0)
            continue;
        const int32_t rightIndex = current.next;
        const Symbol right = symbols[size_t(rightIndex)];
        // An entry made before one of the two symbols changed no longer applies.
        const MergeSlot* still = findMerge(current.id, right.id);
        if (!still || still->merged != top.merged)
            continue;
        current.id = top.merged;
        current.length += right.length;
        current.next = right.next;
        symbols[size_t(rightIndex)].length = 0;
        if (right.next >= 0)
            symbols[size_t(right.next)].prev = top.position;
        // The merged symbol makes new pairs with its two neighbours, so only these are looked up
        // again.
        if (current.prev >= 0) {
            if (const MergeSlot* m = findMerge(symbols[size_t(current.prev)].id, current.id))
                queue.push(Merge{m->rank, current.prev, m->merged});
        }
        if (current.next >= 0) {
            if (const MergeSlot* m = findMerge(current.id, symbols[size_t(current.next)].id))
                queue.push(Merge{m->rank, top.position, m->merged});
        }
    }
    for (int32_t i = 0; i >= 0; i = symbols[size_t(i)].next)
        ids.push_back(symbols[size_t(i)].id);
}
