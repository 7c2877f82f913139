#pragma once

#include <QDeadlineTimer>
#include <QObject>

class QTimer;

// A single-shot timer for a delay of any length. A Qt timer counts its interval
// in an int of milliseconds (24.8 days at most): a longer delay is waited in
// steps, each one measured against the monotonic clock, so that it fires neither
// early nor never.
class LongTimer : public QObject
{
    Q_OBJECT

public:
    // A day: well inside what one Qt timer holds.
    static constexpr qint64 kLongestStepMs = qint64(24) * 60 * 60 * 1000;

    explicit LongTimer(QObject* parent = nullptr, qint64 longestStepMs = kLongestStepMs);

    // Fires once `msec` from now (at once for zero or less); a start while
    // running starts again.
    void start(qint64 msec);
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    void stepEnded();

    QTimer* m_timer;
    QDeadlineTimer m_deadline;
    qint64 m_longestStepMs;
    bool m_inSteps = false;
};
