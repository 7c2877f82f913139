/*
 * Turns an image's pixels into embeddings at the text decoder's width, with plain loops in double
 * precision. encode carries one vector per patch through patch embedding, transformer layers and a
 * last norm, then averages blocks of patches and projects each average. load, affine and layerNorm
 * serve it with tensors fetched by name when needed, so nothing is kept between calls but the
 * options and configuration.
 */
#include "tests/ai/runtime/ReferenceVision.h"

#include <cmath>
#include <string>

// The configuration must have a vision part, as it is dereferenced here.
ReferenceVision::ReferenceVision(const ModelWriter::Options& options)
    : m_options(options)
    , m_vision(*options.configuration.vision)
{
}

ReferenceVision::Vector ReferenceVision::load(const std::string& name) const
{
    const std::vector<float> stored = ModelWriter::storedTensor(m_options, name);
    return {stored.begin(), stored.end()};
}

ReferenceVision::Vector ReferenceVision::affine(const Vector& w, const Vector& b, const Vector& x)
{
    // The bias seeds the result and sets the number of rows, so b must have one value per output.
    Vector y(b);
    const size_t columns = x.size();
    for (size_t r = 0; r < y.size(); ++r)
        for (size_t c = 0; c < columns; ++c)
            y[r] += w[r * columns + c] * x[c];
    return y;
}

// Centres x on its mean, divides by its standard deviation, then applies the named weight and
// bias: (1, 3) has mean 2 and variance 1, so it becomes about (-1, 1) before them. Both tensors
// are loaded on each call.
ReferenceVision::Vector ReferenceVision::layerNorm(const Vector& x, const std::string& name) const
{
    const Vector weight = load(name + ".weight");
    const Vector bias = load(name + ".bias");
    double mean = 0;
    for (double value : x)
        mean += value;
    mean /= double(x.size());
    double variance = 0;
    for (double value : x)
        variance += (value - mean) * (value - mean);
    variance /= double(x.size());
    Vector y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = (x[i] - mean) / std::sqrt(variance + m_vision.layerNormEps) * weight[i] + bias[i];
    return y;
}

std::vector<std::vector<double>> ReferenceVision::encode(const std::vector<double>& pixels) const
{
    const std::string tower = "vision_tower.vision_model.";
    const auto size = size_t(m_vision.imageSize);
    const auto patch = size_t(m_vision.patchSize);
    const auto channels = size_t(m_vision.numChannels);
    const auto perSide = size_t(m_vision.patchesPerSide());
    const size_t patches = perSide * perSide;
    const auto width = size_t(m_vision.hiddenSize);
    const auto heads = size_t(m_vision.numAttentionHeads);
    const size_t headDim = width / heads;

    // Patch embedding: a convolution with kernel and stride of one patch; its
    // weights are stored output × row × column × channel.
    const Vector kernel = load(tower + "embeddings.patch_embedding.weight");
    const Vector kernelBias = load(tower + "embeddings.patch_embedding.bias");
    const Vector positions = load(tower + "embeddings.position_embedding.weight");
    std::vector<Vector> h(patches, Vector(width));
    for (size_t n = 0; n < patches; ++n) {
        // Patches are numbered row by row: with 4 per side and patches of 14 pixels, patch 5
        // starts at row 14, column 14. The position table and the pooling below rely on this
        // order.
        const size_t top = (n / perSide) * patch;
        const size_t left = (n % perSide) * patch;
        for (size_t o = 0; o < width; ++o) {
            double sum = kernelBias[o];
            // The kernel has its channel last and the pixels have it first, hence the two index
            // formulas. With 2-pixel patches and 3 channels, o = 1, y = 0, x = 1, c = 2 reads
            // kernel value 17.
            for (size_t y = 0; y < patch; ++y)
                for (size_t x = 0; x < patch; ++x)
                    for (size_t c = 0; c < channels; ++c)
                        sum += kernel[((o * patch + y) * patch + x) * channels + c]
                               * pixels[(c * size + top + y) * size + left + x];
            h[n][o] = sum + positions[n * width + o];
        }
    }

    for (int64_t l = 0; l < m_vision.numHiddenLayers; ++l) {
        const std::string layer = tower + "encoder.layers." + std::to_string(l) + ".";
        const auto projection = [&](const std::string& name) {
            return std::pair{load(layer + name + ".weight"), load(layer + name + ".bias")};
        };
        const auto [wq, bq] = projection("self_attn.q_proj");
        const auto [wk, bk] = projection("self_attn.k_proj");
        const auto [wv, bv] = projection("self_attn.v_proj");
        const auto [wo, bo] = projection("self_attn.out_proj");
        const auto [w1, b1] = projection("mlp.fc1");
        const auto [w2, b2] = projection("mlp.fc2");
        std::vector<Vector> q(patches), k(patches), v(patches);
        // All queries, keys and values are taken before the next loop changes h in place; merging
        // the loops would let a patch see neighbours already updated by this layer.
        for (size_t n = 0; n < patches; ++n) {
            const Vector normed = layerNorm(h[n], layer + "layer_norm1");
            q[n] = affine(wq, bq, normed);
            k[n] = affine(wk, bk, normed);
            v[n] = affine(wv, bv, normed);
        }
        for (size_t n = 0; n < patches; ++n) {
            Vector attended(width, 0.0);
            for (size_t head = 0; head < heads; ++head) {
                const size_t offset = head * headDim;
                Vector scores(patches);
                double highest = -INFINITY;
                // There is no mask: a patch attends to the whole image, itself included.
                for (size_t j = 0; j < patches; ++j) {
                    double dot = 0;
                    for (size_t d = 0; d < headDim; ++d)
                        dot += q[n][offset + d] * k[j][offset + d];
                    scores[j] = dot / std::sqrt(double(headDim));
                    highest = std::max(highest, scores[j]);
                }
                double total = 0;
                for (double& score : scores)
                    total += (score = std::exp(score - highest));
                for (size_t j = 0; j < patches; ++j)
                    for (size_t d = 0; d < headDim; ++d)
                        attended[offset + d] += scores[j] / total * v[j][offset + d];
            }
            const Vector out = affine(wo, bo, attended);
            for (size_t i = 0; i < width; ++i)
                h[n][i] += out[i];
            // The second norm reads h after attention was added, so these two steps cannot change
            // places.
            Vector inner = affine(w1, b1, layerNorm(h[n], layer + "layer_norm2"));
            for (double& x : inner)
                x = 0.5 * x * (1.0 + std::tanh(std::sqrt(2.0 / M_PI) * (x + 0.044715 * x * x * x)));
            const Vector down = affine(w2, b2, inner);
            for (size_t i = 0; i < width; ++i)
                h[n][i] += down[i];
        }
    }
    for (Vector& state : h)
        state = layerNorm(state, tower + "post_layernorm");

    // Average pooling of the patch grid to the image's tokens, the soft
    // embedding norm and the projection to the text width.
    const ModelConfiguration& configuration = m_options.configuration;
    // The tokens form a square: 256 of them make 16 per side, and with 64 patches per side each
    // token averages a 4 × 4 block. perSide must be a multiple of tokensPerSide for the blocks to
    // cover the grid.
    const auto tokensPerSide = size_t(std::llround(std::sqrt(double(configuration.mmTokensPerImage))));
    const size_t pool = perSide / tokensPerSide;
    const Vector softNorm = load("multi_modal_projector.mm_soft_emb_norm.weight");
    const Vector project = load("multi_modal_projector.mm_input_projection_weight");
    const auto textWidth = size_t(configuration.text.hiddenSize);
    std::vector<Vector> tokens;
    for (size_t i = 0; i < tokensPerSide; ++i) {
        for (size_t j = 0; j < tokensPerSide; ++j) {
            Vector pooled(width, 0.0);
            // Token i = 1, j = 2 with a pool of 4 averages rows 4 to 7 and columns 8 to 11.
            for (size_t y = i * pool; y < (i + 1) * pool; ++y)
                for (size_t x = j * pool; x < (j + 1) * pool; ++x)
                    for (size_t d = 0; d < width; ++d)
                        pooled[d] += h[y * perSide + x][d] / double(pool * pool);
            double squares = 0;
            for (double value : pooled)
                squares += value * value;
            // This norm scales by the root mean square without centring, unlike layerNorm, but
            // shares its epsilon.
            const double scale = 1.0 / std::sqrt(squares / double(width) + m_vision.layerNormEps);
            Vector token(textWidth, 0.0);
            for (size_t d = 0; d < width; ++d) {
                // The projection is stored input × output, so it is indexed by d first and cannot
                // go through affine, which expects one row per output.
                const double normed = pooled[d] * scale * (1.0 + softNorm[d]);
                for (size_t t = 0; t < textWidth; ++t)
                    token[t] += normed * project[d * textWidth + t];
            }
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}
