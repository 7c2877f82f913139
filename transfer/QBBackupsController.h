#pragma once

#include <memory>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include "platform/Clock.h"

class KRBarExportController;

// The automatic backups: while "SaveBackupsToFolder" is on, an hourly check
// writes a blog archive of the current destination blog into the "Backups"
// folder when the last good one is more than a week old, then deletes that
// blog's oldest archives beyond "BackupsToKeep". Its state goes to global
// settings first and is then announced with "QBBackupDidUpdate"; "QBCancelBackup"
// stops a running backup. Timers go through the clock.
class QBBackupsController : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kCheckIntervalSeconds = 3600;
    static constexpr qint64 kFirstCheckSeconds = 300;
    static constexpr qint64 kBackupAgeSeconds = 604800;

    explicit QBBackupsController(QObject* parent = nullptr);
    ~QBBackupsController() override;

    // Clears the shown state, follows the settings and "QBCancelBackup", and
    // schedules the check.
    void start();

    // Makes or drops the hourly check as "SaveBackupsToFolder" says.
    void updateTimer();
    // The timer's action: a backup when one is due and none is running.
    void checkForBackup();
    void runBackup();
    // Stops the running backup; nothing happens without one.
    void cancelBackup();

    bool isRunningBackup() const { return m_isRunningBackup; }
    bool hasTimer() const { return m_timer != 0; }
    static bool hasLastBackupDate();

    // The blog's name with every character other than letters, marks, digits,
    // ".", "-" and "_" as "-"; "Quillby" when there is none.
    static QString safeBackupBlogName();
    // "<safe name>-yyyy-MM-dd.bar" for the local day of `now`.
    static QString backupFilename(const QDateTime& now);
    static QString backupPath();
    // Whether `fileName` names an archive of the blog `safeName` exactly: the
    // name, "-", a "yyyy-MM-dd" date and ".bar" (not another blog whose name
    // begins with this one's).
    static bool isBackupOfBlog(const QString& fileName, const QString& safeName);
    // Deletes this blog's oldest archives beyond "BackupsToKeep".
    static void cleanupOldBackups();
    static void cleanupOldBackups(const QString& safeName);
    // The backups folder mode 0700 and its archives 0600, as the notes cache is.
    static void makeBackupsPrivate();
    static bool isSafeBackupFileToDelete(const QString& path);
    // "BackupsToKeep", or 2 when it is below 1.
    static int backupsToKeep();

private:
    void scheduleCheck(qint64 seconds);
    void backupEnded(bool succeeded, const QString& path, const QString& safeName);

    void setBackupInProgress(bool inProgress);
    void setBackupProgressStarting(bool starting);
    void updateBackupStatus(const QString& status);
    void postProgress(const QVariant& progress);

    Clock::TimerId m_timer = 0;
    bool m_started = false;
    bool m_isRunningBackup = false;
    std::unique_ptr<KRBarExportController> m_exportController;
};
