/*
 * Checks the token sampler by statistics: logits are built backwards from chosen probabilities,
 * many tokens are drawn, and the share of each is compared with what the settings should give.
 * Greedy choice and repeatability under one seed are checked exactly instead. The seeds are fixed,
 * so the measured shares do not vary from run to run. Each draw works on its own copy of the
 * logits, because the sampler is handed a mutable buffer.
 */
#include <cmath>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "ai/engine/TokenSampler.h"

namespace {

// Logits whose softmax at `temperature` is `probabilities`.
std::vector<float> logitsFor(const std::vector<double>& probabilities, double temperature)
{
    // The softmax divides by the temperature again, so exp(log(p) * T / T) gives back p. At T =
    // 0.6, p = 0.5 becomes a logit of about -0.416. Every p must be above 0.
    std::vector<float> logits;
    for (double p : probabilities)
        logits.push_back(float(std::log(p) * temperature));
    return logits;
}

std::map<int32_t, double> frequencies(const GenerationSettings& settings, const std::vector<float>& logits, int draws)
{
    // One sampler serves all draws, as a new one for each would restart the seed and repeat the
    // same token. A token never drawn has no entry in the result.
    TokenSampler sampler(settings);
    std::map<int32_t, double> seen;
    for (int i = 0; i < draws; ++i) {
        std::vector<float> scratch = logits;
        seen[sampler.next(scratch.data(), int64_t(scratch.size()))] += 1.0 / draws;
    }
    return seen;
}

GenerationSettings seeded()
{
    GenerationSettings settings;
    settings.seed = 7;
    return settings;
}

} // namespace

TEST(TokenSamplerTest, TemperatureZeroPicksTheLikeliestToken)
{
    GenerationSettings settings = seeded();
    settings.temperature = 0;
    TokenSampler sampler(settings);
    for (const std::vector<float>& logits : {std::vector<float>{0.1f, 3.0f, -2.0f}, std::vector<float>{-5.0f, -7.0f},
                                             std::vector<float>{1.0f, 1.0f, 2.5f, 2.4f}}) {
        std::vector<float> scratch = logits;
        EXPECT_EQ(sampler.next(scratch.data(), int64_t(scratch.size())),
                  std::max_element(logits.begin(), logits.end()) - logits.begin());
    }
}

TEST(TokenSamplerTest, DrawsFromTheSoftmaxOfLogitsOverTheTemperature)
{
    const std::vector<double> probabilities{0.5, 0.3, 0.15, 0.05};
    const GenerationSettings settings = seeded(); // temperature 0.6, nothing filtered
    // With 40000 draws the standard deviation of a share is at most 0.0025, so the tolerance of
    // 0.01 is four of them.
    const auto seen = frequencies(settings, logitsFor(probabilities, 0.6), 40000);
    for (size_t i = 0; i < probabilities.size(); ++i)
        EXPECT_NEAR(seen.count(int32_t(i)) ? seen.at(int32_t(i)) : 0.0, probabilities[i], 0.01) << "token " << i;
}

TEST(TokenSamplerTest, FiltersKeepOnlyTheTokensTheyAllow)
{
    // Out of order on purpose: a filter that kept the first ids instead of the likeliest would
    // fail.
    const std::vector<double> probabilities{0.05, 0.5, 0.15, 0.3};
    struct Case
    {
        int64_t topK;
        double minP;
        double topP;
        std::map<int32_t, double> expected;
        const char* what;
    };
    // Survivors are scaled to sum to 1: 0.5 and 0.3 become 0.625 and 0.375. In the last case top-k
    // drops 0.05, min-p keeps what reaches 0.2 * 0.5 = 0.1, and top-p is met by token 1 alone.
    const Case cases[] = {
        {1, 0, 1.0, {{1, 1.0}}, "top-k 1: the likeliest only"},
        {2, 0, 1.0, {{1, 0.625}, {3, 0.375}}, "top-k 2"},
        {0, 0.5, 1.0, {{1, 0.625}, {3, 0.375}}, "min-p 0.5: at least half as likely as the likeliest"},
        {0, 0, 0.8, {{1, 0.625}, {3, 0.375}}, "top-p 0.8: the smallest set reaching 0.8"},
        {0, 0, 0.81, {{1, 0.5 / 0.95}, {3, 0.3 / 0.95}, {2, 0.15 / 0.95}}, "top-p 0.81 needs a third token"},
        {3, 0.2, 0.5, {{1, 1.0}}, "all three together"},
    };
    for (const Case& c : cases) {
        GenerationSettings settings = seeded();
        settings.temperature = 1.0;
        settings.topK = c.topK;
        settings.minP = c.minP;
        settings.topP = c.topP;
        const auto seen = frequencies(settings, logitsFor(probabilities, 1.0), 20000);
        // The loop below visits expected tokens only; the size catches one that should have been
        // filtered out.
        EXPECT_EQ(seen.size(), c.expected.size()) << c.what;
        for (const auto& [token, share] : c.expected)
            EXPECT_NEAR(seen.count(token) ? seen.at(token) : 0.0, share, 0.015) << c.what << ", token " << token;
    }
}

TEST(TokenSamplerTest, TheSameSeedDrawsTheSameTokens)
{
    const std::vector<float> logits = logitsFor({0.25, 0.25, 0.25, 0.25}, 0.6);
    std::vector<int32_t> first, second;
    for (std::vector<int32_t>* run : {&first, &second}) {
        TokenSampler sampler(seeded());
        for (int i = 0; i < 50; ++i) {
            std::vector<float> scratch = logits;
            run->push_back(sampler.next(scratch.data(), int64_t(scratch.size())));
        }
    }
    EXPECT_EQ(first, second);
}
