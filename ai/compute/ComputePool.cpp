#include "ai/compute/ComputePool.h"

#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <QThread>

#include "platform/ThreadPriority.h"

namespace {

// How long an idle worker keeps looking for the next run before it sleeps: a
// token's runs follow each other within microseconds.
constexpr auto kSpinTime = std::chrono::microseconds(200);

// A task number beyond any count: no task of the run can be taken.
constexpr uint64_t kClosed = 0xffffffffu;

inline void spinPause()
{
#if defined(__x86_64__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

ComputePool::ComputePool(int threads, Priority priority)
{
    if (threads <= 0)
        threads = QThread::idealThreadCount();
    for (int i = 1; i < threads; ++i) {
        m_workers.emplace_back([this, i, priority] {
            if (priority == Priority::Utility)
                ThreadPriority::setCurrentThreadUtility();
            workerLoop(i);
        });
    }
}

ComputePool::~ComputePool()
{
    m_stopping.store(true);
    publish(m_generation.load() + 1);
    for (std::thread& worker : m_workers)
        worker.join();
}

ComputePool& ComputePool::shared()
{
    static ComputePool pool(0, Priority::Utility);
    return pool;
}

void ComputePool::run(int64_t count, const std::function<void(int64_t, int)>& work)
{
    if (count <= 0)
        return;
    const std::lock_guard lock(m_runMutex);
    if (m_workers.empty() || count == 1) {
        for (int64_t task = 0; task < count; ++task)
            work(task, 0);
        return;
    }
    const uint32_t generation = m_generation.load(std::memory_order_relaxed) + 1;
    // The counter is closed before the run's work and count change: a worker
    // still draining the last run may read the new count with the last run's
    // number, and must find no task of that number left to take (else it would
    // run a task of this run twice, and count it, and this run would return
    // while a task of it still runs).
    m_next.store((uint64_t(generation) << 32) | kClosed, std::memory_order_relaxed);
    m_work.store(&work, std::memory_order_release);
    m_count.store(count, std::memory_order_release);
    m_done.store(0, std::memory_order_relaxed);
    m_next.store(uint64_t(generation) << 32, std::memory_order_release);
    publish(generation);
    drain(generation, 0);
    while (m_done.load(std::memory_order_acquire) < count)
        spinPause();
}

void ComputePool::publish(uint32_t generation)
{
    // Sequentially consistent with the sleepers' count: either a worker about to
    // sleep sees the new run, or this sees the worker and wakes it.
    m_generation.store(generation);
    if (m_sleepers.load() > 0) {
        const std::lock_guard lock(m_sleepMutex);
        m_wake.notify_all();
    }
}

void ComputePool::drain(uint32_t generation, int thread)
{
    // Read before any task is taken: they belong to `generation` whenever a task of it is.
    const std::function<void(int64_t, int)>& work = *m_work.load(std::memory_order_acquire);
    const int64_t count = m_count.load(std::memory_order_acquire);
    uint64_t next = m_next.load(std::memory_order_acquire);
    for (;;) {
        if (uint32_t(next >> 32) != generation || int64_t(next & 0xffffffffu) >= count)
            return;
        if (!m_next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel))
            continue;
        work(int64_t(next & 0xffffffffu), thread);
        m_done.fetch_add(1, std::memory_order_release);
        next = m_next.load(std::memory_order_acquire);
    }
}

void ComputePool::workerLoop(int thread)
{
    // The number before any run: a worker that starts late must still see every
    // run published since (and the pool's end), not take the latest for seen.
    uint32_t seen = 0;
    for (;;) {
        uint32_t generation = m_generation.load(std::memory_order_acquire);
        if (generation == seen) {
            const auto until = std::chrono::steady_clock::now() + kSpinTime;
            for (int i = 0; generation == seen; ++i) {
                spinPause();
                generation = m_generation.load(std::memory_order_acquire);
                if ((i & 255) == 255 && std::chrono::steady_clock::now() > until) {
                    std::unique_lock lock(m_sleepMutex);
                    m_sleepers.fetch_add(1);
                    m_wake.wait(lock, [&] { return m_generation.load() != seen; });
                    m_sleepers.fetch_sub(1);
                    generation = m_generation.load(std::memory_order_acquire);
                }
            }
        }
        seen = generation;
        if (m_stopping.load())
            return;
        drain(generation, thread);
    }
}
