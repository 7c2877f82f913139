/*
 * Checks the usage report that QBStatsController posts to the local test service. Nothing goes out
 * until the account has both a username and a token; after that the report carries the app's
 * versions, system facts and an install id. The id is kept in the user defaults, so a later
 * controller sends the same one. Most steps go through sendAndRead, which sends, waits for the
 * request to arrive and hands back its JSON body as a map.
 */
#include <thread>

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AppInfo.h"
#include "shell/service/QBStatsController.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Fixes the memory size so that the report does not depend on the machine: 16 × 1024 × 1024 × 1024
// is 17179869184 bytes, which the report must also show as 16.0 GB.
class SixteenGigabytes : public QBStatsController
{
protected:
    quint64 physicalMemoryBytes() const override { return 17179869184ULL; }
};

} // namespace

class QBStatsControllerTest : public QuillbyTest
{
protected:
    void TearDown() override
    {
        // The overridden path belongs to SystemInfo as a whole and not to one object, so it must
        // not carry over into the next test.
        SystemInfo::overrideOsReleasePath(QString());
        QuillbyTest::TearDown();
    }

    // Tests run side by side on one keyring: each has an account of its own.
    static QString username()
    {
        return QStringLiteral("stats-") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // The token given here is the one sendAndRead expects in the authorization header, so tests
    // that use that helper must sign in first.
    void signIn() { env().signIn(username(), QStringLiteral("tok")); }

    // Counts the earlier reports first and waits for one more, so it can be called several times
    // in a test. The last recorded request is then the one just sent.
    QVariantMap sendAndRead(QBStatsController& controller)
    {
        LocalService& service = env().service();
        const int before = service.count(QStringLiteral("POST"), QStringLiteral("/account/stats"));
        controller.sendStats();
        EXPECT_TRUE(waitFor([&] {
            return service.count(QStringLiteral("POST"), QStringLiteral("/account/stats")) == before + 1;
        }));
        const RecordedRequest request = service.requests(QStringLiteral("POST"), QStringLiteral("/account/stats")).last();
        EXPECT_EQ(request.header("authorization"), QByteArray("Token tok"));
        EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
        return QJsonDocument::fromJson(request.body).toVariant().toMap();
    }
};

TEST_F(QBStatsControllerTest, NothingIsSentWithoutAnAccountToken)
{
    LocalService& service = env().service();
    QBStatsController controller;
    controller.sendStats();
    // Lets work that was queued for the event loop run, so that a wrongly sent report would have a
    // chance to start.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.hasAccountToken());

    // A username without a token is not enough either.
    const KRAccount account(username());
    KRSettings::addAccount(account);
    KRSettings::setString(account.username(), SettingsKeys::AccountUsername, account);
    EXPECT_FALSE(controller.hasAccountToken());
    controller.sendStats();
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requests().size(), 0);
    // The install id is created only when it is needed; a refused report must not leave one behind
    // in the settings.
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::StatsInstallID));
}

TEST_F(QBStatsControllerTest, TheReportCarriesTheSevenMembersAndAStableId)
{
    signIn();
    const QString osRelease = env().root() + QStringLiteral("/os-release");
    {
        // The inner block closes the file at its end, so its contents are on disk before
        // SystemInfo is pointed at it.
        QFile file(osRelease);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    }
    SystemInfo::overrideOsReleasePath(osRelease);

    SixteenGigabytes controller;
    const QVariantMap first = sendAndRead(controller);
    EXPECT_EQ(first.size(), 7);
    EXPECT_EQ(first.value(QStringLiteral("app_version")).toString(), AppInfo::shortVersion());
    EXPECT_EQ(first.value(QStringLiteral("app_build")).toString(), AppInfo::buildVersion());
    // The member keeps this name on Linux too. Its value comes from VERSION_ID in the file above,
    // with "12" filled up to "12.0".
    EXPECT_EQ(first.value(QStringLiteral("macos_version")).toString(), QStringLiteral("12.0"));
    EXPECT_EQ(first.value(QStringLiteral("cpu_architecture")).toString(), SystemInfo::cpuArchitecture());
    EXPECT_EQ(first.value(QStringLiteral("memory_bytes")).toLongLong(), 17179869184LL);
    EXPECT_EQ(first.value(QStringLiteral("memory_gb")).toDouble(), 16.0);
    const QString id = first.value(QStringLiteral("install_id")).toString();
    // The id is 32 hexadecimal digits in capitals and without dashes, the length of a UUID's
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::StatsInstallID), id);

    // The next launch sends the same id.
    env().reopenSettings();
    QBStatsController nextLaunch;
    const QVariantMap second = sendAndRead(nextLaunch);
    EXPECT_EQ(second.value(QStringLiteral("install_id")).toString(), id);
    EXPECT_EQ(env().service().requests().last().header("user-agent").left(8), QByteArray("Quillby/"));
}

TEST_F(QBStatsControllerTest, AStoredIdWithDashesIsSentAndKeptWithout)
{
    // An id stored in the dashed form keeps its digits. Only the dashes go, both in the value
    // returned and in the settings, so the installation is still recognised as the same one.
    UserDefaults::standard().setObject(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"), SettingsKeys::StatsInstallID);
    QBStatsController controller;
    EXPECT_EQ(controller.installID(), QStringLiteral("0A1B2C3D4E5F60718293A4B5C6D7E8F9"));
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::StatsInstallID),
              QStringLiteral("0A1B2C3D4E5F60718293A4B5C6D7E8F9"));
}

TEST_F(QBStatsControllerTest, SendingFromAnotherThreadMovesToTheMainThread)
{
    signIn();
    QBStatsController controller;
    std::thread worker([&] { controller.sendStats(); });
    // The main thread is blocked while it joins, so sendStats must return without waiting for it.
    // The report can then go out while waitFor runs.
    worker.join();
    LocalService& service = env().service();
    EXPECT_TRUE(waitFor([&] { return service.count(QStringLiteral("POST"), QStringLiteral("/account/stats")) == 1; }));
}
