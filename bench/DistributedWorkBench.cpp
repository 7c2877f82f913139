// The distributed-work client's idle check, every 30 seconds, against a
// session and a system bus whose power-profiles daemon and idle monitor take
// every call and never answer, as services that hang do: the interface thread
// must not wait for them. Reports the longest time the event loop did not turn.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include "ai/model/MachineResources.h"
#include "ai/model/QBRobotsModel.h"
#include "ai/work/LinuxSystemState.h"
#include "ai/work/QBDistributedWorkController.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/StallWatchdog.h"
#include "testing/TestEnvironment.h"

namespace {

// Fixed answers keep the result independent of the computer running the benchmark: 64 GiB of
// memory and 100 GiB free, whatever path is asked about. The ull suffix matters, since 64 << 30
// does not fit in an int.
class RoomyMachine : public MachineResources
{
public:
    bool isProcessorSupported() const override { return true; }
    quint64 memoryBytes() const override { return 64ull << 30; }
    std::optional<quint64> availableStorageBytes(const QString&) const override { return 100ull << 30; }
};

// Takes every call and never answers.
class HangingService : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt the message is dealt with, so it sends no reply of its own. With
    // false, Qt would answer with an error at once and the caller would not be left waiting.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

void BM_Stall_IdleCheck(benchmark::State& state)
{
    TestEnvironment env;
    RoomyMachine machine;
    // Declared after the machine it points to, so it is destroyed first.
    MachineResources::Scoped installed(&machine);
    env.signIn(QStringLiteral("manton"), QStringLiteral("token-1"));
    UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);
    const QString folder = QBRobotsModel::localModelFolderPath();
    QDir().mkpath(folder);
    // Each listed model gets a one-byte file, enough to exist under its expected name but not to
    // be loaded.
    for (const QString& name : QBRobotsModel::modelFilenames()) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
    }

    // A bus of its own, serving both as the session's and as the system's.
    QProcess daemon;
    // --nofork keeps the daemon as this process's child, so terminate() reaches it;
    // --print-address=1 writes the bus address to standard output, where it is read below.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000)) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        // Separate connections for caller and services send each call through the daemon, as
        // between two programs.
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("bench-client"));
        QDBusConnection services = QDBusConnection::connectToBus(address, QStringLiteral("bench-services"));
        HangingService profiles;
        HangingService monitor;
        // The object is registered before its service name, so whoever sees the name can already
        // reach the object.
        services.registerVirtualObject(QStringLiteral("/org/freedesktop/UPower/PowerProfiles"), &profiles);
        services.registerService(QStringLiteral("org.freedesktop.UPower.PowerProfiles"));
        services.registerVirtualObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &monitor);
        services.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor"));
        if (!client.isConnected() || !services.isConnected()) {
            state.SkipWithError("cannot reach the bench's bus");
            return;
        }

        QBDistributedWorkController work(std::make_shared<LinuxSystemState>(client, client));
        work.start();
        double longest = 0;
        for (auto _ : state) {
            StallWatchdog watchdog;
            watchdog.start();
            // Two ticks, each a whole check waiting for both services.
            for (int tick = 0; tick < 2; ++tick) {
                // Moves the test clock a whole interval on, so a check falls due without the real
                // wait.
                env.clock().advance(QBDistributedWorkController::kCheckIntervalMs);
                QElapsedTimer waited;
                waited.start();
                // Runs for at least 50 ms, giving a check time to begin before isCheckingForWork()
                // is trusted to be false, then until the check ends, but no longer than 120
                // seconds. The limits use real time, as the test clock stands still here.
                while ((work.isCheckingForWork() || waited.elapsed() < 50) && waited.elapsed() < 120000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
            watchdog.stop();
            // Keeps the worst stall of all passes, not the last one's.
            longest = std::max(longest, watchdog.longestStallMs());
        }
        state.counters["longest_stall_ms"] = longest;
        work.stop();
    }
    // The block above has ended, so the controller, the services and the local connection handles
    // are gone before Qt drops the named connections.
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-services"));
    daemon.terminate();
    daemon.waitForFinished(5000);
}
// Wall-clock time is reported because the check mostly waits and uses little processor time. One
// iteration is enough, as it already holds two full waits.
BENCHMARK(BM_Stall_IdleCheck)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
