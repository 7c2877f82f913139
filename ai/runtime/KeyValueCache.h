#pragma once

#include <cstdint>
#include <vector>

#include "ai/compute/FloatBuffer.h"

// The keys and values of every layer for the tokens of one sequence, in
// floats. A layer that attends to all earlier tokens keeps one slot per token;
// a sliding-window layer keeps only as many slots as a step of reading can
// look back on, and reuses them in turn (token p in slot p mod slots).
class KeyValueCache
{
public:
    // `slotCounts`: one count per layer; `width`: floats of one token's keys (and values) in a layer.
    KeyValueCache(const std::vector<int64_t>& slotCounts, int64_t width);

    static uint64_t bytesFor(const std::vector<int64_t>& slotCounts, int64_t width);

    float* keys(int64_t layer, int64_t position) { return slot(layer, position, 0); }
    float* values(int64_t layer, int64_t position) { return slot(layer, position, 1); }

    // How many positions from `position` on lie in consecutive slots (the
    // slots of a sliding window wrap around).
    int64_t consecutive(int64_t layer, int64_t position) const
    {
        const int64_t slotCount = m_layers[size_t(layer)].slotCount;
        return slotCount - position % slotCount;
    }

private:
    float* slot(int64_t layer, int64_t position, int part)
    {
        const Layer& l = m_layers[size_t(layer)];
        return l.data + (part * l.slotCount + position % l.slotCount) * m_width;
    }

    struct Layer
    {
        float* data;
        int64_t slotCount;
    };
    int64_t m_width;
    std::vector<Layer> m_layers;
    // Left uninitialised: pages are only touched as tokens arrive, and a large
    // cache takes them as huge pages, a few faults rather than thousands.
    FloatBuffer m_storage;
};
