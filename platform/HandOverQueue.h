#pragma once

#include <deque>
#include <functional>
#include <mutex>

class QThreadPool;

// Work handed from one thread to another through a queue of our own. The lock
// that guards it orders the sender's writes before the receiver's reads in a way
// that ThreadSanitizer sees: Qt's own event and pool queues synchronise inside
// Qt, which is not instrumented, so data carried in a queued call or a runnable
// looks unordered to it. The receiving thread is only woken by a call that
// carries nothing of ours, and each wake runs the oldest piece of work.
class HandOverQueue
{
public:
    HandOverQueue() = default;
    HandOverQueue(const HandOverQueue&) = delete;
    HandOverQueue& operator=(const HandOverQueue&) = delete;

    // Queues `fn` and calls `wake` while still holding the lock, so that the
    // wakes reach the other thread in the order of the work they run.
    template <typename Wake>
    void push(std::function<void()> fn, Wake&& wake)
    {
        std::lock_guard guard(m_mutex);
        m_pending.push_back(std::move(fn));
        wake();
    }
    // Queues `fn` to run on a thread of `pool`, in turn with what came before.
    void start(QThreadPool* pool, std::function<void()> fn);

    // Runs the oldest piece of work, outside the lock; false when none is left.
    bool runNext();
    // Drops the work that has not run (destroyed outside the lock, as it may hand over more).
    void clear();

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
};
