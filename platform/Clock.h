#pragma once

#include <functional>

#include <QDateTime>
#include <QObject>

#include "platform/Replaceable.h"

class SystemClock;

// The time and the timers of the program. Production uses the system clock and
// Qt timers; tests install a clock that they move forward by hand.
class Clock : public Replaceable<Clock, SystemClock>
{
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Runs `fn` once on the main thread after `msec`, unless `owner` is gone or the timer was cancelled.
    virtual TimerId schedule(qint64 msec, QObject* owner, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override;
    TimerId schedule(qint64 msec, QObject* owner, std::function<void()> fn) override;
    void cancel(TimerId id) override;
};
