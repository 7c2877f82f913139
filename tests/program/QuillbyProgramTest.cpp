// The built program, started as a user starts it: in its own process, offscreen,
// with its own home and runtime folders, against the local service.

#include <csignal>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include "platform/KeychainStore.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/support/QuillbyTest.h"

class QuillbyProgramTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // Names of this run's own: the keyring is shared by tests running at once.
        const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_username = QStringLiteral("life_") + unique;
        m_token = QStringLiteral("tok-") + unique;
        env().service().state().addAccount(m_token, {{QStringLiteral("username"), m_username}});
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        // The program wrote its token where the program's items live, not in this test's scope.
        KeychainStore::setScopeForTesting(QString());
        KeychainStore::remove(KeychainServices::Service, m_username);
        KeychainStore::setScopeForTesting(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QuillbyTest::TearDown();
    }

    // Starts the program with `arguments`; its alerts are answered with `answers`.
    void start(const QStringList& arguments, const QString& answers)
    {
        const QString runtime = env().root() + QStringLiteral("/runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUILLBY_SERVICE_URL"), env().service().baseUrl());
        environment.insert(QStringLiteral("QUILLBY_TEST_ALERT_ANSWERS"), answers);
        m_program.setProcessEnvironment(environment);
        m_program.start(QStringLiteral(QUILLBY_SCRIPTED_EXECUTABLE), arguments);
        ASSERT_TRUE(m_program.waitForStarted(20000));
    }

    bool running() const { return m_program.state() == QProcess::Running; }
    int count(const char* method, const char* path)
    {
        return env().service().count(QString::fromLatin1(method), QString::fromLatin1(path));
    }
    QByteArray commandLine() const
    {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(m_program.processId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_username;
    QString m_token;
    QProcess m_program;
};

TEST_F(QuillbyProgramTest, ASignInAnsweredFromTheWelcomeWindowLeavesTheMainWindowRunning)
{
    // As the README's run command starts it: the sign-in link as its own argument.
    start({QStringLiteral("quillby://signin/") + m_token}, QStringLiteral("1000"));

    // The main window's first page, then the work that waits for it: the
    // program is signed in, shows its main window, and keeps running.
    ASSERT_TRUE(waitFor([&] { return count("POST", "/account/timezone") == 1 || !running(); }, 60000));
    const QString errors = QString::fromUtf8(m_program.readAllStandardError());
    ASSERT_TRUE(running()) << "exit code " << m_program.exitCode() << "\n" << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("alert: Sign in as @%1?").arg(m_username))) << errors.toStdString();
    EXPECT_EQ(count("POST", "/account/verify"), 1);
    EXPECT_EQ(count("GET", "/hybrid/signin"), 1);
    KeychainStore::setScopeForTesting(QString());
    EXPECT_EQ(KeychainStore::read(KeychainServices::Service, m_username).value, m_token);

    // The token it was started with is not left in its arguments, where every
    // user of the machine can read them.
    const QByteArray arguments = commandLine();
    EXPECT_TRUE(arguments.contains("quillby://signin")) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains(m_token.toUtf8())) << arguments.toStdString();

    // Asked to end, it ends normally.
    ::kill(pid_t(m_program.processId()), SIGTERM);
    ASSERT_TRUE(m_program.waitForFinished(20000));
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0);
}
