// The on-device model's weights: loading the 1B shapes (three shards, about
// 2 GB in BF16) maps and checks them without copying a weight (target: under
// 0.5 s), and a 4-bit matrix of the decoder's largest shape dequantises at
// memory speed (target: at least 4 GB/s of output floats on one core). A token
// goes through quantised weights at least half as fast as a plain read of the
// same bytes goes through them (BM_QuantizedProduct against BM_PlainRead, one core).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ai/compute/ComputeKernels.h"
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

namespace {

// A quantised matrix of as many weights as 8 × 6912 rows of 1152 (eight of the
// 1B decoder's MLP matrices: 32 MB in 4 bits, more than the caches hold), BF16
// scales and biases; in rows of 1152, or of 640 as the 270M shape's output head.
struct LargeQuantizedMatrix
{
    static constexpr int64_t kWeights = int64_t(8) * 6912 * 1152;
    const int64_t rows;
    const int64_t columns;
    std::vector<uint32_t> words;
    std::vector<uint16_t> scales, biases;
    std::optional<WeightMatrix> matrix;

    LargeQuantizedMatrix(int bits, int groupSize, int64_t width = 1152)
        : rows(kWeights / width)
        , columns(width)
    {
        std::mt19937 random(9);
        words.resize(size_t(rows * columns * bits / 32));
        for (uint32_t& word : words)
            word = random();
        const int64_t groups = columns / groupSize;
        scales.resize(size_t(rows * groups));
        biases.resize(size_t(rows * groups));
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
        matrix = WeightMatrix::affine(
            tensor("w", TensorType::U32, {rows, columns * bits / 32}, words.data(), words.size() * 4),
            tensor("s", TensorType::BF16, {rows, groups}, scales.data(), scales.size() * 2),
            tensor("b", TensorType::BF16, {rows, groups}, biases.data(), biases.size() * 2), bits, groupSize,
            rows, columns, nullptr);
    }

    int64_t bytes() const { return int64_t(words.size() * 4 + scales.size() * 4); }
};

} // namespace

// One token through the whole matrix with the fastest kernels, on one core:
// bytes_per_second counts the weights' bytes (values, scales and biases).
static void BM_QuantizedProduct(benchmark::State& state)
{
    const LargeQuantizedMatrix large(int(state.range(0)), int(state.range(1)), state.range(2));
    if (!large.matrix) {
        state.SkipWithError("bad matrix");
        return;
    }
    const ComputeKernels& kernels = ComputeKernels::best();
    const MatrixView view = ComputeKernels::view(*large.matrix);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(size_t(large.columns));
    for (float& value : x)
        value = uniform(random);
    std::vector<float> y(size_t(large.rows));
    std::vector<float> scratch(size_t(ComputeKernels::scratchFloats(large.columns)));
    for (auto _ : state) {
        kernels.multiply(view, x.data(), large.columns, 1, y.data(), large.rows, 0, large.rows,
                         scratch.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * large.bytes());
    state.SetLabel(kernels.name);
}
BENCHMARK(BM_QuantizedProduct)
    ->ArgNames({"bits", "group", "columns"})
    ->Args({4, 32, 1152})
    ->Args({4, 64, 1152})
    ->Args({8, 64, 1152})
    ->Args({4, 32, 640})
    ->Args({8, 64, 640})
    ->Unit(benchmark::kMillisecond);

// The same bytes read and summed, as fast as one core reads memory.
static void BM_PlainRead(benchmark::State& state)
{
    const LargeQuantizedMatrix large(int(state.range(0)), 64);
    const auto* words = reinterpret_cast<const uint64_t*>(large.words.data());
    const size_t count = large.words.size() / 2;
    for (auto _ : state) {
        uint64_t sums[8] = {};
        for (size_t i = 0; i + 8 <= count; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += words[i + size_t(j)];
        uint64_t total = 0;
        for (uint64_t sum : sums)
            total += sum;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(large.words.size() * 4));
}
BENCHMARK(BM_PlainRead)->ArgNames({"bits"})->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

namespace {

// The 270M shape's tied output head (262,144 × 640, 8 bits in groups of 64,
// BF16 scales and biases: 178 MB) with its weights placed `offset` bytes past a
// 64-byte boundary, as a mapped file may place them.
struct OutputHead
{
    static constexpr int64_t kColumns = 640;
    const int64_t rows;
    static constexpr int kGroup = 64;
    std::vector<uint8_t> storage;
    const uint8_t* values = nullptr;
    std::vector<uint16_t> scales, biases;
    std::optional<WeightMatrix> matrix;

    OutputHead(int64_t offset, int64_t rows)
        : rows(rows)
    {
        const int64_t bytes = rows * kColumns;
        storage.resize(size_t(bytes + 128));
        const auto base = reinterpret_cast<uintptr_t>(storage.data());
        auto* start = storage.data() + ((64 - base % 64) % 64) + offset;
        std::mt19937 random(9);
        for (int64_t i = 0; i < bytes; i += 4) {
            const uint32_t word = random();
            std::memcpy(start + i, &word, 4);
        }
        values = start;
        const int64_t groups = kColumns / kGroup;
        scales.resize(size_t(rows * groups));
        biases.resize(size_t(rows * groups));
        for (size_t i = 0; i < scales.size(); ++i) {
            scales[i] = HalfFloat::floatToBf16(0.001f * float(1 + random() % 100));
            biases[i] = HalfFloat::floatToBf16(-0.05f * float(random() % 3));
        }
        const auto tensor = [](const char* name, TensorType type, std::vector<int64_t> shape, const void* data,
                               size_t size) {
            WeightTensor t;
            t.name = name;
            t.type = type;
            t.shape = std::move(shape);
            t.bytes = {static_cast<const std::byte*>(data), size};
            return t;
        };
        matrix = WeightMatrix::affine(
            tensor("w", TensorType::U32, {rows, kColumns / 4}, values, size_t(bytes)),
            tensor("s", TensorType::BF16, {rows, groups}, scales.data(), scales.size() * 2),
            tensor("b", TensorType::BF16, {rows, groups}, biases.data(), biases.size() * 2), 8, kGroup, rows,
            kColumns, nullptr);
    }

    int64_t bytes() const { return rows * kColumns + int64_t(scales.size() * 4); }
};

} // namespace

// One token through the output head with the fastest kernels on one core, and
// in turn a plain read of the same bytes, so that both rates come from the same
// moment of a shared machine: product_GBps, read_GBps and their ratio.
static void BM_HeadProduct(benchmark::State& state)
{
    const OutputHead head(state.range(0), state.range(1));
    if (!head.matrix) {
        state.SkipWithError("bad matrix");
        return;
    }
    const ComputeKernels& kernels = ComputeKernels::best();
    const MatrixView view = ComputeKernels::view(*head.matrix);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(size_t(OutputHead::kColumns));
    for (float& value : x)
        value = uniform(random);
    std::vector<float> y(size_t(head.rows));
    std::vector<float> scratch(size_t(ComputeKernels::scratchFloats(OutputHead::kColumns)));
    double productSeconds = 0;
    double readSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        kernels.multiply(view, x.data(), OutputHead::kColumns, 1, y.data(), head.rows, 0,
                         head.rows, scratch.data());
        benchmark::ClobberMemory();
        auto middle = std::chrono::steady_clock::now();
        // The weights' bytes, 64 bits at a time from their aligned part.
        const auto* words = reinterpret_cast<const uint64_t*>(head.values + (64 - state.range(0) % 64) % 64);
        const size_t count = size_t(head.rows * OutputHead::kColumns - 64) / 8;
        uint64_t sums[8] = {};
        for (size_t i = 0; i + 8 <= count; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += words[i + size_t(j)];
        uint64_t total = 0;
        for (uint64_t sum : sums)
            total += sum;
        benchmark::DoNotOptimize(total);
        auto end = std::chrono::steady_clock::now();
        productSeconds += std::chrono::duration<double>(middle - start).count();
        readSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double n = double(state.iterations());
    state.counters["product_GBps"] = n * double(head.bytes()) / productSeconds / 1e9;
    state.counters["read_GBps"] = n * double(head.rows * OutputHead::kColumns) / readSeconds / 1e9;
    state.counters["ratio"] = state.counters["product_GBps"] / state.counters["read_GBps"];
    state.counters["product_ms"] = productSeconds / n * 1e3;
    state.SetLabel(kernels.name);
}
// rows:4096 keeps the weights in the caches: what the arithmetic alone allows.
BENCHMARK(BM_HeadProduct)
    ->ArgNames({"offset", "rows"})
    ->Args({0, 262144})
    ->Args({24, 262144})
    ->Args({0, 4096})
    ->Unit(benchmark::kMillisecond);
