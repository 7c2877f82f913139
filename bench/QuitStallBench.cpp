// Quitting as a person does: the program started signed in, its main window on
// the Timeline with the page loaded, then Ctrl+Q typed into the window; offscreen,
// against the local service. The event loop must keep turning until the program
// ends its loop (goal: no stall over 50 ms). What the process then takes down
// (the delegate, the main window and its pages) is timed too, as teardown_ms.
// BM_Stall_QuitProgram quits the built program the same way and times it to the
// end of its process.

#include <algorithm>
#include <ctime>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include "platform/KeychainStore.h"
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

#ifdef QUILLBY_SCRIPTED_EXECUTABLE
// The built program quit as a person quits it: started signed in, offscreen,
// against the local service; once its first page has loaded, its scripted twin
// types Ctrl+Q into its main window. From the key to the end of the process, as
// exit_ms (goal: under 500 ms with nothing unsent).
static void BM_Stall_QuitProgram(benchmark::State& state)
{
    TestEnvironment environment;
    // The program reads its token where the program's own items live.
    KeychainStore::setScopeForTesting(QString());
    const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
    environment.signIn(QStringLiteral("quit_") + unique, QStringLiteral("tok-") + unique);
    const QString runtime = environment.root() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment programEnvironment = QProcessEnvironment::systemEnvironment();
    programEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    programEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    programEnvironment.insert(QStringLiteral("QUILLBY_SERVICE_URL"), environment.service().baseUrl());
    programEnvironment.insert(QStringLiteral("QUILLBY_TEST_QUIT_WHEN_LOADED"), QStringLiteral("1"));
    if (geteuid() == 0)
        programEnvironment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    std::vector<double> exits;
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(programEnvironment);
        program.start(QStringLiteral(QUILLBY_SCRIPTED_EXECUTABLE), {});
        if (!program.waitForStarted(20000)) {
            state.SkipWithError("the program did not start");
            return;
        }
        // Until it says it typed Ctrl+Q, then until it ends.
        QByteArray errors;
        long long quitNs = 0;
        QElapsedTimer waited;
        waited.start();
        while (!quitNs && program.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
            program.waitForReadyRead(50);
            errors += program.readAllStandardError();
            const qsizetype at = errors.indexOf("quit: ");
            const qsizetype end = at < 0 ? -1 : errors.indexOf('\n', at);
            if (end > at)
                quitNs = errors.mid(at + 6, end - at - 6).toLongLong();
        }
        // A quick exit can be over before the wait starts, and a wait on a
        // process that has already finished reports false.
        const bool ended = quitNs
            && (program.state() == QProcess::NotRunning || program.waitForFinished(30000));
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long endedNs = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (!ended || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
            program.kill();
            program.waitForFinished(10000);
            state.SkipWithError("the program did not quit from its main window");
            return;
        }
        exits.push_back(double(endedNs - quitNs) / 1e6);
        state.SetIterationTime(exits.back() / 1e3);
    }
    std::sort(exits.begin(), exits.end());
    state.counters["exit_ms"] = exits[exits.size() / 2];
    state.counters["longest_exit_ms"] = exits.back();
}
BENCHMARK(BM_Stall_QuitProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
#endif
