#include "platform/UrlOpener.h"

#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include "platform/Alerts.h"
#include "platform/Dispatch.h"

extern char** environ;

Q_LOGGING_CATEGORY(lcUrlOpener, "quillby.urlopener")

namespace {

// The desktop's name for its default browser is a short .desktop file name.
constexpr qint64 kMaxBrowserAnswerBytes = 4096;
// Asking the desktop runs a script that may probe for a while; one that hangs is given up.
constexpr int kBrowserQueryTimeoutMs = 10000;
// An address longer than this is shortened in the alert (the copy keeps it whole).
constexpr int kMaxShownAddressLength = 500;

// What an opener's exit status tells, or that it had not ended within the wait.
enum class Exit { Succeeded, Failed, StillRunning };

// Waits up to `timeoutMs` for `pid` to end; an opener still running is reaped
// later by the same thread, so that it leaves no zombie behind.
Exit waitForOpener(pid_t pid, int timeoutMs)
{
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&entry, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        close(pidfd);
        if (ready == 0)
            return Exit::StillRunning;
    }
    // Either it has ended, or the kernel offers no way to wait with a bound.
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid)
        return Exit::Failed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Exit::Succeeded : Exit::Failed;
}

// Starts `program` with `argument`, its input from /dev/null; 0 when it could not start.
pid_t spawn(const QByteArray& program, const QByteArray& argument)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The opener starts with ordinary signals, whatever this thread blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(argument.constData()), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

} // namespace

// MARK: - UrlOpener

bool UrlOpener::openUrl(const QUrl& url, Completion completion)
{
    if (!url.isValid() || url.scheme().isEmpty()) {
        qCWarning(lcUrlOpener) << "Not an address to open:" << url.toDisplayString(QUrl::RemoveQuery);
        return false;
    }
    open(url, [url, completion = std::move(completion)](bool opened) {
        if (completion)
            completion(opened);
        else if (!opened)
            showCouldNotOpenBrowserAlert(url);
    });
    return true;
}

void UrlOpener::showCouldNotOpenBrowserAlert(const QUrl& url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    QString shown = address;
    if (shown.size() > kMaxShownAddressLength)
        shown = shown.left(kMaxShownAddressLength) + QChar(0x2026);
    Alerts::showTwoButton(
        QStringLiteral("Could Not Open a Browser"),
        QStringLiteral("No web browser could be started for this address. To open it, copy it into a browser:\n\n%1")
            .arg(shown),
        QStringLiteral("Copy Address"), QStringLiteral("OK"), [address](int response) {
            if (response == Alerts::kFirstButton)
                QGuiApplication::clipboard()->setText(address);
        });
}

// MARK: - DesktopUrlOpener

struct DesktopUrlOpener::BrowserName
{
    std::mutex mutex;
    bool asked = false;
    QString name;
};

DesktopUrlOpener::DesktopUrlOpener(int patienceMs)
    : m_patienceMs(patienceMs), m_browserName(std::make_shared<BrowserName>())
{
}

DesktopUrlOpener::~DesktopUrlOpener() = default;

void DesktopUrlOpener::open(const QUrl& url, Completion done)
{
    const int patienceMs = m_patienceMs;
    // The opener's answer can take seconds (or never come, when it keeps the
    // browser in its foreground): a thread of its own waits for it, so that
    // neither the interface nor quitting waits with it.
    std::thread([url, patienceMs, done = std::move(done)]() mutable {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (program.isEmpty()) {
            // Without the desktop's opener, Qt knows a few browsers of its own.
            Dispatch::main([url, done = std::move(done)] { done(QDesktopServices::openUrl(url)); });
            return;
        }
        const pid_t pid = spawn(QFile::encodeName(program), url.toString(QUrl::FullyEncoded).toUtf8());
        if (pid == 0) {
            qCWarning(lcUrlOpener) << "Cannot start" << program;
            Dispatch::main([done = std::move(done)] { done(false); });
            return;
        }
        const Exit exit = waitForOpener(pid, patienceMs);
        Dispatch::main([done = std::move(done), opened = exit != Exit::Failed] { done(opened); });
        if (exit == Exit::StillRunning)
            waitForOpener(pid, -1);
    }).detach();
}

QString DesktopUrlOpener::readDefaultBrowserName()
{
    // The desktop records its default browser as a .desktop file name.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (!process.waitForFinished(kBrowserQueryTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    const QString desktopFile = QString::fromUtf8(process.read(kMaxBrowserAnswerBytes)).trimmed();
    // Only a plain file name is looked up among the applications.
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9._-]+\\.desktop$"));
    if (!fileName.match(desktopFile).hasMatch())
        return QString();
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    if (path.isEmpty())
        return QString();
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    return entry.value(QStringLiteral("Name")).toString();
}

void DesktopUrlOpener::revealFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString DesktopUrlOpener::defaultBrowserName()
{
    std::lock_guard lock(m_browserName->mutex);
    if (!m_browserName->asked) {
        m_browserName->asked = true;
        // The desktop's answer may take seconds; menus show a general title until it is known.
        Dispatch::utility([state = m_browserName] {
            const QString name = readDefaultBrowserName();
            std::lock_guard lock(state->mutex);
            state->name = name;
        });
    }
    return m_browserName->name;
}
