/*
 * Checks the daily text logs that QBLogFile writes to the account logs folder. A log name and the
 * current day make up the file name, so the tests set the environment's clock and then read back
 * the file for that day. A write also clears out old log files, which is why file ages are set
 * relative to the same clock.
 */
#include <QDir>
#include <QFile>

#include "shell/accounts/KRAccount.h"
#include "shell/accounts/QBLogFile.h"
#include "tests/support/QuillbyTest.h"

class QBLogFileTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // Local time, a little before midnight.
        env().clock().setNow(QDateTime(QDate(2026, 5, 10), QTime(23, 59, 50)));
    }

    QString logPath(const QString& name, const QDate& day) const
    {
        return KRAccount::logsFolder() + QLatin1Char('/') + name + QLatin1Char('-') + day.toString(Qt::ISODate)
               + QStringLiteral(".txt");
    }

    // A file that cannot be opened gives a marker text, so a missing log is not mistaken for an
    // empty one.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Creates an empty file whose modification time lies ageDays before the test clock's present.
    // The time is set through a second opening because setFileTime needs an open file. Opening
    // does not create folders, so the logs folder must exist.
    QString makeFile(const QString& name, int ageDays)
    {
        const QString path = KRAccount::logsFolder() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(env().clock().now().addDays(-ageDays), QFileDevice::FileModificationTime);
        file.close();
        return path;
    }
};

TEST_F(QBLogFileTest, RecordsGoToTodaysFileOneLineEach)
{
    QBLogFile::logText(QStringLiteral("first"), QStringLiteral("Work"));
    QBLogFile::logText(QStringLiteral("second\n"), QStringLiteral("Work"));
    QBLogFile::logText(QString(), QStringLiteral("Work"));
    // Tabs separate the fields, so a tab inside one becomes a space. A carriage return and a line
    // feed become one space each, giving "c  d", and the empty last field leaves a trailing tab. A
    // text that already ends in a newline gets no second one, and an empty text still makes a
    // line.
    QBLogFile::logFields({QStringLiteral("a\tb"), QStringLiteral("c\r\nd"), QString()}, QStringLiteral("Work"));
    EXPECT_EQ(contents(logPath(QStringLiteral("Work"), QDate(2026, 5, 10))),
              QByteArray("first\nsecond\n\na b\tc  d\t\n"));
}

TEST_F(QBLogFileTest, SafeNames)
{
    // Letters, including accented ones, digits, dots, dashes and underscores stay. A slash becomes
    // a dash, so "../up" cannot leave the folder. The emoji takes two UTF-16 units but gives a
    // single dash.
    const struct
    {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Work", "Work"}, {"my log/x", "my-log-x"}, {"a.b-c_d", "a.b-c_d"}, {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"../up", "..-up"}, {"\xf0\x9f\x98\x80", "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBLogFile::safeLogName(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;
}

TEST_F(QBLogFileTest, AnEmptyNameWritesAndRemovesNothing)
{
    const QString old = makeFile(QStringLiteral("Old-2026-05-01.txt"), 6);
    QBLogFile::logText(QStringLiteral("x"), QString());
    EXPECT_TRUE(QFileInfo::exists(old));
    EXPECT_EQ(QDir(KRAccount::logsFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(QBLogFileTest, OldFilesAreRemovedBeforeAWrite)
{
    // Six and four days lie on either side of the age limit. The nine-day-old files stay because
    // ".TXT" in capitals and ".md" do not count as logs, and the folder stays although its name
    // ends in ".txt".
    const QString sixDays = makeFile(QStringLiteral("Work-2026-05-04.txt"), 6);
    const QString fourDays = makeFile(QStringLiteral("Work-2026-05-06.txt"), 4);
    const QString capitals = makeFile(QStringLiteral("Work-2026-05-01.TXT"), 9);
    const QString other = makeFile(QStringLiteral("notes.md"), 9);
    QDir().mkpath(KRAccount::logsFolder() + QStringLiteral("/folder.txt"));

    QBLogFile::logText(QStringLiteral("x"), QStringLiteral("Work"));

    EXPECT_FALSE(QFileInfo::exists(sixDays));
    EXPECT_TRUE(QFileInfo::exists(fourDays));
    EXPECT_TRUE(QFileInfo::exists(capitals));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo(KRAccount::logsFolder() + QStringLiteral("/folder.txt")).isDir());
}

TEST_F(QBLogFileTest, MidnightStartsANewFile)
{
    QBLogFile::logText(QStringLiteral("before"), QStringLiteral("Work"));
    // 23:59:50 plus twenty seconds is 00:00:10 on the next day.
    env().clock().advance(20 * 1000);
    QBLogFile::logText(QStringLiteral("after"), QStringLiteral("Work"));
    EXPECT_EQ(contents(logPath(QStringLiteral("Work"), QDate(2026, 5, 10))), QByteArray("before\n"));
    EXPECT_EQ(contents(logPath(QStringLiteral("Work"), QDate(2026, 5, 11))), QByteArray("after\n"));
}
