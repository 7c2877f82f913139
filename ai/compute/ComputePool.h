#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The threads that share the decoder's arithmetic. A run hands out tasks by
// number to every thread, the caller included, and returns once all are done.
// Runs are short and frequent (hundreds per generated token), so idle workers
// spin briefly before they sleep, and a run never waits for a worker that has
// not woken up yet: the threads that are awake take all the tasks.
class ComputePool
{
public:
    enum class Priority {
        Normal,
        // Below the interface: background work the user does not wait on closely.
        Utility,
    };

    // `threads` counts the caller; 0 takes one per processor this process may use.
    explicit ComputePool(int threads = 0, Priority priority = Priority::Normal);
    ~ComputePool();
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    int threadCount() const { return int(m_workers.size()) + 1; }

    // Calls work(task, thread) once for every task in [0, count), `thread` being
    // below threadCount() and unique among the calls running at one time. Runs
    // from several callers take turns.
    void run(int64_t count, const std::function<void(int64_t task, int thread)>& work);

    // The pool of the on-device model: one thread per processor, at utility priority.
    static ComputePool& shared();

private:
    void workerLoop(int thread);
    // Takes tasks of run `generation` until none is left.
    void drain(uint32_t generation, int thread);
    void publish(uint32_t generation);

    std::vector<std::thread> m_workers;
    std::mutex m_runMutex;
    // The run's number; a change wakes the workers.
    std::atomic<uint32_t> m_generation{0};
    // The run's number (high half) and its next task (low half): a worker takes a
    // task only while the run it read the work for is the current one.
    std::atomic<uint64_t> m_next{0};
    std::atomic<int64_t> m_done{0};
    std::atomic<const std::function<void(int64_t, int)>*> m_work{nullptr};
    std::atomic<int64_t> m_count{0};
    std::atomic<bool> m_stopping{false};
    // Workers that gave up spinning sleep here until the next run.
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    std::atomic<int> m_sleepers{0};
};
