// The model downloader against the local model store: sizes first, small
// files first, streamed into work files, the failures' codes and texts, and
// cancelling.

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "ai/model/QBRobotsController.h"
#include "ai/model/QBRobotsModel.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/LocalModelStore.h"
#include "testing/model/ModelWriter.h"
#include "tests/ai/model/FakeMachine.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Runs QBRobotsController against a store that serves a tiny model, written once for the suite,
// and judges it from outside. download() starts a run, turns the event loop until the completion
// arrives and hands back its outcome. The tests then compare that with the reports in the
// Recorder, the requests the service logged and the files left in the model folder. The store's
// address reaches the controller through UserDefaults, so it must be set before a run starts. Two
// tests start their downloads by hand because they act in the middle of one; the time estimates at
// the end need no store.
struct Report
{
    bool indeterminate;
    double progress;
    QString detail;
};

struct Outcome
{
    bool success;
    bool cancelled;
    // Empty on success and on cancel, but also when the machine is turned down, so a failure
    // without an error is a valid outcome and not a lost one.
    std::optional<HttpError> error;
};

// A download's reports as they arrived, checked to come on the main thread.
struct Recorder
{
    QList<Report> reports;
    QList<Outcome> outcomes;

    // The callbacks hold a pointer to this Recorder, so it has to stay alive and in place until
    // the download has reported its end.
    KRModelDownloader::Progress progress()
    {
        return [this](bool indeterminate, double progress, const QString& detail) {
            EXPECT_TRUE(Dispatch::isMainThread());
            reports.append({indeterminate, progress, detail});
        };
    }
    KRModelDownloader::Completion completion()
    {
        // Appends instead of overwriting, so that a completion called twice shows up as two
        // outcomes.
        return [this](bool success, bool cancelled, const std::optional<HttpError>& error) {
            EXPECT_TRUE(Dispatch::isMainThread());
            outcomes.append({success, cancelled, error});
        };
    }
};

// SHA-256 of the file, read through the device and not loaded whole. A file that cannot be opened
// gives an empty array, which never equals the 32 bytes of a real digest, so a missing download
// fails the comparison with its source.
QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

class QBRobotsControllerTest : public QuillbyTest
{
protected:
    // The model is written once because the tests just read it or copy from it. A test that needs
    // different content serves another folder or asks the store to alter its answers.
    static void SetUpTestSuite()
    {
        s_source = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(LocalModelStore::writeTinyModel(s_source->path(), &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_source;
        s_source = nullptr;
    }

    // The base fixture goes first, since the store is built on the service that env() provides.
    // The address is then put in the setting from which the controller learns where to download.
    void SetUp() override
    {
        QuillbyTest::SetUp();
        store = std::make_unique<LocalModelStore>(env().service(), s_source->path());
        UserDefaults::standard().setObject(store->baseURL(), SettingsKeys::ModelStoreBaseURL);
    }
    void TearDown() override
    {
        // The store goes before the base fixture takes down the environment whose service it was
        // built on.
        store.reset();
        QuillbyTest::TearDown();
    }

    QString folder() const { return QBRobotsModel::localModelFolderPath(); }
    QString sourceFile(const QString& name) const { return s_source->path() + QLatin1Char('/') + name; }
    qint64 sourceSize(const QString& name) const { return QFileInfo(sourceFile(name)).size(); }
    // The sum over all six files, whether fetched or found in place: the denominator of the
    // progress the tests expect.
    qint64 totalSize() const
    {
        qint64 total = 0;
        for (const QString& name : QBRobotsModel::modelFilenames())
            total += sourceSize(name);
        return total;
    }
    // The three small files, then the shards. This differs from modelFilenames(), which is
    // alphabetical and has the shards between config.json and tokenizer.json.
    static QStringList fetchOrder()
    {
        return {"config.json", "tokenizer.json", "tokenizer_config.json", "model-00001-of-00003.safetensors",
                "model-00002-of-00003.safetensors", "model-00003-of-00003.safetensors"};
    }
    // "HEAD name" and "GET name" of the store's log, in order.
    QStringList storeLog()
    {
        // The path prefix is cut off, so a request for config.json reads "GET config.json".
        // Requests outside the store's path are left out.
        QStringList log;
        for (const RecordedRequest& request : env().service().requests()) {
            if (request.path.startsWith(LocalModelStore::kPath))
                log << request.method + QLatin1Char(' ') + request.path.mid(LocalModelStore::kPath.size());
        }
        return log;
    }
    QStringList workFiles()
    {
        QStringList found;
        // Searches the whole data folder and not just the model's, and the trailing star also
        // catches names with something added after ".download".
        QDirIterator it(env().dataFolder(), {QStringLiteral("*.download*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    // Needs a fresh Recorder: with an outcome already in it the wait would end at once. The checks
    // are EXPECT and not ASSERT because the function returns a value; if the wait times out, the
    // fallback outcome keeps the caller from reading an empty list.
    Outcome download(QBRobotsController& controller, Recorder& recorder)
    {
        controller.startDownloadingModelWithProgress(recorder.progress(), recorder.completion());
        EXPECT_TRUE(waitFor([&] { return !recorder.outcomes.isEmpty(); }));
        // Gives a second completion that is already queued the chance to arrive before the
        // outcomes are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.outcomes.size(), 1);
        EXPECT_FALSE(controller.isDownloading());
        return recorder.outcomes.value(0, Outcome{false, false, std::nullopt});
    }

    static QTemporaryDir* s_source;
    // As it stands after construction it lets a download run; the test of unfit machines sets its
    // fields row by row.
    ScopedFakeMachine fake;
    std::unique_ptr<LocalModelStore> store;
};

QTemporaryDir* QBRobotsControllerTest::s_source = nullptr;

} // namespace

// The log is compared as one whole list, so a GET sent before the last HEAD, a repeated request or
// a changed order each fail it. Asking all the sizes first is what lets progress be a share of the
// full total from the first byte on.
TEST_F(QBRobotsControllerTest, SizesEveryFileThenFetchesTheSmallOnesFirst)
{
    QBRobotsController controller;
    Recorder recorder;
    const Outcome outcome = download(controller, recorder);
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.error);

    QStringList expected;
    for (const QString& name : fetchOrder())
        expected << QStringLiteral("HEAD ") + name;
    for (const QString& name : fetchOrder())
        expected << QStringLiteral("GET ") + name;
    EXPECT_EQ(storeLog(), expected);
    for (const QString& name : QBRobotsModel::modelFilenames())
        EXPECT_EQ(digest(folder() + QLatin1Char('/') + name), digest(sourceFile(name))) << name.toStdString();
    EXPECT_TRUE(QBRobotsModel::isLocalModelAvailable());
    EXPECT_TRUE(workFiles().isEmpty());

    // An ASSERT, because first(), last() and at() below must not be called on an empty list.
    ASSERT_GE(recorder.reports.size(), 3);
    EXPECT_EQ(recorder.reports.first().progress, 0.0);
    EXPECT_EQ(recorder.reports.first().detail, QString());
    // Starts at 1 because each report is compared with the one before it. Progress may stand still
    // but not fall back, and once the first report is past, none may be indeterminate.
    for (int i = 1; i < recorder.reports.size(); ++i) {
        EXPECT_FALSE(recorder.reports.at(i).indeterminate);
        EXPECT_GE(recorder.reports.at(i).progress, recorder.reports.at(i - 1).progress);
    }
    EXPECT_DOUBLE_EQ(recorder.reports.last().progress, 1.0);
}

// The two files put in place are one small file and one shard, so both groups have something to
// skip. All six sizes are still asked for, since the total needs them, while four files are left
// to fetch.
TEST_F(QBRobotsControllerTest, FilesAlreadyThereAreSizedButNotFetchedAgain)
{
    QDir().mkpath(folder());
    for (const QString& name : {QStringLiteral("config.json"), QStringLiteral("model-00002-of-00003.safetensors")})
        ASSERT_TRUE(QFile::copy(sourceFile(name), folder() + QLatin1Char('/') + name));
    QBRobotsController controller;
    Recorder recorder;
    EXPECT_TRUE(download(controller, recorder).success);
    const QStringList log = storeLog();
    EXPECT_EQ(log.filter(QStringLiteral("HEAD ")).size(), 6);
    EXPECT_EQ(log.filter(QStringLiteral("GET ")),
              (QStringList{"GET tokenizer.json", "GET tokenizer_config.json", "GET model-00001-of-00003.safetensors",
                           "GET model-00003-of-00003.safetensors"}));
    // A file found in place counts as done when its turn comes: config.json at once.
    ASSERT_GE(recorder.reports.size(), 3);
    // The share is taken of all six files, not of the four still to come. Were the files in place
    // left out of the total, this report would show a different fraction.
    EXPECT_DOUBLE_EQ(recorder.reports.at(2).progress, double(sourceSize("config.json")) / double(totalSize()));
    EXPECT_DOUBLE_EQ(recorder.reports.last().progress, 1.0);
}

// Each row must end before the store sees a request, even a HEAD. A machine that does not qualify
// gives a plain failure without an error, a missing store address gives one with an error, and a
// model already in place is a success with nothing fetched.
TEST_F(QBRobotsControllerTest, MachinesThatCannotRunTheModelFetchNothing)
{
    struct Case
    {
        const char* name;
        bool processor;
        quint64 memory;
        // No value means the free space could not be told; that row expects the download to be
        // turned down, not to go ahead in the hope of enough room.
        std::optional<quint64> storage;
        bool modelPresent;
        bool storeSet;
        bool success;
        bool hasError;
    };
    const Case cases[] = {
        {"another processor", false, 32ull << 30, 100ull << 30, false, true, false, false},
        {"16 GiB of memory", true, 16ull << 30, 100ull << 30, false, true, false, false},
        {"15 GiB free", true, 32ull << 30, 15ull << 30, false, true, false, false},
        {"free space unknown", true, 32ull << 30, std::nullopt, false, true, false, false},
        {"the model already there", true, 24ull << 30, 20ull << 30, true, true, true, false},
        {"no model store", true, 32ull << 30, 100ull << 30, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one data folder, so the files copied for the row with the model present must
        // not be there for the next.
        QDir(folder()).removeRecursively();
        if (c.modelPresent) {
            QDir().mkpath(folder());
            for (const QString& name : QBRobotsModel::modelFilenames())
                QFile::copy(sourceFile(name), folder() + QLatin1Char('/') + name);
        }
        // The setting outlasts a row, so it is written in each one, in both directions.
        UserDefaults::standard().setObject(c.storeSet ? store->baseURL() : QString(), SettingsKeys::ModelStoreBaseURL);
        fake.machine.processor = c.processor;
        fake.machine.memory = c.memory;
        fake.machine.storage = c.storage;
        // Without this, requests from an earlier row would count against the current one.
        env().service().clearLog();
        QBRobotsController controller;
        Recorder recorder;
        const Outcome outcome = download(controller, recorder);
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(outcome.error.has_value(), c.hasError);
        // One report of 0 arrives even when the download is turned down, so the interface can
        // count on a first report before the completion.
        ASSERT_EQ(recorder.reports.size(), 1);
        EXPECT_EQ(recorder.reports.first().progress, 0.0);
        EXPECT_TRUE(storeLog().isEmpty());
    }
}

// The files kept tell how far the run came. A failed size keeps nothing, because no file is
// fetched until all sizes are known. A failed fetch keeps those before it in fetchOrder():
// tokenizer_config.json is third, so its 410 leaves config.json and tokenizer.json behind.
TEST_F(QBRobotsControllerTest, FailuresEndTheDownloadWithTheirCodeAndText)
{
    const QString fileDomain = QBRobotsController::kFileErrorDomain;
    const QString urlDomain = HttpError::kTransportDomain;
    struct Case
    {
        const char* name;
        // Called once the folder is empty and the store is new, so it describes the whole fault of
        // its row. Its folder argument is the model folder, which does not exist yet.
        std::function<void(LocalModelStore&, LocalService&, const QString& folder)> setUp;
        QString domain;
        // For an answer with an HTTP error status this is the status itself, as with 404 and 410.
        int code;
        QString text;
        QStringList keptFiles; // moved into place before the failure
    };
    const Case cases[] = {
        {"a size the store does not know", [](LocalModelStore& s, LocalService&, const QString&) { s.setMissing("tokenizer.json"); },
         urlDomain, 404, "Could not check the model file size.", {}},
        {"a size without a length", [](LocalModelStore& s, LocalService&, const QString&) { s.setWithoutLength("model-00003-of-00003.safetensors"); },
         urlDomain, -1016, "The model file size is missing.", {}},
        {"a file the store refuses", [](LocalModelStore&, LocalService& service, const QString&) {
             service.script("GET", LocalModelStore::kPath + "tokenizer_config.json", ScriptedAnswer::text("Gone", "text/plain", 410));
         },
         urlDomain, 410, "Could not download the model file.", {"config.json", "tokenizer.json"}},
        {"a body shorter than its size", [](LocalModelStore& s, LocalService&, const QString&) { s.setShortBody("model-00001-of-00003.safetensors", 100); },
         urlDomain, QBRobotsController::kBadServerResponse, "Could not download the model file.",
         {"config.json", "tokenizer.json", "tokenizer_config.json"}},
        {"a folder where a file goes", [](LocalModelStore&, LocalService&, const QString& folder) { QDir().mkpath(folder + "/tokenizer.json"); },
         fileDomain, 516, "A folder already exists where the model file should be saved.", {"config.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        // Faults such as setMissing() belong to a store object, so a new store drops those of the
        // last row. Scripted answers belong to the service, which lives on, and are cleared
        // separately. The address from SetUp is not written again, so the new store has to answer
        // at the same one.
        store = std::make_unique<LocalModelStore>(env().service(), s_source->path());
        env().service().clearScripts();
        c.setUp(*store, env().service(), folder());
        QBRobotsController controller;
        Recorder recorder;
        const Outcome outcome = download(controller, recorder);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.cancelled);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, c.domain);
        EXPECT_EQ(outcome.error->code, c.code);
        EXPECT_EQ(outcome.error->description, c.text);
        // Lists plain files, so the folder made in the last row at tokenizer.json is not counted.
        // Work files would be, which is how the comparison below notices one left behind.
        QStringList files = QDir(folder()).entryList(QDir::Files);
        files.sort();
        QStringList kept = c.keptFiles;
        // The table gives the kept files in fetch order, so both sides are sorted before they are
        // compared.
        kept.sort();
        EXPECT_EQ(files, kept) << "no work file is left";
    }
}

// A file of the right size can still be the wrong bytes: each file is checked
// before it takes its place, and none that fails counts as the model's.
TEST_F(QBRobotsControllerTest, ADamagedFileIsNeverReportedAsTheModel)
{
    // Again the kept files are those before the damaged one in fetch order. A row whose bad file
    // is config.json keeps none, and one whose bad file is the second shard keeps four.
    struct Case
    {
        const char* name;
        QString damaged;
        QString problem; // the start of what the error says after the file's name
        QStringList keptFiles;
    };
    const Case cases[] = {
        {"a configuration that is no JSON", "config.json", "config.json: it is not valid JSON", {}},
        {"a tokenizer that is no tokenizer", "tokenizer.json", "tokenizer.json: ", {"config.json"}},
        {"a tokenizer configuration that is no JSON", "tokenizer_config.json", "tokenizer_config.json: malformed JSON",
         {"config.json", "tokenizer.json"}},
        {"a shard of the right size and wrong bytes", "model-00002-of-00003.safetensors",
         "model-00002-of-00003.safetensors: the header claims",
         {"config.json", "tokenizer.json", "tokenizer_config.json", "model-00001-of-00003.safetensors"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        store = std::make_unique<LocalModelStore>(env().service(), s_source->path());
        // The bytes are replaced but the length is that of the real file, so the size check passes
        // and the failure has to come from looking at the content.
        store->setGenerated(c.damaged, sourceSize(c.damaged));
        QBRobotsController controller;
        Recorder recorder;
        const Outcome outcome = download(controller, recorder);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.cancelled);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, QBRobotsController::kFileErrorDomain);
        EXPECT_EQ(outcome.error->code, QBRobotsController::kFileCorruptError);
        // Just the start of the text is compared, as the rest depends on the checker's own
        // wording. For tokenizer.json the row asks for no more than the file's name.
        EXPECT_TRUE(outcome.error->description.startsWith(QStringLiteral("The downloaded model file is damaged: ") + c.problem))
            << outcome.error->description.toStdString();
        EXPECT_FALSE(QBRobotsModel::isLocalModelAvailable());
        QStringList files = QDir(folder()).entryList(QDir::Files);
        files.sort();
        QStringList kept = c.keptFiles;
        kept.sort();
        EXPECT_EQ(files, kept) << "the damaged file never takes its place, and no work file is left";
    }
    // Asked again once the store is mended, the download fetches what is missing.
    store = std::make_unique<LocalModelStore>(env().service(), s_source->path());
    // The log still holds the requests of all the rows. The folder is left as it is on purpose:
    // the last row ended at the second shard with four files in place, so exactly the second and
    // third shards remain to fetch.
    env().service().clearLog();
    QBRobotsController controller;
    Recorder recorder;
    EXPECT_TRUE(download(controller, recorder).success);
    EXPECT_EQ(storeLog().filter(QStringLiteral("GET ")),
              (QStringList{"GET model-00002-of-00003.safetensors", "GET model-00003-of-00003.safetensors"}));
    EXPECT_TRUE(QBRobotsModel::isLocalModelAvailable());
}

// What a process that was killed left behind: a partial work file, and a file
// set aside for removal. The next download clears both.
TEST_F(QBRobotsControllerTest, WhatAKilledProcessLeftIsCleared)
{
    QDir().mkpath(folder());
    // The name matters: a work file is the final name with ".download" added, the same one the new
    // download will want for this shard.
    const QString partial = folder() + QStringLiteral("/model-00001-of-00003.safetensors.download");
    const QString setAside = folder() + QStringLiteral("/config.json") + QBRobotsModel::kRemovalInfix + QStringLiteral("x");
    for (const QString& path : {partial, setAside}) {
        // The file is closed when it goes out of scope at the end of each turn, so both are fully
        // written before the download starts.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Filler that is not the start of the real shard. Were the new download to go on from
        // these bytes, the finished file could not be the one the store serves.
        file.write(QByteArray(1000, 'p'));
    }
    QBRobotsController controller;
    Recorder recorder;
    EXPECT_TRUE(download(controller, recorder).success);
    QStringList files = QDir(folder()).entryList(QDir::Files);
    files.sort();
    QStringList expected = QBRobotsModel::modelFilenames();
    expected.sort();
    // An exact match: the six files are there and neither leftover is, under its old name or
    // another.
    EXPECT_EQ(files, expected);
}

// Each file sound, but the configuration of another model: the set is not a
// model, and none of it is kept to be taken for one.
TEST_F(QBRobotsControllerTest, FilesThatDoNotMakeAModelTogetherAreNotKept)
{
    QTemporaryDir other;
    ModelWriter::Options options = ModelWriter::tinyText();
    ASSERT_TRUE(ModelWriter::write(other.path(), options));
    QTemporaryDir mixed;
    // Five files come from the suite's model and config.json from the other one. The checks made
    // on each file by itself find nothing wrong, and the mismatch shows once the set is looked at
    // together.
    for (const QString& name : QBRobotsModel::modelFilenames()) {
        const QString from = name == QLatin1String("config.json") ? other.path() : s_source->path();
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + name, mixed.path() + QLatin1Char('/') + name));
    }
    store = std::make_unique<LocalModelStore>(env().service(), mixed.path());
    QBRobotsController controller;
    Recorder recorder;
    const Outcome outcome = download(controller, recorder);
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, QBRobotsController::kFileCorruptError);
    // The wording differs from that for a damaged file and names no file, since none is bad by
    // itself; the code is the same for both.
    EXPECT_TRUE(outcome.error->description.startsWith(QStringLiteral("The downloaded model cannot be used: ")))
        << outcome.error->description.toStdString();
    EXPECT_FALSE(QBRobotsModel::isLocalModelAvailable());
    // The model counts as absent at once, but the files may take a moment longer to leave the
    // disk, so this waits where the check above does not.
    EXPECT_TRUE(waitFor([&] { return QDir(folder()).entryList(QDir::Files).isEmpty(); }))
        << QDir(folder()).entryList(QDir::Files).join(", ").toStdString();
}

TEST_F(QBRobotsControllerTest, CancelMidShardLeavesNoWorkFileAndItsLateEndCannotEndTheNextDownload)
{
    const QString shard = QStringLiteral("model-00002-of-00003.safetensors");
    // Stops the transfer of the second shard after 1000 bytes, which leaves the download reliably
    // in the middle of a file until release() is called.
    store->holdAfter(shard, 1000);
    QBRobotsController controller;
    Recorder first;
    controller.startDownloadingModelWithProgress(first.progress(), first.completion());
    // The progress reached when the four files ahead of the held shard are done. Anything above it
    // means that bytes of that shard have been counted; the margin of 1e-9 in the wait absorbs
    // rounding in the division.
    const double before = double(sourceSize("config.json") + sourceSize("tokenizer.json")
                                 + sourceSize("tokenizer_config.json") + sourceSize("model-00001-of-00003.safetensors"))
                          / double(totalSize());
    ASSERT_TRUE(waitFor([&] { return !first.reports.isEmpty() && first.reports.last().progress > before + 1e-9; }));
    EXPECT_TRUE(controller.isDownloading());
    EXPECT_TRUE(QFileInfo::exists(folder() + QLatin1Char('/') + shard + QStringLiteral(".download")));

    controller.cancelDownload();
    EXPECT_FALSE(controller.isDownloading());
    // Checked before the event loop turns again, because a download started right after the cancel
    // needs this same work file name.
    EXPECT_FALSE(QFileInfo::exists(folder() + QLatin1Char('/') + shard + QStringLiteral(".download")))
        << "the name is free at once";
    controller.cancelDownload(); // none runs: nothing happens

    // A new download starts at once; the held transfer then ends late.
    Recorder second;
    controller.startDownloadingModelWithProgress(second.progress(), second.completion());
    // A third start, made while the second download runs. It gets its own Recorder so that any
    // callback it caused would be seen.
    Recorder ignored;
    controller.startDownloadingModelWithProgress(ignored.progress(), ignored.completion());
    // Released after the second download has begun, so the end of the cancelled transfer arrives
    // while another is under way, when it could be mistaken for that one's.
    store->release();
    ASSERT_TRUE(waitFor([&] { return !second.outcomes.isEmpty(); }));
    QCoreApplication::processEvents();

    // Counted after the second download has ended: had the late end of the first transfer been
    // reported as well, there would be two outcomes here.
    ASSERT_EQ(first.outcomes.size(), 1);
    EXPECT_TRUE(workFiles().isEmpty()) << "the work file is gone by the time the cancel is reported";
    EXPECT_FALSE(first.outcomes.first().success);
    EXPECT_TRUE(first.outcomes.first().cancelled);
    EXPECT_FALSE(first.outcomes.first().error);
    ASSERT_EQ(second.outcomes.size(), 1);
    EXPECT_TRUE(second.outcomes.first().success);
    EXPECT_TRUE(ignored.reports.isEmpty() && ignored.outcomes.isEmpty()) << "a start while one runs is ignored";
    EXPECT_TRUE(QBRobotsModel::isLocalModelAvailable());
    // The second download fetched only what the first had not moved into place.
    EXPECT_EQ(storeLog().filter(QStringLiteral("GET config.json")).size(), 1);
}

// A disk can take a while over a chunk: meanwhile the interface thread asks
// whether a download runs, shows its progress and cancels it, without waiting
// for the write.
TEST_F(QBRobotsControllerTest, TheInterfaceNeverWaitsForAChunkBeingWritten)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false;
    bool released = false;
    bool timedOut = false;
    bool waited = false;
    // The hook runs as a chunk is written, off the interface thread, so the mutex guards every
    // flag it shares with the test. It holds the write until the interface thread has asked, shown
    // and cancelled.
    QBRobotsController::setChunkWriteHookForTesting([&] {
        std::unique_lock lock(mutex);
        // Chunks that come after the release pass straight through and leave the result of the
        // held write alone.
        if (released)
            return;
        writing = true;
        changed.notify_all();
        // Released by the interface thread once it is done, unless it is stuck.
        timedOut = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        waited = true;
    });
    // Declared before the controller and so destroyed after it, but before the mutex and flags the
    // hook refers to. This holds for an early return from an ASSERT too.
    const auto unhook = qScopeGuard([] { QBRobotsController::setChunkWriteHookForTesting({}); });
    QBRobotsController controller;
    Recorder recorder;
    controller.startDownloadingModelWithProgress(recorder.progress(), recorder.completion());
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return writing;
    }));

    EXPECT_TRUE(controller.isDownloading());
    QCoreApplication::processEvents(); // the reports waiting for the interface
    controller.cancelDownload();
    EXPECT_FALSE(controller.isDownloading());
    {
        // The flag is set under the mutex, so the hook cannot miss it between testing it and going
        // to sleep. The lock is let go before notifying, so the woken thread can take it at once.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waitFor([&] { return !recorder.outcomes.isEmpty(); }));
    // Read once the held write is over: it may still be waking up.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return waited;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(timedOut) << "the interface thread waited for the write";
    }
    EXPECT_TRUE(recorder.outcomes.first().cancelled);
    EXPECT_TRUE(workFiles().isEmpty());
}

TEST(QBRobotsControllerEstimateTest, TellsTheTimeLeftFromThisRunsRate)
{
    // A fixed start, with the present moment passed in as an offset from it, so no result depends
    // on the clock.
    const QDateTime start(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    struct Case
    {
        qint64 total;
        qint64 done;
        // Kept apart from done because the rate is this divided by the elapsed time. In the last
        // row, counting the 970000 bytes done over 2 seconds would promise an end in under a
        // second, where 30000 bytes at 1000 a second take 30.
        qint64 receivedThisRun;
        qint64 elapsedMs;
        // The text for (total - done) / rate: 100000 - 55000 leaves 45000 bytes, or 45 seconds,
        // and 100000 - 39000 leaves 61 seconds, which rounds up to 2 minutes. Empty means no
        // estimate is shown.
        const char* text;
    };
    // 1000 bytes a second in this run.
    const Case cases[] = {
        {1000000, 10000, 0, 10000, ""},               // nothing received in this run
        {1000000, 1000, 1000, 1000, ""},              // under two seconds
        {0, 0, 2000, 2000, ""},                       // no total
        {1000000, 1000000, 2000, 2000, "1 second remaining"},
        {100000, 55000, 10000, 10000, "45 seconds remaining"},
        {100000, 40000, 10000, 10000, "1 minute remaining"},
        {100000, 39000, 10000, 10000, "2 minutes remaining"},
        {10000000, 4600000, 10000, 10000, "1.5 hours remaining"},
        // Files found in place count as done but not in the rate.
        {1000000, 970000, 2000, 2000, "30 seconds remaining"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QBRobotsController::Counts counts{c.total, c.done, c.receivedThisRun, start};
        EXPECT_EQ(QBRobotsController::estimatedTimeRemainingString(counts, start.addMSecs(c.elapsedMs)),
                  QString::fromLatin1(c.text));
    }
    // Nothing left still reads as 1 second. Minutes round up, so 61 seconds make 2, while hours
    // keep a decimal: 5400 / 3600 is 1.5.
    EXPECT_EQ(QBRobotsController::formattedTimeRemaining(0), "1 second remaining");
    EXPECT_EQ(QBRobotsController::formattedTimeRemaining(60), "1 minute remaining");
    EXPECT_EQ(QBRobotsController::formattedTimeRemaining(61), "2 minutes remaining");
    EXPECT_EQ(QBRobotsController::formattedTimeRemaining(5400), "1.5 hours remaining");
}
