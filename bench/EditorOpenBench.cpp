// New Post fifty times in a row, each editor shown and painted before the next
// opens (target: each under 100 ms), then all fifty closed.

#include <benchmark/benchmark.h>

#include <QApplication>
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
    constexpr int kEditors = 50;

    for (auto _ : state) {
        for (int i = 0; i < kEditors; ++i) {
            delegate.registry().showEditPost();
            QWidget* window = delegate.registry().postWindows().back()->window();
            window->grab();
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        while (!delegate.registry().postWindows().empty())
            delegate.registry().postWindows().back()->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["seconds_per_editor"] = benchmark::Counter(
        double(kEditors) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenFiftyEditors)->Unit(benchmark::kMillisecond)->Iterations(3);
