/*
 * Turns one image into the token vectors a text decoder reads. create() checks the configuration
 * and gathers the weights as matrix views and float vectors; encode() then cuts the pixels into
 * patches, passes them through the layers, and pools, norms and projects the result. multiply(),
 * layerNorm() and attention() do the steps in between. encode() resets the m_work tally and adds
 * to it without a lock, so a tower runs one encode() at a time.
 */
#include "ai/runtime/Gemma3Vision.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/compute/MatrixProduct.h"
#include "ai/runtime/ModelWeights.h"
#include "ai/runtime/NamedWeights.h"

namespace {

// Integer division drops the remainder, so adding multiple − 1 first rounds up: for 588 and 8, 595
// / 8 = 74 and the result is 592, while 592 stays 592. Expects a value of zero or more.
int64_t roundUp(int64_t value, int64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Wraps floats without copying them, so the memory has to stay put while the view is used. The
// stride counts floats and may exceed `columns`, which lets a view pick one head out of wider
// rows.
MatrixView floatView(const float* values, int64_t rows, int64_t columns, int64_t stride)
{
    MatrixView view{};
    view.format = MatrixView::F32;
    view.rows = rows;
    view.columns = columns;
    view.values = reinterpret_cast<const uint8_t*>(values);
    view.rowBytes = stride * int64_t(sizeof(float));
    return view;
}

using Clock = std::chrono::steady_clock;

} // namespace

std::unique_ptr<Gemma3Vision> Gemma3Vision::create(std::shared_ptr<const ModelWeights> weights, ComputePool* pool,
                                                   const ComputeKernels* kernels, QString* error)
{
    const ModelConfiguration& configuration = weights->configuration();
    if (!configuration.vision) {
        if (error)
            *error = QStringLiteral("the model has no vision tower");
        return nullptr;
    }
    const VisionConfiguration& vision = *configuration.vision;
    const int64_t headDim = vision.hiddenSize / vision.numAttentionHeads;
    // The width of a head is tested as well as the full one: 1152 over 16 heads gives 72, which
    // passes, while over 32 heads it gives 36, which does not.
    if (vision.hiddenSize % 8 || vision.intermediateSize % 8 || headDim % 8) {
        if (error)
            *error = QStringLiteral("the vision tower's widths must be multiples of 8");
        return nullptr;
    }

    std::unique_ptr<Gemma3Vision> tower(new Gemma3Vision);
    // The pool and the kernels are borrowed, whether passed in or the shared defaults, so they
    // must outlive the tower.
    tower->m_pool = pool ? pool : &ComputePool::shared();
    tower->m_kernels = kernels ? kernels : &ComputeKernels::best();
    tower->m_imageSize = vision.imageSize;
    tower->m_channels = vision.numChannels;
    tower->m_patch = vision.patchSize;
    tower->m_perSide = vision.patchesPerSide();
    tower->m_patches = tower->m_perSide * tower->m_perSide;
    tower->m_width = vision.hiddenSize;
    tower->m_intermediate = vision.intermediateSize;
    tower->m_heads = vision.numAttentionHeads;
    tower->m_headDim = headDim;
    tower->m_tokens = configuration.mmTokensPerImage;
    tower->m_textWidth = configuration.text.hiddenSize;
    tower->m_epsilon = float(vision.layerNormEps);

    const NamedWeights named(*weights, "vision_tower.vision_model.");
    const int64_t patchValues = tower->m_patch * tower->m_patch * tower->m_channels;
    // A patch of 14 × 14 pixels in 3 channels has 588 values and gets 592 columns; the extra four
    // stay zero in the weights.
    tower->m_patchColumns = roundUp(patchValues, 8);
    const std::vector<float> convolution = named.floats("embeddings.patch_embedding.weight");
    tower->m_patchWeights.assign(size_t(tower->m_width * tower->m_patchColumns), 0.0f);
    for (int64_t o = 0; o < tower->m_width; ++o)
        std::copy_n(convolution.begin() + o * patchValues, patchValues,
                    tower->m_patchWeights.begin() + o * tower->m_patchColumns);
    // The view points into m_patchWeights, which must not be resized or reassigned from here on.
    tower->m_patchView =
        floatView(tower->m_patchWeights.data(), tower->m_width, tower->m_patchColumns, tower->m_patchColumns);
    tower->m_patchBias = named.floats("embeddings.patch_embedding.bias");
    tower->m_positions = named.matrix("embeddings.position_embedding.weight");
    for (int64_t i = 0; i < vision.numHiddenLayers; ++i) {
        const NamedWeights in(*weights, "vision_tower.vision_model.encoder.layers." + std::to_string(i) + ".");
        Layer made;
        made.q = in.matrix("self_attn.q_proj.weight");
        made.k = in.matrix("self_attn.k_proj.weight");
        made.v = in.matrix("self_attn.v_proj.weight");
        made.o = in.matrix("self_attn.out_proj.weight");
        made.fc1 = in.matrix("mlp.fc1.weight");
        made.fc2 = in.matrix("mlp.fc2.weight");
        made.qBias = in.floats("self_attn.q_proj.bias");
        made.kBias = in.floats("self_attn.k_proj.bias");
        made.vBias = in.floats("self_attn.v_proj.bias");
        made.oBias = in.floats("self_attn.out_proj.bias");
        made.fc1Bias = in.floats("mlp.fc1.bias");
        made.fc2Bias = in.floats("mlp.fc2.bias");
        made.norm1 = in.floats("layer_norm1.weight");
        made.norm1Bias = in.floats("layer_norm1.bias");
        made.norm2 = in.floats("layer_norm2.weight");
        made.norm2Bias = in.floats("layer_norm2.bias");
        tower->m_layers.push_back(std::move(made));
    }
    tower->m_postNorm = named.floats("post_layernorm.weight");
    tower->m_postNormBias = named.floats("post_layernorm.bias");
    const NamedWeights projector(*weights, "multi_modal_projector.");
    tower->m_softNorm = projector.normFactors("mm_soft_emb_norm.weight");
    const std::vector<float> projection = projector.floats("mm_input_projection_weight");
    tower->m_projection.resize(projection.size());
    // The projection comes as vision width × text width, while multiply() wants one row per output
    // value, so it is transposed: entry (d, j) moves to (j, d).
    for (int64_t d = 0; d < tower->m_width; ++d)
        for (int64_t j = 0; j < tower->m_textWidth; ++j)
            tower->m_projection[size_t(j * tower->m_width + d)] = projection[size_t(d * tower->m_textWidth + j)];
    tower->m_projectionView =
        floatView(tower->m_projection.data(), tower->m_textWidth, tower->m_width, tower->m_width);
    // A matrix view holds a bare pointer and owns nothing, so the tower keeps the weights
    // themselves alive. The move comes last because the lines above still dereference `weights`.
    tower->m_weights = std::move(weights);
    return tower;
}

Gemma3Vision::~Gemma3Vision() = default;

// The rows of `w` are outputs and its columns inputs, so x holds w.columns floats per token and y
// holds w.rows, with no gaps between tokens. With `accumulate` the product is added to what y
// already holds.
void Gemma3Vision::multiply(MatrixProduct& product, const MatrixView& w, const float* x, int64_t tokens,
                            float* y, const std::vector<float>* bias, bool accumulate) const
{
    const auto started = Clock::now();
    product.multiply({{&w, x, w.columns, y, w.rows, bias ? bias->data() : nullptr, accumulate}}, tokens);
    m_work.seconds += std::chrono::duration<double>(Clock::now() - started).count();
    m_work.operations += 2.0 * double(w.rows) * double(w.columns) * double(tokens);
}

// Each token is normalised by itself: the mean is taken off, the rest divided by the root of the
// variance, then scaled and shifted by the weight and the bias. A row of 1 and 3 has mean 2 and
// variance 1, so it becomes about −1 and 1 before weight and bias.
void Gemma3Vision::layerNorm(const float* x, const std::vector<float>& weight, const std::vector<float>& bias,
                             float* out, int64_t tokens) const
{
    const int64_t width = m_width;
    m_pool->run(tokens, [&](int64_t t, int) {
        const float* row = x + t * width;
        double sum = 0;
        for (int64_t i = 0; i < width; ++i)
            sum += row[i];
        const double mean = sum / double(width);
        double squares = 0;
        for (int64_t i = 0; i < width; ++i)
            squares += (row[i] - mean) * (row[i] - mean);
        // Epsilon sits under the root, so a row of equal values, whose variance is zero, does not
        // divide by zero.
        const auto scale = float(1.0 / std::sqrt(squares / double(width) + double(m_epsilon)));
        float* normed = out + t * width;
        for (int64_t i = 0; i < width; ++i)
            normed[i] = (row[i] - float(mean)) * scale * weight[size_t(i)] + bias[size_t(i)];
    });
}

// q, k and v hold the heads side by side: head h of a patch starts h × m_headDim floats into the
// patch's row, and `out` is laid out the same way.
void Gemma3Vision::attention(const float* q, const float* k, const float* v, float* out,
                             AttentionBuffers& buffers) const
{
    // Every patch sees every other. Per head: scores = Q·Kᵀ scaled, a softmax
    // per row, then the scores times V, each row divided by its softmax sum
    // only at the end. The heads' keys and values are made panels once; then
    // each task takes a block of one head's queries through all three steps,
    // its scores never leaving the core's cache.
    constexpr int64_t kQueries = 48;
    const int64_t n = m_patches;
    const int64_t d = m_headDim;
    const int64_t panel = MatrixProduct::kPanelRows;
    const int64_t keyFloats = MatrixProduct::panelFloats(n, d);
    const int64_t valueFloats = MatrixProduct::panelFloats(d, n);
    // Rows of scores a little apart from a multiple of the page, so a tile's rows
    // do not share a cache set.
    const int64_t stride = (n + panel - 1) / panel * panel + panel;
    const auto scale = float(1.0 / std::sqrt(double(d)));
    buffers.keys.resize(m_heads * keyFloats);
    buffers.values.resize(m_heads * valueFloats);
    buffers.scores.resize(m_pool->threadCount() * kQueries * stride);

    const auto started = Clock::now();
    // Even tasks pack a head's keys and odd ones its values, so task 5 packs the values of head 2.
    // The panels must be complete before the second run reads them.
    m_pool->run(2 * m_heads, [&](int64_t task, int) {
        const int64_t head = task / 2;
        if (task % 2 == 0) {
            float* panels = buffers.keys.data() + head * keyFloats;
            const MatrixView keys = floatView(k + head * d, n, d, m_width);
            for (int64_t first = 0; first < n; first += panel)
                m_kernels->packRows(keys, first, std::min(panel, n - first), panels + first * d);
            // Scaling the keys once gives the same scores as scaling every product, at about n × d
            // multiplications per head instead of n × n.
            for (int64_t i = 0; i < keyFloats; ++i)
                panels[i] *= scale;
        } else {
            float* panels = buffers.values.data() + head * valueFloats;
            for (int64_t first = 0; first < d; first += panel)
                MatrixProduct::packColumns(v + head * d, m_width, n, first, std::min(panel, d - first),
                                           panels + first * n);
        }
    });
    const int64_t blocks = (n + kQueries - 1) / kQueries;
    // 4096 patches make 86 blocks per head, the last of 16 queries; task 100 is then head 1, block
    // 14, starting at query 672. Each task writes its own rows within its own head's columns of
    // `out`, so the tasks need no lock.
    m_pool->run(m_heads * blocks, [&](int64_t task, int thread) {
        const int64_t head = task / blocks;
        const int64_t first = (task % blocks) * kQueries;
        const int64_t count = std::min(kQueries, n - first);
        float* scores = buffers.scores.data() + int64_t(thread) * kQueries * stride;
        m_kernels->panelProduct({.a = q + first * m_width + head * d,
                                 .lda = m_width,
                                 .m = count,
                                 .panels = buffers.keys.data() + head * keyFloats,
                                 .depth = d,
                                 .n = n,
                                 .c = scores,
                                 .ldc = stride});
        float inverses[kQueries];
        for (int64_t t = 0; t < count; ++t) {
            float* row = scores + t * stride;
            const float highest = m_kernels->largest(row, n);
            // The row keeps its undivided exponentials and only the inverse of their sum is put
            // aside. Applying it later touches d outputs instead of n scores, for example 72
            // instead of 4096.
            inverses[t] = 1.0f / m_kernels->exponentials(row, n, highest);
        }
        float* attended = out + first * m_width + head * d;
        m_kernels->panelProduct({.a = scores,
                                 .lda = stride,
                                 .m = count,
                                 .panels = buffers.values.data() + head * valueFloats,
                                 .depth = n,
                                 .n = d,
                                 .c = attended,
                                 .ldc = m_width});
        for (int64_t t = 0; t < count; ++t)
            for (int64_t i = 0; i < d; ++i)
                attended[t * m_width + i] *= inverses[t];
    });
    m_work.seconds += std::chrono::duration<double>(Clock::now() - started).count();
    // Both products, Q·Kᵀ and the scores times V, take 2·n·n·d operations per head. The time
    // measured also covers the packing and the softmax.
    m_work.operations += 4.0 * double(n) * double(n) * double(d) * double(m_heads);
}

void Gemma3Vision::encode(const float* pixels, float* out) const
{
    m_work = {};
    const int64_t n = m_patches;
    const int64_t width = m_width;
    const int64_t side = m_imageSize;

    // Each patch's values in the order of the convolution's weights, then zeros.
    FloatBuffer patches(n * m_patchColumns);
    m_pool->run(n, [&](int64_t index, int) {
        const int64_t top = (index / m_perSide) * m_patch;
        const int64_t left = (index % m_perSide) * m_patch;
        float* row = patches.data() + index * m_patchColumns;
        // The weights are zero in these columns, but zero times a stray infinity or NaN is still
        // NaN, so the padding has to be written.
        std::fill(row + m_patch * m_patch * m_channels, row + m_patchColumns, 0.0f);
        // The input keeps each channel as a whole plane, while the weights have a pixel's channels
        // next to each other, so the copy reorders them.
        for (int64_t y = 0; y < m_patch; ++y)
            for (int64_t x = 0; x < m_patch; ++x)
                for (int64_t c = 0; c < m_channels; ++c)
                    row[(y * m_patch + x) * m_channels + c] = pixels[(c * side + top + y) * side + left + x];
    });
    MatrixProduct product(*m_pool, *m_kernels);
    FloatBuffer h(n * width);
    multiply(product, m_patchView, patches.data(), n, h.data(), &m_patchBias);
    m_pool->run(n, [&](int64_t index, int) {
        std::vector<float> position(static_cast<size_t>(width));
        m_kernels->row(m_positions, index, position.data());
        for (int64_t i = 0; i < width; ++i)
            h.data()[index * width + i] += position[size_t(i)];
    });

    FloatBuffer normed(n * width);
    FloatBuffer q(n * width), k(n * width), v(n * width);
    FloatBuffer attended(n * width);
    FloatBuffer inner(n * m_intermediate);
    const std::vector<float> ones(size_t(m_intermediate), 1.0f);
    AttentionBuffers buffers;
    for (const Layer& layer : m_layers) {
        // The norm goes to a buffer of its own because `h` is the residual stream, to which the
        // attention and the MLP add their outputs; norming it in place would lose that stream.
        layerNorm(h.data(), layer.norm1, layer.norm1Bias, normed.data(), n);
        multiply(product, layer.q, normed.data(), n, q.data(), &layer.qBias);
        multiply(product, layer.k, normed.data(), n, k.data(), &layer.kBias);
        multiply(product, layer.v, normed.data(), n, v.data(), &layer.vBias);
        attention(q.data(), k.data(), v.data(), attended.data(), buffers);
        // The residual stream takes the projections as they are made.
        multiply(product, layer.o, attended.data(), n, h.data(), &layer.oBias, true);
        layerNorm(h.data(), layer.norm2, layer.norm2Bias, normed.data(), n);
        multiply(product, layer.fc1, normed.data(), n, inner.data(), &layer.fc1Bias);
        m_pool->run(n, [&](int64_t t, int) {
            // A gate of ones leaves only the GELU itself, so the gated kernel serves this plain
            // MLP.
            m_kernels->gatedGelu(inner.data() + t * m_intermediate, ones.data(), m_intermediate);
        });
        multiply(product, layer.fc2, inner.data(), n, h.data(), &layer.fc2Bias, true);
    }
    layerNorm(h.data(), m_postNorm, m_postNormBias, normed.data(), n);

    // The patch grid pooled to a square of tokens, normed and projected.
    const auto tokensPerSide = int64_t(std::llround(std::sqrt(double(m_tokens))));
    // 256 tokens form a 16 × 16 square, so a grid of 64 patches per side is pooled 4 × 4, sixteen
    // patches to a token. The arithmetic expects m_tokens to be a perfect square whose side
    // divides m_perSide.
    const int64_t pool = m_perSide / tokensPerSide;
    std::vector<float> pooled(size_t(m_tokens * width), 0.0f);
    m_pool->run(m_tokens, [&](int64_t token, int) {
        float* row = pooled.data() + token * width;
        const int64_t top = (token / tokensPerSide) * pool;
        const int64_t left = (token % tokensPerSide) * pool;
        for (int64_t y = top; y < top + pool; ++y)
            for (int64_t x = left; x < left + pool; ++x)
                m_kernels->addScaled(row, normed.data() + (y * m_perSide + x) * width, 1.0f, width);
        const float average = 1.0f / float(pool * pool);
        // Unlike in layerNorm(), no mean is taken off: the row is divided by its root mean square,
        // then multiplied by the factors 1 + w.
        double squares = 0;
        for (int64_t i = 0; i < width; ++i) {
            row[i] *= average;
            squares += double(row[i]) * double(row[i]);
        }
        const auto scale = float(1.0 / std::sqrt(squares / double(width) + double(m_epsilon)));
        for (int64_t i = 0; i < width; ++i)
            row[i] *= scale * m_softNorm[size_t(i)];
    });
    multiply(product, m_projectionView, pooled.data(), m_tokens, out, nullptr);
}
