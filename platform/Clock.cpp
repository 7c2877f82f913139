/*
 * Runs callbacks once after a delay, with a heap-allocated LongTimer for each. A map from id to
 * timer lets cancel() find a pending one; firing, cancelling and the owner's destruction each take
 * the entry out and delete the timer.
 */
#include "platform/Clock.h"

#include <map>

#include <QCoreApplication>
#include <QPointer>

#include "platform/LongTimer.h"

namespace {

std::map<Clock::TimerId, QPointer<LongTimer>>& liveTimers()
{
    static std::map<Clock::TimerId, QPointer<LongTimer>> timers;
    return timers;
}

} // namespace

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

Clock::TimerId SystemClock::schedule(qint64 msec, QObject* owner, std::function<void()> fn)
{
    static TimerId nextId = 1;
    const TimerId id = nextId++;
    // A post scheduled weeks ahead waits longer than one Qt timer can.
    auto* timer = new LongTimer;
    if (auto* app = QCoreApplication::instance())
        timer->moveToThread(app->thread());
    QPointer<QObject> guard(owner);
    // A null QPointer cannot tell "no owner given" from "owner gone", so the difference is
    // recorded here.
    const bool hasOwner = owner != nullptr;
    QObject::connect(timer, &LongTimer::timeout, timer, [timer, id, guard, hasOwner, fn = std::move(fn)] {
        liveTimers().erase(id);
        // deleteLater() keeps the timer alive while its own signal is being delivered.
        timer->deleteLater();
        if (hasOwner && !guard)
            return;
        fn();
    });
    if (owner)
        QObject::connect(owner, &QObject::destroyed, timer, [timer, id] {
            liveTimers().erase(id);
            timer->deleteLater();
        });
    liveTimers()[id] = timer;
    // A timer must be started on its own thread: this runs directly there and is queued from
    // elsewhere.
    QMetaObject::invokeMethod(timer, [timer, msec] { timer->start(msec); }, Qt::AutoConnection);
    return id;
}

void SystemClock::cancel(TimerId id)
{
    auto& timers = liveTimers();
    auto it = timers.find(id);
    if (it == timers.end())
        return;
    if (it->second) {
        it->second->stop();
        it->second->deleteLater();
    }
    timers.erase(it);
}
