#pragma once

#include <QtGlobal>

// Numbers the requests of a list that can be reloaded while an earlier request
// is still out, so that only the latest one's answer is used: take a number when
// a request starts, and drop its answer when that number is no longer current.
// Used on the main thread.
class RequestGeneration
{
public:
    // Starts a request; the number stays current until the next start.
    quint64 next() { return ++m_current; }
    bool isCurrent(quint64 number) const { return number == m_current; }
    quint64 current() const { return m_current; }

private:
    quint64 m_current = 0;
};
