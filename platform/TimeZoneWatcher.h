#pragma once

#include <QByteArray>
#include <QObject>

class QFileSystemWatcher;

// Tells when the desktop's time zone changes. The system writes its zone to
// /etc/localtime (and on Debian /etc/timezone); a change there, or a zone found
// different by check(), emits changed() once.
class TimeZoneWatcher : public QObject
{
    Q_OBJECT

public:
    explicit TimeZoneWatcher(QObject* parent = nullptr);

    // Compares the current zone with the last one seen (for moments such as
    // activation, when a change may have gone unnoticed).
    void check();

signals:
    void changed();

private:
    void watchFiles();

    QFileSystemWatcher* m_watcher = nullptr;
    QByteArray m_zoneID;
};
