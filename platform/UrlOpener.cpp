#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void DesktopUrlOpener::revealFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString DesktopUrlOpener::defaultBrowserName()
{
    // The desktop records its default browser as a .desktop file name.
    QProcess process;
    process.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (!process.waitForFinished(2000) || process.exitCode() != 0)
        return QString();
    const QString desktopFile = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (desktopFile.isEmpty())
        return QString();
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    if (path.isEmpty())
        return QString();
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    return entry.value(QStringLiteral("Name")).toString();
}
