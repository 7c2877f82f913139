// From the start of a fresh process to the first paint of the main window, before
// its page has loaded (target: under 300 ms).

#include <ctime>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "testing/LocalService.h"

static void BM_ProcessStartToMainWindowFirstPaint(benchmark::State& state)
{
    // A home of its own, and a service that answers the page without delay.
    QTemporaryDir home;
    LocalService service;
    service.start();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("QUILLBY_SERVICE_URL"), service.baseUrl());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/quillby-first-paint-probe");

    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        process.start(probe, {});
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            state.SkipWithError("the probe did not paint");
            break;
        }
        const long long painted = process.readAllStandardOutput().trimmed().toLongLong();
        const long long started = static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec;
        state.SetIterationTime(double(painted - started) / 1e9);
    }
}
BENCHMARK(BM_ProcessStartToMainWindowFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
