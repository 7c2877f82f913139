#pragma once

#include <QObject>
#include <QString>

// Automatic backups as the Preferences see them, until the real backups are
// installed: every change of state is written to the global settings first
// ("BackupInProgress", "BackupProgressStarting", "BackupStatusText",
// "LastBackupDate") and then announced with "QBBackupDidUpdate", and
// "QBCancelBackup" stops a running backup. Drive it by hand; it records the
// cancel requests it received.
class KRBackupsStandIn : public QObject
{
    Q_OBJECT

public:
    explicit KRBackupsStandIn(QObject* parent = nullptr);

    // A backup starts: in progress, starting, status "Starting backup...".
    void begin();
    // A fraction of the work, clamped to 0...1; the first one ends the starting phase.
    void reportProgress(double fraction);
    void setStatus(const QString& status);
    // The end: a success stores "LastBackupDate" and reports progress 1.
    void finish(bool success);

    bool isRunning() const { return m_running; }
    int cancelRequests() const { return m_cancelRequests; }

private:
    void setFlag(const QString& key, bool value);
    void clearStatus();
    void reportNoProgress();
    void cancel();

    bool m_running = false;
    int m_cancelRequests = 0;
};
