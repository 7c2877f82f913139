// One large product of the vision tower's shapes: 4096 patches by its first MLP
// matrix (4304 × 1152, BF16), through converted panels (MatrixProduct) and, for
// comparison, through the kernels' row tiles that read the stored rows. Reports
// GFLOP/s. At 2 threads by default, to leave a shared machine usable:
//
//   build/bench/quillby_bench --benchmark_filter=Product/threads:2

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/compute/MatrixProduct.h"
#include "ai/runtime/HalfFloat.h"

namespace {

// Both benchmarks multiply the same randomly filled matrices, built once on first use and shared
// through shapes(), and write into the same output buffer. Each takes its thread count from the
// benchmark argument, builds its own pool before the timed loop, and hands its iteration count to
// report(), so the two rates compare directly.
constexpr int64_t kTokens = 4096;
constexpr int64_t kRows = 4304;
constexpr int64_t kColumns = 1152;

struct Shapes
{
    std::vector<uint16_t> weights;
    std::vector<float> x;
    std::vector<float> y;
    MatrixView view{};

    Shapes() : weights(size_t(kRows * kColumns)), x(size_t(kTokens * kColumns)), y(size_t(kTokens * kRows))
    {
        // The fixed seed gives every run the same weights and inputs.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (uint16_t& w : weights)
            w = HalfFloat::floatToBf16(value(random) * 0.05f);
        for (float& v : x)
            v = value(random);
        view.format = MatrixView::BF16;
        view.rows = kRows;
        view.columns = kColumns;
        // The view borrows the vector's buffer, so weights must not be resized or freed while the
        // view is in use.
        view.values = reinterpret_cast<const uint8_t*>(weights.data());
        view.rowBytes = kColumns * 2;
    }
};

Shapes& shapes()
{
    static Shapes made;
    return made;
}

void report(benchmark::State& state)
{
    // One multiply and one add per weight and token: 2 × 4096 × 4304 × 1152, about 40.6 billion
    // operations an iteration.
    const double operations = 2.0 * kTokens * kRows * kColumns;
    state.counters["GFLOP_per_s"] =
        benchmark::Counter(operations * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
    state.SetLabel(ComputeKernels::best().name);
}

void threadCounts(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("threads")->Arg(1)->Arg(2)->Arg(8);
}

void BM_PanelProduct(benchmark::State& state)
{
    Shapes& s = shapes();
    ComputePool pool(int(state.range(0)));
    MatrixProduct product(pool, ComputeKernels::best());
    for (auto _ : state) {
        product.multiply({{&s.view, s.x.data(), kColumns, s.y.data(), kRows}}, kTokens);
        benchmark::DoNotOptimize(s.y.data());
    }
    report(state);
}

void BM_RowTileProduct(benchmark::State& state)
{
    Shapes& s = shapes();
    ComputePool pool(int(state.range(0)));
    const ComputeKernels& kernels = ComputeKernels::best();
    // Blocks of 64 rows by 48 tokens, as the tower ran them before panels.
    const int64_t rowBlocks = (kRows + 63) / 64;
    // Both counts round up: 68 row blocks, the last of 16 rows, and 86 token blocks, the last of
    // 16 tokens.
    const int64_t tokenBlocks = (kTokens + 47) / 48;
    // One buffer per thread, indexed by the pool's thread number, so concurrent tasks never share
    // scratch space.
    std::vector<std::vector<float>> scratch(
        size_t(pool.threadCount()), std::vector<float>(size_t(ComputeKernels::scratchFloats(kColumns))));
    for (auto _ : state) {
        pool.run(rowBlocks * tokenBlocks, [&](int64_t task, int thread) {
            // Row blocks vary fastest: task 70 is row block 2 (row 128) of token block 1 (token
            // 48). Tasks cover disjoint parts of y.
            const int64_t row = (task % rowBlocks) * 64;
            const int64_t token = (task / rowBlocks) * 48;
            kernels.multiply(s.view, s.x.data() + token * kColumns, kColumns,
                             std::min<int64_t>(48, kTokens - token), s.y.data() + token * kRows, kRows, row,
                             std::min(kRows, row + 64), scratch[size_t(thread)].data());
        });
        benchmark::DoNotOptimize(s.y.data());
    }
    report(state);
}

} // namespace

// Wall time is what counts here, as the calling thread's CPU time would miss work done on the
// pool's other threads.
BENCHMARK(BM_PanelProduct)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowTileProduct)->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
