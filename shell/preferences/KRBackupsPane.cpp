/*
 * Builds the backup controls and keeps them in step with the user defaults, where the choices, the
 * last date and the running flags are stored. The constructor makes the widgets, fills them from
 * the settings and then subscribes to the backup updates. An update redraws the date line first,
 * then the bar, the status and the Cancel button; whether those show depends on the stored
 * BackupInProgress flag, not on the notification, which brings only the fraction and the status
 * text. The user's choices go straight to the defaults, and a cancel is only posted as a
 * notification.
 */
#include "shell/preferences/KRBackupsPane.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/preferences/PreferencesLayout.h"

namespace {

// The first automatic backup comes this long after the backups start.
constexpr qint64 kFirstBackupDelaySeconds = 300;
// A finished backup's bar stays full this long.
constexpr qint64 kHideFinishedBackupDelayMs = 1000;
// The bar's steps for a fraction of 0...1.
constexpr int kProgressSteps = 1000;

} // namespace

KRBackupsPane::KRBackupsPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    const PreferencesLayout::FolderRow folder = PreferencesLayout::addFolderRow(
        layout, this, QStringLiteral("Back up your blog automatically every week"));
    m_backupFolderCheckbox = folder.checkbox;
    m_backupsFolderButton = folder.showFolderButton;
    // clicked, unlike toggled, stays silent when setupBackupCheckboxes() sets the box from the
    // settings, so loading the choice does not write it back.
    connect(m_backupFolderCheckbox, &QCheckBox::clicked, this, &KRBackupsPane::backupsFolderCheckboxChanged);
    connect(m_backupsFolderButton, &QPushButton::clicked, this, &KRBackupsPane::showBackupsFolder);

    auto* recentsRow = new QHBoxLayout;
    m_backupRecentsField = new QLabel(QStringLiteral("Recent backups to keep:"), this);
    m_backupRecentsPopup = new QComboBox(this);
    for (const char* title : {"1", "2", "3", "5", "10"})
        m_backupRecentsPopup->addItem(QString::fromLatin1(title));
    // activated comes only from the user's choice, so setting the index in
    // setupBackupRecentsPopup() stores nothing.
    connect(m_backupRecentsPopup, &QComboBox::activated, this, &KRBackupsPane::backupsRecentsChanged);
    recentsRow->addWidget(m_backupRecentsField);
    recentsRow->addWidget(m_backupRecentsPopup);
    recentsRow->addStretch();
    layout->addLayout(recentsRow);

    m_backupDateField = new QLabel(this);
    layout->addWidget(m_backupDateField);

    auto* progressRow = new QHBoxLayout;
    m_backupProgressBar = new QProgressBar(this);
    m_backupProgressBar->setTextVisible(false);
    PreferencesLayout::keepSpaceWhenHidden(m_backupProgressBar);
    m_backupCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    PreferencesLayout::keepSpaceWhenHidden(m_backupCancelButton);
    connect(m_backupCancelButton, &QPushButton::clicked, this, &KRBackupsPane::cancelBackup);
    progressRow->addWidget(m_backupProgressBar, 1);
    progressRow->addWidget(m_backupCancelButton);
    layout->addLayout(progressRow);
    m_backupStatusField = new QLabel(this);
    PreferencesLayout::keepSpaceWhenHidden(m_backupStatusField);
    layout->addWidget(m_backupStatusField);

    // The host goes in as plain text here; setupBackupBarHelpField() looks for it in the finished
    // text to turn it into a link.
    m_backupBarHelpField = new QLabel(
        QStringLiteral("Backups are blog archives (.bar), a format described at %1. Open one with "
                       "File \u2192 Import Blog Archive.")
            .arg(QUrl(blogArchiveSiteURL()).host()),
        this);
    m_backupBarHelpField->setWordWrap(true);
    layout->addWidget(m_backupBarHelpField);
    layout->addStretch();

    // The setup steps use the widgets without a null check, so they come after all of them are
    // made. The observer is added last, so that an update meets a complete pane.
    setupBackupCheckboxes();
    setupBackupRecentsPopup();
    setupBackupProgressBar();
    setupBackupBarHelpField();
    NotificationCenter::defaultCenter().addObserver(
        this, ShellNotifications::BackupDidUpdate,
        [this](const Notification& notification) { backupDidUpdateNotification(notification); });
}

QString KRBackupsPane::blogArchiveSiteURL()
{
    return ServiceHelpURL() + QStringLiteral("/blog-archive/");
}

// The constructor leaves the date line without text; it is filled here, by an update or by a click
// on the checkbox. With no fraction to pass, a running backup's bar keeps the value it had.
void KRBackupsPane::refresh()
{
    updateBackupRecentsEnabled();
    updateBackupDateField();
    updateBackupProgressBarWithProgress(std::nullopt, QString());
}

void KRBackupsPane::setupBackupCheckboxes()
{
    m_backupFolderCheckbox->setChecked(UserDefaults::standard().boolForKey(SettingsKeys::SaveBackupsToFolder));
    updateBackupRecentsEnabled();
}

void KRBackupsPane::setupBackupRecentsPopup()
{
    for (int i = 0; i < m_backupRecentsPopup->count(); ++i) {
        // The title's leading number; a title without one gives 0.
        const QString title = m_backupRecentsPopup->itemText(i);
        qsizetype digits = 0;
        while (digits < title.size() && title.at(digits).isDigit())
            ++digits;
        // The number is kept as a qlonglong, which findData() compares below and
        // backupsRecentsChanged() stores. For "10" the loop counts two digits, so the item's data
        // is 10.
        m_backupRecentsPopup->setItemData(i, title.left(digits).toLongLong());
    }
    qlonglong keep = UserDefaults::standard().integerForKey(SettingsKeys::BackupsToKeep);
    // A stored number below 1 is no usable choice and counts as 2, without being written back.
    if (keep < 1)
        keep = 2;
    // A stored number that is not on the menu, such as 4, makes findData() return -1, and the menu
    // then shows no selection.
    m_backupRecentsPopup->setCurrentIndex(m_backupRecentsPopup->findData(keep));
}

void KRBackupsPane::setupBackupProgressBar()
{
    // Bar, status and Cancel button start hidden; updateBackupProgressBarWithProgress() shows them
    // once the settings say that a backup is running.
    m_backupProgressBar->hide();
    m_backupProgressBar->setRange(0, kProgressSteps);
    m_backupProgressBar->setValue(0);
    m_backupStatusField->hide();
    m_backupCancelButton->hide();
}

void KRBackupsPane::setupBackupBarHelpField()
{
    const QString host = QUrl(blogArchiveSiteURL()).host();
    const QString text = m_backupBarHelpField->text();
    // Without the host in the text there is nothing to link, and the label stays plain text.
    const qsizetype at = text.indexOf(host);
    if (host.isEmpty() || at < 0)
        return;
    m_backupBarHelpField->setTextFormat(Qt::RichText);
    // The label now reads its text as HTML, so the parts before and after the host are escaped one
    // by one and only the anchor counts as markup.
    m_backupBarHelpField->setText(text.left(at).toHtmlEscaped() + QStringLiteral("<a href=\"%1\">%2</a>")
                                                                      .arg(blogArchiveSiteURL().toHtmlEscaped(),
                                                                           host.toHtmlEscaped()) +
                                  text.mid(at + host.size()).toHtmlEscaped());
    m_backupBarHelpField->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, the label emits linkActivated instead of opening the page itself, and the
    // click goes through UrlOpener like the pane's other openings.
    m_backupBarHelpField->setOpenExternalLinks(false);
    connect(m_backupBarHelpField, &QLabel::linkActivated, this,
            [](const QString& link) { UrlOpener::current().openUrl(QUrl(link)); });
}

void KRBackupsPane::backupsFolderCheckboxChanged()
{
    // The setting is stored first, because both updates below read it back from the defaults and
    // not from the checkbox.
    UserDefaults::standard().setObject(m_backupFolderCheckbox->isChecked(), SettingsKeys::SaveBackupsToFolder);
    updateBackupRecentsEnabled();
    updateBackupDateField();
}

void KRBackupsPane::backupsRecentsChanged()
{
    UserDefaults::standard().setObject(m_backupRecentsPopup->currentData().toLongLong(), SettingsKeys::BackupsToKeep);
}

void KRBackupsPane::cancelBackup()
{
    // No control changes here: the bar and the Cancel button stay until a later update or refresh
    // finds the backup no longer running.
    NotificationCenter::defaultCenter().post(ShellNotifications::CancelBackup, this);
}

void KRBackupsPane::showBackupsFolder()
{
    // The folder itself, as the desktop's file managers open a folder.
    UrlOpener::current().openUrl(QUrl::fromLocalFile(KRAccount::backupsFolder()));
}

void KRBackupsPane::backupDidUpdateNotification(const Notification& notification)
{
    const QVariant progress = notification.userInfo.value(ShellNotifications::KeyCurrentBackupProgress);
    bool numeric = false;
    const double fraction = progress.toDouble(&numeric);
    updateBackupDateField();
    updateBackupProgressBarWithProgress(progress.isValid() && numeric ? std::optional<double>(fraction) : std::nullopt,
                                        notification.userInfo.value(ShellNotifications::KeyCurrentBackupStatus).toString());
}

void KRBackupsPane::updateBackupRecentsEnabled()
{
    const bool on = UserDefaults::standard().boolForKey(SettingsKeys::SaveBackupsToFolder);
    m_backupRecentsField->setEnabled(on);
    m_backupRecentsPopup->setEnabled(on);
}

QString KRBackupsPane::localizedBackupDateString(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

void KRBackupsPane::updateBackupDateField()
{
    const QVariant last = UserDefaults::standard().objectForKey(SettingsKeys::LastBackupDate);
    // A stored value of another type, or an invalid date, counts as no backup yet.
    const bool hasDate = last.typeId() == QMetaType::QDateTime && last.toDateTime().isValid();
    const bool on = UserDefaults::standard().boolForKey(SettingsKeys::SaveBackupsToFolder);
    // The line is hidden only when there is neither a last date nor an automatic backup to expect;
    // with backups off, an earlier backup's date still shows.
    m_backupDateField->setHidden(!hasDate && !on);
    if (hasDate)
        m_backupDateField->setText(QStringLiteral("Last backup: %1").arg(localizedBackupDateString(last.toDateTime())));
    else
        m_backupDateField->setText(
            QStringLiteral("Next backup: %1")
                .arg(localizedBackupDateString(Clock::current().now().addSecs(kFirstBackupDelaySeconds))));
}

void KRBackupsPane::updateBackupStatus(const QString& status)
{
    const bool running = UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress);
    QString text = status;
    // The text is taken from the update, else from the stored status, else from the fixed words
    // below.
    if (text.isEmpty())
        text = UserDefaults::standard().stringForKey(SettingsKeys::BackupStatusText);
    if (text.isEmpty())
        text = QStringLiteral("Starting backup...");
    m_backupStatusField->setVisible(running);
    m_backupCancelButton->setVisible(running);
    if (running)
        m_backupStatusField->setText(text);
}

// Status and Cancel button are set first, since two of the paths below return early. The bar then
// has three cases: no backup running, one starting, and one with or without a known fraction.
void KRBackupsPane::updateBackupProgressBarWithProgress(std::optional<double> progress, const QString& status)
{
    const bool running = UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress);
    updateBackupStatus(status);
    if (!running) {
        // Setting the range again also ends a busy look, so the next backup starts from an empty
        // bar.
        m_backupProgressBar->hide();
        m_backupProgressBar->setRange(0, kProgressSteps);
        m_backupProgressBar->setValue(0);
        return;
    }
    if (UserDefaults::standard().boolForKey(SettingsKeys::BackupProgressStarting)) {
        // A busy bar until the first fraction is known.
        m_backupProgressBar->setRange(0, 0);
        m_backupProgressBar->show();
        return;
    }
    // This leaves the busy range of 0 to 0 even when the update brought no fraction; the bar then
    // keeps its value and its visibility.
    m_backupProgressBar->setRange(0, kProgressSteps);
    if (!progress)
        return;
    // A fraction outside 0...1 is clamped and the rest is cut off: 0.4567 gives step 456, and 1.2
    // gives 1000.
    m_backupProgressBar->setValue(int(std::clamp(*progress, 0.0, 1.0) * kProgressSteps));
    m_backupProgressBar->show();
    if (*progress >= 1.0) {
        // A second update at 1.0 replaces the pending timer, so the full bar stays for the whole
        // delay after the last one. An id of 0 marks that no timer is pending.
        Clock::current().cancel(m_backupBarHideTimer);
        m_backupBarHideTimer = Clock::current().schedule(kHideFinishedBackupDelayMs, this, [this] {
            m_backupBarHideTimer = 0;
            m_backupProgressBar->hide();
            m_backupProgressBar->setValue(0);
            m_backupStatusField->hide();
            m_backupCancelButton->hide();
        });
    }
}
