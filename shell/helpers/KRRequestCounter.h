#pragma once

#include <QtGlobal>

// Numbers the requests of one pane, so that only the answer of the newest one
// is applied: an answer to an earlier search, or to a list fetched again since,
// is dropped. Used on the main thread only: take a number when the request
// starts, compare it once the answer is back on the main thread.
class KRRequestCounter
{
public:
    // A new request; every earlier one is superseded.
    quint64 next() { return ++m_latest; }
    bool isLatest(quint64 request) const { return request == m_latest; }
    // The newest request's number, for work that must give way to any later request.
    quint64 latest() const { return m_latest; }

private:
    quint64 m_latest = 0;
};
