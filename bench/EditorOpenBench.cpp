// New Post fifty times in a row, each editor shown and painted before the next
// opens (target: each under 100 ms), then all fifty closed.

#include <benchmark/benchmark.h>

#include <algorithm>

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
    services.editors = std::make_shared<KRPostEditorFactory>();
    KRAppDelegate delegate(std::move(services));
    // The registry forgets a closed editor when its window tells of the close.
    delegate.setupNotifications();
    constexpr int kEditors = 50;

    // The target holds for each editor, not on average: the slowest one counts.
    qint64 slowestNs = 0;
    qint64 firstNs = -1;
    int over100ms = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEditors; ++i) {
            QElapsedTimer timer;
            timer.start();
            delegate.registry().showEditPost();
            QWidget* window = delegate.registry().postWindows().back()->window();
            window->grab();
            QCoreApplication::processEvents();
            const qint64 elapsed = timer.nsecsElapsed();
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
    // The program's first editor also loads what all editors share (fonts, styles, the dictionary).
    state.counters["first_editor_ms"] = double(firstNs) / 1e6;
    state.counters["editors_over_100ms"] = over100ms;
    state.counters["seconds_per_editor"] = benchmark::Counter(
        double(kEditors) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenFiftyEditors)->Unit(benchmark::kMillisecond)->Iterations(3);
