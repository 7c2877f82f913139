/*
 * Runs jobs on a private thread pool, where each job moves itself from the waiting count to the
 * running count and gives way without working when its ticket or the queue has been cancelled.
 */
#include "platform/WorkQueue.h"

#include <algorithm>

#include <QThreadPool>

#include "platform/ThreadPriority.h"

WorkQueue::WorkQueue(const QString& name, int maxThreads, Priority priority)
    : m_pool(new QThreadPool), m_closing(std::make_shared<std::atomic<bool>>(false)), m_priority(priority)
{
    m_pool->setObjectName(name);
    m_pool->setMaxThreadCount(std::max(1, maxThreads));
}

WorkQueue::~WorkQueue()
{
    *m_closing = true;
    // Jobs reach the counters and the priority through `this`, so the pool has to be drained
    // before the members go.
    m_pool->waitForDone();
    delete m_pool;
}

int WorkQueue::maxThreads() const
{
    return m_pool->maxThreadCount();
}

WorkQueue::TicketRef WorkQueue::async(std::function<void(const TicketRef& ticket)> work)
{
    auto ticket = std::make_shared<Ticket>();
    ++m_waiting;
    m_handOver.start(m_pool, [this, ticket, closing = m_closing, work = std::move(work)] {
        --m_waiting;
        if (ticket->isCancelled() || *closing)
            return;
        if (m_priority == Priority::Utility)
            ThreadPriority::setCurrentThreadUtility();
        ++m_running;
        work(ticket);
        --m_running;
    });
    return ticket;
}
