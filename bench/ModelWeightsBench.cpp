// The on-device model's weights: loading the 1B shapes (three shards, about
// 2 GB in BF16) maps and checks them without copying a weight (target: under
// 0.5 s), and a 4-bit matrix of the decoder's largest shape dequantises at
// memory speed (target: at least 4 GB/s of output floats on one core).

#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ai/runtime/HalfFloat.h"
#include "ai/runtime/ModelFileNames.h"
#include "ai/runtime/ModelWeights.h"
#include "bench/ResidentMemory.h"
#include "testing/model/ModelWriter.h"

namespace {

// Written once and kept between runs: writing 2 GB of weights takes a while.
QString oneBillionFolder()
{
    const QString folder = QDir::temp().filePath(QStringLiteral("quillby-bench-models/gemma3-1b-bf16-seed1"));
    const QString done = QDir(folder).filePath(QStringLiteral(".complete"));
    if (!QFileInfo::exists(done)) {
        std::fprintf(stderr, "Writing the 1B model's weights to %s (once)...\n", qPrintable(folder));
        QDir(folder).removeRecursively();
        QString error;
        if (!ModelWriter::write(folder, ModelWriter::gemma3OneB(), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return {};
        }
        QFile(done).open(QIODevice::WriteOnly);
    }
    return folder;
}

} // namespace

static void BM_LoadOneBillionWeights(benchmark::State& state)
{
    const QString folder = oneBillionFolder();
    if (folder.isEmpty()) {
        state.SkipWithError("could not write the model");
        return;
    }
    double shardBytes = 0;
    for (const QString& name : ModelFileNames::weightShards())
        shardBytes += double(QFileInfo(QDir(folder).filePath(name)).size());
    const double before = residentMegabytes();
    std::unique_ptr<ModelWeights> model;
    for (auto _ : state) {
        model = ModelWeights::load(folder);
        if (!model) {
            state.SkipWithError("the model did not load");
            return;
        }
        benchmark::DoNotOptimize(model->matrix("model.embed_tokens.weight"));
    }
    state.counters["shards_GB"] = shardBytes / 1e9;
    state.counters["resident_growth_MB"] = residentMegabytes() - before;
}
BENCHMARK(BM_LoadOneBillionWeights)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows of a 6912 × 1152 matrix (the 1B decoder's MLP) into one output buffer:
// 4-bit or 8-bit, by group size.
static void BM_DequantizeMatrix(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const int groupSize = int(state.range(1));
    const int64_t rows = 6912;
    const int64_t columns = 1152;
    const int64_t groups = columns / groupSize;

    std::mt19937 random(7);
    std::vector<uint32_t> words(size_t(rows * columns * bits / 32));
    for (uint32_t& word : words)
        word = random();
    std::vector<uint16_t> scales(size_t(rows * groups));
    std::vector<uint16_t> biases(size_t(rows * groups));
    for (size_t i = 0; i < scales.size(); ++i) {
        scales[i] = HalfFloat::floatToBf16(0.001f * float(1 + random() % 100));
        biases[i] = HalfFloat::floatToBf16(-0.05f * float(random() % 3));
    }
    const auto tensor = [](const char* name, TensorType type, std::vector<int64_t> shape, const void* data,
                           size_t bytes) {
        WeightTensor t;
        t.name = name;
        t.type = type;
        t.shape = std::move(shape);
        t.bytes = {static_cast<const std::byte*>(data), bytes};
        return t;
    };
    const std::optional<WeightMatrix> matrix = WeightMatrix::affine(
        tensor("w", TensorType::U32, {rows, columns * bits / 32}, words.data(), words.size() * 4),
        tensor("s", TensorType::BF16, {rows, groups}, scales.data(), scales.size() * 2),
        tensor("b", TensorType::BF16, {rows, groups}, biases.data(), biases.size() * 2), bits, groupSize, rows,
        columns, nullptr);
    if (!matrix) {
        state.SkipWithError("bad matrix");
        return;
    }
    std::vector<float> out(size_t(rows * columns));
    for (auto _ : state) {
        for (int64_t row = 0; row < rows; ++row)
            matrix->dequantizeRow(row, out.data() + row * columns);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rows * columns * int64_t(sizeof(float)));
}
BENCHMARK(BM_DequantizeMatrix)
    ->ArgNames({"bits", "group"})
    ->Args({4, 32})
    ->Args({4, 64})
    ->Args({4, 128})
    ->Args({8, 64})
    ->Unit(benchmark::kMillisecond);
