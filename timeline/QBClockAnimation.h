#pragma once

#include <functional>

#include <QObject>

// A short animation of a view, driven by the program's clock so that tests move
// it by hand. Starting it again, or stopping it, ends the previous run without
// its completion.
class QBClockAnimation
{
public:
    // Frames stop when `owner` is gone.
    explicit QBClockAnimation(QObject* owner) : m_owner(owner) {}

    // Calls `step` with the progress from 0 to 1 on every frame, ending with 1;
    // then `finished`, when given.
    void start(int durationMs, std::function<void(double)> step, std::function<void()> finished = {});
    void stop() { ++m_run; }
    bool isRunning() const { return m_running == m_run; }

    static constexpr int kFrameMs = 20;

private:
    void frame(quint64 run, qint64 startMs, int durationMs, const std::function<void(double)>& step,
               const std::function<void()>& finished);

    QObject* m_owner;
    quint64 m_run = 0;
    // The run that has frames to come, if it is still the current one.
    quint64 m_running = quint64(-1);
};
