#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Measures how long the event loop of the thread that owns it went without
// turning: a precise timer ticks every few milliseconds, and any tick that comes
// late by more than its interval means the loop was busy with something else.
// Benchmarks start it before driving a flow, run the loop until the flow is
// done and report longestStallMs().
class StallWatchdog
{
public:
    explicit StallWatchdog(int intervalMs = 2);

    // Forgets what was measured and starts watching on the calling thread.
    void start();
    void stop();
    bool isRunning() const;

    // The longest time, in milliseconds, that a tick came later than due since
    // start(); while running, the gap still open counts too.
    double longestStallMs() const;
    // How many ticks came more than `thresholdMs` late.
    int stallsLongerThan(double thresholdMs) const;

private:
    void tick();
    double openGapMs() const;

    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
    QList<double> m_stallsMs;
};
