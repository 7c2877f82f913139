// The interface thread while the on-device model's files come and go, driven
// as a person does in the Preferences window's AI pane: switching the model on
// downloads it, switching it off cancels a download or deletes the model.
// Each reports the longest time the event loop did not turn.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "ai/model/MachineResources.h"
#include "ai/model/QBLocalModel.h"
#include "ai/model/QBRobotsModel.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/preferences/KRPreferencesController.h"
#include "shell/preferences/KRRobotsPane.h"
#include "testing/LocalModelStore.h"
#include "testing/StallWatchdog.h"
#include "testing/TestEnvironment.h"

namespace {

class RoomyMachine : public MachineResources
{
public:
    bool isProcessorSupported() const override { return true; }
    quint64 memoryBytes() const override { return 64ull << 30; }
    std::optional<quint64> availableStorageBytes(const QString&) const override { return 100ull << 30; }
};

const QString kShard = QStringLiteral("model-00002-of-00003.safetensors");

void runUntil(const std::function<bool()>& done, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Real bytes on the disk, as a download leaves them (a sparse file would be
// removed in no time).
bool writeFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray block(8 << 20, '\x5a');
    for (qint64 written = 0; written < bytes; written += block.size()) {
        if (file.write(block.constData(), std::min<qint64>(block.size(), bytes - written)) < 0)
            return false;
    }
    file.flush();
    ::fdatasync(file.handle());
    return true;
}

struct Fixture
{
    Fixture()
    {
        if (!LocalModelStore::writeTinyModel(source.path()))
            return;
        store = std::make_unique<LocalModelStore>(env.service(), source.path());
        UserDefaults::standard().setObject(store->baseURL(), SettingsKeys::ModelStoreBaseURL);
        env.signIn(QStringLiteral("manton"), QStringLiteral("token-1"));
    }
    bool isReady() const { return store != nullptr; }

    TestEnvironment env;
    RoomyMachine machine;
    MachineResources::Scoped installedMachine{&machine};
    QBLocalModel model;
    KRLocalModel::Scoped installedModel{&model};
    QTemporaryDir source;
    std::unique_ptr<LocalModelStore> store;
};

// Switching the model on: a download of a 1 GiB shard, with its progress shown,
// while the user goes to another window and back to Preferences every 300 ms
// (each return refreshes the window's accounts and their pictures).
void BM_Stall_ModelDownload(benchmark::State& state)
{
    Fixture fixture;
    if (!fixture.isReady()) {
        state.SkipWithError("no model to serve");
        return;
    }
    fixture.store->setGenerated(kShard, state.range(0) << 20);
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(QBRobotsModel::localModelFolderPath()).removeRecursively();
        UserDefaults::standard().setObject(false, SettingsKeys::UseLocalAIModels);
        KRPreferencesController prefs;
        prefs.showRobotsPane();
        prefs.show();
        QWidget other;
        other.resize(200, 100);
        other.show();
        prefs.activateWindow();
        QTimer switcher;
        switcher.setInterval(300);
        QObject::connect(&switcher, &QTimer::timeout, [&] {
            QWidget* next = QApplication::activeWindow() == &prefs ? &other : static_cast<QWidget*>(&prefs);
            next->activateWindow();
        });
        state.ResumeTiming();
        StallWatchdog watchdog;
        watchdog.start();
        prefs.robotsPane()->robotsCheckbox()->click();
        switcher.start();
        runUntil([&] { return !prefs.robotsPane()->robotsController()->isDownloading(); });
        switcher.stop();
        QCoreApplication::processEvents();
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
        // The generated shard is no model: once its bytes are all written it
        // is checked off the interface thread, refused and removed, and the
        // download ends; the stall counts the whole of that.
        if (!prefs.robotsPane()->downloadModelProgressBar()->isHidden()) {
            state.SkipWithError("the download did not end");
            return;
        }
    }
    state.counters["longest_stall_ms"] = longest;
    QDir(QBRobotsModel::localModelFolderPath()).removeRecursively();
}
BENCHMARK(BM_Stall_ModelDownload)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Switching the model off: with the whole model there (arg 0: its 2 GiB
// shard removed), or in the middle of its download (arg 1: a 2 GiB partial
// shard removed).
void BM_Stall_DeleteModel(benchmark::State& state)
{
    Fixture fixture;
    if (!fixture.isReady()) {
        state.SkipWithError("no model to serve");
        return;
    }
    const bool midDownload = state.range(0) == 1;
    const qint64 shardBytes = 2ll << 30;
    const QString folder = QBRobotsModel::localModelFolderPath();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        KRPreferencesController* prefs = nullptr;
        if (midDownload) {
            // The store sends the shard up to its last bytes and holds them back.
            fixture.store->setGenerated(kShard, shardBytes);
            fixture.store->holdAfter(kShard, shardBytes - 4096);
            UserDefaults::standard().setObject(false, SettingsKeys::UseLocalAIModels);
            prefs = new KRPreferencesController;
            prefs->showRobotsPane();
            prefs->robotsPane()->robotsCheckbox()->click();
            const QString work = folder + QLatin1Char('/') + kShard + QStringLiteral(".download");
            runUntil([&] { return QFileInfo(work).size() >= shardBytes - 4096; });
        } else {
            QDir().mkpath(folder);
            for (const QString& name : QBRobotsModel::modelFilenames())
                QFile::copy(fixture.source.path() + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
            QFile::remove(folder + QLatin1Char('/') + kShard);
            if (!writeFile(folder + QLatin1Char('/') + kShard, shardBytes)) {
                state.SkipWithError("cannot write the model");
                return;
            }
            UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);
            prefs = new KRPreferencesController;
            prefs->showRobotsPane();
            runUntil([] { return false; }, 200); // the preload's answer
        }
        state.ResumeTiming();
        StallWatchdog watchdog;
        watchdog.start();
        prefs->robotsPane()->robotsCheckbox()->click();
        // Until the space is back.
        runUntil([&] { return QDir(folder).entryList(QDir::Files).isEmpty(); });
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
        state.PauseTiming();
        fixture.store->release();
        delete prefs;
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_Stall_DeleteModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
