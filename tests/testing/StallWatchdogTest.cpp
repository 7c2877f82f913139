#include "testing/StallWatchdog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "tests/support/QuillbyTest.h"

namespace {

void busyFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
    }
}

// Turns the event loop until `ms` have passed.
void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}

// The watchdog sees a piece of work that keeps the loop busy, whether it is
// still running when asked or has ended, and forgets it on the next start.
TEST(StallWatchdogTest, SeesTheLoopHeldBusyAndForgetsItOnRestart)
{
    StallWatchdog watchdog;
    watchdog.start();
    QTimer::singleShot(5, [] { busyFor(80); });
    runLoopFor(40);
    EXPECT_GE(watchdog.longestStallMs(), 70.0);
    EXPECT_EQ(watchdog.stallsLongerThan(50), 1);

    // Held busy while being asked: the open gap counts.
    busyFor(60);
    EXPECT_GE(watchdog.longestStallMs(), 70.0);
    EXPECT_EQ(watchdog.stallsLongerThan(50), 2);
    watchdog.stop();
    const double longest = watchdog.longestStallMs();
    busyFor(100);
    EXPECT_EQ(watchdog.longestStallMs(), longest) << "a stopped watchdog measures nothing";

    watchdog.start();
    EXPECT_LT(watchdog.longestStallMs(), 50.0);
    EXPECT_EQ(watchdog.stallsLongerThan(50), 0);
}
