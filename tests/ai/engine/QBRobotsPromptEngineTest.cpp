#include <gtest/gtest.h>

#include "ai/engine/QBRobotsPromptEngine.h"
#include "tests/ai/engine/ScriptedFolder.h"

namespace {

// An engine whose loads and memory releases are counted; folders named
// "missing…" fail to load.
struct CountingEngine
{
    CountingEngine()
        : engine(
              [this](const QString& folder, QString* error) -> std::shared_ptr<ModelContainer> {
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
    EXPECT_EQ(counted.engine.loadModelFolder(QStringLiteral("a"), &error), loaded);
    EXPECT_EQ(counted.loads, (QStringList{QStringLiteral("a"), QStringLiteral("missing")}));
}

TEST(QBRobotsPromptEngineTest, GivesMemoryBackOnlyAfterALoad)
{
    CountingEngine counted;
    counted.engine.releaseModel();
    EXPECT_EQ(counted.releases, 0) << "nothing was loaded";

    QString error;
    std::weak_ptr<ModelContainer> held = counted.engine.loadModelFolder(QStringLiteral("a"), &error);
    counted.engine.releaseModel();
    EXPECT_EQ(counted.releases, 1);
    EXPECT_TRUE(held.expired()) << "the released model is gone";
    counted.engine.releaseModel();
    EXPECT_EQ(counted.releases, 1);

    // A failed load may have left memory behind too.
    counted.engine.loadModelFolder(QStringLiteral("missing"), &error);
    counted.engine.releaseModel();
    EXPECT_EQ(counted.releases, 2);

    counted.engine.loadModelFolder(QStringLiteral("a"), &error);
    EXPECT_EQ(counted.loads.size(), 3) << "a release forgets the folder";
}
