// Quantised models, generating token by token as a person's replies are
// generated, against a float64 forward pass on the very weights they hold
// (ReferenceDecoder). The decoder's quantised products round the activations
// to 8 bits; llama.cpp does the same in its own way, and its distance from the
// float64 pass on the same weights is the yardstick.
//
// Measured on the tiny model below over a 40-token prompt (longer than its
// window), the logits' difference from the float64 pass, root mean square /
// largest:
//   8 bits, groups of 64:  llama.cpp (its Q8_0 twin) 0.0121 / 0.0585;  ours 0.0096 / 0.0506
//   4 bits, groups of 32:  llama.cpp (its Q4_1 twin, the same weights) 0.0095 / 0.0439;  ours 0.0089 / 0.0450
// The bounds: llama.cpp's root mean square, and its largest with a quarter to
// spare (the largest of 20,000 differences is a noisy figure: either runtime
// may be the further off on a given prompt). The top token must agree wherever
// the float64 pass's leads the next by more than twice the largest bound (a
// closer race may go either way for either runtime: on this random model,
// llama.cpp's top token differs at one or two of the 40 positions). When
// llama.cpp has been fetched (scripts/fetch-llama-cpp.sh), the second test
// measures it again beside ours.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/runtime/Gemma3Decoder.h"
#include "ai/runtime/Gemma3Sequence.h"
#include "ai/runtime/ModelWeights.h"
#include "tests/ai/runtime/ReferenceDecoder.h"
#include "testing/model/LlamaLibrary.h"
#include "testing/model/ModelWriter.h"

namespace {

constexpr int kLength = 40;

struct QuantizedCase
{
    ModelWriter::Format format;
    int groupSize;
    TensorType scaleType;
    GgufWriter::Type twin;
    double rms;     // llama.cpp's difference, as measured
    double largest; // its largest, with a quarter to spare
    const char* what;
};

const QuantizedCase kCases[] = {
    {ModelWriter::Format::Affine8, 64, TensorType::BF16, GgufWriter::Type::Q8_0, 0.0122, 0.0585 * 1.25,
     "8 bits, groups of 64"},
    {ModelWriter::Format::Affine4, 32, TensorType::F16, GgufWriter::Type::Q4_1, 0.0096, 0.0439 * 1.25,
     "4 bits, groups of 32"},
};

ModelWriter::Options optionsOf(const QuantizedCase& c)
{
    ModelWriter::Options options = ModelWriter::tinyText();
    options.format = c.format;
    options.groupSize = c.groupSize;
    options.scaleType = c.scaleType;
    options.seed = 7;
    return options;
}

std::vector<int32_t> prompt(int vocabulary)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> token(10, vocabulary - 1);
    std::vector<int32_t> tokens(kLength);
    for (int32_t& id : tokens)
        id = token(random);
    return tokens;
}

struct Distance
{
    double largest = 0;
    double rms = 0; // over every logit of every position
    int differentTopTokens = 0;
};

// How far `logits` (one row per position) lie from the float64 pass's; top
// tokens are compared where the pass's leads the next by more than `margin`.
Distance distance(const std::vector<std::vector<float>>& logits, const std::vector<std::vector<double>>& reference,
                  double margin)
{
    Distance result;
    double squares = 0;
    size_t count = 0;
    for (size_t p = 0; p < reference.size(); ++p) {
        size_t top = 0;
        size_t referenceTop = 0;
        for (size_t i = 0; i < reference[p].size(); ++i) {
            const double difference = double(logits[p][i]) - reference[p][i];
            result.largest = std::max(result.largest, std::abs(difference));
            squares += difference * difference;
            ++count;
            if (logits[p][i] > logits[p][top])
                top = i;
            if (reference[p][i] > reference[p][referenceTop])
                referenceTop = i;
        }
        double next = -INFINITY;
        for (size_t i = 0; i < reference[p].size(); ++i) {
            if (i != referenceTop)
                next = std::max(next, reference[p][i]);
        }
        result.differentTopTokens += top != referenceTop && reference[p][referenceTop] - next > margin;
    }
    result.rms = std::sqrt(squares / double(std::max<size_t>(1, count)));
    return result;
}

// Our decoder's logits after each token, read one at a time.
std::vector<std::vector<float>> ourLogits(const QString& folder, const std::vector<int32_t>& tokens)
{
    QString error;
    std::shared_ptr<ModelWeights> weights(ModelWeights::load(folder, &error));
    EXPECT_TRUE(weights) << error.toStdString();
    if (!weights)
        return {};
    ComputePool pool(2);
    Gemma3Decoder::Options options;
    options.pool = &pool;
    const auto decoder = Gemma3Decoder::create(weights, options, &error);
    EXPECT_TRUE(decoder) << error.toStdString();
    if (!decoder)
        return {};
    auto sequence = decoder->start(int64_t(tokens.size()));
    std::vector<std::vector<float>> logits;
    for (int32_t id : tokens) {
        logits.emplace_back(size_t(decoder->vocabularySize()));
        EXPECT_TRUE(sequence->read(&id, 1, logits.back().data(), &error)) << error.toStdString();
    }
    return logits;
}

std::vector<std::vector<double>> referenceLogits(const ModelWriter::Options& options,
                                                 const std::vector<int32_t>& tokens)
{
    std::vector<int64_t> positions;
    for (int64_t p = 0; p < int64_t(tokens.size()); ++p)
        positions.push_back(p);
    return ReferenceDecoder(options).logits(tokens, positions);
}

TEST(QuantizedAccuracyTest, GenerationStaysAsCloseToTheFloat64PassAsTheReferenceLibrary)
{
    for (const QuantizedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ModelWriter::Options options = optionsOf(c);
        QTemporaryDir folder;
        QString error;
        ASSERT_TRUE(ModelWriter::write(folder.path(), options, &error)) << error.toStdString();
        const std::vector<int32_t> tokens = prompt(int(options.configuration.text.vocabSize));
        const auto ours = ourLogits(folder.path(), tokens);
        ASSERT_EQ(ours.size(), tokens.size());
        const Distance result = distance(ours, referenceLogits(options, tokens), 2 * c.largest);
        std::printf("%s, %s: difference %g (rms), %g (largest), top tokens differ %d times\n", c.what,
                    ComputeKernels::best().name, result.rms, result.largest, result.differentTopTokens);
        EXPECT_LE(result.rms, c.rms);
        EXPECT_LE(result.largest, c.largest);
        EXPECT_EQ(result.differentTopTokens, 0);
    }
}

TEST(QuantizedAccuracyTest, TheReferenceLibraryIsNoCloserOnTheSameWeights)
{
    LlamaLibrary* llama = LlamaLibrary::instance();
    if (!llama)
        GTEST_SKIP() << LlamaLibrary::missingMessage();
    for (const QuantizedCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ModelWriter::Options options = optionsOf(c);
        QTemporaryDir folder;
        const QString gguf = QDir(folder.path()).filePath(QStringLiteral("model.gguf"));
        QString error;
        ASSERT_TRUE(ModelWriter::write(folder.path(), options, &error)) << error.toStdString();
        ASSERT_TRUE(ModelWriter::writeGguf(gguf, options, c.twin, &error)) << error.toStdString();
        const std::vector<int32_t> tokens = prompt(int(options.configuration.text.vocabSize));

        const auto model = llama->loadModel(gguf);
        ASSERT_TRUE(model);
        const auto context = llama->newContext(*model, 64, 1, true);
        ASSERT_TRUE(context);
        const int vocabulary = llama->vocabularySize(*model);
        std::vector<std::vector<float>> theirs;
        for (int32_t id : tokens) {
            ASSERT_TRUE(llama->decode(*context, &id, 1));
            const float* logits = llama->logits(*context);
            ASSERT_TRUE(logits);
            theirs.emplace_back(logits, logits + vocabulary);
        }
        const auto reference = referenceLogits(options, tokens);
        const Distance llamaDistance = distance(theirs, reference, 2 * c.largest);
        const Distance ourDistance = distance(ourLogits(folder.path(), tokens), reference, 2 * c.largest);
        std::printf("%s: difference from the float64 pass, rms / largest / top tokens: llama.cpp %g / %g / %d, ours "
                    "%g / %g / %d\n",
                    c.what, llamaDistance.rms, llamaDistance.largest, llamaDistance.differentTopTokens,
                    ourDistance.rms, ourDistance.largest, ourDistance.differentTopTokens);
        EXPECT_LE(ourDistance.rms, llamaDistance.rms);
        EXPECT_LE(ourDistance.largest, 1.25 * llamaDistance.largest);
        EXPECT_EQ(ourDistance.differentTopTokens, 0);
        EXPECT_EQ(llamaDistance.differentTopTokens, 0);
    }
}

} // namespace
