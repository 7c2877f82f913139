#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "ai/compute/MatrixView.h"
#include "ai/runtime/LanguageModel.h"

class ComputePool;
class Gemma3Sequence;
class Gemma3Vision;
class ModelWeights;
struct ComputeKernels;

// The text decoder of the Gemma 3 family, run on the processor in 32-bit floats
// over weights used where they are mapped: token embeddings scaled by
// √hidden; in each layer an RMS norm (x·(1 + w)), grouped-query attention with
// normed queries and keys, rotary positions (rotate-half; local layers with the
// local base, global layers with the global base and its linear scaling) and
// the layer's window, a norm after the attention, then a norm, the gated
// tanh-GELU feed-forward network and a norm after it; a final norm, the output
// head (the embedding when tied) and soft-capping where the configuration asks.
// Prompts are read in steps of `prefillStep` tokens. A multimodal model also
// reads images (Gemma3Vision): an image's tokens take its embeddings, unscaled,
// and see each other whole; a step never splits an image.
class Gemma3Decoder final : public LanguageModel
{
public:
    struct Options
    {
        ComputePool* pool = nullptr;             // null: ComputePool::shared()
        const ComputeKernels* kernels = nullptr; // null: ComputeKernels::best()
        int64_t prefillStep = 512;
    };

    // Null with `error` set when the weights' configuration cannot be run here.
    static std::unique_ptr<Gemma3Decoder> create(std::shared_ptr<const ModelWeights> weights, const Options& options,
                                                 QString* error);
    ~Gemma3Decoder() override;

    int64_t vocabularySize() const override;
    int64_t contextLength() const override;
    uint64_t sequenceBytes(int64_t tokens) const override;
    std::unique_ptr<LanguageModelSequence> startSequence(int64_t capacity) const override;
    std::unique_ptr<Gemma3Sequence> start(int64_t capacity) const;
    std::optional<ImageTokens> imageTokens() const override;
    bool embedImage(const std::vector<float>& pixels, std::vector<float>* embeddings, QString* error) const override;

    // Reads `count` tokens into `sequence` and writes the logits of its last
    // `positions` tokens, one row of vocabularySize() floats each.
    bool read(Gemma3Sequence& sequence, const int32_t* tokens, int64_t count, int64_t positions, float* logits,
              QString* error, const std::vector<ImageSpan>& images = {}) const;

private:
    struct Layer
    {
        MatrixView q, k, v, o, gate, up, down;
        std::vector<float> inputNorm, postAttentionNorm, preFeedForwardNorm, postFeedForwardNorm, queryNorm, keyNorm;
        bool sliding;
    };
    Gemma3Decoder() = default;
    // `images` are counted from the step's first token and lie wholly inside it.
    void step(Gemma3Sequence& sequence, const int32_t* tokens, int64_t count, int64_t positions, float* logits,
              const std::vector<ImageSpan>& images) const;
    void attention(Gemma3Sequence& sequence, const Layer& layer, int64_t layerIndex, int64_t start,
                   int64_t count) const;
    // Runs the row ranges of several products as one set of tasks.
    struct Product
    {
        const MatrixView* w;
        const float* x;
        float* y;
    };
    void multiply(Gemma3Sequence& sequence, std::initializer_list<Product> products, int64_t tokens) const;
    // From this many tokens on, weights are converted into panels once and the
    // tokens multiplied by them in cache-sized blocks (MatrixProduct).
    static constexpr int64_t kPanelTokens = 16;
    // The most floats of panels a step of `tokens` holds.
    int64_t panelFloats(int64_t tokens) const;
    void feedForward(Gemma3Sequence& sequence, const Layer& layer, int64_t tokens) const;
    std::vector<int64_t> cacheSlots(int64_t capacity) const;

    std::shared_ptr<const ModelWeights> m_weights;
    ComputePool* m_pool = nullptr;
    const ComputeKernels* m_kernels = nullptr;
    int64_t m_step = 512;

    int64_t m_hidden = 0;
    int64_t m_intermediate = 0;
    int64_t m_heads = 0;
    int64_t m_keyValueHeads = 0;
    int64_t m_headDim = 0;
    int64_t m_vocabulary = 0;
    int64_t m_context = 0;
    int64_t m_window = 0;
    float m_epsilon = 1e-6f;
    float m_embeddingScale = 1;
    float m_queryScale = 1;
    float m_attentionCap = 0; // 0: none
    float m_finalCap = 0;
    // Rotary frequencies per pair of a head's dimensions: local and global layers.
    std::vector<double> m_localFrequencies;
    std::vector<double> m_globalFrequencies;

    MatrixView m_embedding{};
    MatrixView m_head{};
    std::vector<float> m_finalNorm;
    std::vector<Layer> m_layers;

    std::unique_ptr<Gemma3Vision> m_vision;
    ImageTokens m_imageTokens;

    friend class Gemma3Sequence;
};
