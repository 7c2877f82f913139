#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "ai/engine/GenerationSettings.h"

struct ComputeKernels;

// Picks each next token from the model's logits as the settings say: the
// likeliest at temperature 0, else a draw from the softmax of logits ÷
// temperature, kept to the top k, to the tokens at least min-p times as likely as
// the likeliest, and to the smallest set whose probability reaches top-p.
class TokenSampler
{
public:
    explicit TokenSampler(const GenerationSettings& settings);

    // `logits` holds one score per token; it is used as scratch.
    int32_t next(float* logits, int64_t count);

private:
    GenerationSettings m_settings;
    std::mt19937_64 m_random;
    const ComputeKernels& m_kernels;
    std::vector<int32_t> m_order;
};
