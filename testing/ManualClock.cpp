/*
 * Keeps a simulated time and a list of pending callbacks, with no real waiting. schedule() stores
 * due times relative to that time, and advance() steps from one due time to the next, running the
 * callbacks inside the call.
 */
#include "testing/ManualClock.h"

#include <algorithm>

ManualClock::ManualClock(const QDateTime& start) : m_now(start) {}

QDateTime ManualClock::now() const
{
    return m_now;
}

Clock::TimerId ManualClock::schedule(qint64 msec, QObject* owner, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    // hasOwner records that an owner was given, because the QPointer alone turns null once the
    // owner is destroyed and would then look like a timer without one.
    m_timers.push_back(Pending{id, m_now.addMSecs(qMax<qint64>(0, msec)), owner, owner != nullptr, std::move(fn)});
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [id](const Pending& p) { return p.id == id; }),
                   m_timers.end());
}

void ManualClock::advance(qint64 msec)
{
    const QDateTime end = m_now.addMSecs(msec);
    for (;;) {
        auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Pending& a, const Pending& b) {
            return a.due < b.due || (a.due == b.due && a.id < b.id);
        });
        if (next == m_timers.end() || next->due > end)
            break;
        // Taken out of the list before it runs, since the callback may schedule or cancel timers
        // and so invalidate the iterator.
        Pending fired = std::move(*next);
        m_timers.erase(next);
        m_now = fired.due;
        if (fired.hasOwner && !fired.owner)
            continue;
        fired.fn();
    }
    m_now = end;
}

void ManualClock::setNow(const QDateTime& now)
{
    m_now = now;
}

int ManualClock::pendingTimers() const
{
    return static_cast<int>(m_timers.size());
}

qint64 ManualClock::msecsToNextTimer() const
{
    if (m_timers.empty())
        return -1;
    auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                 [](const Pending& a, const Pending& b) { return a.due < b.due; });
    return m_now.msecsTo(next->due);
}
