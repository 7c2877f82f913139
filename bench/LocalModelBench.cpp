// The on-device model's speed, against llama.cpp's prebuilt CPU library on the
// same weights in the same run: the family's 270M and 1B shapes, in F32, BF16,
// 8 bits (our groups of 64 against its Q8_0: as many bytes) and 4 bits (our
// groups of 32 with half-float scales against its Q4_1: the very same weights),
// generating 128 tokens and reading a prompt of 128, with a thread per core and
// with one thread. Target: at least llama.cpp's tokens per second in every case.
//
// The models are written once under the temporary folder (about 20 GB for all
// of them). llama.cpp is not part of the program: scripts/fetch-llama-cpp.sh
// fetches it into a cache folder, the build finds its headers there, and this
// benchmark opens the library at run time; without it the llama.cpp half is
// skipped. QUILLBY_LLAMA_CPU_VARIANT=haswell (say) makes llama.cpp use that
// build of its kernels instead of the best for this processor.
//
//   build/bench/quillby_bench --benchmark_filter=LocalModel
//   bench/compare-llama.sh        (the whole matrix, one format at a time, as a table)

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/runtime/Gemma3Decoder.h"
#include "ai/runtime/Gemma3Sequence.h"
#include "ai/runtime/ModelWeights.h"
#include "testing/model/LlamaLibrary.h"
#include "testing/model/ModelWriter.h"

namespace {

enum Shape { TwoSeventyM, OneB };
enum Format { F32, BF16, Q8, Q4 };
enum Runtime { Ours, Llama };
enum Phase { Generate, ReadPrompt };

constexpr int kTokens = 128;

const char* shapeName(int shape)
{
    return shape == OneB ? "1b" : "270m";
}

const char* formatName(int format)
{
    return format == F32 ? "f32" : format == BF16 ? "bf16" : format == Q8 ? "q8" : "q4";
}

// The model's folder and its GGUF twin, written once and kept between runs.
QString modelFolder(int shape, int format)
{
    const QString folder = QDir::temp().filePath(
        QStringLiteral("quillby-bench-models/gemma3-%1-%2-seed1").arg(shapeName(shape), formatName(format)));
    const QString done = QDir(folder).filePath(QStringLiteral(".complete"));
    // Folders written before the benchmark had a GGUF twin are written again.
    if (QFileInfo::exists(done) && QFileInfo::exists(QDir(folder).filePath(QStringLiteral("model.gguf"))))
        return folder;
    std::fprintf(stderr, "Writing the %s %s model and its GGUF twin to %s (once)...\n", shapeName(shape),
                 formatName(format), qPrintable(folder));
    QDir(folder).removeRecursively();
    ModelWriter::Options options = shape == OneB ? ModelWriter::gemma3OneB() : ModelWriter::gemma3TwoSeventyM();
    options.format = format == F32    ? ModelWriter::Format::F32
                     : format == BF16 ? ModelWriter::Format::BF16
                     : format == Q8   ? ModelWriter::Format::Affine8
                                      : ModelWriter::Format::Affine4;
    options.groupSize = format == Q4 ? 32 : 64;
    if (format == Q4)
        options.scaleType = TensorType::F16;
    const GgufWriter::Type twin = format == F32    ? GgufWriter::Type::F32
                                  : format == BF16 ? GgufWriter::Type::BF16
                                  : format == Q8   ? GgufWriter::Type::Q8_0
                                                   : GgufWriter::Type::Q4_1;
    QString error;
    if (!ModelWriter::write(folder, options, &error)
        || !ModelWriter::writeGguf(QDir(folder).filePath(QStringLiteral("model.gguf")), options, twin, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    QFile(done).open(QIODevice::WriteOnly);
    return folder;
}

std::vector<int32_t> promptTokens()
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> token(1000, 200000);
    std::vector<int32_t> tokens(kTokens);
    for (int32_t& id : tokens)
        id = token(random);
    return tokens;
}

void report(benchmark::State& state, double seconds, int tokens)
{
    state.SetIterationTime(seconds);
    state.counters["tokens_per_s"] = tokens / seconds;
}

void runOurs(benchmark::State& state, const QString& folder, int phase, int threads)
{
    QString error;
    std::shared_ptr<ModelWeights> weights = ModelWeights::load(folder, &error);
    if (!weights) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    ComputePool pool(threads);
    Gemma3Decoder::Options options;
    options.pool = &pool;
    const auto decoder = Gemma3Decoder::create(weights, options, &error);
    if (!decoder) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    const std::vector<int32_t> prompt = promptTokens();
    std::vector<float> logits(size_t(decoder->vocabularySize()));
    // Once untimed, so that every weight page is in memory.
    decoder->start(kTokens)->read(prompt.data(), kTokens, logits.data(), &error);
    for (auto _ : state) {
        auto sequence = decoder->start(2 * kTokens);
        const auto start = std::chrono::steady_clock::now();
        if (phase == ReadPrompt) {
            sequence->read(prompt.data(), kTokens, logits.data(), &error);
        } else {
            for (int i = 0; i < kTokens; ++i)
                sequence->read(&prompt[size_t(i)], 1, logits.data(), &error);
        }
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kTokens);
    }
    state.SetLabel(ComputeKernels::best().name);
}

void runLlama(benchmark::State& state, const QString& folder, int phase, int threads)
{
    LlamaLibrary* llama = LlamaLibrary::instance();
    if (!llama) {
        state.SkipWithError(LlamaLibrary::missingMessage());
        return;
    }
    const auto model = llama->loadModel(QDir(folder).filePath(QStringLiteral("model.gguf")));
    if (!model) {
        state.SkipWithError("llama.cpp could not load the GGUF twin");
        return;
    }
    const auto context = llama->newContext(*model, 2 * kTokens, threads);
    if (!context) {
        state.SkipWithError("llama.cpp could not make a context");
        return;
    }
    std::vector<int32_t> prompt = promptTokens();
    llama->decode(*context, prompt.data(), kTokens);
    for (auto _ : state) {
        llama->clear(*context);
        const auto start = std::chrono::steady_clock::now();
        if (phase == ReadPrompt) {
            llama->decode(*context, prompt.data(), kTokens);
        } else {
            for (int i = 0; i < kTokens; ++i)
                llama->decode(*context, &prompt[size_t(i)], 1);
        }
        report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), kTokens);
    }
    state.SetLabel(llama->cpuVariant());
}

void BM_LocalModel(benchmark::State& state)
{
    const auto shape = int(state.range(0));
    const auto format = int(state.range(1));
    const auto phase = int(state.range(2));
    const auto runtime = int(state.range(3));
    const int threads = state.range(4) ? int(state.range(4)) : QThread::idealThreadCount();
    const QString folder = modelFolder(shape, format);
    if (folder.isEmpty()) {
        state.SkipWithError("could not write the model");
        return;
    }
    if (runtime == Ours)
        runOurs(state, folder, phase, threads);
    else
        runLlama(state, folder, phase, threads);
}

} // namespace

// model 0 = 270M, 1 = 1B; format 0 = F32, 1 = BF16, 2 = 8 bits, 3 = 4 bits; phase 0 =
// generate, 1 = read a prompt; runtime 0 = ours, 1 = llama.cpp; threads 0 = one per processor.
BENCHMARK(BM_LocalModel)
    ->ArgNames({"model", "format", "phase", "runtime", "threads"})
    ->ArgsProduct({{TwoSeventyM, OneB}, {F32, BF16, Q8, Q4}, {Generate, ReadPrompt}, {Ours, Llama}, {0, 1}})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
