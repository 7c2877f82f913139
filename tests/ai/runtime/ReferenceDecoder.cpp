/*
 * Runs the text decoder the plain way, with loops over nested vectors in double precision and no
 * cache between calls. The constructor reads the weights once; hiddenStates turns tokens into one
 * normalised vector each, logits scores those vectors against the embedding table, and greedy
 * calls logits again for each token it appends. The methods are const and share only what the
 * constructor set up, so they can be called in any order.
 */
#include "tests/ai/runtime/ReferenceDecoder.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using Vector = std::vector<double>;

// RMSNorm of the family: x / √(mean(x²) + ε) · (1 + w).
Vector rmsNorm(const Vector& x, const Vector& weight, double epsilon)
{
    double squares = 0;
    for (double value : x)
        squares += value * value;
    // Without the weight, the result has a mean square near 1: (3, 4) has mean square 12.5 and
    // becomes about (0.85, 1.13). Epsilon inside the root keeps a vector of zeros from dividing by
    // zero.
    const double scale = 1.0 / std::sqrt(squares / double(x.size()) + epsilon);
    Vector out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = x[i] * scale * (1.0 + weight[i]);
    return out;
}

// y = W·x for W of rows × x.size().
Vector linear(const std::vector<double>& w, const Vector& x)
{
    const size_t columns = x.size();
    // The row count follows from the two sizes, so x must be non-empty and as long as a row of w;
    // 12 weights and 4 inputs give 3 outputs.
    const size_t rows = w.size() / columns;
    Vector y(rows);
    for (size_t r = 0; r < rows; ++r) {
        double sum = 0;
        for (size_t c = 0; c < columns; ++c)
            sum += w[r * columns + c] * x[c];
        y[r] = sum;
    }
    return y;
}

double geluTanh(double x)
{
    return 0.5 * x * (1.0 + std::tanh(std::sqrt(2.0 / M_PI) * (x + 0.044715 * x * x * x)));
}

// Rotary embedding, "rotate half": the pair (x[i], x[i + d/2]) turns by
// position · inverseFrequency[i].
void applyRotary(double* x, int64_t dimension, double position, double base, double scaling)
{
    const int64_t half = dimension / 2;
    for (int64_t i = 0; i < half; ++i) {
        // Later pairs turn more slowly: with dimension 4 and base 10000 the frequencies are 1 and
        // 0.01, and a scaling of 8 makes them 0.125 and 0.00125.
        const double inverseFrequency = 1.0 / std::pow(base, double(2 * i) / double(dimension)) / scaling;
        const double angle = position * inverseFrequency;
        // Both halves are read first, since x[i] is overwritten before the second formula needs
        // its old value.
        const double a = x[i];
        const double b = x[i + half];
        x[i] = a * std::cos(angle) - b * std::sin(angle);
        x[i + half] = b * std::cos(angle) + a * std::sin(angle);
    }
}

std::vector<double> widened(const std::vector<float>& values)
{
    return {values.begin(), values.end()};
}

} // namespace

ReferenceDecoder::ReferenceDecoder(const ModelWriter::Options& options)
    : m_options(options)
    , m_text(options.configuration.text)
{
    m_embedding = ModelWriter::storedTensor(options, "model.embed_tokens.weight");
    for (int64_t i = 0; i < m_text.numHiddenLayers; ++i) {
        const std::string p = "model.layers." + std::to_string(i) + ".";
        Layer layer;
        layer.q = load(p + "self_attn.q_proj.weight");
        layer.k = load(p + "self_attn.k_proj.weight");
        layer.v = load(p + "self_attn.v_proj.weight");
        layer.o = load(p + "self_attn.o_proj.weight");
        layer.gate = load(p + "mlp.gate_proj.weight");
        layer.up = load(p + "mlp.up_proj.weight");
        layer.down = load(p + "mlp.down_proj.weight");
        layer.inputNorm = load(p + "input_layernorm.weight");
        layer.postAttentionNorm = load(p + "post_attention_layernorm.weight");
        layer.preFeedForwardNorm = load(p + "pre_feedforward_layernorm.weight");
        layer.postFeedForwardNorm = load(p + "post_feedforward_layernorm.weight");
        layer.queryNorm = load(p + "self_attn.q_norm.weight");
        layer.keyNorm = load(p + "self_attn.k_norm.weight");
        layer.sliding = m_text.layerTypes[size_t(i)] == TextConfiguration::Attention::Sliding;
        m_layers.push_back(std::move(layer));
    }
    m_finalNorm = load("model.norm.weight");
}

ReferenceDecoder::Matrix ReferenceDecoder::load(const std::string& name) const
{
    return widened(ModelWriter::storedTensor(m_options, name));
}

std::vector<std::vector<double>> ReferenceDecoder::hiddenStates(const std::vector<int32_t>& tokens) const
{
    const int64_t hidden = m_text.hiddenSize;
    const int64_t headDim = m_text.headDim;
    const int64_t heads = m_text.numAttentionHeads;
    const int64_t kvHeads = m_text.numKeyValueHeads;
    const double epsilon = m_text.rmsNormEps;
    const auto count = int64_t(tokens.size());
    const size_t n = tokens.size();

    std::vector<Vector> h(n);
    for (int64_t t = 0; t < count; ++t) {
        h[size_t(t)].resize(size_t(hidden));
        // The lookup is scaled by √hidden at the input only; logits uses the same table unscaled.
        for (int64_t i = 0; i < hidden; ++i)
            h[size_t(t)][size_t(i)] = double(m_embedding[size_t(tokens[size_t(t)] * hidden + i)]) * std::sqrt(double(hidden));
    }

    for (const Layer& layer : m_layers) {
        // Sliding layers rotate with their own base and ignore the linear factor. In the other
        // layers a factor of 8 turns position 8 as far as position 1 would go without it.
        const double base = layer.sliding ? m_text.ropeLocalBaseFreq : m_text.ropeTheta;
        const double scaling =
            !layer.sliding && m_text.ropeScalingType == QLatin1String("linear") ? m_text.ropeScalingFactor : 1.0;
        std::vector<Vector> q(n), k(n), v(n);
        for (int64_t t = 0; t < count; ++t) {
            const Vector n = rmsNorm(h[size_t(t)], layer.inputNorm, epsilon);
            q[size_t(t)] = linear(layer.q, n);
            k[size_t(t)] = linear(layer.k, n);
            v[size_t(t)] = linear(layer.v, n);
            for (int64_t head = 0; head < heads; ++head) {
                double* part = q[size_t(t)].data() + head * headDim;
                // The norm covers one head at a time, with weights shared by the heads. It must
                // come before the rotation, because its weights differ by component and the
                // rotation mixes components.
                const Vector normed = rmsNorm(Vector(part, part + headDim), layer.queryNorm, epsilon);
                std::copy(normed.begin(), normed.end(), part);
                applyRotary(part, headDim, double(t), base, scaling);
            }
            for (int64_t head = 0; head < kvHeads; ++head) {
                double* part = k[size_t(t)].data() + head * headDim;
                const Vector normed = rmsNorm(Vector(part, part + headDim), layer.keyNorm, epsilon);
                std::copy(normed.begin(), normed.end(), part);
                applyRotary(part, headDim, double(t), base, scaling);
            }
        }
        // q, k and v were computed for all tokens above, so adding to h in place here cannot leak
        // into the attention of later tokens.
        for (int64_t t = 0; t < count; ++t) {
            Vector attended(size_t(heads * headDim), 0.0);
            for (int64_t head = 0; head < heads; ++head) {
                // Neighbouring query heads share a key and value head: with 4 heads and 2 key
                // heads, heads 0 and 1 use 0, heads 2 and 3 use 1. This needs heads to be a
                // multiple of kvHeads.
                const int64_t kvHead = head / (heads / kvHeads);
                std::vector<double> scores;
                std::vector<int64_t> keys;
                // Stopping at t hides later tokens. With a window of 4, token 6 of a sliding layer
                // sees tokens 3 to 6.
                for (int64_t j = 0; j <= t; ++j) {
                    // A sliding-window layer sees the tokens less than a window back.
                    if (layer.sliding && t - j >= m_text.slidingWindow)
                        continue;
                    double score = 0;
                    for (int64_t d = 0; d < headDim; ++d)
                        score += q[size_t(t)][size_t(head * headDim + d)] * k[size_t(j)][size_t(kvHead * headDim + d)];
                    score /= std::sqrt(m_text.queryPreAttnScalar);
                    // The soft cap bends scores smoothly into ±cap: with a cap of 50, a score of
                    // 100 becomes about 48.2.
                    if (m_text.attnLogitSoftcapping)
                        score = *m_text.attnLogitSoftcapping * std::tanh(score / *m_text.attnLogitSoftcapping);
                    scores.push_back(score);
                    keys.push_back(j);
                }
                // Subtracting the highest score makes the largest term exp(0) = 1, so nothing
                // overflows and total is at least 1. The softmax ratios stay the same.
                const double highest = *std::max_element(scores.begin(), scores.end());
                double total = 0;
                for (double& score : scores)
                    total += (score = std::exp(score - highest));
                for (size_t s = 0; s < scores.size(); ++s) {
                    for (int64_t d = 0; d < headDim; ++d)
                        attended[size_t(head * headDim + d)] +=
                            scores[s] / total * v[size_t(keys[s])][size_t(kvHead * headDim + d)];
                }
            }
            // The output is normalised before it joins the residual; the projection also brings
            // heads · headDim values back to the hidden size.
            const Vector projected = rmsNorm(linear(layer.o, attended), layer.postAttentionNorm, epsilon);
            for (int64_t i = 0; i < hidden; ++i)
                h[size_t(t)][size_t(i)] += projected[size_t(i)];
        }
        for (int64_t t = 0; t < count; ++t) {
            const Vector n = rmsNorm(h[size_t(t)], layer.preFeedForwardNorm, epsilon);
            Vector gate = linear(layer.gate, n);
            const Vector up = linear(layer.up, n);
            for (size_t i = 0; i < gate.size(); ++i)
                gate[i] = geluTanh(gate[i]) * up[i];
            const Vector down = rmsNorm(linear(layer.down, gate), layer.postFeedForwardNorm, epsilon);
            for (int64_t i = 0; i < hidden; ++i)
                h[size_t(t)][size_t(i)] += down[size_t(i)];
        }
    }
    for (Vector& state : h)
        state = rmsNorm(state, m_finalNorm, epsilon);
    return h;
}

std::vector<std::vector<double>> ReferenceDecoder::logits(const std::vector<int32_t>& tokens,
                                                          const std::vector<int64_t>& positions) const
{
    const std::vector<Vector> states = hiddenStates(tokens);
    const int64_t hidden = m_text.hiddenSize;
    std::vector<std::vector<double>> result;
    for (int64_t position : positions) {
        // Positions are not checked, so each must be an index into tokens.
        const Vector& state = states[size_t(position)];
        Vector scores(size_t(m_text.vocabSize));
        for (int64_t token = 0; token < m_text.vocabSize; ++token) {
            double sum = 0;
            for (int64_t i = 0; i < hidden; ++i)
                sum += double(m_embedding[size_t(token * hidden + i)]) * state[size_t(i)];
            if (m_text.finalLogitSoftcapping)
                sum = *m_text.finalLogitSoftcapping * std::tanh(sum / *m_text.finalLogitSoftcapping);
            scores[size_t(token)] = sum;
        }
        result.push_back(std::move(scores));
    }
    return result;
}

// Each round scores only the last position and appends the winner to prompt, which is this call's
// own copy. prompt must hold a token when count is above 0, or the position asked for would be -1.
std::vector<int32_t> ReferenceDecoder::greedy(std::vector<int32_t> prompt, int count) const
{
    std::vector<int32_t> chosen;
    for (int i = 0; i < count; ++i) {
        const Vector scores = logits(prompt, {int64_t(prompt.size()) - 1}).front();
        // max_element returns the first of equal scores, so a tie goes to the lowest token id.
        const auto best = int32_t(std::max_element(scores.begin(), scores.end()) - scores.begin());
        chosen.push_back(best);
        prompt.push_back(best);
    }
    return chosen;
}
