// The decoder against a float64 forward pass written from the family's
// published definition (ReferenceDecoder), on a small random model with local
// and global layers, a sliding window shorter than the prompts, linear rotary
// scaling on the global layer and the family's full vocabulary.

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/runtime/Gemma3Decoder.h"
#include "ai/runtime/Gemma3Sequence.h"
#include "ai/runtime/ModelWeights.h"
#include "tests/ai/runtime/ReferenceDecoder.h"
#include "testing/model/ModelWriter.h"

namespace {

using Format = ModelWriter::Format;

// The family's full vocabulary where the issue is the model as it will be met;
// a small one where only the arithmetic of a weight type or an option is.
constexpr int64_t kFullVocabulary = 262144;
constexpr int64_t kSmallVocabulary = 2048;

// The writer and the reference both receive these options, so a change here reaches both sides of
// each comparison.
ModelWriter::Options testModel(Format format, bool softCapping, int64_t vocabulary)
{
    ModelWriter::Options options;
    options.configuration.modelType = QStringLiteral("gemma3_text");
    TextConfiguration& text = options.configuration.text;
    text.vocabSize = vocabulary;
    text.hiddenSize = 64;
    text.intermediateSize = 256;
    text.numHiddenLayers = 6;
    text.numAttentionHeads = 4;
    // One key and value head is shared by all four query heads.
    text.numKeyValueHeads = 1;
    text.headDim = 16;
    text.queryPreAttnScalar = 24; // not the head width, so that the scale is checked
    text.maxPositionEmbeddings = 4096;
    // Shorter than the 17 tokens of the shortest prompt compared with the reference, so the
    // sliding layers have to leave old positions out.
    text.slidingWindow = 8;
    text.ropeTheta = 1000000.0;
    text.ropeLocalBaseFreq = 10000.0;
    text.ropeScalingType = QStringLiteral("linear");
    text.ropeScalingFactor = 8.0;
    using Attention = TextConfiguration::Attention;
    // One entry per layer, so the list must keep the length given by numHiddenLayers. The sliding
    // layers take the local rotary base, the full one ropeTheta with the linear factor.
    text.layerTypes = {Attention::Sliding, Attention::Sliding, Attention::Sliding,
                       Attention::Sliding, Attention::Sliding, Attention::Full};
    // A cap c turns x into c * tanh(x / c), so with 2.0 no final logit leaves the range from -2 to
    // 2. Without capping both fields keep their defaults.
    if (softCapping) {
        text.attnLogitSoftcapping = 0.5;
        text.finalLogitSoftcapping = 2.0;
    }
    options.format = format;
    // A row as wide as the hidden size, 64, thus holds two groups in 4-bit form and one in 8-bit
    // form.
    options.groupSize = format == Format::Affine4 ? 32 : 64;
    // The reference gets these options and not the written folder, so the shared seed is what
    // gives both the same weights.
    options.seed = 42;
    return options;
}

std::vector<int32_t> promptOf(int64_t length, uint32_t seed, int64_t vocabulary = kFullVocabulary)
{
    std::mt19937 random(seed);
    // Both ends are included, hence the minus one: for 2048 the ids run from 0 to 2047. How the
    // numbers map to ids is up to the standard library, so no test may rely on particular tokens.
    std::uniform_int_distribution<int32_t> token(0, int32_t(vocabulary - 1));
    std::vector<int32_t> tokens(static_cast<size_t>(length));
    for (int32_t& id : tokens)
        id = token(random);
    return tokens;
}

// A written model, its decoder and its reference, made once per kind of model.
struct LoadedModel
{
    // Declared first and so destroyed last: the weights are released before the directory is
    // deleted.
    QTemporaryDir folder;
    std::unique_ptr<ReferenceDecoder> reference;
    std::shared_ptr<ModelWeights> weights;
};

// Shares the costly parts between tests. model() writes and loads a model on first use and hands
// out the same one afterwards, decoder() makes a fresh decoder over its weights, and logitsOf()
// and compare() turn a prompt into an error against the reference.
class Gemma3DecoderTest : public ::testing::Test
{
protected:
    // The map is static and would otherwise live until the process exits; clearing it here frees
    // the models and removes their folders once the suite is done.
    static void TearDownTestSuite() { models().clear(); }

    static std::map<std::tuple<Format, bool, int64_t>, std::unique_ptr<LoadedModel>>& models()
    {
        static std::map<std::tuple<Format, bool, int64_t>, std::unique_ptr<LoadedModel>> loaded;
        return loaded;
    }

    static LoadedModel& model(Format format, bool softCapping = false, int64_t vocabulary = kFullVocabulary)
    {
        // A reference to the map's own entry, null on first use, so filling it below stores the
        // model for later calls with the same key.
        std::unique_ptr<LoadedModel>& slot = models()[{format, softCapping, vocabulary}];
        if (!slot) {
            slot = std::make_unique<LoadedModel>();
            const ModelWriter::Options options = testModel(format, softCapping, vocabulary);
            QString error;
            // An ASSERT cannot be used in a function that returns a value. A failed load therefore
            // leaves weights null in the stored entry, and the tests assert on weights before they
            // go on.
            EXPECT_TRUE(ModelWriter::write(slot->folder.path(), options, &error)) << error.toStdString();
            slot->weights = std::shared_ptr<ModelWeights>(ModelWeights::load(slot->folder.path(), &error));
            EXPECT_TRUE(slot->weights) << error.toStdString();
            slot->reference = std::make_unique<ReferenceDecoder>(options);
        }
        return *slot;
    }

    static std::unique_ptr<Gemma3Decoder> decoder(LoadedModel& model, const ComputeKernels& kernels,
                                                  int64_t prefillStep = 512)
    {
        // Static because decoders receive only a pointer to it: the one pool outlives each decoder
        // made here.
        static ComputePool pool(4);
        Gemma3Decoder::Options options;
        options.pool = &pool;
        options.kernels = &kernels;
        options.prefillStep = prefillStep;
        QString error;
        auto made = Gemma3Decoder::create(model.weights, options, &error);
        EXPECT_TRUE(made) << error.toStdString();
        return made;
    }

    // The decoder's logits of the last `positions` tokens of `prompt`, read in one call.
    static std::vector<float> logitsOf(const Gemma3Decoder& decoder, const std::vector<int32_t>& prompt,
                                       int64_t positions)
    {
        // One row of vocabulary size per position, laid end to end: 17 positions of the full
        // vocabulary make 4,456,448 floats.
        std::vector<float> logits(size_t(positions * decoder.vocabularySize()));
        auto sequence = decoder.start(int64_t(prompt.size()));
        QString error;
        EXPECT_TRUE(decoder.read(*sequence, prompt.data(), int64_t(prompt.size()), positions, logits.data(), &error))
            << error.toStdString();
        return logits;
    }

    struct Comparison
    {
        double largestError = 0;
        int differentTopTokens = 0;
    };

    // Walks the reference row by row. Row p of the flat logits starts at p * vocabulary, so
    // position 2 of a 2048-token vocabulary starts at 4096.
    static Comparison compare(const std::vector<float>& ours, const std::vector<std::vector<double>>& reference)
    {
        Comparison result;
        for (size_t p = 0; p < reference.size(); ++p) {
            const std::vector<double>& expected = reference[p];
            const float* actual = ours.data() + p * expected.size();
            size_t ourTop = 0;
            size_t referenceTop = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                result.largestError = std::max(result.largestError, std::abs(double(actual[i]) - expected[i]));
                // Strictly greater, here and for the reference, so that on a tie both sides settle
                // on the lowest id.
                if (actual[i] > actual[ourTop])
                    ourTop = i;
                if (expected[i] > expected[referenceTop])
                    referenceTop = i;
            }
            // The comparison counts as 1 when the top tokens differ and as 0 when they agree.
            result.differentTopTokens += ourTop != referenceTop;
        }
        return result;
    }
};

struct AccuracyCase
{
    Format format;
    bool softCapping;
    int64_t vocabulary;
    double tolerance;
    const char* what;
};

// The order matters: the long-prompt test takes the first two entries by index and relies on both
// using the full vocabulary without soft capping. BF16 is given ten times the tolerance of the
// others.
const AccuracyCase kAccuracyCases[] = {
    {Format::F32, false, kFullVocabulary, 1e-3, "F32"},
    {Format::BF16, false, kFullVocabulary, 1e-2, "BF16"},
    {Format::F16, false, kSmallVocabulary, 1e-3, "F16"},
    {Format::Affine8, false, kSmallVocabulary, 1e-3, "8-bit groups of 64"},
    {Format::Affine4, false, kSmallVocabulary, 1e-3, "4-bit groups of 32"},
    {Format::F32, true, kSmallVocabulary, 1e-3, "F32 with soft-capped attention and logits"},
};

TEST_F(Gemma3DecoderTest, LogitsAtEveryPositionOfAShortPromptMatchTheReference)
{
    std::vector<int64_t> positions;
    for (int64_t p = 0; p < 17; ++p)
        positions.push_back(p);
    for (const AccuracyCase& c : kAccuracyCases) {
        SCOPED_TRACE(c.what);
        // Drawn from the case's own vocabulary, as an id from the full one could be out of range
        // for the small model.
        const std::vector<int32_t> prompt = promptOf(17, 1, c.vocabulary);
        LoadedModel& loaded = model(c.format, c.softCapping, c.vocabulary);
        ASSERT_TRUE(loaded.weights);
        const auto expected = loaded.reference->logits(prompt, positions);
        // The portable kernels run everywhere; the others are added only where their getter
        // returns a set, so coverage depends on the machine.
        std::vector<const ComputeKernels*> kernels{&ComputeKernels::portable()};
        if (ComputeKernels::avx2())
            kernels.push_back(ComputeKernels::avx2());
        if (ComputeKernels::avxVnni())
            kernels.push_back(ComputeKernels::avxVnni());
        if (ComputeKernels::avx512())
            kernels.push_back(ComputeKernels::avx512());
        for (const ComputeKernels* k : kernels) {
            SCOPED_TRACE(k->name);
            const Comparison result = compare(logitsOf(*decoder(loaded, *k), prompt, 17), expected);
            EXPECT_LT(result.largestError, c.tolerance);
            EXPECT_EQ(result.differentTopTokens, 0);
        }
    }
}

TEST_F(Gemma3DecoderTest, LastLogitsOfALongPromptReadInTwoStepsMatchTheReference)
{
    // With the default prefill step of 512, these 600 tokens are read as 512 and then 88. The ten
    // positions compared, 590 to 599, lie in the second step and depend on what the first one
    // stored.
    const std::vector<int32_t> prompt = promptOf(600, 2);
    std::vector<int64_t> positions;
    for (int64_t p = 590; p < 600; ++p)
        positions.push_back(p);
    for (const AccuracyCase& c : {kAccuracyCases[0], kAccuracyCases[1]}) {
        SCOPED_TRACE(c.what);
        LoadedModel& loaded = model(c.format);
        ASSERT_TRUE(loaded.weights);
        const Comparison result =
            compare(logitsOf(*decoder(loaded, ComputeKernels::best()), prompt, 10), loaded.reference->logits(prompt, positions));
        EXPECT_LT(result.largestError, c.tolerance);
        EXPECT_EQ(result.differentTopTokens, 0);
    }
}

TEST_F(Gemma3DecoderTest, GreedyContinuationEqualsTheReference)
{
    LoadedModel& loaded = model(Format::F32);
    ASSERT_TRUE(loaded.weights);
    const std::vector<int32_t> prompt = promptOf(17, 3);
    const int count = 8;
    const std::vector<int32_t> expected = loaded.reference->greedy(prompt, count);

    const auto ours = decoder(loaded, ComputeKernels::best());
    // Room for the prompt and all the new tokens, 17 + 8 = 25; 24 are read, since the last choice
    // is not fed back.
    auto sequence = ours->start(int64_t(prompt.size()) + count);
    std::vector<float> logits(size_t(ours->vocabularySize()));
    std::vector<int32_t> chosen;
    QString error;
    ASSERT_TRUE(sequence->read(prompt.data(), int64_t(prompt.size()), logits.data(), &error)) << error.toStdString();
    for (int i = 0; i < count; ++i) {
        // max_element returns the first of equal values, so a tie goes to the lowest id.
        const auto best = int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
        chosen.push_back(best);
        // The logits after the last choice would not be used, so that read is left out.
        if (i + 1 < count) {
            ASSERT_TRUE(sequence->read(&best, 1, logits.data(), &error)) << error.toStdString();
        }
    }
    EXPECT_EQ(chosen, expected);
}

// Token by token, and in steps shorter than the window, the sliding layers' slots
// are reused many times over; the logits must not change.
TEST_F(Gemma3DecoderTest, ReadingInSmallStepsGivesTheSameLogits)
{
    LoadedModel& loaded = model(Format::BF16, false, kSmallVocabulary);
    ASSERT_TRUE(loaded.weights);
    const std::vector<int32_t> prompt = promptOf(40, 4, kSmallVocabulary);
    // The yardstick: the whole prompt in one call with the default step, keeping only the last
    // token's logits.
    const std::vector<float> whole = logitsOf(*decoder(loaded, ComputeKernels::best()), prompt, 1);
    // The step splits each call further: with 3, a call of five tokens runs as 3 and 2, while with
    // 8 it runs in one go.
    for (int64_t step : {1, 3, 8}) {
        SCOPED_TRACE(step);
        const auto stepped = decoder(loaded, ComputeKernels::best(), step);
        auto sequence = stepped->start(int64_t(prompt.size()));
        std::vector<float> logits(size_t(stepped->vocabularySize()));
        QString error;
        // Eight calls of five tokens continue one sequence. Each overwrites the logits, so what
        // remains is the row of the last token, the one held in whole.
        for (size_t at = 0; at < prompt.size(); at += 5)
            ASSERT_TRUE(sequence->read(prompt.data() + at, std::min<int64_t>(5, int64_t(prompt.size() - at)),
                                       logits.data(), &error));
        double largest = 0;
        for (size_t i = 0; i < logits.size(); ++i)
            largest = std::max(largest, std::abs(double(logits[i]) - double(whole[i])));
        // A small difference is allowed, because other step sizes may group the float arithmetic
        // differently.
        EXPECT_LT(largest, 1e-4);
    }
}

TEST_F(Gemma3DecoderTest, RefusesTokensOutsideTheVocabularyAndBeyondTheCapacity)
{
    LoadedModel& loaded = model(Format::BF16, false, kSmallVocabulary);
    ASSERT_TRUE(loaded.weights);
    const auto ours = decoder(loaded, ComputeKernels::best());
    auto sequence = ours->start(4);
    std::vector<float> logits(size_t(ours->vocabularySize()));
    QString error;
    // The ids just outside either end of the valid range, 0 to 2047.
    for (int32_t bad : {-1, int32_t(kSmallVocabulary)}) {
        // The valid token comes first, so a length of 0 afterwards proves that the call is refused
        // as a whole and its good part is not kept.
        const int32_t tokens[] = {5, bad};
        EXPECT_FALSE(sequence->read(tokens, 2, logits.data(), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("outside the model's vocabulary"))) << error.toStdString();
        EXPECT_EQ(sequence->length(), 0);
    }
    const int32_t five[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(sequence->read(five, 5, logits.data(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("do not fit"))) << error.toStdString();
    // The first four fill the capacity exactly, which also shows that the refused calls used up no
    // room.
    EXPECT_TRUE(sequence->read(five, 4, logits.data(), &error));
    // One more token is now too many, although the same token was accepted before.
    EXPECT_FALSE(sequence->read(five, 1, logits.data(), &error));
}

} // namespace
