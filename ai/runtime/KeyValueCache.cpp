/*
 * Lays the layers back to back in one float buffer, each layer's keys for all its slots followed
 * by its values.
 */
#include "ai/runtime/KeyValueCache.h"

KeyValueCache::KeyValueCache(const std::vector<int64_t>& slotCounts, int64_t width)
    : m_width(width)
{
    int64_t total = 0;
    for (int64_t count : slotCounts)
        total += 2 * count * width;
    m_storage.resize(total);
    float* next = m_storage.data();
    for (int64_t count : slotCounts) {
        // With counts {4, 2} and width 3, the layers start at floats 0 and 24 of 36.
        m_layers.push_back({next, count});
        next += 2 * count * width;
    }
}

uint64_t KeyValueCache::bytesFor(const std::vector<int64_t>& slotCounts, int64_t width)
{
    uint64_t total = 0;
    for (int64_t count : slotCounts)
        total += uint64_t(2 * count * width) * sizeof(float);
    return total;
}
