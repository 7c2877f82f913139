/*
 * Chooses a token id from a row of scores, reusing the caller's buffer for the weights. With a
 * positive temperature the scores become unnormalised weights, the filters shorten a sorted list
 * of ids, and a random point along the summed weights selects the token. Each filter works on what
 * the one before it kept: top-k, then min-p, then top-p. The generator's state carries over
 * between calls, so a fixed seed repeats a whole sequence of draws, not a single one.
 */
#include "ai/engine/TokenSampler.h"

#include <algorithm>
#include <numeric>

#include "ai/compute/ComputeKernels.h"

namespace {

uint64_t seedOf(const GenerationSettings& settings)
{
    if (settings.seed)
        return *settings.seed;
    // Two 32-bit draws fill the upper and lower halves of the 64-bit seed.
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
}

} // namespace

TokenSampler::TokenSampler(const GenerationSettings& settings)
    : m_settings(settings)
    , m_random(seedOf(settings))
    , m_kernels(ComputeKernels::best())
{
}

int32_t TokenSampler::next(float* logits, int64_t count)
{
    // Needs at least one score. Among equal scores the lowest id wins.
    const auto likeliest = int32_t(std::max_element(logits, logits + count) - logits);
    if (m_settings.temperature <= 0)
        return likeliest;

    // Probabilities up to a common factor: e^((logit − highest) / temperature).
    const float highest = logits[likeliest];
    const auto inverse = float(1.0 / m_settings.temperature);
    // Subtracting the highest score makes every exponent 0 or less, so no weight exceeds 1 or
    // overflows. With temperature 0.5, scores 2, 1, 0 become 0, -2, -4 and then weights of about
    // 1, 0.135 and 0.018, which total 1.154.
    for (int64_t i = 0; i < count; ++i)
        logits[i] = (logits[i] - highest) * inverse;
    double total = m_kernels.exponentials(logits, count, 0.0f);

    // A top-k of 0 or of at least `count` excludes nothing, and neither does a top-p of 1; the
    // sort is then skipped.
    const bool filtered = (m_settings.topK > 0 && m_settings.topK < count) || m_settings.minP > 0
                          || m_settings.topP < 1.0;
    if (!filtered) {
        std::uniform_real_distribution<double> draw(0.0, total);
        const double target = draw(m_random);
        double running = 0;
        for (int64_t i = 0; i < count; ++i) {
            running += logits[i];
            // Strictly greater, so a token whose weight is 0 cannot be drawn.
            if (running > target)
                return int32_t(i);
        }
        // Rounding can leave the running sum at or just below the target after the last token.
        return likeliest;
    }

    // The kept tokens, likeliest first.
    m_order.resize(size_t(count));
    std::iota(m_order.begin(), m_order.end(), 0);
    int64_t kept = m_settings.topK > 0 ? std::min(m_settings.topK, count) : count;
    // Ties go to the lower id, which makes the order, and so a seeded draw, repeatable.
    const auto byProbability = [logits](int32_t a, int32_t b) {
        return logits[a] > logits[b] || (logits[a] == logits[b] && a < b);
    };
    std::partial_sort(m_order.begin(), m_order.begin() + kept, m_order.end(), byProbability);
    if (m_settings.minP > 0) {
        // The likeliest token's weight is e^0 = 1.
        const auto floor = float(m_settings.minP);
        // The binary search relies on the first `kept` ids being sorted by falling weight. With
        // min-p 0.1, weights 1, 0.135 and 0.018 keep two tokens.
        kept = std::partition_point(m_order.begin(), m_order.begin() + kept,
                                    [logits, floor](int32_t id) { return logits[id] >= floor; })
               - m_order.begin();
    }
    total = 0;
    for (int64_t i = 0; i < kept; ++i)
        total += logits[m_order[size_t(i)]];
    // The share is measured against the weights left by the earlier filters. With weights 1,
    // 0.135, 0.018 and top-p 0.9 the mark is 1.038: the first token falls short, the second
    // reaches 1.135, so two are kept and 1.135 becomes the new total.
    if (m_settings.topP < 1.0) {
        double running = 0;
        for (int64_t i = 0; i < kept; ++i) {
            running += logits[m_order[size_t(i)]];
            if (running >= m_settings.topP * total) {
                kept = i + 1;
                total = running;
                break;
            }
        }
    }
    std::uniform_real_distribution<double> draw(0.0, total);
    const double target = draw(m_random);
    double running = 0;
    for (int64_t i = 0; i < kept; ++i) {
        running += logits[m_order[size_t(i)]];
        if (running > target)
            return m_order[size_t(i)];
    }
    return m_order.front();
}
