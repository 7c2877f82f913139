/*
 * Stores settings, reads them back and, where lasting storage matters, reopens them through the
 * test environment so that values must come from the file. The tests go through the shared
 * standard() object, apart from the last, which makes its own with a path that cannot be written.
 * They cover the kind of each value, defaults that were only registered, change signals, a damaged
 * file and writes from several threads.
 */
#include <thread>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>

#include "platform/UserDefaults.h"
#include "tests/support/QuillbyTest.h"

// Adds nothing of its own, but gives the tests their names and the settings of the base fixture.
class UserDefaultsTest : public QuillbyTest
{
};

TEST_F(UserDefaultsTest, ValuesKeepTheirKindAcrossARestart)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // A list inside a map, with an integer, a text and a fraction, so that kinds must also survive
    // below the top level.
    const QVariantMap nested{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantList{QStringLiteral("x"), 2.5}}};
    {
        UserDefaults& defaults = UserDefaults::standard();
        // The value comes first and the key second: this stores the text "Text" under the key Text
        // only because both are spelled alike; the next line stores 42 under Integer.
        defaults.setObject(QStringLiteral("text"), QStringLiteral("Text"));
        defaults.setObject(qlonglong(42), QStringLiteral("Integer"));
        defaults.setObject(2.5, QStringLiteral("Double"));
        defaults.setObject(true, QStringLiteral("Flag"));
        defaults.setObject(when, QStringLiteral("Date"));
        defaults.setObject(QVariantList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("List"));
        defaults.setObject(nested, QStringLiteral("Dictionary"));
    }
    env().reopenSettings();
    // Fetched again after reopening instead of using the earlier reference, whose scope ended with
    // the block.
    UserDefaults& reopened = UserDefaults::standard();

    EXPECT_EQ(reopened.objectForKey(QStringLiteral("Text")).typeId(), QMetaType::QString);
    // The 64-bit kind must come back, although 42 would fit a plain int.
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("Integer")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("Double")).typeId(), QMetaType::Double);
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("Flag")).typeId(), QMetaType::Bool);
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("Date")).toDateTime(), when);
    EXPECT_EQ(reopened.arrayForKey(QStringLiteral("List")).size(), 2);
    EXPECT_EQ(reopened.dictionaryForKey(QStringLiteral("Dictionary")), nested);
    // A number still reads as its decimal text.
    EXPECT_EQ(reopened.stringForKey(QStringLiteral("Integer")), QStringLiteral("42"));
    EXPECT_EQ(reopened.stringForKey(QStringLiteral("Double")), QStringLiteral("2.5"));
    // A list has no text form, so the answer is null and not an empty or joined string.
    EXPECT_TRUE(reopened.stringForKey(QStringLiteral("List")).isNull());
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("Integer")), 42);
    EXPECT_TRUE(reopened.boolForKey(QStringLiteral("Flag")));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyAbsentKeysAndAreNotWritten)
{
    UserDefaults& defaults = UserDefaults::standard();
    // Lies beneath the stored values: 15 is read at first, 18 once it is stored, and 15 again
    // after the removal.
    defaults.registerDefaults({{QStringLiteral("TextSize"), 15}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("TextSize")), 15);
    defaults.setObject(18, QStringLiteral("TextSize"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("TextSize")), 18);
    defaults.removeObjectForKey(QStringLiteral("TextSize"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("TextSize")), 15);
    // Lists stored values only, so the key is missing here although it still reads as 15.
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(QStringLiteral("TextSize")));
}

TEST_F(UserDefaultsTest, NullValueRemovesTheKeyAndAnnouncesChanges)
{
    UserDefaults& defaults = UserDefaults::standard();
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.setObject(QStringLiteral("x"), QStringLiteral("Key"));
    // An invalid value acts as a removal and is announced like any other change, which makes the
    // second signal.
    defaults.setObject(QVariant(), QStringLiteral("Key"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Key")));
    ASSERT_EQ(spy.count(), 2);
    // The first argument of the signal is the key that changed.
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Key"));
}

TEST_F(UserDefaultsTest, ADamagedFileStartsEmptyInsteadOfFailing)
{
    const QString path = UserDefaults::defaultPath();
    // Stores a real value first, so that its absence later shows that the damaged file was read
    // and given up.
    UserDefaults::standard().setObject(1, QStringLiteral("A"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a settings file");
    file.close();
    env().reopenSettings();
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("A")));
}

TEST_F(UserDefaultsTest, WritesFromManyThreadsAreAllKept)
{
    // Fetched once before the threads start; all of them then write through this one object.
    UserDefaults& defaults = UserDefaults::standard();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, as the loop variable changes while the threads
        // run.
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 25; ++i)
                defaults.setObject(i, QStringLiteral("T%1-%2").arg(t).arg(i));
        });
    }
    // Every write must be finished before the file is read again.
    for (auto& thread : threads)
        thread.join();
    env().reopenSettings();
    // Four threads with 25 keys each, from T0-0 to T3-24, none shared. A lost update would leave
    // fewer than 100.
    EXPECT_EQ(UserDefaults::standard().dictionaryRepresentation().size(), 100);
}

TEST_F(UserDefaultsTest, AnUnwritableFolderIsReported)
{
    // /proc is the kernel's own file system and lets nobody create folders, not even root, so the
    // write fails under any user.
    UserDefaults defaults(QStringLiteral("/proc/quillby-cannot-write/defaults.dat"));
    defaults.setObject(1, QStringLiteral("A"));
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    // The value still reads back for the rest of this run.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("A")), 1);
}
