/*
 * Hands out consecutive numbers from 0 and lets their holders proceed in that order. Taking,
 * waiting and finishing share one mutex, and finishing a number wakes the waiting threads to check
 * their turn again.
 */
#include "ai/engine/AnswerOrder.h"

uint64_t AnswerOrder::take()
{
    const std::lock_guard lock(m_mutex);
    return m_next++;
}

void AnswerOrder::waitForTurn(uint64_t number)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this, number] { return m_firstNotDone >= number; });
}

void AnswerOrder::done(uint64_t number)
{
    {
        const std::lock_guard lock(m_mutex);
        if (number < m_firstNotDone)
            return;
        m_doneEarly.insert(number);
        // With 0 done, finishing 2 first leaves the mark at 1; finishing 1 then moves it past
        // both, to 3.
        while (!m_doneEarly.empty() && *m_doneEarly.begin() == m_firstNotDone) {
            m_doneEarly.erase(m_doneEarly.begin());
            ++m_firstNotDone;
        }
    }
    // Waiters may want different numbers, so waking just one could pick a thread whose turn has
    // not come.
    m_changed.notify_all();
}

AnswerOrder::Turn::Turn(AnswerOrder& order, uint64_t number)
    : m_order(order)
    , m_number(number)
{
    m_order.waitForTurn(number);
}

AnswerOrder::Turn::~Turn()
{
    m_order.done(m_number);
}
