/*
 * Measures stalls by how late a repeating timer fires on the owning thread. Each tick turns the
 * time since the previous one into lateness, keeps the maximum and lists the larger values.
 * Queries made while running add the gap since the last tick, which no tick has reported yet.
 */
#include "testing/StallWatchdog.h"

#include <algorithm>

namespace {

// Lateness below this is the timer's own jitter, not a stall worth keeping.
constexpr double kRecordedStallMs = 5.0;

}

StallWatchdog::StallWatchdog(int intervalMs) : m_intervalMs(std::max(1, intervalMs))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void StallWatchdog::start()
{
    m_longestMs = 0;
    m_stallsMs.clear();
    m_sinceTick.start();
    m_timer.start();
}

void StallWatchdog::stop()
{
    if (!m_timer.isActive())
        return;
    // Takes in the gap still open, which longestStallMs() leaves out once the timer is inactive.
    m_longestMs = std::max(m_longestMs, openGapMs());
    m_timer.stop();
}

bool StallWatchdog::isRunning() const
{
    return m_timer.isActive();
}

double StallWatchdog::longestStallMs() const
{
    return m_timer.isActive() ? std::max(m_longestMs, openGapMs()) : m_longestMs;
}

int StallWatchdog::stallsLongerThan(double thresholdMs) const
{
    const int open = m_timer.isActive() && openGapMs() > thresholdMs ? 1 : 0;
    return open + int(std::count_if(m_stallsMs.begin(), m_stallsMs.end(),
                                    [thresholdMs](double ms) { return ms > thresholdMs; }));
}

void StallWatchdog::tick()
{
    const double late = openGapMs();
    // Counts afresh from this tick, so one late tick does not add to the next one's lateness.
    m_sinceTick.start();
    m_longestMs = std::max(m_longestMs, late);
    if (late >= kRecordedStallMs)
        m_stallsMs.append(late);
}

double StallWatchdog::openGapMs() const
{
    if (!m_sinceTick.isValid())
        return 0;
    // With an interval of 2 ms, 12 ms since the last tick is 10 ms late; an early tick gives 0.
    return std::max(0.0, double(m_sinceTick.nsecsElapsed()) / 1e6 - m_intervalMs);
}
