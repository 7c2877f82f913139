// Quitting as a person does: the program started signed in, its main window on
// the Timeline with the page loaded, then Ctrl+Q typed into the window; offscreen,
// against the local service. The event loop must keep turning until the program
// ends its loop (goal: no stall over 50 ms). What the process then takes down
// (the delegate, the main window and its pages) is timed too, as teardown_ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include "platform/NotificationCenter.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/StallWatchdog.h"
#include "testing/TestEnvironment.h"
#include "timeline/KRSectionPanes.h"
#include "timeline/KRTimelineMainWindow.h"

namespace {

// Runs the loop until `done` holds or `timeoutMs` has passed.
template <typename Predicate>
bool runLoopUntil(Predicate done, int timeoutMs = 20000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

QWidget* mainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("TimelineWindow") && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

static void BM_Stall_Quit(benchmark::State& state)
{
    TestEnvironment environment;
    environment.signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
    StallWatchdog watchdog;
    double longest = 0;
    double teardown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool loaded = false;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(&observer, ShellNotifications::InitialHybridLoadDidComplete,
                                                        [&loaded](const Notification&) { loaded = true; });
        bool quitAsked = false;
        KRAppServices services;
        services.makeMainWindow = KRTimelineMainWindow::factory(KRSectionPanes());
        services.quit = [&quitAsked] { quitAsked = true; };
        auto delegate = std::make_unique<KRAppDelegate>(std::move(services));
        delegate->applicationDidFinishLaunching();
        QWidget* window = nullptr;
        if (!runLoopUntil([&] { return loaded && (window = mainWindow()); })) {
            state.SkipWithError("the main window did not load its page");
            return;
        }
        window->activateWindow();
        runLoopUntil([] { return false; }, 100);
        state.ResumeTiming();

        watchdog.start();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        const bool quit = runLoopUntil([&quitAsked] { return quitAsked; });
        watchdog.stop();
        if (!quit) {
            state.SkipWithError("Ctrl+Q did not quit");
            return;
        }
        longest = std::max(longest, watchdog.longestStallMs());

        QElapsedTimer elapsed;
        elapsed.start();
        delegate.reset();
        teardown = std::max(teardown, double(elapsed.nsecsElapsed()) / 1e6);
        NotificationCenter::defaultCenter().removeObserver(&observer);
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["teardown_ms"] = teardown;
}
BENCHMARK(BM_Stall_Quit)->Unit(benchmark::kMillisecond)->Iterations(3);
