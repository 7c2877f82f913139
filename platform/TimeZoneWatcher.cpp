/*
 * Keeps the last seen zone ID in m_zoneID and compares it with the system's when a watched file
 * changes or check() is called.
 */
#include "platform/TimeZoneWatcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimeZone>

namespace {

const char* const kZoneFiles[] = {"/etc/localtime", "/etc/timezone"};

} // namespace

TimeZoneWatcher::TimeZoneWatcher(QObject* parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this)), m_zoneID(QTimeZone::systemTimeZoneId())
{
    watchFiles();
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // Tools replace the file rather than write it: watch the new one.
        watchFiles();
        check();
    });
}

void TimeZoneWatcher::check()
{
    const QByteArray zoneID = QTimeZone::systemTimeZoneId();
    if (zoneID == m_zoneID)
        return;
    // Stored before the signal, so that a slot calling check() finds no difference and does not
    // set off changed() again.
    m_zoneID = zoneID;
    emit changed();
}

void TimeZoneWatcher::watchFiles()
{
    for (const char* file : kZoneFiles) {
        const QString path = QString::fromLatin1(file);
        // A replaced file drops out of the watcher's list and is added again here.
        if (QFileInfo::exists(path) && !m_watcher->files().contains(path))
            m_watcher->addPath(path);
    }
}
