// The image road's vision tower on the family's 400M-parameter shapes (27
// layers, width 1152, MLP 4304, 16 heads, patch 14, 896 pixels square: 4096
// patches pooled to 256 tokens), at 8 threads (and at 2, to compare on a busy
// machine). Target: one image under 15 s at 8 threads.
// Reports the GFLOP/s of its large products (the layers' matrix products and
// the attention's) and the seconds spent outside them. The model (BF16, about
// 0.9 GB) is written once under the temporary folder.
//
//   build/bench/quillby_bench --benchmark_filter=VisionTower
//
// BM_VisionLayer runs the same shapes with a single layer at 2 threads: a
// quicker measure of the same work, for a shared machine.

#include <chrono>
#include <cstdio>
#include <random>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/runtime/Gemma3Vision.h"
#include "ai/runtime/ModelWeights.h"
#include "testing/model/ModelWriter.h"

namespace {

QString visionFolder(int layers)
{
    const QString name = layers == 27 ? QStringLiteral("gemma3-vision-400m-bf16")
                                      : QStringLiteral("gemma3-vision-400m-%1-layers-bf16").arg(layers);
    const QString folder = QDir::temp().filePath(QStringLiteral("quillby-bench-models/") + name);
    const QString done = QDir(folder).filePath(QStringLiteral(".complete"));
    if (QFileInfo::exists(done))
        return folder;
    std::fprintf(stderr, "Writing the 400M vision shapes to %s (once)...\n", qPrintable(folder));
    QDir(folder).removeRecursively();
    ModelWriter::Options options = ModelWriter::tinyMultimodal();
    VisionConfiguration& vision = *options.configuration.vision;
    vision.hiddenSize = 1152;
    vision.intermediateSize = 4304;
    vision.numHiddenLayers = layers;
    vision.numAttentionHeads = 16;
    vision.imageSize = 896;
    vision.patchSize = 14;
    options.configuration.mmTokensPerImage = 256;
    options.format = ModelWriter::Format::BF16;
    QString error;
    if (!ModelWriter::write(folder, options, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    QFile(done).open(QIODevice::WriteOnly);
    return folder;
}

void encodeImages(benchmark::State& state, int layers)
{
    const QString folder = visionFolder(layers);
    QString error;
    const std::shared_ptr<ModelWeights> weights = folder.isEmpty() ? nullptr : ModelWeights::load(folder, &error);
    if (!weights) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    ComputePool pool(int(state.range(0)));
    const auto tower = Gemma3Vision::create(weights, &pool, nullptr, &error);
    if (!tower) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> pixels(size_t(tower->channels() * tower->imageSize() * tower->imageSize()));
    for (float& pixel : pixels)
        pixel = value(random);
    std::vector<float> out(size_t(tower->tokens() * tower->outputWidth()));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tower->encode(pixels.data(), out.data());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const Gemma3Vision::Work work = tower->lastWork();
        state.counters["products_GFLOP_per_s"] = work.operations / work.seconds / 1e9;
        state.counters["products_s"] = work.seconds;
        state.counters["other_s"] = seconds - work.seconds;
    }
    state.SetLabel(ComputeKernels::best().name);
}

void BM_VisionTower(benchmark::State& state)
{
    encodeImages(state, 27);
}

void BM_VisionLayer(benchmark::State& state)
{
    encodeImages(state, 1);
}

} // namespace

BENCHMARK(BM_VisionTower)
    ->ArgName("threads")
    ->Arg(8)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_VisionLayer)
    ->ArgName("threads")
    ->Arg(2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
