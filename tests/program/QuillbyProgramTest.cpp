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
#include "tests/program/ProgramTest.h"

class QuillbyProgramTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        addAccount(QStringLiteral("life_"));
    }

    // Starts the program with `arguments`; its alerts are answered with `answers`.
    void start(const QStringList& arguments, const QString& answers)
    {
        startProgram(arguments, [&](QProcessEnvironment& environment) {
            environment.insert(QStringLiteral("QUILLBY_TEST_ALERT_ANSWERS"), answers);
        });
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
