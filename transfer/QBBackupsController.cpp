/*
 * Keeps a rolling set of blog archives without the user's help. A timer that rearms itself leads
 * to checkForBackup, which calls runBackup when the last success is old enough; the exporter then
 * reports back through callbacks, and backupEnded records the date, prunes old archives and frees
 * the exporter. m_isRunningBackup spans the whole run, including the time a cancelled export needs
 * to end, and so keeps runs from overlapping. start must be called once before anything happens by
 * itself. Each change of state is announced through the main dispatch queue.
 */
#include "transfer/QBBackupsController.h"

#include <algorithm>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "transfer/KRBarExportController.h"

Q_LOGGING_CATEGORY(lcBackups, "quillby.backups")

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

} // namespace

QBBackupsController::QBBackupsController(QObject* parent) : QObject(parent) {}

QBBackupsController::~QBBackupsController()
{
    if (m_timer)
        Clock::current().cancel(m_timer);
    // A running export is told to stop before the member's destruction deletes the exporter.
    if (m_exportController)
        m_exportController->cancelExport();
}

void QBBackupsController::start()
{
    // These values live in the settings, so a run cut short when the program quit would otherwise
    // still be shown as going on.
    setBackupInProgress(false);
    setBackupProgressStarting(false);
    updateBackupStatus(QString());
    // A second call resets the display but must not connect again, or each settings change and
    // cancel request would be handled twice.
    if (!m_started) {
        m_started = true;
        // The changed key is ignored: updateTimer acts only when the setting and the timer
        // disagree, so unrelated changes cost little.
        connect(&defaults(), &UserDefaults::changed, this, [this](const QString&) { updateTimer(); });
        NotificationCenter::defaultCenter().addObserver(this, ShellNotifications::CancelBackup,
                                                        [this](const Notification&) { cancelBackup(); });
    }
    updateTimer();
}

// MARK: - Checking

bool QBBackupsController::hasLastBackupDate()
{
    // A missing or unreadable value converts to an invalid date, which counts as no backup yet.
    return defaults().objectForKey(SettingsKeys::LastBackupDate).toDateTime().isValid();
}

void QBBackupsController::updateTimer()
{
    const bool enabled = defaults().boolForKey(SettingsKeys::SaveBackupsToFolder);
    // An id of 0 means no timer. When a timer is already pending it is left alone, so that
    // settings changes do not keep pushing the check back.
    if (enabled && !m_timer) {
        scheduleCheck(hasLastBackupDate() ? kCheckIntervalSeconds : kFirstCheckSeconds);
    } else if (!enabled && m_timer) {
        Clock::current().cancel(m_timer);
        m_timer = 0;
    }
}

void QBBackupsController::scheduleCheck(qint64 seconds)
{
    // The new timer is set before the check runs. If the check led to the setting being turned
    // off, updateTimer would then cancel the live timer instead of one that has already fired.
    m_timer = Clock::current().schedule(seconds * 1000, this, [this] {
        // Hourly from the first firing on.
        scheduleCheck(kCheckIntervalSeconds);
        checkForBackup();
    });
}

void QBBackupsController::checkForBackup()
{
    if (m_isRunningBackup || !defaults().boolForKey(SettingsKeys::SaveBackupsToFolder))
        return;
    // A stored date in the future gives a negative age, which is not due either.
    const QDateTime last = defaults().objectForKey(SettingsKeys::LastBackupDate).toDateTime();
    // Exactly a week is not yet due.
    const bool due = !last.isValid() || last.secsTo(Clock::current().now()) > kBackupAgeSeconds;
    // Only a success moves the stored date, so after a failed or cancelled run the next hourly
    // check tries again.
    if (due)
        runBackup();
}

// MARK: - Running

void QBBackupsController::runBackup()
{
    // Set before the export begins, so that a check or a cancel arriving during it sees the run.
    m_isRunningBackup = true;
    setBackupInProgress(true);
    setBackupProgressStarting(true);
    updateBackupStatus(QStringLiteral("Starting backup..."));

    // The blog is the one current now: its name picks the file and, at the end,
    // the archives pruned, whatever the user switches to meanwhile.
    const QString safeName = safeBackupBlogName();
    const QString destination = backupPath();
    makeBackupsPrivate();
    m_exportController = std::make_unique<KRBarExportController>();
    // Kept as a plain pointer to tell this run's exporter from a later one; the completion only
    // compares it.
    KRBarExportController* exporter = m_exportController.get();
    // The callbacks may come after the controller is gone, so each tests this pointer first.
    QPointer<QBBackupsController> self(this);
    exporter->exportToPath(
        destination,
        [self](double fraction) {
            if (!self)
                return;
            // The first progress report ends the "starting" phase.
            self->setBackupProgressStarting(false);
            self->postProgress(fraction);
        },
        [self](const QString& status) {
            if (self)
                self->updateBackupStatus(status);
        },
        [self, exporter, safeName](bool succeeded, const QString& path) {
            if (self && self->m_exportController.get() == exporter)
                self->backupEnded(succeeded, path, safeName);
        });
}

void QBBackupsController::backupEnded(bool succeeded, const QString& path, const QString& safeName)
{
    if (succeeded) {
        // The archive holds the blog's drafts too: for this user's eyes only.
        if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            qCWarning(lcBackups) << "Could not make the backup private" << path;
        // The week counts from the end of the run, not from its start.
        defaults().setObject(Clock::current().now(), SettingsKeys::LastBackupDate);
        // Pruning follows a success only, so a failed run never costs an older archive. The new
        // file already counts among those kept.
        cleanupOldBackups(safeName);
    }
    setBackupProgressStarting(false);
    // A failure sends no progress value at all, which observers can tell from 0.
    postProgress(succeeded ? QVariant(1.0) : QVariant());
    updateBackupStatus(QString());
    setBackupInProgress(false);
    // Cleared after the state is reset, so that a new run cannot start and then have its state
    // wiped by this one.
    m_isRunningBackup = false;
    // The exporter is still on the stack of its own completion.
    if (KRBarExportController* exporter = m_exportController.release())
        exporter->deleteLater();
}

void QBBackupsController::cancelBackup()
{
    if (!m_isRunningBackup)
        return;
    if (m_exportController)
        m_exportController->cancelExport();
    // The display is reset right away instead of waiting for the export to wind down.
    setBackupProgressStarting(false);
    updateBackupStatus(QString());
    setBackupInProgress(false);
    postProgress(QVariant());
    // The export's completion (failed) ends the run; only then may the next check start one.
}

// MARK: - State

void QBBackupsController::setBackupInProgress(bool inProgress)
{
    defaults().setObject(inProgress, SettingsKeys::BackupInProgress);
    Dispatch::main(QPointer<QBBackupsController>(this), [this] {
        NotificationCenter::defaultCenter().post(ShellNotifications::BackupDidUpdate, this);
    });
}

void QBBackupsController::setBackupProgressStarting(bool starting)
{
    defaults().setObject(starting, SettingsKeys::BackupProgressStarting);
    Dispatch::main(QPointer<QBBackupsController>(this), [this] {
        NotificationCenter::defaultCenter().post(ShellNotifications::BackupDidUpdate, this);
    });
}

void QBBackupsController::updateBackupStatus(const QString& status)
{
    QVariantMap userInfo;
    if (!status.isEmpty()) {
        defaults().setObject(status, SettingsKeys::BackupStatusText);
        userInfo.insert(ShellNotifications::KeyCurrentBackupStatus, status);
    } else {
        // An empty status removes the key rather than storing an empty text, and the notification
        // then carries no status.
        defaults().removeObjectForKey(SettingsKeys::BackupStatusText);
    }
    Dispatch::main(QPointer<QBBackupsController>(this), [this, userInfo] {
        NotificationCenter::defaultCenter().post(ShellNotifications::BackupDidUpdate, this, userInfo);
    });
}

// Unlike the flags and the status text, progress is not stored in the settings; it exists only in
// the notification. Values are held to 0 through 1, so 1.2 is sent as 1.0.
void QBBackupsController::postProgress(const QVariant& progress)
{
    QVariantMap userInfo;
    if (progress.isValid())
        userInfo.insert(ShellNotifications::KeyCurrentBackupProgress, std::clamp(progress.toDouble(), 0.0, 1.0));
    Dispatch::main(QPointer<QBBackupsController>(this), [this, userInfo] {
        NotificationCenter::defaultCenter().post(ShellNotifications::BackupDidUpdate, this, userInfo);
    });
}

// MARK: - Files

QString QBBackupsController::safeBackupBlogName()
{
    QString name = KRSettings::stringForKey(SettingsKeys::CurrentDestinationName);
    if (name.isEmpty())
        name = KRSettings::stringForKey(SettingsKeys::AccountDefaultSite);
    if (name.isEmpty())
        return QStringLiteral("Quillby");
    QString safe;
    safe.reserve(name.size());
    // One "-" per character, surrogate pairs taken whole.
    for (const uint code : name.toUcs4()) {
        // "Zoë's blog" becomes "Zoë-s-blog". Since "/" is replaced too, the result is always a
        // single path component.
        const bool kept = QChar::isLetterOrNumber(code) || QChar::isMark(code) || code == '.' || code == '-' ||
                          code == '_';
        if (kept)
            safe += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        else
            safe += QLatin1Char('-');
    }
    return safe.isEmpty() ? QStringLiteral("Quillby") : safe;
}

QString QBBackupsController::backupFilename(const QDateTime& now)
{
    // The local day counts: 23:30 UTC on March 5 is named 2024-03-06 one hour east. Two runs on
    // one day for the same blog share a name.
    return QStringLiteral("%1-%2.bar").arg(safeBackupBlogName(), now.toLocalTime().date().toString(Qt::ISODate));
}

QString QBBackupsController::backupPath()
{
    return QDir(KRAccount::backupsFolder()).filePath(backupFilename(Clock::current().now()));
}

bool QBBackupsController::isBackupOfBlog(const QString& fileName, const QString& safeName)
{
    static const QRegularExpression datePattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString prefix = safeName + QLatin1Char('-');
    const QString suffix = QStringLiteral(".bar");
    if (!fileName.startsWith(prefix) || !fileName.endsWith(suffix))
        return false;
    // For the blog "road", "road-2024-03-05.bar" leaves "2024-03-05", while
    // "road-trips-2024-03-05.bar" leaves "trips-2024-03-05" and is refused. Prefix and suffix
    // cannot overlap, because the prefix ends in "-" and ".bar" has none.
    const QString date = fileName.mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    // The pattern fixes the shape, and the parse rejects days that do not exist, such as
    // 2024-02-30.
    return datePattern.match(date).hasMatch() && QDate::fromString(date, Qt::ISODate).isValid();
}

int QBBackupsController::backupsToKeep()
{
    const qlonglong keep = defaults().integerForKey(SettingsKeys::BackupsToKeep);
    // The upper bound keeps the conversion to int from overflowing.
    return keep < 1 ? 2 : int(std::min<qlonglong>(keep, std::numeric_limits<int>::max()));
}

void QBBackupsController::makeBackupsPrivate()
{
    const QString folder = KRAccount::backupsFolder();
    const QFileInfo info(folder);
    // Setting permissions follows links, so a linked folder is left alone rather than changing its
    // target.
    if (info.isSymLink() || !info.isDir())
        return;
    // Folders and archives made before backups were kept private are narrowed too.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.bar")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        // One group or other bit is enough to narrow an archive; those without such bits are not
        // touched.
        if (!entry.isSymLink() && (entry.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                           QFileDevice::WriteGroup | QFileDevice::WriteOther)))
            QFile::setPermissions(entry.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

void QBBackupsController::cleanupOldBackups()
{
    cleanupOldBackups(safeBackupBlogName());
}

void QBBackupsController::cleanupOldBackups(const QString& safeName)
{
    const QString folder = KRAccount::backupsFolder();
    struct Candidate
    {
        // Order comes from the file's modification time, not from the date in its name.
        QString path;
        QDateTime modified;
    };
    std::vector<Candidate> candidates;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        // Links are not archives this program wrote.
        if (entry.isSymLink() || entry.isDir() || !isBackupOfBlog(entry.fileName(), safeName))
            continue;
        candidates.push_back({entry.filePath(), entry.lastModified()});
    }
    // Newest first; one without a date counts as the oldest.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Exactly one valid date decides the order; two invalid ones compare as equal and keep the
        // listing's order, which the sort needs for a consistent ordering.
        if (!a.modified.isValid() || !b.modified.isValid())
            return a.modified.isValid() && !b.modified.isValid();
        return a.modified > b.modified;
    });
    const size_t keep = size_t(backupsToKeep());
    // With five archives and two to keep, indexes 2, 3 and 4 go. The count is at least 1, so the
    // newest always stays, and with too few archives the loop does not run.
    for (size_t i = keep; i < candidates.size(); ++i) {
        if (!isSafeBackupFileToDelete(candidates[i].path))
            continue;
        // A file that cannot be deleted is only logged; it is a candidate again at the next
        // cleanup.
        if (!QFile::remove(candidates[i].path))
            qCInfo(lcBackups) << "Could not delete the old backup" << candidates[i].path;
    }
}

bool QBBackupsController::isSafeBackupFileToDelete(const QString& path)
{
    // A regular ".bar" file (not a link) inside the backups folder and the program's data folder.
    return AppFolders::isSafeFileToDelete(path, KRAccount::backupsFolder(), QStringLiteral("bar"));
}
