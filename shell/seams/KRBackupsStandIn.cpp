/*
 * Plays the states of a backup without backing anything up: each step changes the global settings,
 * then posts a notification that tells observers to read them again. A run goes from begin()
 * through reportProgress() and setStatus() to finish(), or ends early in cancel(), which is
 * reached only through the notification observed since construction.
 */
#include "shell/seams/KRBackupsStandIn.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"

namespace {

void announce(QObject* sender, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(ShellNotifications::BackupDidUpdate, sender, userInfo);
}

} // namespace

KRBackupsStandIn::KRBackupsStandIn(QObject* parent) : QObject(parent)
{
    NotificationCenter::defaultCenter().addObserver(this, ShellNotifications::CancelBackup,
                                                    [this](const Notification&) { cancel(); });
}

void KRBackupsStandIn::begin()
{
    m_running = true;
    setFlag(SettingsKeys::BackupInProgress, true);
    setFlag(SettingsKeys::BackupProgressStarting, true);
    setStatus(QStringLiteral("Starting backup..."));
}

void KRBackupsStandIn::reportProgress(double fraction)
{
    // Checked first so that later reports post one announcement, not a second one for a flag
    // already cleared.
    if (UserDefaults::standard().boolForKey(SettingsKeys::BackupProgressStarting))
        setFlag(SettingsKeys::BackupProgressStarting, false);
    announce(this, {{ShellNotifications::KeyCurrentBackupProgress, std::clamp(fraction, 0.0, 1.0)}});
}

void KRBackupsStandIn::setStatus(const QString& status)
{
    UserDefaults::standard().setObject(status, SettingsKeys::BackupStatusText);
    announce(this, {{ShellNotifications::KeyCurrentBackupStatus, status}});
}

void KRBackupsStandIn::finish(bool success)
{
    if (success) {
        // Stored before progress 1 is announced, so an observer reacting to that finds the new
        // date.
        UserDefaults::standard().setObject(Clock::current().now(), SettingsKeys::LastBackupDate);
        reportProgress(1.0);
    } else {
        reportNoProgress();
    }
    // Needed for a failure before any progress, when reportProgress() never cleared the flag.
    setFlag(SettingsKeys::BackupProgressStarting, false);
    clearStatus();
    setFlag(SettingsKeys::BackupInProgress, false);
    // Changed last: isRunning() stays true until the announcements above have been posted.
    m_running = false;
}

void KRBackupsStandIn::cancel()
{
    // Counted before the running check, so requests made while idle are recorded too.
    ++m_cancelRequests;
    if (!m_running)
        return;
    setFlag(SettingsKeys::BackupProgressStarting, false);
    clearStatus();
    setFlag(SettingsKeys::BackupInProgress, false);
    reportNoProgress();
    m_running = false;
}

void KRBackupsStandIn::setFlag(const QString& key, bool value)
{
    UserDefaults::standard().setObject(value, key);
    announce(this);
}

void KRBackupsStandIn::clearStatus()
{
    UserDefaults::standard().removeObjectForKey(SettingsKeys::BackupStatusText);
    announce(this);
}

void KRBackupsStandIn::reportNoProgress()
{
    announce(this);
}
