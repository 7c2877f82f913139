#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/compute/ComputePool.h"

TEST(ComputePoolTest, RunsEveryTaskExactlyOnceOnDistinctThreads)
{
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        ComputePool pool(threads);
        EXPECT_EQ(pool.threadCount(), threads);
        // Many runs in a row, as a generated token makes hundreds of them.
        for (int64_t count : {0, 1, 2, 5, 64, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
            std::vector<std::atomic<int>> busy(static_cast<size_t>(threads));
            std::atomic<bool> clash{false};
            pool.run(count, [&](int64_t task, int thread) {
                ASSERT_GE(thread, 0);
                ASSERT_LT(thread, threads);
                if (busy[size_t(thread)].fetch_add(1) != 0)
                    clash = true;
                runs[size_t(task)].fetch_add(1);
                busy[size_t(thread)].fetch_sub(1);
            });
            for (const std::atomic<int>& run : runs)
                ASSERT_EQ(run.load(), 1);
            EXPECT_FALSE(clash) << "two tasks ran on one thread number at once";
        }
    }
}

TEST(ComputePoolTest, RunsFromSeveralCallersTakeTurns)
{
    ComputePool pool(4);
    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c) {
        callers.emplace_back([&] {
            for (int round = 0; round < 200; ++round)
                pool.run(16, [&](int64_t task, int) { total.fetch_add(task + 1); });
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(total.load(), 3 * 200 * (16 * 17 / 2));
}

// A worker that starts only after the pool is told to end must still end.
TEST(ComputePoolTest, EndsRightAfterItStarts)
{
    for (int i = 0; i < 200; ++i) {
        ComputePool pool(4);
        if (i % 2)
            pool.run(3, [](int64_t, int) {});
    }
}

// Runs of different sizes back to back, on more threads than the machine has:
// a worker that falls behind a run must never take a task of the next run (it
// would run twice, and the run would return while one of its tasks still
// runs). The fault shows about once in a few hundred thousand runs.
TEST(ComputePoolTest, AWorkerBehindItsRunNeverTakesATaskOfTheNext)
{
    ComputePool pool(16);
    int64_t faulty = 0;
    for (int64_t round = 0; round < 300000 && faulty == 0; ++round) {
        const int64_t count = round % 2 ? 2 + round % 5 : 30 + round % 7;
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        std::atomic<bool> returned{false};
        std::atomic<int> late{0};
        pool.run(count, [&](int64_t task, int) {
            if (returned.load())
                late.fetch_add(1);
            runs[size_t(task)].fetch_add(1);
        });
        returned = true;
        for (const std::atomic<int>& run : runs)
            faulty += run.load() != 1;
        faulty += late.load();
        if (faulty)
            ADD_FAILURE() << "round " << round << " of " << count << " tasks";
    }
}
