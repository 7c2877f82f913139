#pragma once

#include <cstdint>
#include <vector>

#include "ai/compute/MatrixProduct.h"
#include "ai/runtime/KeyValueCache.h"
#include "ai/runtime/LanguageModel.h"

class Gemma3Decoder;

// A sequence of Gemma3Decoder: its key-value cache and the buffers of one step
// of reading, kept between steps so that generating a token allocates nothing.
class Gemma3Sequence final : public LanguageModelSequence
{
public:
    int64_t length() const override { return m_length; }
    int64_t capacity() const { return m_capacity; }
    bool read(const int32_t* tokens, int64_t count, float* logits, QString* error) override;
    bool readWithImages(const int32_t* tokens, int64_t count, const std::vector<ImageSpan>& images, float* logits,
                        QString* error) override;

private:
    Gemma3Sequence(const Gemma3Decoder& decoder, int64_t capacity);

    const Gemma3Decoder& m_decoder;
    int64_t m_capacity;
    int64_t m_length = 0;
    KeyValueCache m_cache;

    // One step's tokens: the residual stream, normed inputs, queries, keys,
    // values, attention outputs, projections and the feed-forward's inner width.
    std::vector<float> m_x, m_normed, m_q, m_k, m_v, m_attended, m_projected, m_gate, m_up;
    // Rotary cosines and sines of the step's positions (local, then global).
    std::vector<float> m_rotary;
    // Per token of the step: the first and last position of its image, or −1.
    std::vector<int64_t> m_imageBounds;
    // Per thread: the kernels' scratch and the attention scores.
    std::vector<std::vector<float>> m_scratch;
    std::vector<std::vector<float>> m_scores;
    // Products of a prompt's many tokens at once.
    MatrixProduct m_product;

    friend class Gemma3Decoder;
};
