// New Post fifty times in a row, each editor shown and painted before the next
// opens (target: each under 100 ms, the program's first one included), then all
// fifty closed. As in the program, the editors' shared parts load while it is
// idle after launch, before the user can ask for the first editor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "editor/KRPostEditorFactory.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRWindowRegistry.h"
#include "testing/TestEnvironment.h"

static void BM_OpenFiftyEditors(benchmark::State& state)
{
    TestEnvironment environment;
    environment.signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
    KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
    KRAppServices services;
    auto editors = std::make_shared<KRPostEditorFactory>();
    services.editors = editors;
    KRAppDelegate delegate(std::move(services));
    // The registry forgets a closed editor when its window tells of the close.
    delegate.setupNotifications();
    // What the program does once its main window has loaded.
    delegate.performDeferredLaunchSetup();
    QElapsedTimer preparing;
    preparing.start();
    while (!editors->isPrepared()) {
        if (preparing.elapsed() > 10'000) {
            state.SkipWithError("The editors' shared parts did not load");
            return;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    constexpr int kEditors = 50;

    // The target holds for each editor, not on average: the slowest one counts.
    qint64 slowestNs = 0;
    qint64 firstNs = -1;
    // The main thread's own time, which a busy machine does not stretch.
    qint64 slowestCpuNs = 0;
    qint64 firstCpuNs = -1;
    const auto threadCpuNs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    int over100ms = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEditors; ++i) {
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = threadCpuNs();
            delegate.registry().showEditPost();
            QWidget* window = delegate.registry().postWindows().back()->window();
            window->grab();
            QCoreApplication::processEvents();
            const qint64 elapsed = timer.nsecsElapsed();
            const qint64 cpu = threadCpuNs() - cpuStart;
            slowestCpuNs = std::max(slowestCpuNs, cpu);
            if (firstCpuNs < 0)
                firstCpuNs = cpu;
            slowestNs = std::max(slowestNs, elapsed);
            if (firstNs < 0)
                firstNs = elapsed;
            if (elapsed > 100'000'000)
                ++over100ms;
        }
        state.PauseTiming();
        while (!delegate.registry().postWindows().empty()) {
            const int open = delegate.registry().postWindowCount();
            delegate.registry().postWindows().back()->window()->close();
            if (delegate.registry().postWindowCount() == open) {
                state.SkipWithError("An empty editor did not close");
                return;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["slowest_editor_ms"] = double(slowestNs) / 1e6;
    state.counters["first_editor_ms"] = double(firstNs) / 1e6;
    state.counters["slowest_editor_cpu_ms"] = double(slowestCpuNs) / 1e6;
    state.counters["first_editor_cpu_ms"] = double(firstCpuNs) / 1e6;
    state.counters["editors_over_100ms"] = over100ms;
    state.counters["seconds_per_editor"] = benchmark::Counter(
        double(kEditors) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenFiftyEditors)->Unit(benchmark::kMillisecond)->Iterations(3);
