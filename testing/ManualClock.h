#pragma once

#include <vector>

#include <QPointer>

#include "platform/Clock.h"

// A clock that stands still until a test moves it. Timers fire, in order of
// their due time, while advance() passes them.
class ManualClock : public Clock
{
public:
    explicit ManualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    TimerId schedule(qint64 msec, QObject* owner, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward by `msec`, firing every timer that falls due on the way
    // (also timers scheduled by those timers).
    void advance(qint64 msec);
    void setNow(const QDateTime& now);
    int pendingTimers() const;
    // Milliseconds until the next timer, or -1 without one.
    qint64 msecsToNextTimer() const;

private:
    struct Pending
    {
        TimerId id;
        QDateTime due;
        QPointer<QObject> owner;
        bool hasOwner;
        std::function<void()> fn;
    };
    QDateTime m_now;
    std::vector<Pending> m_timers;
    TimerId m_nextId = 1;
};
