#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QWidget>

#include "platform/Clock.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
struct Notification;

// The Preferences' Backups pane: the automatic backups on or off, how many to
// keep, when the last one was made or the next one comes, and the running one's
// progress with a Cancel button. The backups themselves run elsewhere: the pane
// reads the settings they write, follows "QBBackupDidUpdate" (also while another
// pane shows) and asks them to cancel with "QBCancelBackup".
class KRBackupsPane : public QWidget
{
    Q_OBJECT

public:
    explicit KRBackupsPane(QWidget* parent = nullptr);

    // A date as the date line writes it.
    static QString localizedBackupDateString(const QDateTime& date);
    // The page of the service's help site that describes the backups' file
    // format; the help text names the site's host.
    static QString blogArchiveSiteURL();

    // The controls as the settings say, each time the pane comes forward.
    void refresh();

    void setupBackupCheckboxes();
    void setupBackupRecentsPopup();
    void setupBackupProgressBar();
    void backupsFolderCheckboxChanged();
    void backupsRecentsChanged();
    void cancelBackup();
    // Opens the backups folder in the file manager.
    void showBackupsFolder();
    void backupDidUpdateNotification(const Notification& notification);
    void updateBackupRecentsEnabled();
    void updateBackupDateField();
    void updateBackupStatus(const QString& status);
    void updateBackupProgressBarWithProgress(std::optional<double> progress, const QString& status);

    QCheckBox* backupFolderCheckbox() const { return m_backupFolderCheckbox; }
    QPushButton* backupsFolderButton() const { return m_backupsFolderButton; }
    QProgressBar* backupProgressBar() const { return m_backupProgressBar; }
    QLabel* backupDateField() const { return m_backupDateField; }
    QLabel* backupStatusField() const { return m_backupStatusField; }
    QPushButton* backupCancelButton() const { return m_backupCancelButton; }
    QLabel* backupRecentsField() const { return m_backupRecentsField; }
    QComboBox* backupRecentsPopup() const { return m_backupRecentsPopup; }
    QLabel* backupBarHelpField() const { return m_backupBarHelpField; }

private:
    void setupBackupBarHelpField();

    QCheckBox* m_backupFolderCheckbox = nullptr;
    QPushButton* m_backupsFolderButton = nullptr;
    QProgressBar* m_backupProgressBar = nullptr;
    QLabel* m_backupDateField = nullptr;
    QLabel* m_backupStatusField = nullptr;
    QPushButton* m_backupCancelButton = nullptr;
    QLabel* m_backupRecentsField = nullptr;
    QComboBox* m_backupRecentsPopup = nullptr;
    QLabel* m_backupBarHelpField = nullptr;
    Clock::TimerId m_backupBarHideTimer = 0;
};
