/*
 * Runs the keychain wrapper against the real Secret Service of the session, then once more without
 * one. The normal tests write, read and remove items under a random service name, which the
 * fixture clears afterwards. For the failure case the parent test starts this same program again
 * with a broken bus address and a marker variable. That variable decides which tests run: the
 * child test skips itself when it is missing, the others when it is set.
 */
#include <QDirIterator>
#include <QProcess>
#include <QUuid>

#include "platform/KeychainStore.h"
#include "tests/support/QuillbyTest.h"

class KeychainStoreTest : public QuillbyTest
{
protected:
    // Each test uses its own service name so that runs never see each other's items.
    QString m_service = QStringLiteral("Quillby Test %1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));

    // Removes the two accounts the tests write to, since items in the real keychain outlive the
    // process. It also runs after a skipped test, when there may be nothing to remove, so the
    // results are not checked.
    void TearDown() override
    {
        KeychainStore::remove(m_service, QStringLiteral("someone"));
        KeychainStore::remove(m_service, QString());
        QuillbyTest::TearDown();
    }
};

TEST_F(KeychainStoreTest, RoundTripsThroughTheSecretService)
{
    if (qEnvironmentVariableIsSet("QUILLBY_KEYCHAIN_CHILD"))
        GTEST_SKIP() << "runs in the parent only";
    QString error;
    ASSERT_TRUE(KeychainStore::write(m_service, QStringLiteral("someone"), QStringLiteral("s3cret é"), &error))
        << error.toStdString();
    auto read = KeychainStore::read(m_service, QStringLiteral("someone"));
    ASSERT_TRUE(read.found());
    // The accented letter shows that text outside ASCII comes back unchanged.
    EXPECT_EQ(read.value, QStringLiteral("s3cret é"));

    // Writing again replaces the item; other accounts stay apart.
    ASSERT_TRUE(KeychainStore::write(m_service, QStringLiteral("someone"), QStringLiteral("second")));
    EXPECT_EQ(KeychainStore::read(m_service, QStringLiteral("someone")).value, QStringLiteral("second"));
    // NotFound is an answer from a working keychain; the child test below expects a failure
    // instead.
    EXPECT_EQ(KeychainStore::read(m_service, QString()).status, KeychainStore::Status::NotFound);

    ASSERT_TRUE(KeychainStore::remove(m_service, QStringLiteral("someone")));
    EXPECT_EQ(KeychainStore::read(m_service, QStringLiteral("someone")).status, KeychainStore::Status::NotFound);
    // Removing what is gone is not an error.
    EXPECT_TRUE(KeychainStore::remove(m_service, QStringLiteral("someone")));
}

TEST_F(KeychainStoreTest, EmptyAccountIsAnAccountOfItsOwn)
{
    if (qEnvironmentVariableIsSet("QUILLBY_KEYCHAIN_CHILD"))
        GTEST_SKIP() << "runs in the parent only";
    ASSERT_TRUE(KeychainStore::write(m_service, QString(), QStringLiteral("qkey00ff")));
    EXPECT_EQ(KeychainStore::read(m_service, QString()).value, QStringLiteral("qkey00ff"));
    // An item under the empty account must not serve as a fallback for a named one.
    EXPECT_FALSE(KeychainStore::read(m_service, QStringLiteral("someone")).found());
}

TEST_F(KeychainStoreTest, ObserversHearOfWrites)
{
    if (qEnvironmentVariableIsSet("QUILLBY_KEYCHAIN_CHILD"))
        GTEST_SKIP() << "runs in the parent only";
    QStringList heard;
    const int id = KeychainStore::addChangeObserver(
        [&heard](const QString& service, const QString& account) { heard << service + QLatin1Char('/') + account; });
    KeychainStore::write(m_service, QStringLiteral("someone"), QStringLiteral("x"));
    KeychainStore::removeChangeObserver(id);
    KeychainStore::write(m_service, QStringLiteral("someone"), QStringLiteral("y"));
    // The second write came after the removal, so exactly one entry is expected. Nothing waits
    // here, so the observer must already have been called.
    EXPECT_EQ(heard, QStringList{m_service + QStringLiteral("/someone")});
}

// Runs in a child process whose session bus does not exist.
TEST_F(KeychainStoreTest, WithoutSecretServiceChild)
{
    if (!qEnvironmentVariableIsSet("QUILLBY_KEYCHAIN_CHILD"))
        GTEST_SKIP() << "runs only in the child process";
    QString error;
    EXPECT_FALSE(KeychainStore::write(m_service, QStringLiteral("someone"), QStringLiteral("token"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The message may end up in front of a user or in a log, so it must not repeat the secret that
    // could not be stored.
    EXPECT_FALSE(error.contains(QStringLiteral("token")));
    EXPECT_TRUE(KeychainStore::read(m_service, QStringLiteral("someone")).failed());
    // Nothing fell back to a file: the fresh home holds no file at all.
    QDirIterator it(env().home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
}

TEST_F(KeychainStoreTest, WithoutSecretServiceTheFailureIsReportedAndNothingIsStored)
{
    if (qEnvironmentVariableIsSet("QUILLBY_KEYCHAIN_CHILD"))
        GTEST_SKIP() << "runs in the parent only";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLBY_KEYCHAIN_CHILD"), QStringLiteral("1"));
    // Changed in the child's environment only; the parent keeps its own session bus for the
    // remaining tests.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    environment.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeychainStoreTest.WithoutSecretServiceChild")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a skipped test or a filter that matches nothing also ends with 0,
    // but then the summary counts 0 passed tests.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
