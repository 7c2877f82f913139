// The vision tower and projector against a float64 pass written from the
// family's published definition (ReferenceVision), on small random models:
// one whose patch values fill whole vectors and one whose patch values and
// patch count leave remainders.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/runtime/Gemma3Vision.h"
#include "ai/runtime/ModelWeights.h"
#include "tests/ai/runtime/ReferenceVision.h"
#include "testing/model/ModelWriter.h"

namespace {

// Far below the 1e-3 asked of the tower: its float arithmetic stays within
// about 3e-7 of the reference here, while an attention scale off by a tenth
// already moves the embeddings by 1e-5.
struct Case
{
    const char* name;
    int64_t imageSize;
    int64_t patchSize;
    int64_t tokens;
    ModelWriter::Format format;
    double tolerance;
};

ModelWriter::Options visionModel(const Case& c)
{
    ModelWriter::Options options = ModelWriter::tinyMultimodal();
    VisionConfiguration& vision = *options.configuration.vision;
    vision.hiddenSize = 48;
    vision.intermediateSize = 96;
    vision.numHiddenLayers = 2;
    vision.numAttentionHeads = 3;
    vision.imageSize = c.imageSize;
    vision.patchSize = c.patchSize;
    options.configuration.mmTokensPerImage = c.tokens;
    options.format = c.format;
    options.groupSize = 32;
    options.seed = 7;
    return options;
}

} // namespace

TEST(Gemma3VisionTest, AgreesWithTheFloat64Definition)
{
    const Case cases[] = {
        {"whole vectors", 32, 8, 4, ModelWriter::Format::F32, 2e-6},
        {"remainders", 36, 6, 9, ModelWriter::Format::F32, 2e-6},
        {"bf16", 32, 8, 4, ModelWriter::Format::BF16, 2e-6},
        {"8-bit groups", 32, 8, 16, ModelWriter::Format::Affine8, 2e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelWriter::Options options = visionModel(c);
        QTemporaryDir folder;
        QString error;
        ASSERT_TRUE(ModelWriter::write(folder.path(), options, &error)) << error.toStdString();
        const std::shared_ptr<ModelWeights> weights = ModelWeights::load(folder.path(), &error);
        ASSERT_TRUE(weights) << error.toStdString();
        const VisionConfiguration& vision = *options.configuration.vision;

        std::mt19937 random(3);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> pixels(size_t(vision.numChannels * vision.imageSize * vision.imageSize));
        for (double& pixel : pixels)
            pixel = value(random);
        const std::vector<std::vector<double>> expected = ReferenceVision(options).encode(pixels);

        for (const ComputeKernels* kernels : {&ComputeKernels::portable(), ComputeKernels::avx2()}) {
            if (!kernels)
                continue;
            SCOPED_TRACE(kernels->name);
            ComputePool pool(3);
            const auto tower = Gemma3Vision::create(weights, &pool, kernels, &error);
            ASSERT_TRUE(tower) << error.toStdString();
            ASSERT_EQ(tower->tokens(), c.tokens);
            const std::vector<float> input(pixels.begin(), pixels.end());
            std::vector<float> out(size_t(tower->tokens() * tower->outputWidth()));
            tower->encode(input.data(), out.data());
            ASSERT_EQ(int64_t(expected.size()), tower->tokens());
            double worst = 0;
            for (size_t t = 0; t < expected.size(); ++t)
                for (size_t j = 0; j < expected[t].size(); ++j)
                    worst = std::max(worst, std::abs(double(out[t * expected[t].size() + j]) - expected[t][j]));
            EXPECT_LT(worst, c.tolerance);
        }
    }
}
