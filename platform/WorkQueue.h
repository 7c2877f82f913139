#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QString>

#include "platform/HandOverQueue.h"

class QThreadPool;

// A few threads of their own for heavy work that must neither wait behind the
// shared background pool nor hold its threads for long: at most `maxThreads`
// jobs run at once, the others wait in order. A job can be cancelled: one that
// has not started never runs, a running one sees its ticket cancelled and stops
// at its next check.
class WorkQueue
{
public:
    class Ticket
    {
    public:
        void cancel() { m_cancelled = true; }
        bool isCancelled() const { return m_cancelled; }
        // For work that checks a flag of its own.
        const std::atomic<bool>* flag() const { return &m_cancelled; }

    private:
        std::atomic<bool> m_cancelled = false;
    };
    using TicketRef = std::shared_ptr<Ticket>;

    // Utility: the queue's threads run below the interface's priority, so that
    // windows stay responsive while every processor is busy.
    enum class Priority { Normal, Utility };

    WorkQueue(const QString& name, int maxThreads, Priority priority = Priority::Normal);
    // Cancels what has not started and waits for the running jobs.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues `work`, which gets the job's ticket; callable from any thread.
    TicketRef async(std::function<void(const TicketRef& ticket)> work);

    int maxThreads() const;
    // Jobs running now, and jobs queued that have not started (cancelled ones included until their turn).
    int runningCount() const { return m_running; }
    int waitingCount() const { return m_waiting; }

private:
    QThreadPool* m_pool;
    HandOverQueue m_handOver;
    std::shared_ptr<std::atomic<bool>> m_closing;
    Priority m_priority;
    std::atomic<int> m_running = 0;
    std::atomic<int> m_waiting = 0;
};
