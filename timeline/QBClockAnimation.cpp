/*
 * Runs a timed animation as a chain of frames, each scheduling the next on the program's clock
 * until the progress reaches 1.
 */
#include "timeline/QBClockAnimation.h"

#include <algorithm>

#include "platform/Clock.h"

void QBClockAnimation::start(int durationMs, std::function<void(double)> step, std::function<void()> finished)
{
    const quint64 run = ++m_run;
    m_running = run;
    frame(run, Clock::current().now().toMSecsSinceEpoch(), durationMs, step, finished);
}

void QBClockAnimation::frame(quint64 run, qint64 startMs, int durationMs,
                             const std::function<void(double)>& step, const std::function<void()>& finished)
{
    // A later start() or stop() has raised m_run, so this older chain ends without a step.
    if (run != m_run)
        return;
    const qint64 elapsed = Clock::current().now().toMSecsSinceEpoch() - startMs;
    // Example: 50 ms into 200 ms gives 0.25. A duration of 0 gives 1 in the first frame, which
    // runs inside start().
    const double t = durationMs > 0 ? std::clamp(double(elapsed) / durationMs, 0.0, 1.0) : 1.0;
    step(t);
    if (t >= 1) {
        // Cleared before `finished`, so that function sees isRunning() as false and may start a
        // new run.
        m_running = quint64(-1);
        if (finished)
            finished();
        return;
    }
    Clock::current().schedule(kFrameMs, m_owner, [this, run, startMs, durationMs, step, finished] {
        frame(run, startMs, durationMs, step, finished);
    });
}
