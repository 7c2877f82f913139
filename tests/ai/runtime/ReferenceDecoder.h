#pragma once

#include <cstdint>
#include <vector>

#include "testing/model/ModelWriter.h"

// The family's text decoder in double precision, written from its published
// definition and nothing else: the yardstick of the runtime's decoder. It takes
// the weights as the model writer stored them (rounded to their type, or
// quantised and restored) and recomputes every position of a prompt each time.
class ReferenceDecoder
{
public:
    explicit ReferenceDecoder(const ModelWriter::Options& options);

    // The logits after each of the positions asked for (indices into `tokens`).
    std::vector<std::vector<double>> logits(const std::vector<int32_t>& tokens,
                                            const std::vector<int64_t>& positions) const;
    // `count` tokens chosen greedily after `prompt`.
    std::vector<int32_t> greedy(std::vector<int32_t> prompt, int count) const;

private:
    using Matrix = std::vector<double>; // rows × columns, row-major

    struct Layer
    {
        Matrix q, k, v, o, gate, up, down;
        std::vector<double> inputNorm, postAttentionNorm, preFeedForwardNorm, postFeedForwardNorm, queryNorm, keyNorm;
        bool sliding;
    };

    Matrix load(const std::string& name) const;
    // Hidden states after the last layer's final norm, one per token.
    std::vector<std::vector<double>> hiddenStates(const std::vector<int32_t>& tokens) const;

    ModelWriter::Options m_options;
    TextConfiguration m_text;
    std::vector<float> m_embedding; // vocabulary × hidden, kept in floats: it is large
    std::vector<Layer> m_layers;
    std::vector<double> m_finalNorm;
};
