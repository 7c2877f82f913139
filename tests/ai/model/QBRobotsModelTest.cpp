// The model facade: its files and folder, the processor and memory gate, and
// where prompts, preloads, unloads and deletion go.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ai/model/MachineResources.h"
#include "ai/model/QBRobotsModel.h"
#include "tests/ai/model/FakeMachine.h"
#include "tests/ai/model/RecordingRunner.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Exercises the static functions of QBRobotsModel with a fake machine and a runner that records
// its calls, so no real model is loaded. Files filled with one letter can stand for the model
// because availability goes by which files are present, not by what they hold. Each test sets the
// machine and the folder, calls the facade and compares the files left or the calls recorded. The
// runner is handed over as a pointer kept beyond a single call, so the fixture sets it before a
// test and takes it back after. The last two tests give MachineResources made-up processor flags
// and a made-up system tree.
void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

class QBRobotsModelTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        QBRobotsModel::setRunnerForTesting(&runner);
    }
    void TearDown() override
    {
        // The runner is a member of this fixture, so the pointer to it must be withdrawn before
        // the fixture is destroyed.
        QBRobotsModel::setRunnerForTesting(nullptr);
        QuillbyTest::TearDown();
    }

    QString folder() const { return QBRobotsModel::localModelFolderPath(); }
    // Every model file, sized by its position (1, 2, ... bytes times 1000).
    void writeModel()
    {
        // Every file gets a different size, so a wrong total tells which one was left out or
        // counted by mistake.
        const QStringList names = QBRobotsModel::modelFilenames();
        for (int i = 0; i < names.size(); ++i)
            writeFile(folder() + QLatin1Char('/') + names.at(i), (i + 1) * 1000);
    }

    ScopedFakeMachine fake;
    RecordingRunner runner;
};

} // namespace

TEST_F(QBRobotsModelTest, NamesTheSixFilesAndTheFolderInTheDataFolder)
{
    EXPECT_EQ(QBRobotsModel::modelFilenames(),
              (QStringList{"config.json", "model-00001-of-00003.safetensors", "model-00002-of-00003.safetensors",
                           "model-00003-of-00003.safetensors", "tokenizer.json", "tokenizer_config.json"}));
    // Positions 1 to 3 of the list are the shards. Other tests here pick files by position too, so
    // a change of order would change what their rows mean.
    EXPECT_EQ(QBRobotsModel::largeModelFilenames(), QBRobotsModel::modelFilenames().mid(1, 3));
    EXPECT_EQ(folder(), env().dataFolder() + QStringLiteral("/Quillby/Models/Gemma 4"));
    // Asking for the path or the names must not create anything on disk.
    EXPECT_FALSE(QFileInfo::exists(folder())) << "only the downloader makes the folder";
}

TEST_F(QBRobotsModelTest, AvailabilityAndStorageFollowTheFilesOnDisk)
{
    struct Case
    {
        const char* name;
        bool processor;
        // The sizes follow the index: leaving out index 2 takes 3000 bytes from 21000, which gives
        // 18000.
        int missing = -1;       // index of a file left out
        // At index 4 is tokenizer.json with 5000 bytes. A folder of that name neither makes the
        // model complete nor adds to its size, so 16000 remain.
        int folderInstead = -1; // index of a file that is a folder
        bool extraFiles = false;
        bool available;
        // On another processor this is 0 although all the files are on disk, while on a supported
        // one an incomplete model still reports the space it takes.
        quint64 storage;
    };
    // The six files are 1000 to 6000 bytes: 21000 in all.
    const Case cases[] = {
        {"all six files", true, -1, -1, false, true, 21000},
        {"another processor", false, -1, -1, false, false, 0},
        {"a shard missing", true, 2, -1, false, false, 18000},
        {"a folder named as the tokenizer", true, -1, 4, false, false, 16000},
        {"work and other files play no part", true, -1, -1, true, true, 21000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last row left, including a folder standing in a file's place, which
        // writeFile() could not open for writing.
        QDir(folder()).removeRecursively();
        writeModel();
        const QStringList names = QBRobotsModel::modelFilenames();
        if (c.missing >= 0)
            QFile::remove(folder() + QLatin1Char('/') + names.at(c.missing));
        if (c.folderInstead >= 0) {
            QFile::remove(folder() + QLatin1Char('/') + names.at(c.folderInstead));
            QDir().mkpath(folder() + QLatin1Char('/') + names.at(c.folderInstead));
        }
        if (c.extraFiles) {
            // The 777 and 555 bytes would show at once if they were counted: the total would be
            // 22332 and not 21000.
            writeFile(folder() + QStringLiteral("/generation_config.json"), 777);
            writeFile(folder() + QStringLiteral("/model-00002-of-00003.safetensors.download"), 555);
        }
        fake.machine.processor = c.processor;
        EXPECT_EQ(QBRobotsModel::isLocalModelSupported(), c.processor);
        EXPECT_EQ(QBRobotsModel::isLocalModelAvailable(), c.available);
        EXPECT_EQ(QBRobotsModel::localModelStorageBytes(), c.storage);
    }
}

TEST_F(QBRobotsModelTest, PromptsGoToTheRunnerOnlyWhenTheModelIsThere)
{
    // Absent: "" before returning, nothing asked of the runner.
    std::optional<QString> answer;
    // The answer is checked right after the call, without turning the event loop, so the callback
    // has to run before runPrompt() returns. The optional tells a callback that never came from
    // one that brought an empty text.
    QBRobotsModel::runPrompt(QStringLiteral("Hi"), [&](const QString& text) { answer = text; });
    EXPECT_EQ(answer, QString(""));
    std::optional<bool> loaded;
    QBRobotsModel::preloadModelWithCompletion([&](bool ok, const QString&) { loaded = ok; });
    // An empty optional would not equal false, so this also proves that the completion was called.
    EXPECT_EQ(loaded, false);
    EXPECT_TRUE(runner.calls.isEmpty());

    writeModel();
    answer.reset();
    QBRobotsModel::runPrompt(QStringLiteral("Hi"), [&](const QString& text) { answer = text; });
    // With the model there the answer may come later, through the event loop, so from here on the
    // test waits for it.
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringLiteral("An answer."));

    // A missing answer reaches the caller as "".
    runner.answer = QString();
    answer.reset();
    QBRobotsModel::runPrompt(QStringLiteral("Sky?"), QStringLiteral("/tmp/photo.jpg"),
                             [&](const QString& text) { answer = text; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    // The runner answers with a null string here, and the facade must turn it into an empty one
    // that is not null, so callers need not tell the two apart.
    EXPECT_TRUE(answer->isEmpty() && !answer->isNull());

    // An image prompt without an image is not run.
    answer.reset();
    QBRobotsModel::runPrompt(QStringLiteral("Sky?"), QString(), [&](const QString& text) { answer = text; });
    EXPECT_EQ(answer, QString(""));

    loaded.reset();
    QBRobotsModel::preloadModelWithCompletion([&](bool ok, const QString&) { loaded = ok; });
    ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
    EXPECT_TRUE(*loaded);
    // The exact list of calls: the two prompts and the preload made without the model and the
    // image prompt without an image left no trace. Each call that went through names the model
    // folder.
    EXPECT_EQ(runner.calls, (QStringList{QStringLiteral("prompt Hi in ") + folder(),
                                         QStringLiteral("image prompt Sky? on /tmp/photo.jpg in ") + folder(),
                                         QStringLiteral("preload ") + folder()}));
}

TEST_F(QBRobotsModelTest, UnloadsOnlyOnASupportedMachine)
{
    bool unloaded = false;
    fake.machine.processor = false;
    // On an unsupported machine there is nothing to unload, yet the completion must still run, or
    // a caller waiting for it would wait for ever.
    QBRobotsModel::unloadModelWithCompletion([&] { unloaded = true; });
    EXPECT_TRUE(unloaded) << "at once";
    QBRobotsModel::unloadModel();
    EXPECT_TRUE(runner.calls.isEmpty());

    fake.machine.processor = true;
    unloaded = false;
    QBRobotsModel::unloadModelWithCompletion([&] { unloaded = true; });
    ASSERT_TRUE(waitFor([&] { return unloaded; }));
    QBRobotsModel::unloadModel();
    // No file was written in this test, so unloading goes by the processor alone. The second call
    // has no completion to wait for and is already in the list when it returns.
    EXPECT_EQ(runner.calls, (QStringList{"unload", "unload"})) << "the model need not be present";
}

TEST_F(QBRobotsModelTest, DeletionRemovesTheSixFilesAndNothingElse)
{
    writeModel();
    const QString work = folder() + QStringLiteral("/model-00003-of-00003.safetensors.download");
    const QString other = folder() + QStringLiteral("/generation_config.json");
    writeFile(work, 10);
    writeFile(other, 10);
    QFile::remove(folder() + QStringLiteral("/tokenizer.json"));
    // A folder in the place of a model file. Deletion takes files, so this one must survive, and
    // it is still in the list at the end.
    QDir().mkpath(folder() + QStringLiteral("/tokenizer.json"));
    // Set aside by a deletion that a process ending cut short.
    const QString leftBehind = folder() + QStringLiteral("/config.json") + QBRobotsModel::kRemovalInfix + QStringLiteral("1234");
    writeFile(leftBehind, 10);
    fake.machine.processor = false; // deletion does not ask
    QBRobotsModel::deleteLocalModelFiles();
    // Gone at once for every check; their space comes back from another thread.
    for (const QString& name : QBRobotsModel::modelFilenames())
        EXPECT_FALSE(QBRobotsModel::isPresent(folder() + QLatin1Char('/') + name)) << name.toStdString();
    // The files are first renamed with the removal infix and then removed in the background. The
    // wait ends when no such name is left, which covers the one left behind earlier as well.
    ASSERT_TRUE(waitFor([&] {
        return QDir(folder()).entryList({QLatin1Char('*') + QBRobotsModel::kRemovalInfix + QLatin1Char('*')}).isEmpty();
    }));
    QStringList left = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"generation_config.json", "model-00003-of-00003.safetensors.download", "tokenizer.json"}));
}

TEST(MachineResourcesTest, TheProcessorNeedsAvx2FmaAndF16c)
{
    struct Case
    {
        const char* architecture;
        QSet<QString> flags;
        // All three flags are needed, and the architecture has to be x86_64 as well: the full set
        // of flags under another name is still turned down.
        bool supported;
    };
    const Case cases[] = {
        {"x86_64", {"avx2", "fma", "f16c", "sse4_2"}, true},
        {"x86_64", {"avx2", "fma"}, false},
        {"x86_64", {"avx2", "f16c"}, false},
        {"x86_64", {"fma", "f16c"}, false},
        {"aarch64", {"avx2", "fma", "f16c"}, false},
        {"i686", {"avx2", "fma", "f16c"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringList(c.flags.values()).join(',').toStdString() + " on " + c.architecture);
        EXPECT_EQ(MachineResources::isSupportedProcessor(QString::fromLatin1(c.architecture), c.flags), c.supported);
    }
    // The machines the tests run on run the model.
    EXPECT_TRUE(SystemMachineResources().isProcessorSupported());
    // Reads the real machine. A size of 0 is what comes back when no source can be read, so
    // anything above it shows that one was.
    EXPECT_GT(SystemMachineResources().memoryBytes(), 0u);
}

TEST(MachineResourcesTest, MemoryIsTheInstalledSizeWithinTheControlGroupsLimit)
{
    struct Case
    {
        const char* name;
        // 192 blocks of 128 MiB make 24 GiB. With 190 online and 2 offline just the 190 count,
        // which gives 23.75 GiB.
        int onlineBlocks;   // of 128 MiB each; 0: no block list
        int offlineBlocks;
        // In kB, and less than what is installed: 24682072 * 1024 is about 23.5 GiB on a machine
        // of 24. That is why the blocks come first and this is used when there are none. Null
        // writes no meminfo file.
        const char* memTotal;
        const char* cgroup;         // /proc/self/cgroup
        // May be a parent of the group named in the cgroup text: a limit on app.slice also binds
        // app.slice/quillby, so the search has to go up from the group to the top.
        const char* cgroupFolder;   // where the limit file is, under /sys/fs/cgroup
        const char* limitFile;
        // Counts when it is below the installed size: 8589934592 is 8 GiB and wins over 24, while
        // 68719476736 is 64 GiB and changes nothing. The word "max" sets no limit, and the huge
        // number in the v1 row has the same effect by being larger than the memory.
        const char* limit;
        quint64 expected;
    };
    const quint64 block = 128ull << 20;
    const Case cases[] = {
        {"blocks: the installed 24 GiB", 192, 0, "24682072", "0::/\n", "", "memory.max", "max", 192 * block},
        {"offline blocks do not count", 190, 2, "24682072", "", "", "", "", 190 * block},
        {"no blocks: MemTotal, which reads less", 0, 0, "24682072", "", "", "", "", 24682072ull * 1024},
        {"a lower v2 limit", 192, 0, "24682072", "0::/app.slice/quillby\n", "app.slice/quillby", "memory.max",
         "8589934592", 8ull << 30},
        {"a lower limit on a parent group", 192, 0, "24682072", "0::/app.slice/quillby\n", "app.slice", "memory.max",
         "4294967296", 4ull << 30},
        {"a higher limit changes nothing", 192, 0, "24682072", "0::/\n", "", "memory.max", "68719476736", 192 * block},
        {"a lower v1 limit", 192, 0, "24682072", "4:memory:/box\n0::/\n", "memory/box", "memory.limit_in_bytes",
         "17179869184", 16ull << 30},
        {"v1 without a limit", 192, 0, "24682072", "4:memory:/box\n", "memory", "memory.limit_in_bytes",
         "9223372036854771712", 192 * block},
        {"nothing readable", 0, 0, nullptr, "", "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString sys = root.path() + QStringLiteral("/sys/devices/system/memory");
        // Makes the folders on the way, so a row can name a file anywhere in the tree.
        const auto write = [](const QString& path, const QByteArray& text) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        if (c.onlineBlocks) {
            // The kernel gives this size in hexadecimal without a prefix: 8000000 is 134217728
            // bytes, or 128 MiB. Read as decimal it would make the memory far too small.
            write(sys + QStringLiteral("/block_size_bytes"), "8000000\n");
            // The online blocks come first: with 190 and 2, memory0 to memory189 hold 1 and the
            // last two hold 0.
            for (int i = 0; i < c.onlineBlocks + c.offlineBlocks; ++i)
                write(sys + QStringLiteral("/memory%1/online").arg(i), i < c.onlineBlocks ? "1\n" : "0\n");
        }
        if (c.memTotal)
            write(root.path() + QStringLiteral("/proc/meminfo"),
                  QByteArray("MemTotal:       ") + c.memTotal + " kB\nMemFree:  1000 kB\n");
        // Written in every row, if need be empty, so a process without any group listed is covered
        // too.
        write(root.path() + QStringLiteral("/proc/self/cgroup"), c.cgroup);
        if (*c.limitFile)
            write(root.path() + QStringLiteral("/sys/fs/cgroup/") + QString::fromLatin1(c.cgroupFolder)
                      + QLatin1Char('/') + QString::fromLatin1(c.limitFile),
                  QByteArray(c.limit) + "\n");
        // Every path is taken under the temporary root, so the real /proc and /sys of the machine
        // running the test have no part in the result.
        EXPECT_EQ(MachineResources::memoryBytesUnder(root.path()), c.expected);
    }
}
