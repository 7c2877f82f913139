#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "ai/compute/FloatBuffer.h"
#include "ai/compute/MatrixView.h"

class ComputePool;
class MatrixProduct;
class ModelWeights;
struct ComputeKernels;

// The vision tower of the Gemma 3 family and its projector to the text
// decoder, run on the processor in 32-bit floats: the image cut into patches
// (a convolution as wide as its stride) plus position embeddings; pre-norm
// encoder layers of LayerNorm, full attention with biases, LayerNorm and the
// tanh-GELU MLP; a final LayerNorm; then the patch grid average-pooled to the
// image's tokens, the soft embedding norm (x·(1 + w)) and the projection to the
// text width.
class Gemma3Vision
{
public:
    // Null with `error` set when the configuration cannot be run here.
    static std::unique_ptr<Gemma3Vision> create(std::shared_ptr<const ModelWeights> weights, ComputePool* pool,
                                                const ComputeKernels* kernels, QString* error);
    ~Gemma3Vision();

    // The side of the square image the tower reads, in pixels.
    int64_t imageSize() const { return m_imageSize; }
    int64_t channels() const { return m_channels; }
    // Tokens per image and the width of each.
    int64_t tokens() const { return m_tokens; }
    int64_t outputWidth() const { return m_textWidth; }

    // `pixels`: channels × imageSize × imageSize values, normalised; `out`:
    // tokens() × outputWidth() floats.
    void encode(const float* pixels, float* out) const;

    // The products of the last encode(): how many floating-point operations the
    // large matrix products took and how long, for benchmarks.
    struct Work
    {
        double operations = 0;
        double seconds = 0;
    };
    Work lastWork() const { return m_work; }

private:
    struct Layer
    {
        MatrixView q, k, v, o, fc1, fc2;
        std::vector<float> qBias, kBias, vBias, oBias, fc1Bias, fc2Bias;
        std::vector<float> norm1, norm1Bias, norm2, norm2Bias;
    };
    Gemma3Vision() = default;
    // y (+)= x·Wᵀ + bias for `tokens` rows of x.
    void multiply(MatrixProduct& product, const MatrixView& w, const float* x, int64_t tokens, float* y,
                  const std::vector<float>* bias, bool accumulate = false) const;
    void layerNorm(const float* x, const std::vector<float>& weight, const std::vector<float>& bias, float* out,
                   int64_t tokens) const;
    // The buffers of attention(), allocated once per image.
    struct AttentionBuffers
    {
        FloatBuffer keys;   // per head, its keys as panels (scaled)
        FloatBuffer values; // per head, its values as panels
        FloatBuffer scores; // per thread, a block of queries' scores
    };
    void attention(const float* q, const float* k, const float* v, float* out,
                   AttentionBuffers& buffers) const;

    std::shared_ptr<const ModelWeights> m_weights;
    ComputePool* m_pool = nullptr;
    const ComputeKernels* m_kernels = nullptr;

    int64_t m_imageSize = 0;
    int64_t m_channels = 0;
    int64_t m_patch = 0;
    int64_t m_perSide = 0;
    int64_t m_patches = 0;
    int64_t m_width = 0;
    int64_t m_intermediate = 0;
    int64_t m_heads = 0;
    int64_t m_headDim = 0;
    int64_t m_tokens = 0;
    int64_t m_textWidth = 0;
    float m_epsilon = 1e-6f;

    // The patch convolution as a matrix: width × the patch's values (row by row,
    // pixel by pixel, channel by channel), padded to a multiple of 8 with zeros.
    int64_t m_patchColumns = 0;
    std::vector<float> m_patchWeights;
    MatrixView m_patchView{};
    std::vector<float> m_patchBias;
    MatrixView m_positions{};
    std::vector<Layer> m_layers;
    std::vector<float> m_postNorm, m_postNormBias;
    std::vector<float> m_softNorm; // as the factors 1 + w
    // The projection transposed: text width × vision width.
    std::vector<float> m_projection;
    MatrixView m_projectionView{};

    mutable Work m_work;
};
