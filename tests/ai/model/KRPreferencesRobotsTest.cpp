// The Preferences window's on-device model switch with the real model and
// downloader, against the local model store.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include "ai/model/QBLocalModel.h"
#include "ai/model/QBRobotsModel.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/preferences/KRLocalModelSwitch.h"
#include "shell/preferences/KRPreferencesController.h"
#include "shell/preferences/KRRobotsPane.h"
#include "testing/LocalModelStore.h"
#include "tests/ai/model/FakeMachine.h"
#include "tests/ai/model/RecordingRunner.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Each test gets a signed-in account, a machine with ample resources, a local model store and a
// runner that records its calls. The window is left to the test, which first sets the machine, the
// store address and the defaults it wants the pane to open on.
class KRPreferencesRobotsTest : public QuillbyTest
{
protected:
    static void SetUpTestSuite()
    {
        // Written once for the whole suite and used as the source of every test's store.
        s_source = new QTemporaryDir;
        ASSERT_TRUE(LocalModelStore::writeTinyModel(s_source->path()));
    }
    static void TearDownTestSuite()
    {
        delete s_source;
        s_source = nullptr;
    }
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("manton"), QStringLiteral("token-1"));
        store = std::make_unique<LocalModelStore>(env().service(), s_source->path());
        // Installed before any window exists, so that a model loaded ahead is recorded as a call
        // and no engine is started.
        QBRobotsModel::setRunnerForTesting(&runner);
    }
    void TearDown() override
    {
        // The window goes first, while the runner and the store it may still be using are there.
        // Passing null then withdraws the pointer to the runner, which is a member and dies with
        // the fixture.
        prefs.reset();
        QBRobotsModel::setRunnerForTesting(nullptr);
        store.reset();
        QuillbyTest::TearDown();
    }

    // Kept out of SetUp so that a test can also run without a store address.
    void setStore() { UserDefaults::standard().setObject(store->baseURL(), SettingsKeys::ModelStoreBaseURL); }
    KRPreferencesController& makePrefs()
    {
        // On a repeated call the new window is built before the assignment destroys the old one,
        // and references to the old one are then dangling.
        prefs = std::make_unique<KRPreferencesController>();
        prefs->showRobotsPane();
        return *prefs;
    }
    static bool useLocal() { return UserDefaults::standard().boolForKey(SettingsKeys::UseLocalAIModels); }
    // Lists the files directly in the folder, whatever their names, so it also sees files that a
    // deletion has renamed and not yet removed. A folder that does not exist gives an empty list.
    QStringList filesInModelFolder() const
    {
        QStringList files;
        QDirIterator it(QBRobotsModel::localModelFolderPath(), QDir::Files);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    static QTemporaryDir* s_source;
    // Members are destroyed in reverse order, so the order here matters: `installed` is undone
    // before `model`, the object it points to, and the machine outlives both.
    ScopedFakeMachine fake;
    QBLocalModel model;
    KRLocalModel::Scoped installed{&model};
    RecordingRunner runner;
    std::unique_ptr<LocalModelStore> store;
    std::unique_ptr<KRPreferencesController> prefs;
};

QTemporaryDir* KRPreferencesRobotsTest::s_source = nullptr;

} // namespace

TEST_F(KRPreferencesRobotsTest, TheStatusLineSaysWhatTheMachineLacks)
{
    struct Case
    {
        const char* name;
        bool processor;
        quint64 memory;
        quint64 storage;
        bool store;
        QString status;
        bool enabled;
    };
    // Each of the first four rows lacks one thing. Memory fails at 16 GB and passes at 24, free
    // space fails at 15 GB and passes at 20. The last row can be switched on, and until a download
    // starts its status is still the storage requirement.
    const Case cases[] = {
        {"another processor", false, 32ull << 30, 100ull << 30, true, KRLocalModelSwitch::robotsHardwareRequirement(), false},
        {"16 GB of memory", true, 16ull << 30, 100ull << 30, true, KRLocalModelSwitch::robotsHardwareRequirement(), false},
        {"15 GB free", true, 24ull << 30, 15ull << 30, true, KRLocalModelSwitch::robotsStorageRequirement(), false},
        {"no model store", true, 24ull << 30, 20ull << 30, false, KRLocalModelSwitch::robotsNoModelStore(), false},
        {"all there", true, 24ull << 30, 20ull << 30, true, KRLocalModelSwitch::robotsStorageRequirement(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.machine.processor = c.processor;
        fake.machine.memory = c.memory;
        fake.machine.storage = c.storage;
        // The row without a store clears the address, which would otherwise remain from the row
        // before.
        UserDefaults::standard().setObject(c.store ? store->baseURL() : QString(), SettingsKeys::ModelStoreBaseURL);
        // Built after the machine and the address are set, so that the pane opens on this row's
        // values.
        KRPreferencesController& p = makePrefs();
        EXPECT_EQ(p.robotsPane()->robotsStatusField()->text(), c.status);
        EXPECT_EQ(p.robotsPane()->robotsCheckbox()->isEnabled(), c.enabled);
        EXPECT_FALSE(p.robotsPane()->robotsCheckbox()->isChecked());
        EXPECT_TRUE(p.robotsPane()->downloadModelProgressBar()->isHidden());
        // A click on a box that cannot be used leaves it off.
        p.robotsPane()->localModel().enableLocalRobotsModel();
        // The same call has to switch the box on in the row where it is enabled, which starts a
        // download.
        EXPECT_EQ(p.robotsPane()->robotsCheckbox()->isChecked(), c.enabled);
        if (c.enabled) {
            // The download is left to finish before the click that switches the model off, so this
            // covers deleting a complete model; another test covers switching off halfway.
            ASSERT_TRUE(waitFor([&] { return !p.robotsPane()->robotsController()->isDownloading(); }));
            p.robotsPane()->robotsCheckbox()->click();
            EXPECT_FALSE(QBRobotsModel::isLocalModelAvailable());
        }
        // What a deletion set aside goes from a background thread.
        EXPECT_TRUE(waitFor([&] { return filesInModelFolder().isEmpty(); })) << filesInModelFolder().join(", ").toStdString();
    }
}

TEST_F(KRPreferencesRobotsTest, SwitchingOnDownloadsWithProgressThenShowsTheStorageUsed)
{
    setStore();
    KRPreferencesController& p = makePrefs();
    QList<int> values;
    QObject::connect(p.robotsPane()->downloadModelProgressBar(), &QProgressBar::valueChanged, [&](int value) { values << value; });
    // The bar can appear and vanish again inside one wait. The timer looks every millisecond while
    // events are processed, and |= keeps the first sighting.
    bool barShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { barShown |= !p.robotsPane()->downloadModelProgressBar()->isHidden(); });
    watch.start(1);

    p.robotsPane()->robotsCheckbox()->click();
    // Checked before any event is processed: the click itself stores the setting and starts the
    // download.
    EXPECT_TRUE(useLocal());
    EXPECT_TRUE(p.robotsPane()->robotsController()->isDownloading());
    ASSERT_TRUE(waitFor([&] { return !p.robotsPane()->robotsController()->isDownloading(); }));
    // Lets whatever was queued as the download ended run before the pane is examined.
    QCoreApplication::processEvents();

    EXPECT_TRUE(barShown);
    EXPECT_TRUE(values.contains(1000)) << "the bar reached its end";
    EXPECT_TRUE(p.robotsPane()->robotsCheckbox()->isChecked());
    EXPECT_TRUE(useLocal());
    EXPECT_TRUE(QBRobotsModel::isLocalModelAvailable());
    EXPECT_EQ(p.robotsPane()->robotsStatusField()->text(),
              KRLocalModelSwitch::robotsStorageText(QBRobotsModel::localModelStorageBytes()));
    EXPECT_TRUE(p.robotsPane()->robotsStatusField()->text().startsWith(QStringLiteral("Using storage: ")));
    EXPECT_TRUE(p.robotsPane()->downloadModelProgressBar()->isHidden());
    // Waited for separately, since the model may be loaded ahead only after the download has
    // ended.
    ASSERT_TRUE(waitFor([&] { return runner.calls.size() == 1; }));
    EXPECT_TRUE(runner.calls.first().startsWith(QStringLiteral("preload "))) << "the new model is loaded ahead";

    // Coming back later: the box is on and the storage shown.
    prefs.reset();
    // A new window has only the stored setting and the files on disk to go by.
    KRPreferencesController& again = makePrefs();
    EXPECT_TRUE(again.robotsPane()->robotsCheckbox()->isChecked());
    EXPECT_TRUE(again.robotsPane()->robotsStatusField()->text().startsWith(QStringLiteral("Using storage: ")));
}

TEST_F(KRPreferencesRobotsTest, SwitchingOffCancelsTheDownloadAndDeletesTheFiles)
{
    setStore();
    // The store stops partway through this file, so the download is sure to be running when the
    // box is clicked again, however fast the machine is.
    store->holdAfter(QStringLiteral("model-00001-of-00003.safetensors"), 4096);
    KRPreferencesController& p = makePrefs();
    p.robotsPane()->robotsCheckbox()->click();
    // Progress above 0 means that data has arrived, so there are files for the switch to delete.
    ASSERT_TRUE(waitFor([&] { return p.robotsPane()->downloadModelProgressBar()->value() > 0; }));
    EXPECT_FALSE(p.robotsPane()->downloadModelProgressBar()->isHidden());
    EXPECT_FALSE(filesInModelFolder().isEmpty());

    p.robotsPane()->robotsCheckbox()->click();
    EXPECT_FALSE(p.robotsPane()->robotsController()->isDownloading());
    EXPECT_FALSE(useLocal());
    EXPECT_FALSE(QBRobotsModel::isLocalModelAvailable());
    // Only the model's own names are checked here. The folder may still hold files that were set
    // aside, which the wait further down covers.
    for (const QString& name : QBRobotsModel::modelFilenames())
        EXPECT_FALSE(QFileInfo::exists(QBRobotsModel::localModelFolderPath() + QLatin1Char('/') + name)) << "gone at once";
    EXPECT_TRUE(p.robotsPane()->downloadModelProgressBar()->isHidden());
    // Their space comes back from a background thread.
    EXPECT_TRUE(waitFor([&] { return filesInModelFolder().isEmpty(); })) << filesInModelFolder().join(", ").toStdString();
    // The cancelled download's end arrives and leaves the box off.
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.robotsPane()->robotsCheckbox()->isChecked());
    EXPECT_TRUE(p.robotsPane()->downloadModelStatusField()->isHidden());
}

TEST_F(KRPreferencesRobotsTest, ASettingWithoutTheFilesComesUpOff)
{
    setStore();
    // The setting claims a model that was never downloaded. Opening the pane must leave the box
    // off and also write the setting back to false.
    UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);
    KRPreferencesController& p = makePrefs();
    EXPECT_FALSE(p.robotsPane()->robotsCheckbox()->isChecked());
    EXPECT_FALSE(useLocal());
    // Sizes are shown in binary units: 8589934592 is 8 * 1024 * 1024 * 1024, hence 8.0 GB.
    EXPECT_EQ(KRLocalModelSwitch::robotsStorageText(8589934592ull), QStringLiteral("Using storage: 8.0 GB"));
}

// Everything that refreshes the window while a download runs: the window coming
// back to the front, another window's account change, the service's answer about
// the account's AI setting. None of them may touch the download.
TEST_F(KRPreferencesRobotsTest, UsingTheWindowLeavesARunningDownloadAlone)
{
    setStore();
    store->holdAfter(QStringLiteral("model-00001-of-00003.safetensors"), 4096);
    {
        // The service shares this state, so it is changed under its mutex. The block ends the lock
        // before the window opens and starts asking the service.
        ServiceState& state = env().service().state();
        std::lock_guard guard(state.mutex);
        state.accountsByToken[QStringLiteral("token-1")].insert(QStringLiteral("is_using_ai"), true);
    }
    KRPreferencesController& p = makePrefs();
    p.show();
    p.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    // A real mouse click, aimed near the left edge at half height, where the box itself is. The
    // default target is the widget's centre, which may lie beyond the label and miss.
    QTest::mouseClick(p.robotsPane()->robotsCheckbox(), Qt::LeftButton, {}, QPoint(4, p.robotsPane()->robotsCheckbox()->height() / 2));
    ASSERT_TRUE(useLocal());
    ASSERT_TRUE(waitFor([&] { return p.robotsPane()->downloadModelProgressBar()->value() > 0; }));
    // Kept to compare by address later: a refresh that replaced the downloader would have dropped
    // the running download, even if a new one looked the same.
    const KRModelDownloader* downloader = p.robotsPane()->robotsController();

    // Something for the activation to move to, so that the Preferences window really loses and
    // regains it.
    QWidget other;
    other.resize(200, 100);
    other.show();
    int refreshesFromThePane = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("KRRefreshAccounts"),
                                                    [&](const Notification& n) {
                                                        // The test posts the same notification itself with
                                                        // `other` as sender. Counting those would end the
                                                        // wait below before the service had answered.
                                                        if (n.sender == &p)
                                                            ++refreshesFromThePane;
                                                    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        p.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
        NotificationCenter::defaultCenter().post(QStringLiteral("KRRefreshAccounts"), &other);
        // Read just before the pane is shown again, so the wait needs a further refresh and is not
        // satisfied by those of earlier rounds.
        const int refreshes = refreshesFromThePane;
        p.showRobotsPane();
        // The answer about the account's AI setting tells every window to reread its accounts.
        ASSERT_TRUE(waitFor([&] { return refreshesFromThePane > refreshes; }));

        EXPECT_EQ(p.robotsPane()->robotsController(), downloader);
        EXPECT_TRUE(p.robotsPane()->robotsController()->isDownloading());
        EXPECT_TRUE(useLocal());
        EXPECT_TRUE(p.robotsPane()->robotsCheckbox()->isChecked());
        EXPECT_FALSE(p.robotsPane()->downloadModelProgressBar()->isHidden());
    }

    // The held file may now continue. Reaching a complete model shows that the download was still
    // working after the refreshes, not merely reported as running.
    store->release();
    ASSERT_TRUE(waitFor([&] { return !p.robotsPane()->robotsController()->isDownloading(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.robotsPane()->robotsCheckbox()->isChecked());
    EXPECT_TRUE(useLocal());
    EXPECT_TRUE(QBRobotsModel::isLocalModelAvailable());
    EXPECT_TRUE(p.robotsPane()->downloadModelProgressBar()->isHidden());
}

// With the model in place, coming back to the window neither loads it again nor
// turns it off.
TEST_F(KRPreferencesRobotsTest, ReturningToTheWindowKeepsALoadedModel)
{
    setStore();
    KRPreferencesController& p = makePrefs();
    p.robotsPane()->robotsCheckbox()->click();
    ASSERT_TRUE(waitFor([&] { return !p.robotsPane()->robotsController()->isDownloading(); }));
    // The one preload that follows the download. It has to be recorded before the loop, or it
    // could arrive later and be taken for a second load.
    ASSERT_TRUE(waitFor([&] { return runner.calls.size() == 1; }));

    for (int round = 0; round < 3; ++round) {
        // Called directly, so this test does not depend on the desktop handing the window its
        // activation.
        p.windowDidBecomeKey();
        NotificationCenter::defaultCenter().post(QStringLiteral("KRRefreshAccounts"), nullptr);
    }
    // A reload that a refresh had queued would be recorded here, before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(runner.calls.size(), 1) << runner.calls.join(", ").toStdString();
    EXPECT_TRUE(p.robotsPane()->robotsCheckbox()->isChecked());
    EXPECT_TRUE(useLocal());
}

// Files an earlier version downloaded without checking them: the model is
// there, switched on, and cannot be loaded; the pane says why.
TEST_F(KRPreferencesRobotsTest, AModelThatCannotBeLoadedSaysWhy)
{
    setStore();
    const QString folder = QBRobotsModel::localModelFolderPath();
    QDir().mkpath(folder);
    for (const QString& name : QBRobotsModel::modelFilenames())
        ASSERT_TRUE(QFile::copy(s_source->path() + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));
    // ReadWrite does not truncate, so the 64 bytes replace the start of the shard and its size
    // stays the same. The file still looks present and complete until something parses it.
    QFile shard(folder + QStringLiteral("/model-00002-of-00003.safetensors"));
    ASSERT_TRUE(shard.open(QIODevice::ReadWrite));
    shard.write(QByteArray(64, '\xff')); // the header's length and its start, garbled
    shard.close();
    UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);
    // Done before the window is made, because opening the pane with the setting on is what starts
    // the load.
    QBRobotsModel::setRunnerForTesting(nullptr); // the real engine

    KRPreferencesController& p = makePrefs();
    QLabel* status = p.robotsPane()->robotsStatusField();
    EXPECT_TRUE(p.robotsPane()->robotsCheckbox()->isChecked());
    // Called with an empty reason, the function gives just the fixed wording, which serves as the
    // prefix to wait for.
    ASSERT_TRUE(waitFor([&] { return status->text().startsWith(KRLocalModelSwitch::robotsLoadFailure(QString())); }))
        << status->text().toStdString();
    // The shard's name can only come from the loader's own reason, so finding it shows that the
    // reason reaches the pane.
    EXPECT_TRUE(status->text().contains(QStringLiteral("model-00002-of-00003.safetensors"))) << status->text().toStdString();
}
