/*
 * Sizes, once and up front, the working buffers that the decoder fills while it reads tokens, and
 * forwards both forms of reading to that decoder. The decoder is held by reference, so it has to
 * outlive the sequence.
 */
#include "ai/runtime/Gemma3Sequence.h"

#include <algorithm>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/runtime/Gemma3Decoder.h"

Gemma3Sequence::Gemma3Sequence(const Gemma3Decoder& decoder, int64_t capacity)
    : m_decoder(decoder)
    , m_capacity(capacity)
    , m_cache(decoder.cacheSlots(capacity), decoder.m_keyValueHeads * decoder.m_headDim)
    , m_product(*decoder.m_pool, *decoder.m_kernels)
{
    // A step holds no more tokens than the sequence can: with a capacity of 100 and a decoder step
    // of 512, the buffers get 100 rows.
    const int64_t step = std::min(capacity, decoder.m_step);
    const int64_t queries = decoder.m_heads * decoder.m_headDim;
    const int64_t keys = decoder.m_keyValueHeads * decoder.m_headDim;
    const auto sized = [step](std::vector<float>& buffer, int64_t width) { buffer.resize(size_t(step * width)); };
    sized(m_x, decoder.m_hidden);
    sized(m_normed, decoder.m_hidden);
    sized(m_q, queries);
    sized(m_k, keys);
    sized(m_v, keys);
    sized(m_attended, queries);
    sized(m_projected, decoder.m_hidden);
    sized(m_gate, decoder.m_intermediate);
    sized(m_up, decoder.m_intermediate);
    sized(m_rotary, 2 * decoder.m_headDim);
    m_imageBounds.resize(size_t(2 * step));
    const auto threads = size_t(decoder.m_pool->threadCount());
    const int64_t widest = std::max({decoder.m_hidden, decoder.m_intermediate, queries});
    m_scratch.assign(threads, std::vector<float>(size_t(ComputeKernels::scratchFloats(widest))));
    // A group of heads' scores at once.
    const int64_t group = decoder.m_heads / decoder.m_keyValueHeads;
    // Heads that share a key-value head are scored together, one score per position of the
    // capacity: 8 heads over 2 key-value heads at capacity 1000 take 4000 floats per thread.
    m_scores.assign(threads, std::vector<float>(size_t(group * capacity)));
}

bool Gemma3Sequence::read(const int32_t* tokens, int64_t count, float* logits, QString* error)
{
    return m_decoder.read(*this, tokens, count, 1, logits, error);
}

bool Gemma3Sequence::readWithImages(const int32_t* tokens, int64_t count, const std::vector<ImageSpan>& images,
                                    float* logits, QString* error)
{
    return m_decoder.read(*this, tokens, count, 1, logits, error, images);
}
