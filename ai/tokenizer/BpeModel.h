#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The byte-pair-encoding model of a tokenizer: the vocabulary, the merges by
// rank, and the split of one pre-tokenized word into ids. Built once by the
// reader of the tokenizer file, then only read, from any thread.
class BpeModel
{
public:
    struct Options
    {
        std::string unknownToken; // empty: unknown characters are dropped
        bool fuseUnknown = false;
        bool byteFallback = false; // a character outside the vocabulary becomes its "<0xNN>" byte pieces
        bool ignoreMerges = false; // a word found whole in the vocabulary is not split
    };

    BpeModel();

    // Takes the vocabulary: `pieces` holds every piece's text back to back and
    // `entries` says where each one is and its id. Ids must be unique and
    // cover 0 to count - 1.
    struct Entry
    {
        uint32_t offset;
        uint32_t length;
        int64_t id;
    };
    bool setVocabulary(std::string pieces, const std::vector<Entry>& entries, std::string* error);
    // Adds the merge of the next rank: `left` followed by `right` becomes the
    // piece that spells both. All three must be in the vocabulary.
    bool addMerge(std::string_view left, std::string_view right, std::string* error);
    // Makes room for `count` merges at once, sparing the table's growth on the way.
    void reserveMerges(size_t count);
    bool setOptions(const Options& options, std::string* error);

    int32_t size() const { return int32_t(m_spans.size()); }
    size_t mergeCount() const { return m_mergeCount; }
    std::optional<int32_t> idOf(std::string_view piece) const;
    // The piece of an id, or nothing for an id outside the vocabulary.
    std::optional<std::string_view> pieceOf(int32_t id) const;

    // Appends the ids of one word (UTF-8) to `ids`.
    void tokenize(std::string_view word, std::vector<int32_t>& ids) const;

private:
    struct Span
    {
        uint32_t offset;
        uint32_t length;
    };
    struct PieceSlot
    {
        uint32_t hash;
        int32_t id; // -1: empty
    };
    struct MergeSlot
    {
        uint64_t pair; // left << 32 | right; kNoPair: empty
        uint32_t rank;
        int32_t merged;
    };
    static constexpr uint64_t kNoPair = ~uint64_t(0);

    std::string_view spanText(Span span) const { return std::string_view(m_pieces).substr(span.offset, span.length); }
    const MergeSlot* findMerge(int32_t left, int32_t right) const;
    void insertMerge(uint64_t pair, uint32_t rank, int32_t merged);
    void growMerges(uint32_t size);

    std::string m_pieces;
    std::vector<Span> m_spans; // by id
    std::vector<PieceSlot> m_pieceSlots;
    uint32_t m_pieceMask = 0;
    std::vector<MergeSlot> m_mergeSlots;
    uint32_t m_mergeMask = 0;
    size_t m_mergeCount = 0;
    size_t m_mergeSlotsUsed = 0;
    Options m_options;
    int32_t m_unknownId = -1;
    std::array<int32_t, 256> m_byteIds;
};
