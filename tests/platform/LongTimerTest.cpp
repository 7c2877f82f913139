// These run the event loop for a few real milliseconds: the Qt timers under the
// program's clock are what is under test.

#include <QElapsedTimer>

#include "platform/Clock.h"
#include "platform/LongTimer.h"
#include "tests/support/QuillbyTest.h"

class LongTimerTest : public QuillbyTest
{
};

// A post scheduled weeks ahead sets a timer longer than a Qt timer's 32-bit
// milliseconds hold.
TEST_F(LongTimerTest, TheSystemClockNeitherCutsAFarDelayShortNorLosesIt)
{
    SystemClock clock;
    QObject owner;
    QStringList fired;
    const struct
    {
        const char* name;
        qint64 msec;
    } far[] = {
        {"2^32 + 1 ms", (qint64(1) << 32) + 1}, // cut to 32 bits: 1 ms
        {"30 days", qint64(30) * 24 * 3600 * 1000}, // cut to 32 bits: below zero
        {"2^31 ms", qint64(1) << 31},
    };
    QList<Clock::TimerId> ids;
    for (const auto& f : far)
        ids << clock.schedule(f.msec, &owner, [&fired, name = f.name] { fired << QString::fromLatin1(name); });
    bool near = false;
    clock.schedule(40, &owner, [&] { near = true; });
    ASSERT_TRUE(waitFor([&] { return near; }));
    EXPECT_TRUE(fired.isEmpty()) << fired.join(", ").toStdString();
    for (const Clock::TimerId id : ids)
        clock.cancel(id);
}

TEST_F(LongTimerTest, ALongDelayIsWaitedInStepsToTheEnd)
{
    // Steps of 10 ms stand for the longest wait of one Qt timer.
    LongTimer timer(nullptr, 10);
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 firedAfter = -1;
    int fired = 0;
    QObject::connect(&timer, &LongTimer::timeout, [&] {
        firedAfter = elapsed.elapsed();
        ++fired;
    });
    timer.start(45);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(waitFor([&] { return firedAfter >= 0; }));
    EXPECT_GE(firedAfter, 45);
    EXPECT_FALSE(timer.isActive());

    // Stopped between two steps, it never fires.
    timer.start(35);
    LongTimer stopper(nullptr, 10);
    QObject::connect(&stopper, &LongTimer::timeout, [&] { timer.stop(); });
    stopper.start(15);
    LongTimer later;
    bool laterFired = false;
    QObject::connect(&later, &LongTimer::timeout, [&] { laterFired = true; });
    later.start(60);
    ASSERT_TRUE(waitFor([&] { return laterFired; }));
    EXPECT_EQ(fired, 1);
}
