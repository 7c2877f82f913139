/*
 * Works out where the program's files go, creates those folders, and writes or vets single files.
 * The data and configuration paths come from environment variables read again on each call.
 * Temporary work goes through temporaryFolder(), which both the alerting variant and
 * makeTemporarySubfolder() call first, taking an empty result as failure. Private files are
 * written beside their target and renamed into place, and the deletion check builds on
 * isInsideFolder().
 */
#include "platform/AppFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Alerts.h"
#include "platform/Uuid.h"

namespace AppFolders {

namespace {

QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

// An empty variable counts as unset. With HOME=/home/u and XDG_DATA_HOME=data, the value fails the
// absolute test and the result is /home/u/.local/share.
QString xdgFolder(const char* variable, const QString& fallback)
{
    const QByteArray value = qgetenv(variable);
    // XDG base directories must be absolute; a relative value is ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(value)))
        return QDir::cleanPath(QString::fromLocal8Bit(value));
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + fallback);
}

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString configFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString applicationSupport()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString appFolder()
{
    const QString folder = applicationSupport() + QStringLiteral("/Quillby");
    QDir().mkpath(folder);
    return folder;
}

QString appSubfolder(const QString& name)
{
    const QString folder = appFolder() + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    return folder;
}

QString systemTemporaryFolder()
{
    return QDir::cleanPath(QDir::tempPath());
}

QString temporaryFolder(QString* problem)
{
    const QString folder = systemTemporaryFolder() + QStringLiteral("/quillby-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    auto fail = [&](const QString& reason) {
        if (problem)
            *problem = reason;
        return QString();
    };
    // EEXIST is let through because the folder may remain from an earlier call; what stands there
    // is judged by the checks below, not by mkdir().
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("The folder %1 could not be created: %2.")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    // Opened without following a link, then checked through the open handle, so
    // that nothing can be swapped in between the check and the narrowing.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("The folder %1 is not a folder of its own (%2).")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info = {};
    const bool read = ::fstat(fd, &info) == 0;
    const bool owned = read && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
    // The && chain lets fchmod() run only on a folder this user owns. Mode 0755 & 077 gives 055,
    // so it is narrowed to 0700; mode 0700 gives 0 and is left alone.
    const bool closed = owned && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    if (!owned)
        return fail(QStringLiteral("The folder %1 belongs to another user.").arg(folder));
    if (!closed)
        return fail(QStringLiteral("The folder %1 could not be closed to other users.").arg(folder));
    return folder;
}

QString temporaryFolderOrAlert(QWidget* window)
{
    QString problem;
    const QString folder = temporaryFolder(&problem);
    if (folder.isEmpty())
        Alerts::show({QStringLiteral("Temporary Folder Unavailable"),
                      problem + QStringLiteral(" Nothing was written."), {}, window});
    return folder;
}

QString makeTemporarySubfolder(const QString& prefix, QString* problem)
{
    const QString parent = temporaryFolder(problem);
    if (parent.isEmpty())
        return QString();
    const QString folder = parent + QLatin1Char('/') + prefix + Uuid::newString();
    // EEXIST is a failure here, unlike in temporaryFolder(): the caller is promised a new folder.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        if (problem)
            *problem = QStringLiteral("The folder %1 could not be created: %2.")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    return folder;
}

bool writePrivateFile(const QString& path, const QByteArray& data, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The staging file sits in the same folder as `path` because rename() works only within one
    // file system.
    const QString staging = path + QStringLiteral(".") + Uuid::newString() + QStringLiteral(".part");
    const QByteArray native = QFile::encodeName(staging);
    // O_EXCL refuses a name that already exists, so mode 0600 applies to a file made by this call.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    qint64 written = 0;
    while (written < data.size()) {
        // write() may take fewer bytes than offered, so each round goes on from `written`. Empty
        // data skips the loop and still yields an empty file.
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // Kept now because close() may change errno.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (written != data.size() || !closed) {
        ::unlink(native.constData());
        return fail(QString::fromLocal8Bit(std::strerror(written != data.size() ? writeErrno : errno)));
    }
    // rename() replaces a link at `path` itself, never the file it points to.
    if (::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;
        ::unlink(native.constData());
        return fail(QString::fromLocal8Bit(std::strerror(renameErrno)));
    }
    return true;
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString cleanPath = cleanAbsolute(path);
    QString cleanFolder = cleanAbsolute(folder);
    // Without the closing slash /a/bc would count as inside /a/b. A folder is not inside itself:
    // /a/b does not start with /a/b/. The root already ends in a slash and gets no second one.
    if (!cleanFolder.endsWith(QLatin1Char('/')))
        cleanFolder += QLatin1Char('/');
    return cleanPath.startsWith(cleanFolder);
}

bool isSafeFileToDelete(const QString& path, const QString& folder, const QString& extension)
{
    const QFileInfo info(path);
    // suffix() is what follows the last dot: "notes.tar.gz" gives "gz".
    if (info.suffix() != extension)
        return false;
    // Links are tested separately because exists() and isFile() follow them and would answer for
    // the target.
    if (info.isSymLink() || !info.exists() || !info.isFile())
        return false;
    return isInsideFolder(path, folder) && isInsideFolder(path, applicationSupport());
}

} // namespace AppFolders
