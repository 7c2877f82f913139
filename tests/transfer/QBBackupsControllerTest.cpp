/*
 * Checks when backups run, what they leave on disk and which old archives they remove. Time is
 * moved by hand through the test clock, so hourly checks and week-long waits take no real time,
 * while the requests of a backup still need waitFor(). Settings and the visible state of a backup
 * go through the shared UserDefaults, and progress arrives as notifications that the fixture
 * collects in m_updates. A backup is started either by a due check or directly by runBackup(), and
 * runBackupToEnd() then carries it through.
 */
#include <QDir>
#include <QFile>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/ZipContents.h"
#include "tests/transfer/ExportTest.h"
#include "transfer/QBBackupsController.h"

class QBBackupsControllerTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Tests that set nothing else have backups switched on and keep two archives.
        UserDefaults::standard().registerDefaults(
            {{SettingsKeys::SaveBackupsToFolder, true}, {SettingsKeys::BackupsToKeep, 2}});
        NotificationCenter::defaultCenter().addObserver(&m_observer, ShellNotifications::BackupDidUpdate,
                                                        [this](const Notification& n) { m_updates << n.userInfo; });
    }

    // Moves the clock over the export's short pauses (never up to the next hourly
    // check) until the backup has ended.
    bool runBackupToEnd(QBBackupsController& backups)
    {
        // Returns true at once when no backup is running, so tests that expect one to start check
        // isRunningBackup() first.
        return waitFor([&] {
            if (!backups.isRunningBackup())
                return true;
            const qint64 next = env().clock().msecsToNextTimer();
            // A timer further away than one pause is not the export's own. The clock then stands
            // still and waitFor() goes on waiting for the server's answers.
            if (next >= 0 && next <= KRExportController::kPauseMs)
                env().clock().advance(next);
            return false;
        });
    }

    static QString backupsFolder() { return KRAccount::backupsFolder(); }

    // A file in the backups folder, last changed `daysAgo` days before now.
    static void writeBackup(const QString& name, int daysAgo)
    {
        // QFile::open() creates no folder, so this relies on backupsFolder() giving one that
        // exists, even just after a test has removed it.
        QFile file(QDir(backupsFolder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
        // Flushed before the time is set; bytes written later, on closing, would set the
        // modification time back to now.
        file.flush();
        file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-daysAgo), QFileDevice::FileModificationTime);
    }

    static QStringList archivesInFolder()
    {
        // Folders and links are listed too, so anything left behind beside the archives makes a
        // comparison fail.
        QStringList names = QDir(backupsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Sorted by plain string order, the same as the expected lists, because QDir's own order
        // may treat upper and lower case differently.
        names.sort();
        return names;
    }

    int postPageRequests() { return env().service().count(QStringLiteral("GET"), QStringLiteral("/micropub")); }

    QObject m_observer;
    QList<QVariantMap> m_updates;
};

TEST_F(QBBackupsControllerTest, ANewInstallationBacksUpFiveMinutesAfterStart)
{
    addPost({QStringLiteral("1"), QStringLiteral("Hello"), QStringLiteral("First post"), utc(2024, 3, 5),
             QStringLiteral("https://127.0.0.2/2024/03/05/hello.html")});
    QBBackupsController backups;
    backups.start();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress));

    // Five minutes are 300 seconds: nothing may run after 299, and one second more starts the
    // backup.
    env().clock().advance(299 * 1000);
    EXPECT_FALSE(backups.isRunningBackup());
    env().clock().advance(1000);
    ASSERT_TRUE(backups.isRunningBackup());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress));
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::BackupStatusText), QStringLiteral("Starting backup..."));
    ASSERT_TRUE(runBackupToEnd(backups));

    // Without a blog name the file is named after the site, followed by the local date of the test
    // clock.
    const QString name = QStringLiteral("127.0.0.2-%1.bar").arg(env().clock().now().toLocalTime().date().toString(Qt::ISODate));
    EXPECT_EQ(archivesInFolder(), QStringList{name});
    bool readable = false;
    // The archive is an ordinary zip file despite its suffix.
    const auto entries = zipContents(QDir(backupsFolder()).filePath(name), &readable);
    EXPECT_TRUE(readable);
    EXPECT_TRUE(entries.count(QStringLiteral("feed.json")));
    EXPECT_EQ(UserDefaults::standard().objectForKey(SettingsKeys::LastBackupDate).toDateTime(), env().clock().now());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress));
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKeys::BackupProgressStarting));
    // The text is removed, not just emptied.
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::BackupStatusText));
    // Two things must have arrived: a notification with the progress at 1.0, and after it an empty
    // one as the very last.
    ASSERT_TRUE(waitFor([&] {
        return !m_updates.isEmpty() && m_updates.last().isEmpty() &&
               std::any_of(m_updates.begin(), m_updates.end(), [](const QVariantMap& info) {
                   return info.value(ShellNotifications::KeyCurrentBackupProgress).toDouble() == 1.0;
               });
    }));

    // The check a week after the backup finds it not yet due; the one after that runs it.
    env().clock().advance(7 * 24 * 3600 * 1000LL);
    EXPECT_FALSE(backups.isRunningBackup());
    env().clock().advance(3600 * 1000);
    EXPECT_TRUE(backups.isRunningBackup());
    ASSERT_TRUE(runBackupToEnd(backups));
}

// A failed backup must look as if it had not happened: the old archives and the date of the last
// good one stay, and no alert is shown.
TEST_F(QBBackupsControllerTest, AFailedPageEndsTheBackupAndPrunesNothing)
{
    struct Case
    {
        const char* name;
        ScriptedAnswer answer;
    };
    const Case cases[] = {
        {"500", ScriptedAnswer::json(QVariantMap{{"error", "boom"}}, 500)},
        {"not JSON", ScriptedAnswer::text("<html>oops</html>", "text/html")},
    };
    KRSettings::setString(QStringLiteral("My Blog"), SettingsKeys::CurrentDestinationName);
    // With one archive to keep, pruning would remove the older of the two, so finding both shows
    // that it did not run.
    UserDefaults::standard().setObject(1, SettingsKeys::BackupsToKeep);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(backupsFolder()).removeRecursively();
        writeBackup(QStringLiteral("My-Blog-2024-01-01.bar"), 30);
        writeBackup(QStringLiteral("My-Blog-2024-01-08.bar"), 20);
        // Ten days is past the week, so the next hourly check finds a backup due.
        const QDateTime lastGood = env().clock().now().addDays(-10);
        UserDefaults::standard().setObject(lastGood, SettingsKeys::LastBackupDate);

        QBBackupsController backups;
        backups.start();
        env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub"), c.answer);
        const int before = postPageRequests();
        env().clock().advance(3600 * 1000);
        ASSERT_TRUE(runBackupToEnd(backups));
        // One request and no more: the failed page is not asked for again within the same run.
        EXPECT_EQ(postPageRequests(), before + 1);

        EXPECT_EQ(archivesInFolder(), (QStringList{QStringLiteral("My-Blog-2024-01-01.bar"), QStringLiteral("My-Blog-2024-01-08.bar")}));
        // The unchanged date keeps the backup overdue, which is what makes the next hourly check
        // try again.
        EXPECT_EQ(UserDefaults::standard().objectForKey(SettingsKeys::LastBackupDate).toDateTime(), lastGood);
        EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress));
        EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::BackupStatusText));
        EXPECT_TRUE(env().alerts().shown().isEmpty());

        // The next hour tries again, and this time it works.
        env().clock().advance(3600 * 1000);
        ASSERT_TRUE(backups.isRunningBackup());
        ASSERT_TRUE(runBackupToEnd(backups));
        // Now pruning does run, and with one archive to keep it removes both old ones.
        EXPECT_EQ(archivesInFolder(), QStringList{backups.backupFilename(env().clock().now())});
    }
}

TEST_F(QBBackupsControllerTest, PruningTakesOnlyThisBlogsOldestArchives)
{
    KRSettings::setString(QStringLiteral("My Blog"), SettingsKeys::CurrentDestinationName);
    struct Case
    {
        int keep;
        QStringList left;
    };
    // Names that resemble this blog's archives without being one: another blog whose name begins
    // alike, an impossible date, a suffix in capitals, a further suffix, and the name that is used
    // for a folder below.
    const QStringList others = {QStringLiteral("My-Blog-2-2024-01-01.bar"), QStringLiteral("My-Blog-2024-13-45.bar"),
                                QStringLiteral("My-Blog-2024-01-01.BAR"), QStringLiteral("My-Blog-2024-01-01.bar.txt"),
                                QStringLiteral("My-Blog-2024-01-06.bar"), QStringLiteral("notes.txt")};
    // Of the archives from 1 to 5 January, keeping 3 leaves the 3rd to the 5th. Zero and negative
    // counts do not empty the folder; they leave the two newest.
    const Case cases[] = {
        {3, {QStringLiteral("My-Blog-2024-01-03.bar"), QStringLiteral("My-Blog-2024-01-04.bar"), QStringLiteral("My-Blog-2024-01-05.bar")}},
        {0, {QStringLiteral("My-Blog-2024-01-04.bar"), QStringLiteral("My-Blog-2024-01-05.bar")}},
        {-4, {QStringLiteral("My-Blog-2024-01-04.bar"), QStringLiteral("My-Blog-2024-01-05.bar")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        QDir(backupsFolder()).removeRecursively();
        // Day 1 is written as 9 days old and day 5 as 5 days old, so the date in the name and the
        // time of the file give the same order.
        for (int day = 1; day <= 5; ++day)
            writeBackup(QStringLiteral("My-Blog-2024-01-0%1.bar").arg(day), 10 - day);
        for (const QString& other : others) {
            if (!other.endsWith(QLatin1String("06.bar")))
                writeBackup(other, 100);
        }
        // A folder named like an archive, and a link to an archive elsewhere.
        QDir(backupsFolder()).mkpath(QStringLiteral("My-Blog-2024-01-06.bar"));
        // The link's name carries the oldest date, which would make it the first to be removed if
        // links counted. Both the link and the file it points to must survive.
        const QString outside = env().root() + QStringLiteral("/My-Blog-2023-01-01.bar");
        QFile(outside).open(QIODevice::WriteOnly);
        QFile::link(outside, QDir(backupsFolder()).filePath(QStringLiteral("My-Blog-2023-01-01.bar")));
        UserDefaults::standard().setObject(c.keep, SettingsKeys::BackupsToKeep);

        QBBackupsController::cleanupOldBackups();
        QStringList expected = c.left + others + QStringList{QStringLiteral("My-Blog-2023-01-01.bar")};
        expected.sort();
        EXPECT_EQ(archivesInFolder(), expected);
        EXPECT_TRUE(QFile::exists(outside));
    }
}

TEST_F(QBBackupsControllerTest, TheSafeNameAndFileName)
{
    struct Case
    {
        QString destination;
        QString site;
        QString safe;
    };
    // The blog's name comes first, then the site, then a fixed name. Letters of any script,
    // digits, dots and underscores stay, and other characters become hyphens, so no slash can lead
    // out of the folder. The emoji takes two UTF-16 units in a QString but gives a single hyphen.
    const Case cases[] = {
        {QStringLiteral("My Blog!"), QString(), QStringLiteral("My-Blog-")},
        {QString(), QStringLiteral("me.example.org"), QStringLiteral("me.example.org")},
        {QString(), QString(), QStringLiteral("Quillby")},
        {QStringLiteral("../../x"), QString(), QStringLiteral("..-..-x")},
        {QStringLiteral("Café_日記 2"), QString(), QStringLiteral("Café_日記-2")},
        {QStringLiteral("a😀b"), QString(), QStringLiteral("a-b")},
    };
    for (const Case& c : cases) {
        // Both settings are written for each case, so nothing is left over from the one before.
        KRSettings::setString(c.destination, SettingsKeys::CurrentDestinationName);
        KRSettings::setString(c.site, SettingsKeys::AccountDefaultSite);
        EXPECT_EQ(QBBackupsController::safeBackupBlogName(), c.safe) << c.destination.toStdString();
    }
    KRSettings::setString(QStringLiteral("My Blog!"), SettingsKeys::CurrentDestinationName);
    const QDateTime day(QDate(2024, 3, 5), QTime(12, 0));
    // The name already ends in a hyphen and another one precedes the date, hence the two in a row.
    EXPECT_EQ(QBBackupsController::backupFilename(day), QStringLiteral("My-Blog--2024-03-05.bar"));
}

TEST_F(QBBackupsControllerTest, ChecksFollowTheSettingAndTheLastBackup)
{
    // Six days ago: nothing until more than seven days have passed.
    UserDefaults::standard().setObject(env().clock().now().addDays(-6), SettingsKeys::LastBackupDate);
    QBBackupsController backups;
    backups.start();
    EXPECT_TRUE(backups.hasTimer());
    // Six days plus 24 hours is exactly seven days, which is not yet more than seven, so even the
    // last of these checks starts nothing.
    for (int hour = 0; hour < 24; ++hour)
        env().clock().advance(3600 * 1000);
    EXPECT_FALSE(backups.isRunningBackup());

    // Switched off, no check runs; switched on again, the hourly checks resume.
    UserDefaults::standard().setObject(false, SettingsKeys::SaveBackupsToFolder);
    // The controller follows the setting as it changes: the timer is gone at once, without a call
    // to the controller.
    EXPECT_FALSE(backups.hasTimer());
    // The backup is overdue by now, so only the missing timer keeps it from starting.
    env().clock().advance(2 * 3600 * 1000);
    EXPECT_FALSE(backups.isRunningBackup());
    UserDefaults::standard().setObject(true, SettingsKeys::SaveBackupsToFolder);
    EXPECT_TRUE(backups.hasTimer());
    env().clock().advance(3600 * 1000);
    ASSERT_TRUE(backups.isRunningBackup());

    // Switching off during a backup leaves it running.
    UserDefaults::standard().setObject(false, SettingsKeys::SaveBackupsToFolder);
    EXPECT_TRUE(backups.isRunningBackup());
    ASSERT_TRUE(runBackupToEnd(backups));
    EXPECT_TRUE(QBBackupsController::hasLastBackupDate());
}

TEST_F(QBBackupsControllerTest, CancelStopsTheRunningBackupOnly)
{
    QBBackupsController backups;
    backups.start();
    // Without a backup: nothing changes.
    NotificationCenter::defaultCenter().post(ShellNotifications::CancelBackup);
    EXPECT_FALSE(backups.isRunningBackup());

    auto gate = std::make_shared<AnswerGate>();
    // Holding this answer keeps the backup under way until the gate opens, so that the
    // cancellation surely meets a running one.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub/media"), ScriptedAnswer::held(gate));
    backups.runBackup();
    ASSERT_TRUE(UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress));
    NotificationCenter::defaultCenter().post(ShellNotifications::CancelBackup);
    // The shown state clears at once; the run ends when the export has stopped.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress));
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::BackupStatusText));
    gate->open();
    ASSERT_TRUE(runBackupToEnd(backups));
    // A cancelled backup records no date and leaves no archive, not even a partial one.
    EXPECT_FALSE(QBBackupsController::hasLastBackupDate());
    EXPECT_TRUE(archivesInFolder().isEmpty());
}

TEST_F(QBBackupsControllerTest, BackupsAreForTheirOwnersEyesOnly)
{
    addPost({QStringLiteral("1"), QStringLiteral("Draft"), QStringLiteral("Not for anyone else"), utc(2024, 3, 5),
             QStringLiteral("https://127.0.0.2/drafts/1.html")});
    // A folder and an archive made as the umask left them.
    ASSERT_TRUE(QDir().mkpath(backupsFolder()));
    // Readable by everyone, the usual 0644; the folder gets the execute bits as well, which makes
    // it 0755.
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(backupsFolder(), shared | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                           QFileDevice::ExeOther));
    writeBackup(QStringLiteral("127.0.0.2-2024-01-01.bar"), 30);
    ASSERT_TRUE(QFile::setPermissions(QDir(backupsFolder()).filePath(QStringLiteral("127.0.0.2-2024-01-01.bar")), shared));

    QBBackupsController backups;
    backups.runBackup();
    ASSERT_TRUE(runBackupToEnd(backups));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto mode = [](const QString& path) {
        // The user's own bits as the owner's: only what others may do counts here.
        return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    // The folder ends up as 0700 and the archives as 0600, although the folder was there before
    // with wider permissions.
    EXPECT_EQ(mode(backupsFolder()), ownerOnly | QFileDevice::ExeOwner);
    const QStringList archives = archivesInFolder();
    // The old archive and the new one, as two are kept. The loop thus checks that an earlier
    // archive is tightened too, not just the one written now.
    ASSERT_EQ(archives.size(), 2);
    for (const QString& name : archives)
        EXPECT_EQ(mode(QDir(backupsFolder()).filePath(name)), ownerOnly) << name.toStdString();
}
