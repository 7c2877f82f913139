// The GGUF twin that the benchmarks hand to llama.cpp must be the same model
// as the folder our decoder reads: the same layers, windows and rotary bases.
// Both read a prompt longer than the sliding window, token by token, and their
// logits are compared at every position. Skipped when llama.cpp has not been
// fetched (scripts/fetch-llama-cpp.sh).
//
// The bound: llama.cpp's CPU kernels round some steps through half floats, which
// keeps the same model within 2.6e-3 of ours on logits up to 2.3. A layer read
// with the wrong window or rotary base is 1.2e-2 off from the second token on
// and tenths off past the window.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ai/compute/ComputePool.h"
#include "ai/runtime/Gemma3Decoder.h"
#include "ai/runtime/Gemma3Sequence.h"
#include "ai/runtime/ModelWeights.h"
#include "testing/model/LlamaLibrary.h"
#include "testing/model/ModelWriter.h"

namespace {

TEST(GgufTwinTest, LlamaReadsTheTwinAsOurDecoderReadsTheModel)
{
    LlamaLibrary* llama = LlamaLibrary::instance();
    if (!llama)
        GTEST_SKIP() << LlamaLibrary::missingMessage();
    // The tiny model has a sliding layer and a global one; its window is 16.
    ModelWriter::Options options = ModelWriter::tinyText();
    options.format = ModelWriter::Format::F32;
    ASSERT_EQ(options.configuration.text.slidingWindow, 16);
    QTemporaryDir folder;
    const QString gguf = QDir(folder.path()).filePath(QStringLiteral("model.gguf"));
    QString error;
    ASSERT_TRUE(ModelWriter::write(folder.path(), options, &error)) << error.toStdString();
    ASSERT_TRUE(ModelWriter::writeGguf(gguf, options, GgufWriter::Type::F32, &error)) << error.toStdString();

    std::shared_ptr<ModelWeights> weights(ModelWeights::load(folder.path(), &error));
    ASSERT_TRUE(weights) << error.toStdString();
    ComputePool pool(1);
    Gemma3Decoder::Options decoderOptions;
    decoderOptions.pool = &pool;
    const auto ours = Gemma3Decoder::create(weights, decoderOptions, &error);
    ASSERT_TRUE(ours) << error.toStdString();

    const auto model = llama->loadModel(gguf);
    ASSERT_TRUE(model);
    const int vocabulary = llama->vocabularySize(*model);
    ASSERT_EQ(vocabulary, ours->vocabularySize());
    const int length = 40;
    const auto context = llama->newContext(*model, 64, 1, true);
    ASSERT_TRUE(context);

    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> token(10, vocabulary - 1);
    auto sequence = ours->start(length);
    std::vector<float> logits(static_cast<size_t>(vocabulary));
    double largest = 0;
    double largestValue = 0;
    for (int position = 0; position < length; ++position) {
        int32_t id = token(random);
        ASSERT_TRUE(sequence->read(&id, 1, logits.data(), &error)) << error.toStdString();
        ASSERT_TRUE(llama->decode(*context, &id, 1));
        const float* theirs = llama->logits(*context);
        ASSERT_TRUE(theirs);
        double difference = 0;
        for (int i = 0; i < vocabulary; ++i) {
            difference = std::max(difference, std::abs(double(logits[size_t(i)]) - theirs[i]));
            largestValue = std::max(largestValue, std::abs(double(theirs[i])));
        }
        EXPECT_LT(difference, 5e-3) << "at position " << position;
        largest = std::max(largest, difference);
    }
    RecordProperty("largest_difference", std::to_string(largest));
    std::printf("Largest difference of the logits: %g (logits up to %g)\n", largest, largestValue);
}

} // namespace
