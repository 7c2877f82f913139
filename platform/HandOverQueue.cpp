/*
 * Pairs each queued function with one pool runnable; a runnable takes whatever is at the front
 * under the lock and calls it after unlocking.
 */
#include "platform/HandOverQueue.h"

#include <utility>

#include <QThreadPool>

void HandOverQueue::start(QThreadPool* pool, std::function<void()> fn)
{
    // The runnable holds a bare pointer to this queue, so the queue must outlive it.
    push(std::move(fn), [this, pool] { pool->start([this] { runNext(); }); });
}

bool HandOverQueue::runNext()
{
    std::function<void()> next;
    {
        std::lock_guard guard(m_mutex);
        if (m_pending.empty())
            return false;
        next = std::move(m_pending.front());
        m_pending.pop_front();
    }
    next();
    return true;
}

void HandOverQueue::clear()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(m_mutex);
        dropped.swap(m_pending);
    }
}
