#include "platform/AppFolders.h"

#include <QDir>
#include <QFileInfo>

namespace AppFolders {

namespace {

QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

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

QString temporaryFolder()
{
    return QDir::cleanPath(QDir::tempPath());
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString cleanPath = cleanAbsolute(path);
    QString cleanFolder = cleanAbsolute(folder);
    if (!cleanFolder.endsWith(QLatin1Char('/')))
        cleanFolder += QLatin1Char('/');
    return cleanPath.startsWith(cleanFolder);
}

bool isSafeFileToDelete(const QString& path, const QString& folder, const QString& extension)
{
    const QFileInfo info(path);
    if (info.suffix() != extension)
        return false;
    if (info.isSymLink() || !info.exists() || !info.isFile())
        return false;
    return isInsideFolder(path, folder) && isInsideFolder(path, applicationSupport());
}

} // namespace AppFolders
