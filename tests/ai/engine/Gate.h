/*
 * A one-way gate: pass() blocks until open() has set the flag and returns at once from then on, as
 * nothing clears it again.
 */
#pragma once

#include <condition_variable>
#include <mutex>

// Holds threads back until the test opens it.
class Gate
{
public:
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};
