#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "platform/UrlOpener.h"
#include "tests/support/QuillbyTest.h"

// The desktop's real tools are replaced by small scripts put first on PATH, so
// that the opener runs processes as it does on a desktop.
class UrlOpenerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        m_bin = env().root() + QStringLiteral("/bin");
        QDir().mkpath(m_bin);
        // Kept as raw bytes, so TearDown can put back exactly what was there.
        m_path = qgetenv("PATH");
        // Only placed in front: the scripts themselves may still need the system's tools.
        qputenv("PATH", QFile::encodeName(m_bin) + ':' + m_path);
    }

    void TearDown() override
    {
        qputenv("PATH", m_path);
        QuillbyTest::TearDown();
    }

    void writeTool(const QString& name, const QByteArray& script)
    {
        QFile file(m_bin + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        // Closed before it can be run, since Linux refuses to execute a file that is still open
        // for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A pipe the scripts wait on until the test lets them go on.
    QString makeGate(const QString& name)
    {
        const QString path = env().root() + QLatin1Char('/') + name;
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    bool openGate(const QString& path)
    {
        // Without a reader yet (the script has not started) the pipe refuses; try again.
        int fd = -1;
        const bool opened = waitFor([&] {
            // Opening a pipe for writing without blocking fails as long as nobody reads it.
            // Success therefore also proves that the script has reached its read; a blocking open
            // could hang the test for good if the script never started.
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            return fd >= 0;
        });
        if (opened) {
            (void)::write(fd, "go\n", 3);
            ::close(fd);
        }
        return opened;
    }

    static QString readAll(const QString& path)
    {
        QFile file(path);
        // A missing file reads as a null string, which compares equal to an empty one, so a script
        // that never ran shows up as a mismatch with the expected text.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString m_bin;
    QByteArray m_path;
};

TEST_F(UrlOpenerTest, TheDesktopsOpenerGetsTheAddressAndItsAnswerIsReported)
{
    struct Case
    {
        const char* address;
        int exitCode;
        bool opened;
    };
    // xdg-open: 3 is "no method available" (no browser at all), 4 a failed action.
    const Case cases[] = {
        {"https://example.org/a?b=c&d=e#f", 0, true},
        {"https://example.org/no-browser", 3, false},
        {"https://example.org/failed", 4, false},
        // The address is one argument, never read by a shell.
        {"https://example.org/a$(touch%20pwned);b`id`", 0, true},
    };
    const QString received = env().root() + QStringLiteral("/received");
    for (const Case& c : cases) {
        // Without this, the record of the case before could pass for that of a script that never
        // ran.
        QFile::remove(received);
        // The script writes down all its arguments joined by spaces and then ends with the code of
        // the case. Extra arguments would therefore show up in the comparison below.
        writeTool(QStringLiteral("xdg-open"), QStringLiteral("printf '%s' \"$*\" > '%1'\nexit %2\n")
                                                  .arg(received)
                                                  .arg(c.exitCode)
                                                  .toUtf8());
        DesktopUrlOpener opener;
        std::optional<bool> answer;
        EXPECT_TRUE(opener.openUrl(QUrl(QString::fromLatin1(c.address)), [&](bool opened) { answer = opened; }));
        // The callback fills the optional, so a false answer is told apart from none; reading it
        // before it is set would be undefined.
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); })) << c.address;
        EXPECT_EQ(*answer, c.opened) << c.address;
        // The tool is expected to get the percent-encoded form, so %20 must not turn into a space.
        EXPECT_EQ(readAll(received), QUrl(QString::fromLatin1(c.address)).toString(QUrl::FullyEncoded)) << c.address;
    }
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    // Two cases failed, yet no alert appeared: a caller who passes a callback is left to tell the
    // user itself.
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    // An address without a scheme is not handed over at all.
    DesktopUrlOpener opener;
    bool called = false;
    // To a command line tool this would look like an option. The refusal is the return value, and
    // the callback must stay silent.
    EXPECT_FALSE(opener.openUrl(QUrl(QStringLiteral("--help")), [&](bool) { called = true; }));
    // Gives a callback that was merely queued the chance to run before the flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(UrlOpenerTest, WithoutABrowserTheUserIsToldAndOfferedTheAddress)
{
    writeTool(QStringLiteral("xdg-open"), "echo 'xdg-open: no method available for opening' >&2\nexit 3\n");
    DesktopUrlOpener opener;
    const QUrl address(QStringLiteral("https://example.org/account/categories/blog/filters"));
    // No callback this time, so the opener itself has to tell the user of the failure. The return
    // value is still true, because the tool could be started.
    EXPECT_TRUE(opener.openUrl(address));
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    const auto alert = env().alerts().last();
    EXPECT_EQ(alert.title, QStringLiteral("Could Not Open a Browser"));
    EXPECT_TRUE(alert.message.contains(address.toString())) << alert.message.toStdString();
    EXPECT_EQ(alert.buttons, QStringList({QStringLiteral("Copy Address"), QStringLiteral("OK")}));
    // The recorder answers with the first button.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address.toString());

    // A browser that opened says nothing.
    env().alerts().clear();
    writeTool(QStringLiteral("xdg-open"), "exit 0\n");
    bool done = false;
    // The same address is opened with and without a callback; the callback gives the test
    // something to wait for, as success shows nothing.
    EXPECT_TRUE(opener.openUrl(address, [&](bool) { done = true; }));
    EXPECT_TRUE(opener.openUrl(address));
    ASSERT_TRUE(waitFor([&] { return done; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(UrlOpenerTest, AnOpenerThatStaysWithTheBrowserCountsAsOpened)
{
    // The generic opener may run the browser in its own foreground and only end with it.
    const QString gate = makeGate(QStringLiteral("browser"));
    // Blocks at the gate first and then ends with 1, a code that would count as a failure if it
    // were still listened to.
    writeTool(QStringLiteral("xdg-open"), QStringLiteral("read line < '%1'\nexit 1\n").arg(gate).toUtf8());
    // Made with 0, this opener must answer while the script is still held at the gate.
    DesktopUrlOpener opener(0);
    QList<bool> answers;
    EXPECT_TRUE(opener.openUrl(QUrl(QStringLiteral("https://example.org/")), [&](bool opened) { answers << opened; }));
    ASSERT_TRUE(waitFor([&] { return !answers.isEmpty(); }));
    // The gate is still shut, so this true cannot come from an exit code.
    EXPECT_EQ(answers, QList<bool>{true});

    // When that browser ends later, nothing more is said.
    ASSERT_TRUE(openGate(gate));
    QCoreApplication::processEvents();
    // Still one answer: the late exit code 1 neither calls back again nor turns into an alert.
    EXPECT_EQ(answers, QList<bool>{true});
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(UrlOpenerTest, TheDefaultBrowserIsAskedOnceAndNeverWaitedFor)
{
    const QString asked = env().root() + QStringLiteral("/asked");
    const QString gate = makeGate(QStringLiteral("settings"));
    // Each run appends a line with its arguments before it blocks, so the file counts how often
    // the tool was started.
    writeTool(QStringLiteral("xdg-settings"),
              QStringLiteral("echo \"$*\" >> '%1'\nread line < '%2'\necho firefox-esr.desktop\n")
                  .arg(asked, gate)
                  .toUtf8());
    const QString applications = env().dataFolder() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    // The tool answers with a file name only; the readable name has to come from the Name line of
    // this entry.
    QFile entry(applications + QStringLiteral("/firefox-esr.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox-esr %u\n");
    entry.close();

    DesktopUrlOpener opener;
    // The desktop has not answered: no name yet, and no wait for it.
    EXPECT_EQ(opener.defaultBrowserName(), QString());
    // Asks again while the first question is still open, which must not start a second process.
    EXPECT_EQ(opener.defaultBrowserName(), QString());
    ASSERT_TRUE(openGate(gate));
    // Polls the name itself, so there are more calls both before and after the answer arrives.
    ASSERT_TRUE(waitFor([&] { return !opener.defaultBrowserName().isEmpty(); }));
    EXPECT_EQ(opener.defaultBrowserName(), QStringLiteral("Firefox ESR"));
    // A single line, however often the name was asked for above.
    EXPECT_EQ(readAll(asked), QStringLiteral("get default-web-browser\n"));
}

TEST_F(UrlOpenerTest, OnlyAnApplicationOfTheDesktopNamesTheBrowser)
{
    const QString applications = env().dataFolder() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    // The second path climbs out of the applications folder and lands beside it. The file does
    // exist, so a lookup that followed the path would find Outside.
    for (const auto& [file, name] : {std::pair{"firefox-esr.desktop", "Firefox ESR"},
                                     std::pair{"../secret.desktop", "Outside"}}) {
        QFile entry(applications + QLatin1Char('/') + QLatin1String(file));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nName=") + name + "\n");
    }
    struct Case
    {
        QByteArray script;
        const char* name;
    };
    // The tool's output counts only if it exits with 0: the third case prints a good name but ends
    // with 2 and yields nothing. Empty output, an entry that does not exist, a path and two names
    // in one line give an empty name as well.
    const Case cases[] = {
        {"echo firefox-esr.desktop\n", "Firefox ESR"},
        {"exit 1\n", ""},
        {"echo firefox-esr.desktop\nexit 2\n", ""},
        {"echo\n", ""},
        {"echo missing.desktop\n", ""},
        // A name that is not a plain file name is not looked up.
        {"echo ../secret.desktop\n", ""},
        {"echo 'firefox-esr.desktop other.desktop'\n", ""},
    };
    for (const Case& c : cases) {
        writeTool(QStringLiteral("xdg-settings"), c.script);
        // Unlike defaultBrowserName(), this call returns the tool's answer directly, so there is
        // nothing to wait for.
        EXPECT_EQ(DesktopUrlOpener::readDefaultBrowserName(), QString::fromLatin1(c.name)) << c.script.toStdString();
    }
    // Without the tool at all.
    QFile::remove(m_bin + QStringLiteral("/xdg-settings"));
    // PATH is cut down to the script folder, or a real xdg-settings on the machine could answer.
    // TearDown brings the full value back.
    qputenv("PATH", QFile::encodeName(m_bin));
    EXPECT_EQ(DesktopUrlOpener::readDefaultBrowserName(), QString());
}
