// Every request reads the current account's settings: reads must stay cheap.

#include <benchmark/benchmark.h>

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/TestEnvironment.h"

// Times one settings read and one settings write, each in a fresh test environment with the
// account "ann" added before the loop, so that setup stays out of the measured time.
static void BM_PerAccountRead(benchmark::State& state)
{
    TestEnvironment env;
    KRSettings::addAccount(KRAccount(QStringLiteral("ann")));
    KRSettings::setString(QStringLiteral("ann"), SettingsKeys::AccountUsername);
    for (auto _ : state)
        benchmark::DoNotOptimize(KRSettings::stringForKey(SettingsKeys::AccountUsername));
}
BENCHMARK(BM_PerAccountRead);

static void BM_SettingWrite(benchmark::State& state)
{
    TestEnvironment env;
    KRSettings::addAccount(KRAccount(QStringLiteral("ann")));
    int i = 0;
    // The counter goes up before each write, so the stored value changes every pass: 1, 2, 3 and
    // so on.
    for (auto _ : state)
        KRSettings::setString(++i, QStringLiteral("Counter"));
}
BENCHMARK(BM_SettingWrite);
