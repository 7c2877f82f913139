/*
 * Checks how the prompt engine loads, keeps, shares and releases the model of a folder. The engine
 * is given a function that loads a folder and, in some tests, one that gives memory back, so the
 * tests can count both and make loads fail. The threaded tests hold a load at a Gate and poll the
 * engine's state or its number of waiting calls before the next step, which fixes the order of
 * events without sleeping.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QFile>

#include "ai/engine/QBRobotsPromptEngine.h"
#include "tests/ai/engine/Gate.h"
#include "tests/ai/engine/ScriptedFolder.h"

namespace {

// An engine whose loads and memory releases are counted; folders named
// "missing…" fail to load.
struct CountingEngine
{
    // Both functions capture this, so a CountingEngine must stay where it was built: a copy's
    // engine would count into the original.
    CountingEngine()
        : engine(
              [this](const QString& folder, QString* error) -> std::shared_ptr<ModelContainer> {
                  // Noted before the outcome is known, so failed loads are in the list too.
                  loads << folder;
                  if (folder.startsWith(QLatin1String("missing"))) {
                      *error = QStringLiteral("config.json is missing");
                      return nullptr;
                  }
                  return scripted.container({1});
              },
              [this] { ++releases; })
    {
    }

    ScriptedFolder scripted;
    QStringList loads;
    int releases = 0;
    // Declared last because its functions use the members above: it is built after them and
    // destroyed before them.
    QBRobotsPromptEngine engine;
};

} // namespace

TEST(QBRobotsPromptEngineTest, KeepsTheModelOfTheFolderAskedForAgain)
{
    CountingEngine counted;
    QString error;
    const auto first = counted.engine.loadModelFolder(QStringLiteral("a"), &error);
    const auto again = counted.engine.loadModelFolder(QStringLiteral("a"), &error);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, again);
    // Two calls, one load: the second was answered with the model already held.
    EXPECT_EQ(counted.loads, QStringList{QStringLiteral("a")});

    const auto other = counted.engine.loadModelFolder(QStringLiteral("b"), &error);
    EXPECT_NE(other, first);
    EXPECT_EQ(counted.engine.loadModelFolder(QStringLiteral("b"), &error), other);
    EXPECT_EQ(counted.loads.size(), 2);
}

TEST(QBRobotsPromptEngineTest, AFailedLoadKeepsTheModelLoadedBefore)
{
    CountingEngine counted;
    QString error;
    const auto loaded = counted.engine.loadModelFolder(QStringLiteral("a"), &error);
    EXPECT_FALSE(counted.engine.loadModelFolder(QStringLiteral("missing"), &error));
    EXPECT_EQ(error, QStringLiteral("config.json is missing"));
    // Asking for "a" again gives the same model and adds no third entry to the loads, so the
    // failure in between did not drop it.
    EXPECT_EQ(counted.engine.loadModelFolder(QStringLiteral("a"), &error), loaded);
    EXPECT_EQ(counted.loads, (QStringList{QStringLiteral("a"), QStringLiteral("missing")}));
}

TEST(QBRobotsPromptEngineTest, GivesMemoryBackOnlyAfterALoad)
{
    CountingEngine counted;
    counted.engine.releaseModel();
    EXPECT_EQ(counted.releases, 0) << "nothing was loaded";

    QString error;
    // Only a weak pointer is kept, so the engine is the sole owner and expired() tells whether the
    // release let the model go.
    std::weak_ptr<ModelContainer> held = counted.engine.loadModelFolder(QStringLiteral("a"), &error);
    counted.engine.releaseModel();
    EXPECT_EQ(counted.releases, 1);
    EXPECT_TRUE(held.expired()) << "the released model is gone";
    counted.engine.releaseModel();
    // The count stays at 1, because nothing was loaded since the last release.
    EXPECT_EQ(counted.releases, 1);

    // A failed load may have left memory behind too.
    counted.engine.loadModelFolder(QStringLiteral("missing"), &error);
    counted.engine.releaseModel();
    EXPECT_EQ(counted.releases, 2);

    counted.engine.loadModelFolder(QStringLiteral("a"), &error);
    // The loads are "a", "missing" and "a" again.
    EXPECT_EQ(counted.loads.size(), 3) << "a release forgets the folder";
}

TEST(QBRobotsPromptEngineTest, CallsForAFolderBeingLoadedShareItsLoad)
{
    ScriptedFolder scripted;
    Gate gate;
    // Counts the runs of the load function; atomic because the calls come from several threads.
    std::atomic<int> roads{0};
    QBRobotsPromptEngine engine([&](const QString& folder, QString* error) -> std::shared_ptr<ModelContainer> {
        ++roads;
        Q_UNUSED(error);
        if (folder == QLatin1String("b"))
            gate.pass();
        return scripted.container({1});
    });
    QString error;
    const auto a = engine.loadModelFolder(QStringLiteral("a"), &error);

    // While "b" loads, "a" keeps answering; three more calls for "b" wait for its load.
    std::vector<std::shared_ptr<ModelContainer>> results(4);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { results[0] = engine.loadModelFolder(QStringLiteral("b"), nullptr); });
    // The other calls start only once the first is loading, so they find a load to join.
    while (engine.state() != QBRobotsPromptEngine::State::Loading)
        std::this_thread::yield();
    for (size_t i = 1; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = engine.loadModelFolder(QStringLiteral("b"), nullptr); });
    // Without this wait the gate could open before the three calls have joined, and they would
    // find a finished model instead.
    while (engine.waitingCalls() < 3)
        std::this_thread::yield();
    // Runs on the test's own thread with the gate still closed: if this call waited for the load
    // of "b", the test would hang here.
    EXPECT_EQ(engine.loadModelFolder(QStringLiteral("a"), &error), a);
    gate.open();
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(results[0]);
    for (const auto& result : results)
        EXPECT_EQ(result, results[0]);
    EXPECT_NE(results[0], a);
    // Six calls, two for "a" and four for "b", but one load for each folder.
    EXPECT_EQ(engine.loadCount(), 2);
    EXPECT_EQ(roads.load(), 2);
    EXPECT_EQ(engine.state(), QBRobotsPromptEngine::State::Loaded);
}

TEST(QBRobotsPromptEngineTest, AReleaseDuringALoadDropsWhatItLoaded)
{
    ScriptedFolder scripted;
    // This test loads the folder's real files, so they must have been written.
    ASSERT_TRUE(scripted.written);
    Gate gate;
    std::atomic<bool> mapped{false};
    std::weak_ptr<ModelContainer> built;
    std::atomic<int> memoryReleases{0};
    QBRobotsPromptEngine engine(
        [&](const QString& folder, QString* error) {
            std::shared_ptr<ModelContainer> container = ModelContainer::load(folder, error);
            // Set before mapped, so built is in place once another thread sees the flag. It is
            // weak so that the test does not keep the dropped model alive.
            built = container;
            mapped = true;
            gate.pass();
            return container;
        },
        [&] { ++memoryReleases; });
    // Counts how often the folder's path occurs in the list of this process's memory mappings,
    // which Linux keeps in /proc/self/maps. It is read afresh on each call.
    const auto mappings = [&] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        maps.open(QIODevice::ReadOnly);
        return QString::fromUtf8(maps.readAll()).count(scripted.path());
    };

    QString loadError;
    std::shared_ptr<ModelContainer> loaded;
    std::thread loading([&] { loaded = engine.loadModelFolder(scripted.path(), &loadError); });
    while (!mapped)
        std::this_thread::yield();
    EXPECT_GT(mappings(), 0);
    // A call that joined the load before the release fails with it.
    QString joinedError;
    // Starts as a real container, so that finding it null at the end proves the failed call
    // returned null.
    std::shared_ptr<ModelContainer> joined = std::make_shared<ModelContainer>(ModelContainer::Configuration{},
                                                                              nullptr, nullptr);
    std::thread joining([&] { joined = engine.loadModelFolder(scripted.path(), &joinedError); });
    while (engine.waitingCalls() == 0)
        std::this_thread::yield();
    engine.releaseModel();
    // The release does not wait for the load, which is still held at the gate. This is its own
    // return of memory; the second comes when the load ends and its result is dropped.
    EXPECT_EQ(memoryReleases.load(), 1);
    gate.open();
    loading.join();
    joining.join();

    EXPECT_FALSE(loaded);
    EXPECT_EQ(loadError, QStringLiteral("the model was unloaded while it loaded"));
    EXPECT_TRUE(built.expired());
    EXPECT_EQ(mappings(), 0) << "no weights stay mapped";
    EXPECT_EQ(memoryReleases.load(), 2) << "the dropped load's memory is given back";
    EXPECT_EQ(engine.state(), QBRobotsPromptEngine::State::Released);
    EXPECT_FALSE(joined);
    EXPECT_EQ(joinedError, loadError);

    // A later call loads afresh.
    mapped = false;
    // The gate stays open, so this load passes straight through. The dropped load counts as well,
    // which makes two.
    EXPECT_TRUE(engine.loadModelFolder(scripted.path(), &loadError)) << loadError.toStdString();
    EXPECT_EQ(engine.loadCount(), 2);
}
