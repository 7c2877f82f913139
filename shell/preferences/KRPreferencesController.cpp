#include "shell/preferences/KRPreferencesController.h"

#include <algorithm>

#include <qrencode.h>

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SavePanel.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/KeychainExtensions.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/KRSignInAddress.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/preferences/KRWordpressController.h"
#include "shell/seams/KRLocalModel.h"
#include "shell/service/KRAccountSecrets.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRIndieAuth.h"
#include "shell/service/KRSession.h"
#include "shell/service/KRSigninRequest.h"
#include "shell/views/KRAccountsCollectionView.h"
#include "shell/weblog/KRXMLLinkParser.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"

namespace {

const QString kUpdatedMessage = QStringLiteral("Weblog settings have been updated.");
// The menus follow the account shown this long after it was chosen.
constexpr qint64 kShowMenusDelayMs = 500;

const QString kShowSecretKey = QStringLiteral("Show Secret Key");
const QString kHideSecretKey = QStringLiteral("Hide Secret Key");
const QString kNotesCloudReason =
    QStringLiteral("Not available on Linux: the key stays in this computer's keyring.");
const QString kDefaultJournalMessage = QStringLiteral("Day One will import to the default journal (first in list).");
constexpr int kQRCodeViewWidth = 150;
// The first automatic backup comes this long after the backups start.
constexpr qint64 kFirstBackupDelaySeconds = 300;
// A finished backup's bar stays full this long.
constexpr qint64 kHideFinishedBackupDelayMs = 1000;
// The bar's steps for a fraction of 0...1.
constexpr int kProgressSteps = 1000;

void keepSpaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// A busy bar standing for a spinner; hidden until something runs.
QProgressBar* makeSpinner(QWidget* parent)
{
    auto* spinner = new QProgressBar(parent);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(60);
    keepSpaceWhenHidden(spinner);
    spinner->hide();
    return spinner;
}

} // namespace

KRPreferencesController::KRPreferencesController(QWidget* parent) : QMainWindow(parent)
{
    buildWindow();
    setupToolbar();
    setupAccounts();
    setupTextPopup();
    setupNotifications();
    selectFirstAccount();
    setupWebsiteField();
    setupDayOneField();
    setupNotesCheckboxes();
    setupBackupCheckboxes();
    setupBackupRecentsPopup();
    setupBackupProgressBar();
    setupBackupBarHelpField();
    setupRobotsSettings();
    updateRadioButtons();
    updateMenus();
    hideWordPressMenus();
    updateAccountControls();
    showGeneralPane();
}

KRPreferencesController::~KRPreferencesController() = default;

void KRPreferencesController::buildWindow()
{
    setWindowTitle(QStringLiteral("Preferences"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    m_messageHeader = new QFrame(central);
    m_messageHeader->setFrameShape(QFrame::StyledPanel);
    m_messageField = new QLabel(m_messageHeader);
    m_messageField->setWordWrap(true);
    (new QHBoxLayout(m_messageHeader))->addWidget(m_messageField);
    m_messageHeader->hide();
    layout->addWidget(m_messageHeader);

    m_panes = new QStackedWidget(central);
    m_generalPane = buildGeneralPane();
    m_notesPane = buildNotesPane();
    m_backupPane = buildBackupsPane();
    m_robotsPane = buildRobotsPane();
    for (QWidget* pane : {m_generalPane, m_notesPane, m_backupPane, m_robotsPane})
        m_panes->addWidget(pane);
    layout->addWidget(m_panes, 1);
    setCentralWidget(central);
    resize(680, 420);
}

QWidget* KRPreferencesController::buildGeneralPane()
{
    auto* pane = new QWidget;
    auto* general = new QVBoxLayout(pane);
    // The accounts in a row across the top, "+" last.
    m_accountsList = new KRAccountsCollectionView(pane);
    connect(m_accountsList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { accountRowSelected(m_accountsList->row(item)); });
    general->addWidget(m_accountsList);

    auto* weblog = new QVBoxLayout;
    m_publishHostedBlog = new QRadioButton(QStringLiteral("Publish to your Quillby blog"), pane);
    m_publishWordPressBlog = new QRadioButton(QStringLiteral("Publish to an external weblog:"), pane);
    m_publishGroup = new QButtonGroup(this);
    m_publishGroup->addButton(m_publishHostedBlog);
    m_publishGroup->addButton(m_publishWordPressBlog);
    connect(m_publishHostedBlog, &QRadioButton::clicked, this, &KRPreferencesController::setHostedBlog);
    connect(m_publishWordPressBlog, &QRadioButton::clicked, this, &KRPreferencesController::setWordPressBlog);
    weblog->addWidget(m_publishHostedBlog);
    weblog->addWidget(m_publishWordPressBlog);

    auto* websiteRow = new QHBoxLayout;
    m_websiteField = new QLineEdit(pane);
    m_websiteField->setPlaceholderText(QStringLiteral("https://example.com"));
    connect(m_websiteField, &QLineEdit::textEdited, this, &KRPreferencesController::websiteTextEdited);
    connect(m_websiteField, &QLineEdit::returnPressed, this, &KRPreferencesController::websiteTextChanged);
    m_websiteReturnButton = new QToolButton(pane);
    m_websiteReturnButton->setText(QStringLiteral("\u21A9"));
    m_websiteReturnButton->setToolTip(QStringLiteral("Find the weblog's settings"));
    keepSpaceWhenHidden(m_websiteReturnButton);
    connect(m_websiteReturnButton, &QToolButton::clicked, this,
            &KRPreferencesController::websiteReturnButtonPressed);
    m_websiteProgressSpinner = makeSpinner(pane);
    websiteRow->addWidget(m_websiteField);
    websiteRow->addWidget(m_websiteReturnButton);
    websiteRow->addWidget(m_websiteProgressSpinner);
    weblog->addLayout(websiteRow);

    m_wordPressSeparatorLine = new QFrame(pane);
    m_wordPressSeparatorLine->setFrameShape(QFrame::HLine);
    weblog->addWidget(m_wordPressSeparatorLine);

    auto* menus = new QFormLayout;
    m_postFormatField = new QLabel(QStringLiteral("Post format:"), pane);
    m_postFormatPopup = new QComboBox(pane);
    m_postFormatPopup->addItems(postFormatTitles());
    connect(m_postFormatPopup, &QComboBox::activated, this, &KRPreferencesController::postFormatChanged);
    m_categoryField = new QLabel(QStringLiteral("Category:"), pane);
    m_categoryPopup = new QComboBox(pane);
    connect(m_categoryPopup, &QComboBox::activated, this, &KRPreferencesController::categoryChanged);
    menus->addRow(m_postFormatField, m_postFormatPopup);
    menus->addRow(m_categoryField, m_categoryPopup);
    weblog->addLayout(menus);

    auto* separator = new QFrame(pane);
    separator->setFrameShape(QFrame::HLine);
    weblog->addWidget(separator);

    auto* other = new QFormLayout;
    m_textSizePopup = new QComboBox(pane);
    for (const auto& [title, size] : textSizes())
        m_textSizePopup->addItem(title);
    connect(m_textSizePopup, &QComboBox::activated, this, &KRPreferencesController::textSizeChanged);
    other->addRow(QStringLiteral("Text size:"), m_textSizePopup);

    auto* dayOneRow = new QHBoxLayout;
    m_dayOneJournalNameField = new QLineEdit(pane);
    m_dayOneJournalNameField->setPlaceholderText(QStringLiteral("Default journal"));
    connect(m_dayOneJournalNameField, &QLineEdit::textEdited, this, &KRPreferencesController::dayOneTextDidChange);
    connect(m_dayOneJournalNameField, &QLineEdit::returnPressed, this, &KRPreferencesController::saveDayOneJournal);
    m_dayOneReturnButton = new QToolButton(pane);
    m_dayOneReturnButton->setText(QStringLiteral("\u21A9"));
    m_dayOneReturnButton->setToolTip(QStringLiteral("Save the journal name"));
    keepSpaceWhenHidden(m_dayOneReturnButton);
    connect(m_dayOneReturnButton, &QToolButton::clicked, this, &KRPreferencesController::saveDayOneJournal);
    dayOneRow->addWidget(m_dayOneJournalNameField);
    dayOneRow->addWidget(m_dayOneReturnButton);
    other->addRow(QStringLiteral("Day One journal:"), dayOneRow);
    weblog->addLayout(other);
    weblog->addStretch();

    general->addLayout(weblog, 1);
    return pane;
}

QCheckBox* KRPreferencesController::addFolderRow(QBoxLayout* layout, const QString& title, void (KRPreferencesController::*changed)(),
                                                 void (KRPreferencesController::*showFolder)())
{
    auto* row = new QHBoxLayout;
    auto* checkbox = new QCheckBox(title, layout->parentWidget());
    connect(checkbox, &QCheckBox::clicked, this, changed);
    auto* folderButton = new QPushButton(QStringLiteral("Show Folder"), layout->parentWidget());
    connect(folderButton, &QPushButton::clicked, this, showFolder);
    row->addWidget(checkbox);
    row->addStretch();
    row->addWidget(folderButton);
    layout->addLayout(row);
    return checkbox;
}

QWidget* KRPreferencesController::buildNotesPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    m_notesFolderCheckbox = addFolderRow(layout, QStringLiteral("Also save notes as Markdown files"),
                                         &KRPreferencesController::folderCheckboxChanged,
                                         &KRPreferencesController::showNotesFolder);

    m_notesCloudCheckbox = new QCheckBox(QStringLiteral("Copy the secret key to your cloud storage"), pane);
    m_notesCloudReason = new QLabel(kNotesCloudReason, pane);
    m_notesCloudReason->setEnabled(false);
    layout->addWidget(m_notesCloudCheckbox);
    layout->addWidget(m_notesCloudReason);

    auto* keyRow = new QHBoxLayout;
    m_showNotesKeyButton = new QPushButton(kShowSecretKey, pane);
    connect(m_showNotesKeyButton, &QPushButton::clicked, this, &KRPreferencesController::showSecretKey);
    auto* saveButton = new QPushButton(QStringLiteral("Save Key..."), pane);
    connect(saveButton, &QPushButton::clicked, this, &KRPreferencesController::saveSecretKey);
    keyRow->addWidget(m_showNotesKeyButton);
    keyRow->addWidget(saveButton);
    keyRow->addStretch();
    layout->addLayout(keyRow);

    m_notesKeyField = new QLineEdit(pane);
    m_notesKeyField->setReadOnly(true);
    keepSpaceWhenHidden(m_notesKeyField);
    layout->addWidget(m_notesKeyField);

    auto* qrRow = new QHBoxLayout;
    m_qrCodeView = new QLabel(pane);
    m_qrCodeView->setFixedSize(kQRCodeViewWidth, kQRCodeViewWidth);
    keepSpaceWhenHidden(m_qrCodeView);
    m_qrCodeArrow = new QLabel(QStringLiteral("\u2190"), pane);
    m_qrCodeInfo = new QLabel(QStringLiteral("Scan this code with the notes app on your phone to add the "
                                             "secret key there. Keep it private: it opens every note."),
                              pane);
    m_qrCodeInfo->setWordWrap(true);
    qrRow->addWidget(m_qrCodeView);
    qrRow->addWidget(m_qrCodeArrow);
    qrRow->addWidget(m_qrCodeInfo, 1);
    layout->addLayout(qrRow);
    layout->addStretch();
    return pane;
}

QWidget* KRPreferencesController::buildBackupsPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    m_backupFolderCheckbox = addFolderRow(layout, QStringLiteral("Back up your blog automatically every week"),
                                          &KRPreferencesController::backupsFolderCheckboxChanged,
                                          &KRPreferencesController::showBackupsFolder);

    auto* recentsRow = new QHBoxLayout;
    m_backupRecentsField = new QLabel(QStringLiteral("Recent backups to keep:"), pane);
    m_backupRecentsPopup = new QComboBox(pane);
    for (const char* title : {"1", "2", "3", "5", "10"})
        m_backupRecentsPopup->addItem(QString::fromLatin1(title));
    connect(m_backupRecentsPopup, &QComboBox::activated, this, &KRPreferencesController::backupsRecentsChanged);
    recentsRow->addWidget(m_backupRecentsField);
    recentsRow->addWidget(m_backupRecentsPopup);
    recentsRow->addStretch();
    layout->addLayout(recentsRow);

    m_backupDateField = new QLabel(pane);
    layout->addWidget(m_backupDateField);

    auto* progressRow = new QHBoxLayout;
    m_backupProgressBar = new QProgressBar(pane);
    m_backupProgressBar->setTextVisible(false);
    keepSpaceWhenHidden(m_backupProgressBar);
    m_backupCancelButton = new QPushButton(QStringLiteral("Cancel"), pane);
    keepSpaceWhenHidden(m_backupCancelButton);
    connect(m_backupCancelButton, &QPushButton::clicked, this, &KRPreferencesController::cancelBackup);
    progressRow->addWidget(m_backupProgressBar, 1);
    progressRow->addWidget(m_backupCancelButton);
    layout->addLayout(progressRow);
    m_backupStatusField = new QLabel(pane);
    keepSpaceWhenHidden(m_backupStatusField);
    layout->addWidget(m_backupStatusField);

    m_backupBarHelpField = new QLabel(
        QStringLiteral("Backups are blog archives (.bar), a format described at %1. Open one with "
                       "File \u2192 Import Blog Archive.")
            .arg(QUrl(blogArchiveSiteURL()).host()),
        pane);
    m_backupBarHelpField->setWordWrap(true);
    layout->addWidget(m_backupBarHelpField);
    layout->addStretch();
    return pane;
}

QWidget* KRPreferencesController::buildRobotsPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    auto* row = new QHBoxLayout;
    m_robotsGlobalCheckbox =
        new QCheckBox(QStringLiteral("Use AI for photo descriptions, summaries and dictation"), pane);
    connect(m_robotsGlobalCheckbox, &QCheckBox::clicked, this, &KRPreferencesController::aiGlobalCheckboxChecked);
    m_robotsGlobalSpinner = makeSpinner(pane);
    row->addWidget(m_robotsGlobalCheckbox);
    row->addWidget(m_robotsGlobalSpinner);
    row->addStretch();
    layout->addLayout(row);
    auto* info = new QLabel(QStringLiteral("This setting belongs to your Quillby account and applies on "
                                           "every device."),
                            pane);
    info->setWordWrap(true);
    info->setEnabled(false);
    layout->addWidget(info);

    layout->addSpacing(16);
    m_robotsCheckbox = new QCheckBox(QStringLiteral("Use a local AI model on this computer"), pane);
    connect(m_robotsCheckbox, &QCheckBox::clicked, this, &KRPreferencesController::aiCheckboxChecked);
    layout->addWidget(m_robotsCheckbox);
    m_robotsStatusField = new QLabel(pane);
    m_robotsStatusField->setWordWrap(true);
    m_robotsStatusField->setEnabled(false);
    layout->addWidget(m_robotsStatusField);
    m_downloadModelStatusField = new QLabel(QStringLiteral("Downloading the AI model..."), pane);
    layout->addWidget(m_downloadModelStatusField);
    m_downloadModelProgressBar = new QProgressBar(pane);
    m_downloadModelProgressBar->setRange(0, 1000);
    m_downloadModelProgressBar->setTextVisible(false);
    layout->addWidget(m_downloadModelProgressBar);
    m_downloadModelRemainingField = new QLabel(pane);
    m_downloadModelRemainingField->setEnabled(false);
    layout->addWidget(m_downloadModelRemainingField);
    layout->addStretch();
    return pane;
}

void KRPreferencesController::setupToolbar()
{
    QToolBar* toolbar = addToolBar(QStringLiteral("Preferences"));
    toolbar->setObjectName(QStringLiteral("PreferencesToolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* group = new QActionGroup(this);
    const std::pair<const char*, void (KRPreferencesController::*)()> items[] = {
        {"General", &KRPreferencesController::showGeneralPane},
        {"Notes", &KRPreferencesController::showNotesPane},
        {"Backups", &KRPreferencesController::showBackupPane},
        {"AI", &KRPreferencesController::showRobotsPane},
    };
    for (const auto& [title, action] : items) {
        QAction* item = toolbar->addAction(QString::fromLatin1(title));
        item->setObjectName(QString::fromLatin1(title));
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, action);
        m_paneActions.append(item);
    }
}

QAction* KRPreferencesController::paneAction(Pane pane) const
{
    return m_paneActions.value(int(pane));
}

void KRPreferencesController::setupNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ShellNotifications::RefreshAccounts, [this](const Notification&) { refreshAccounts(); });
    center.addObserver(this, ShellNotifications::RemoveAccount, [this](const Notification&) { confirmRemoveAccount(); },
                       m_accountsList);
    center.addObserver(this, ShellNotifications::BackupDidUpdate,
                       [this](const Notification& notification) { backupDidUpdateNotification(notification); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        updateRobotsSettingsIfAllowed();
        if (m_currentPane == Pane::Robots)
            refreshRobotsGlobalSettingsFromServer();
    });
}

// Panes

void KRPreferencesController::showGeneralPane()
{
    showPane(Pane::General);
}

void KRPreferencesController::showNotesPane()
{
    showPane(Pane::Notes);
}

void KRPreferencesController::showBackupPane()
{
    showPane(Pane::Backups);
    updateBackupRecentsEnabled();
    updateBackupDateField();
    updateBackupProgressBarWithProgress(std::nullopt, QString());
}

void KRPreferencesController::showRobotsPane()
{
    showPane(Pane::Robots);
    updateRobotsSettingsIfAllowed();
    refreshRobotsGlobalSettingsFromServer();
}

void KRPreferencesController::showPane(Pane pane)
{
    // The notes key shows only while the user looks at it.
    if (pane != m_currentPane)
        hideSecretKey();
    m_currentPane = pane;
    m_panes->setCurrentIndex(int(pane));
    if (QAction* action = paneAction(pane))
        action->setChecked(true);
}

void KRPreferencesController::hideEvent(QHideEvent* event)
{
    hideSecretKey();
    QMainWindow::hideEvent(event);
}

QStringList KRPreferencesController::postFormatTitles()
{
    return {QStringLiteral("Standard"), QStringLiteral("Aside"), QStringLiteral("Gallery"),
            QStringLiteral("Link"),     QStringLiteral("Image"), QStringLiteral("Quote"),
            QStringLiteral("Status"),   QStringLiteral("Video"), QStringLiteral("Audio"),
            QStringLiteral("Chat")};
}

bool KRPreferencesController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        windowDidBecomeKey();
    return QMainWindow::event(event);
}

void KRPreferencesController::windowDidBecomeKey()
{
    loadCategories();
    if (!m_hasShownWindow)
        m_hasShownWindow = true;
    else
        refreshAccounts();
}

// Accounts

void KRPreferencesController::setupAccounts()
{
    m_accounts = KRSettings::accounts();
    // The last row adds an account.
    m_accounts.append(KRAccount(QString()));
    m_accountsList->setAccounts(m_accounts);
}

void KRPreferencesController::refreshAccounts()
{
    setupAccounts();
    selectFirstAccount();
}

void KRPreferencesController::selectFirstAccount()
{
    m_accountsList->setCurrentRow(0);
    showSettingsForAccount(m_accounts.value(0));
}

void KRPreferencesController::accountRowSelected(int row)
{
    if (row < 0 || row >= m_accounts.size())
        return;
    if (row + 1 == m_accounts.size()) {
        promptNewAccount();
        updateAccountControls();
    } else {
        showSettingsForAccount(m_accounts.at(row));
    }
}

void KRPreferencesController::promptNewAccount()
{
    KRSigninRequest::openSigninPage();
}

void KRPreferencesController::showSettingsForAccount(const KRAccount& account)
{
    m_selectedAccount = account;
    setupWebsiteField();
    setupDayOneField();
    setupRobotsGlobalSettings();
    updateRadioButtons();
    updateMenus();
    updateAccountControls();
    scheduleShowMenusIfWordPress();
}

bool KRPreferencesController::canEditSelectedAccount() const
{
    return !m_selectedAccount.username().isEmpty() && m_accountsList->currentRow() + 1 != m_accounts.size();
}

void KRPreferencesController::updateAccountControls()
{
    // Nothing may write settings under an empty name, nor under the account left
    // when "+" was chosen.
    const bool editable = canEditSelectedAccount();
    for (QWidget* control : {static_cast<QWidget*>(m_publishHostedBlog), static_cast<QWidget*>(m_publishWordPressBlog),
                             static_cast<QWidget*>(m_dayOneJournalNameField)})
        control->setEnabled(editable);
    if (!editable) {
        m_websiteField->setEnabled(false);
        m_websiteReturnButton->hide();
        m_dayOneReturnButton->hide();
        setWordPressEnabled(false);
    }
    m_robotsGlobalCheckbox->setEnabled(KRSettings::defaultAccount().has_value());
}

void KRPreferencesController::scheduleShowMenusIfWordPress()
{
    Clock::current().schedule(kShowMenusDelayMs, this, [this] { showMenusIfWordPress(); });
}

// Banner

void KRPreferencesController::showMessage(const QString& text)
{
    m_messageField->setText(text);
    m_messageHeader->show();
}

QString KRPreferencesController::message() const
{
    return m_messageField->text();
}

bool KRPreferencesController::isShowingMessage() const
{
    return !m_messageHeader->isHidden();
}

// Website

void KRPreferencesController::setupWebsiteField()
{
    m_websiteReturnButton->hide();
    m_websiteField->setText(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, m_selectedAccount));
}

void KRPreferencesController::websiteTextEdited(const QString& text)
{
    m_websiteReturnButton->setVisible(!text.isEmpty());
}

bool KRPreferencesController::isWebsiteReturnButtonShown() const
{
    return !m_websiteReturnButton->isHidden();
}

void KRPreferencesController::websiteTextChanged()
{
    m_websiteReturnButton->hide();
    if (!m_websiteField->text().trimmed().isEmpty())
        checkWebsite();
}

void KRPreferencesController::websiteReturnButtonPressed()
{
    m_websiteReturnButton->hide();
    checkWebsite();
}

KRPreferencesController::Discovery KRPreferencesController::discoveryForHomePage(const QByteArray& body,
                                                                                 const QString& pageURL)
{
    Discovery discovery;
    const QStringList editLinks =
        KRXMLLinkParser::parsedResponseFromData(body, QStringLiteral("EditURI"), pageURL).foundURLs();
    if (!editLinks.isEmpty()) {
        discovery.kind = Discovery::Kind::XMLRPC;
        discovery.rsdURL = editLinks.first();
    } else if (!KRXMLLinkParser::parsedResponseFromData(body, QStringLiteral("micropub"), pageURL)
                    .foundURLs()
                    .isEmpty()) {
        discovery.kind = Discovery::Kind::Micropub;
    }
    return discovery;
}

void KRPreferencesController::checkWebsite()
{
    const QString text = m_websiteField->text().trimmed();
    if (text.isEmpty() || !canEditSelectedAccount())
        return;
    const QString site = KRWordpressController::normalizeURL(text);
    m_websiteField->setText(site);
    // "ExternalBlogURL" changes only when a sign-in succeeds.
    startSpinner();
    const int checkID = ++m_websiteCheckID;
    const KRAccount account = m_selectedAccount;
    QPointer<KRPreferencesController> self(this);
    HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), site), [self, checkID, site, account](
                                                                               const HttpResponse& response) {
        // Relative links are resolved against where the page finally came from.
        const QString pageURL = response.url.isValid() ? response.url.toString() : site;
        const Discovery discovery = discoveryForHomePage(response.data, pageURL);
        const QByteArray body = response.data;
        Dispatch::main(self, [self, checkID, discovery, body, pageURL, site, account] {
            self->websiteCheckFinished(checkID, discovery, body, pageURL, site, account);
        });
    });
}

void KRPreferencesController::websiteCheckFinished(int checkID, const Discovery& discovery,
                                                   const QByteArray& body, const QString& pageURL,
                                                   const QString& site, const KRAccount& account)
{
    if (checkID != m_websiteCheckID)
        return;
    stopSpinner();
    switch (discovery.kind) {
    case Discovery::Kind::XMLRPC:
        openWordpressSheet(site, discovery.rsdURL, account);
        break;
    case Discovery::Kind::Micropub:
        KRIndieAuth::shared().startSignIn(account, site, body, pageURL);
        break;
    case Discovery::Kind::None:
        Alerts::showOneButton(
            QStringLiteral("Error Discovering Settings"),
            QStringLiteral("Could not find the XML-RPC endpoint or Micropub API for your weblog."),
            QStringLiteral("OK"), {}, this);
        break;
    }
}

void KRPreferencesController::openWordpressSheet(const QString& site, const QString& rsdURL,
                                                 const KRAccount& account)
{
    if (m_wordpressController)
        m_wordpressController->deleteLater();
    m_wordpressController = new KRWordpressController(site, rsdURL, account, this);
    QPointer<KRWordpressController> sheet = m_wordpressController;
    connect(sheet, &QDialog::finished, this, [this, sheet](int result) {
        if (result == 1) {
            showMessage(kUpdatedMessage);
            if (m_selectedAccount == sheet->account()) {
                setupWebsiteField();
                updateRadioButtons();
                showMenusIfWordPress();
                loadCategories();
            }
        }
        if (m_wordpressController == sheet)
            m_wordpressController = nullptr;
        sheet->deleteLater();
    });
    sheet->open();
}

// Publishing choice

void KRPreferencesController::setHostedBlog()
{
    if (!canEditSelectedAccount())
        return;
    KRSettings::setBool(false, SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount);
    updateRadioButtons();
    showMenusIfWordPress();
}

void KRPreferencesController::setWordPressBlog()
{
    if (!canEditSelectedAccount())
        return;
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount);
    updateRadioButtons();
    showMenusIfWordPress();
}

void KRPreferencesController::updateRadioButtons()
{
    const bool preferred = KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount);
    (preferred ? m_publishWordPressBlog : m_publishHostedBlog)->setChecked(true);
    const bool editable = preferred && canEditSelectedAccount();
    m_websiteField->setEnabled(editable);
    m_postFormatPopup->setEnabled(editable);
    m_categoryPopup->setEnabled(editable);
}

void KRPreferencesController::showMenusIfWordPress()
{
    const bool wordpress = KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount) &&
                           KRSettings::stringForKey(SettingsKeys::ExternalBlogApp, m_selectedAccount) ==
                               QLatin1String("WordPress");
    if (wordpress != m_isShowingWordPressMenus) {
        setWordPressEnabled(wordpress);
        m_isShowingWordPressMenus = wordpress;
    }
}

void KRPreferencesController::setWordPressEnabled(bool enabled)
{
    enabled = enabled && canEditSelectedAccount();
    m_postFormatField->setEnabled(enabled);
    m_postFormatPopup->setEnabled(enabled);
    m_categoryField->setEnabled(enabled);
    m_categoryPopup->setEnabled(enabled);
}

void KRPreferencesController::hideWordPressMenus()
{
    setWordPressEnabled(false);
    m_isShowingWordPressMenus = false;
}

void KRPreferencesController::updateMenus()
{
    const QString format = KRSettings::stringForKey(SettingsKeys::ExternalBlogFormat, m_selectedAccount);
    const QString category = KRSettings::stringForKey(SettingsKeys::ExternalBlogCategory, m_selectedAccount);
    if (m_hasLoadedCategories && canEditSelectedAccount() &&
        KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount)) {
        m_postFormatPopup->setEnabled(true);
        m_categoryPopup->setEnabled(true);
    }
    if (!format.isEmpty())
        m_postFormatPopup->setCurrentIndex(m_postFormatPopup->findText(format));
    if (!category.isEmpty())
        m_categoryPopup->setCurrentIndex(m_categoryPopup->findData(category.toLongLong()));
}

void KRPreferencesController::postFormatChanged()
{
    KRSettings::setString(m_postFormatPopup->currentText(), SettingsKeys::ExternalBlogFormat,
                          m_selectedAccount);
}

void KRPreferencesController::categoryChanged()
{
    if (m_categoryPopup->currentIndex() < 0)
        return;
    KRSettings::setString(QString::number(m_categoryPopup->currentData().toLongLong()),
                          SettingsKeys::ExternalBlogCategory, m_selectedAccount);
}

// Categories

QList<KRPreferencesController::CategoryTerm>
KRPreferencesController::categoryTermsFromResponse(const KRXMLRPCParser& parser)
{
    QList<CategoryTerm> terms;
    if (parser.hasFault() || parser.responseParams().isEmpty())
        return terms;
    const QVariant first = parser.responseParams().first();
    if (first.typeId() != QMetaType::QVariantList)
        return terms;
    for (const QVariant& item : first.toList()) {
        const QVariantMap term = item.toMap();
        const QVariant name = term.value(QStringLiteral("name"));
        bool numeric = false;
        const qlonglong termID = term.value(QStringLiteral("term_id")).toString().toLongLong(&numeric);
        if (!name.isValid() || !numeric)
            continue;
        // Names arrive HTML-escaped ("Tom &amp; Jerry"); the id is what posts send.
        terms.append(CategoryTerm{kr_decodeHTMLEntities(name.toString()), termID});
    }
    return terms;
}

void KRPreferencesController::loadCategories()
{
    const KRAccount account = m_selectedAccount;
    const QString endpoint = KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint, account);
    if (endpoint.isEmpty())
        return;
    const QString blogID = KRSettings::stringForKey(SettingsKeys::ExternalBlogID, account);
    const QString username = KRSettings::stringForKey(SettingsKeys::ExternalBlogUsername, account);
    if (blogID.isEmpty() || username.isEmpty())
        return;
    const KeychainStore::Result password = KeychainStore::read(KeychainServices::ExternalBlog, username);
    if (!password.found())
        return;

    startSpinner();
    QPointer<KRPreferencesController> self(this);
    KRXMLRPCRequest(endpoint).sendMethod(
        QStringLiteral("wp.getTerms"),
        {blogID.toLongLong(), username, password.value, QStringLiteral("category")},
        [self, account](const HttpResponse& response) {
            const QList<CategoryTerm> terms =
                categoryTermsFromResponse(KRXMLRPCParser::parsedResponseFromData(response.data));
            Dispatch::main(self, [self, account, terms] { self->categoriesLoaded(account, terms); });
        });
}

void KRPreferencesController::categoriesLoaded(const KRAccount& account, const QList<CategoryTerm>& terms)
{
    stopSpinner();
    // Another account's terms would store its ids for this one.
    if (!(account == m_selectedAccount))
        return;
    m_categoryPopup->clear();
    for (const CategoryTerm& term : terms)
        m_categoryPopup->addItem(term.name, term.termID);
    m_categoryPopup->setCurrentIndex(-1);
    m_hasLoadedCategories = true;
    updateMenus();
}

// Spinner

void KRPreferencesController::startSpinner()
{
    m_websiteProgressSpinner->show();
}

void KRPreferencesController::stopSpinner()
{
    m_websiteProgressSpinner->hide();
}

bool KRPreferencesController::isSpinning() const
{
    return !m_websiteProgressSpinner->isHidden();
}

// Removing an account

void KRPreferencesController::confirmRemoveAccount()
{
    // The item the list's menu was opened on; "+" has nothing to remove.
    const int row = m_accountsList->currentRow();
    if (row < 0 || row + 1 >= m_accounts.size())
        return;
    const KRAccount account = m_accounts.at(row);
    QPointer<KRPreferencesController> self(this);
    Alerts::showTwoButton(
        QStringLiteral("Remove @%1?").arg(account.username()),
        QStringLiteral("This account will be removed from the application. You can add it back later by "
                       "clicking \"+\"."),
        QStringLiteral("Remove"), QStringLiteral("Cancel"),
        [self, account](int response) {
            if (self && response == Alerts::kFirstButton)
                self->removeAccount(account);
        },
        this);
}

void KRPreferencesController::removeAccount(const KRAccount& account)
{
    // Its secrets go with it; its other settings stay for a later sign-in.
    const QStringList failures = KRAccountSecrets::remove(account);
    KRSettings::removeAccount(account);
    if (!failures.isEmpty())
        kr_showOneButtonAlert(QStringLiteral("Error Removing Account"), failures.first(), QStringLiteral("OK"));
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (KRSettings::accounts().isEmpty())
        center.post(ShellNotifications::SignOut, this);
    center.post(ShellNotifications::RefreshAccounts, this);
}

// Text size

QList<std::pair<QString, qlonglong>> KRPreferencesController::textSizes()
{
    return {{QStringLiteral("Tiny"), 12},
            {QStringLiteral("Small"), 13},
            {QStringLiteral("Medium"), 15},
            {QStringLiteral("Large"), 17},
            {QStringLiteral("Huge"), 19}};
}

void KRPreferencesController::setupTextPopup()
{
    const QList<std::pair<QString, qlonglong>> sizes = textSizes();
    for (int i = 0; i < m_textSizePopup->count(); ++i) {
        for (const auto& [title, size] : sizes) {
            if (m_textSizePopup->itemText(i) == title)
                m_textSizePopup->setItemData(i, size);
        }
    }
    // A stored size that matches no item leaves the menu without a selection.
    m_textSizePopup->setCurrentIndex(
        m_textSizePopup->findData(UserDefaults::standard().integerForKey(SettingsKeys::TextSize)));
}

void KRPreferencesController::textSizeChanged()
{
    const qlonglong size = m_textSizePopup->currentData().toLongLong();
    UserDefaults::standard().setObject(size, SettingsKeys::TextSize);

    const QString token = KRSession::shared().serviceTokenFor(KRSignInAddress::page());
    // The pages of the web view sign in again themselves on the refresh; this
    // tells the service the new size at once.
    const QUrl url = KRSignInAddress::textSizeURL(token, size);
    QPointer<KRPreferencesController> self(this);
    const auto refresh = [self] {
        NotificationCenter::defaultCenter().post(ShellNotifications::RefreshTimeline, self.data());
    };
    if (url.isEmpty()) {
        refresh();
        return;
    }
    HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), url.toString(QUrl::FullyEncoded)),
                                 [self, refresh](const HttpResponse&) { Dispatch::main(self, refresh); });
}

// Day One

void KRPreferencesController::setupDayOneField()
{
    m_dayOneReturnButton->hide();
    m_dayOneJournalNameField->setText(KRSettings::stringForKey(SettingsKeys::DayOneJournalName, m_selectedAccount));
}

void KRPreferencesController::dayOneTextDidChange()
{
    m_dayOneReturnButton->setVisible(!m_dayOneJournalNameField->text().isEmpty() && canEditSelectedAccount());
}

void KRPreferencesController::saveDayOneJournal()
{
    if (!canEditSelectedAccount())
        return;
    const QString text = m_dayOneJournalNameField->text();
    const QVariant stored = KRSettings::objectForKey(SettingsKeys::DayOneJournalName, m_selectedAccount);
    const bool unchanged = stored.isValid() && !stored.isNull() && stored.toString() == text;
    KRSettings::setString(text, SettingsKeys::DayOneJournalName, m_selectedAccount);
    const QString message = text.isEmpty()
                                ? kDefaultJournalMessage
                                : QStringLiteral("Day One will import to \"%1\". Make sure it exists.").arg(text);
    m_dayOneReturnButton->hide();
    if (!unchanged)
        Dispatch::main(QPointer<KRPreferencesController>(this), [this, message] { showMessage(message); });
}

// Notes

void KRPreferencesController::setupNotesCheckboxes()
{
    m_notesFolderCheckbox->setChecked(UserDefaults::standard().boolForKey(SettingsKeys::SaveNotesToFolder));
    // There is no cloud store for the key here: it stays in the Secret Service.
    m_notesCloudCheckbox->setChecked(false);
    m_notesCloudCheckbox->setEnabled(false);
    hideSecretKey();
}

void KRPreferencesController::folderCheckboxChanged()
{
    UserDefaults::standard().setObject(m_notesFolderCheckbox->isChecked(), SettingsKeys::SaveNotesToFolder);
}

void KRPreferencesController::showNotesFolder()
{
    UrlOpener::current().revealFile(KRAccount::notesFolder());
}

bool KRPreferencesController::isShowingSecretKey() const
{
    return !m_notesKeyField->isHidden();
}

void KRPreferencesController::showSecretKey()
{
    if (isShowingSecretKey()) {
        hideSecretKey();
        return;
    }
    const QString key = qb_passwordForService(KeychainServices::Notes, QString());
    if (key.isEmpty())
        return;
    m_notesKeyField->setText(key);
    m_notesKeyField->show();
    generateQRCode(key);
    m_qrCodeView->show();
    m_qrCodeArrow->show();
    m_qrCodeInfo->show();
    m_showNotesKeyButton->setText(kHideSecretKey);
}

void KRPreferencesController::hideSecretKey()
{
    m_notesKeyField->clear();
    m_notesKeyField->hide();
    m_qrCodeView->clear();
    m_qrCodeView->hide();
    m_qrCodeArrow->hide();
    m_qrCodeInfo->hide();
    m_showNotesKeyButton->setText(kShowSecretKey);
}

QByteArray KRPreferencesController::notesKeyPayload(const QString& key)
{
    return QStringLiteral("vardle://qrcode/%1").arg(key).toUtf8();
}

QImage KRPreferencesController::qrCodeImage(const QByteArray& payload)
{
    // Readers want a light margin of a few modules around the code.
    constexpr int kQuietZone = 2;
    QRcode* code = QRcode_encodeData(int(payload.size()), reinterpret_cast<const unsigned char*>(payload.constData()),
                                     0, QR_ECLEVEL_H);
    if (!code)
        return QImage();
    const int side = code->width + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each module is its colour: 1 is dark.
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + kQuietZone, y + kQuietZone, qRgb(0, 0, 0));
        }
    }
    QRcode_free(code);
    return image;
}

void KRPreferencesController::generateQRCode(const QString& key)
{
    const QImage code = qrCodeImage(notesKeyPayload(key));
    if (code.isNull()) {
        m_qrCodeView->clear();
        return;
    }
    // Drawn at twice the view's width in pixels, sharp on a high-density screen.
    const int pixels = 2 * m_qrCodeView->width();
    QImage scaled = code.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::FastTransformation);
    scaled.setDevicePixelRatio(2.0);
    m_qrCodeView->setPixmap(QPixmap::fromImage(scaled));
}

void KRPreferencesController::saveSecretKey()
{
    const QString key = qb_passwordForService(KeychainServices::Notes, QString());
    if (key.isEmpty())
        return;
    QPointer<KRPreferencesController> self(this);
    SavePanel::current().run({QStringLiteral("quillby_notes_key.txt"), QStringLiteral("Save the notes secret key")},
                             [self, key](const QString& path) {
                                 if (path.isEmpty())
                                     return;
                                 // Only the user may read the key; a failed write leaves any old file whole.
                                 QSaveFile file(path);
                                 QString error;
                                 if (!file.open(QIODevice::WriteOnly) ||
                                     !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                                     file.write(key.toUtf8()) < 0 || !file.commit())
                                     error = file.errorString();
                                 if (!error.isEmpty())
                                     kr_showOneButtonAlert(QStringLiteral("Could Not Save Key"), error,
                                                           QStringLiteral("OK"));
                             });
}

// Backups

QString KRPreferencesController::blogArchiveSiteURL()
{
    return QStringLiteral("https://blogarchive.quillby.example");
}

void KRPreferencesController::setupBackupCheckboxes()
{
    m_backupFolderCheckbox->setChecked(UserDefaults::standard().boolForKey(SettingsKeys::SaveBackupsToFolder));
    updateBackupRecentsEnabled();
}

void KRPreferencesController::setupBackupRecentsPopup()
{
    for (int i = 0; i < m_backupRecentsPopup->count(); ++i) {
        // The title's leading number; a title without one gives 0.
        const QString title = m_backupRecentsPopup->itemText(i);
        qsizetype digits = 0;
        while (digits < title.size() && title.at(digits).isDigit())
            ++digits;
        m_backupRecentsPopup->setItemData(i, title.left(digits).toLongLong());
    }
    qlonglong keep = UserDefaults::standard().integerForKey(SettingsKeys::BackupsToKeep);
    if (keep < 1)
        keep = 2;
    m_backupRecentsPopup->setCurrentIndex(m_backupRecentsPopup->findData(keep));
}

void KRPreferencesController::setupBackupProgressBar()
{
    m_backupProgressBar->hide();
    m_backupProgressBar->setRange(0, kProgressSteps);
    m_backupProgressBar->setValue(0);
    m_backupStatusField->hide();
    m_backupCancelButton->hide();
}

void KRPreferencesController::setupBackupBarHelpField()
{
    const QString host = QUrl(blogArchiveSiteURL()).host();
    const QString text = m_backupBarHelpField->text();
    const qsizetype at = text.indexOf(host);
    if (host.isEmpty() || at < 0)
        return;
    m_backupBarHelpField->setTextFormat(Qt::RichText);
    m_backupBarHelpField->setText(text.left(at).toHtmlEscaped() + QStringLiteral("<a href=\"%1\">%2</a>")
                                                                      .arg(blogArchiveSiteURL().toHtmlEscaped(),
                                                                           host.toHtmlEscaped()) +
                                  text.mid(at + host.size()).toHtmlEscaped());
    m_backupBarHelpField->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_backupBarHelpField->setOpenExternalLinks(false);
    connect(m_backupBarHelpField, &QLabel::linkActivated, this,
            [](const QString& link) { UrlOpener::current().openUrl(QUrl(link)); });
}

void KRPreferencesController::backupsFolderCheckboxChanged()
{
    UserDefaults::standard().setObject(m_backupFolderCheckbox->isChecked(), SettingsKeys::SaveBackupsToFolder);
    updateBackupRecentsEnabled();
    updateBackupDateField();
}

void KRPreferencesController::backupsRecentsChanged()
{
    UserDefaults::standard().setObject(m_backupRecentsPopup->currentData().toLongLong(), SettingsKeys::BackupsToKeep);
}

void KRPreferencesController::cancelBackup()
{
    NotificationCenter::defaultCenter().post(ShellNotifications::CancelBackup, this);
}

void KRPreferencesController::showBackupsFolder()
{
    UrlOpener::current().revealFile(KRAccount::backupsFolder());
}

void KRPreferencesController::backupDidUpdateNotification(const Notification& notification)
{
    const QVariant progress = notification.userInfo.value(ShellNotifications::KeyCurrentBackupProgress);
    bool numeric = false;
    const double fraction = progress.toDouble(&numeric);
    updateBackupDateField();
    updateBackupProgressBarWithProgress(progress.isValid() && numeric ? std::optional<double>(fraction) : std::nullopt,
                                        notification.userInfo.value(ShellNotifications::KeyCurrentBackupStatus).toString());
}

void KRPreferencesController::updateBackupRecentsEnabled()
{
    const bool on = UserDefaults::standard().boolForKey(SettingsKeys::SaveBackupsToFolder);
    m_backupRecentsField->setEnabled(on);
    m_backupRecentsPopup->setEnabled(on);
}

QString KRPreferencesController::localizedBackupDateString(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

void KRPreferencesController::updateBackupDateField()
{
    const QVariant last = UserDefaults::standard().objectForKey(SettingsKeys::LastBackupDate);
    const bool hasDate = last.typeId() == QMetaType::QDateTime && last.toDateTime().isValid();
    const bool on = UserDefaults::standard().boolForKey(SettingsKeys::SaveBackupsToFolder);
    m_backupDateField->setHidden(!hasDate && !on);
    if (hasDate)
        m_backupDateField->setText(QStringLiteral("Last backup: %1").arg(localizedBackupDateString(last.toDateTime())));
    else
        m_backupDateField->setText(
            QStringLiteral("Next backup: %1")
                .arg(localizedBackupDateString(Clock::current().now().addSecs(kFirstBackupDelaySeconds))));
}

void KRPreferencesController::updateBackupStatus(const QString& status)
{
    const bool running = UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress);
    QString text = status;
    if (text.isEmpty())
        text = UserDefaults::standard().stringForKey(SettingsKeys::BackupStatusText);
    if (text.isEmpty())
        text = QStringLiteral("Starting backup...");
    m_backupStatusField->setVisible(running);
    m_backupCancelButton->setVisible(running);
    if (running)
        m_backupStatusField->setText(text);
}

void KRPreferencesController::updateBackupProgressBarWithProgress(std::optional<double> progress,
                                                                  const QString& status)
{
    const bool running = UserDefaults::standard().boolForKey(SettingsKeys::BackupInProgress);
    updateBackupStatus(status);
    if (!running) {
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
    m_backupProgressBar->setRange(0, kProgressSteps);
    if (!progress)
        return;
    m_backupProgressBar->setValue(int(std::clamp(*progress, 0.0, 1.0) * kProgressSteps));
    m_backupProgressBar->show();
    if (*progress >= 1.0) {
        Clock::current().cancel(m_backupBarHideTimer);
        m_backupBarHideTimer = Clock::current().schedule(kHideFinishedBackupDelayMs, this, [this] {
            m_backupProgressBar->hide();
            m_backupProgressBar->setValue(0);
            m_backupStatusField->hide();
            m_backupCancelButton->hide();
        });
    }
}

// AI

void KRPreferencesController::setupRobotsGlobalSettings()
{
    m_robotsGlobalCheckbox->setChecked(KRSettings::boolForKey(SettingsKeys::IsUsingAI));
    m_robotsGlobalSpinner->hide();
}

bool KRPreferencesController::isRobotsGlobalSpinning() const
{
    return !m_robotsGlobalSpinner->isHidden();
}

void KRPreferencesController::refreshRobotsGlobalSettingsFromServer()
{
    const std::optional<KRAccount> account = KRSettings::defaultAccount();
    if (!account || account->username().isEmpty())
        return;
    const KeychainStore::Result token = KRSession::shared().item(KeychainServices::Service, account->username());
    if (!token.found())
        return;
    QPointer<KRPreferencesController> self(this);
    const KRAccount current = *account;
    KRClient::withPath(QStringLiteral("/account/verify"))
        .postWithParams({{QStringLiteral("token"), token.value}}, [self, current](const HttpResponse& response) {
            const QVariant value = response.parsed.typeId() == QMetaType::QVariantMap
                                       ? response.parsedMap().value(QStringLiteral("is_using_ai"))
                                       : QVariant();
            const int kind = value.typeId();
            if (kind != QMetaType::Bool && kind != QMetaType::Double && kind != QMetaType::LongLong &&
                kind != QMetaType::Int)
                return;
            const bool on = value.toBool();
            Dispatch::main(self, [self, current, on] {
                // The answer is the account's that was current when it was asked for.
                KRSettings::setBool(on, SettingsKeys::IsUsingAI, current);
                if (KRSettings::defaultAccount() == current)
                    self->m_robotsGlobalCheckbox->setChecked(on);
                NotificationCenter::defaultCenter().post(ShellNotifications::RefreshAccounts, self.data());
            });
        });
}

void KRPreferencesController::aiGlobalCheckboxChecked()
{
    const bool on = m_robotsGlobalCheckbox->isChecked();
    KRSettings::setBool(on, SettingsKeys::IsUsingAI);
    NotificationCenter::defaultCenter().post(ShellNotifications::RefreshAccounts, this);
    m_robotsGlobalSpinner->show();
    QPointer<KRPreferencesController> self(this);
    KRClient::withPath(QStringLiteral("/account/ai"))
        .postWithParams({{QStringLiteral("is_using_ai"), on ? 1 : 0}}, [self](const HttpResponse&) {
            Dispatch::main(self, [self] { self->m_robotsGlobalSpinner->hide(); });
        });
}

// The on-device model

QString KRPreferencesController::robotsHardwareRequirement()
{
    return QStringLiteral("Requires: an x86-64 processor with AVX2, FMA and F16C, and 24 GB of memory");
}

QString KRPreferencesController::robotsStorageRequirement()
{
    return QStringLiteral("Requires: 20 GB available storage");
}

QString KRPreferencesController::robotsNoModelStore()
{
    return QStringLiteral("The model cannot be downloaded: no model store is set.");
}

QString KRPreferencesController::robotsStorageText(quint64 bytes)
{
    return QStringLiteral("Using storage: %1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 1);
}

void KRPreferencesController::setupRobotsSettings()
{
    m_robotsController = KRLocalModel::current().makeDownloader();
    setupRobotsGlobalSettings();
    UserDefaults& defaults = UserDefaults::standard();
    bool useLocal = defaults.boolForKey(SettingsKeys::UseLocalAIModels);
    if (useLocal && !KRLocalModel::current().isLocalModelAvailable()) {
        defaults.setObject(false, SettingsKeys::UseLocalAIModels);
        useLocal = false;
    }
    m_robotsCheckbox->setChecked(useLocal);
    if (useLocal) {
        m_isRobotsMachineSupported = true;
        m_robotsCheckbox->setEnabled(true);
        updateRobotsStatusForEnabledModel();
        KRLocalModel::current().preloadModel([](bool loaded) {
            if (!loaded)
                qInfo("Local AI model preload failed.");
        });
    } else {
        updateRobotsSettings();
    }
    hideRobotsDownloadProgress();
}

void KRPreferencesController::updateRobotsSettings()
{
    KRLocalModel& model = KRLocalModel::current();
    const bool supported = model.isSupportedMachine();
    m_isRobotsMachineSupported = supported;
    m_robotsStatusField->setText(model.hasSupportedHardware() ? robotsStorageRequirement()
                                                              : robotsHardwareRequirement());
    // Without a store the model can only be used when its files are already here.
    const bool downloadable = model.hasModelStore() || model.isLocalModelAvailable();
    if (supported && !downloadable)
        m_robotsStatusField->setText(robotsNoModelStore());
    m_robotsCheckbox->setEnabled(supported && downloadable);
    if (!supported || !downloadable) {
        m_robotsCheckbox->setChecked(false);
        UserDefaults::standard().setObject(false, SettingsKeys::UseLocalAIModels);
        hideRobotsDownloadProgress();
    }
}

bool KRPreferencesController::shouldSkipRobotsSettingsUpdate() const
{
    return (m_robotsController && m_robotsController->isDownloading()) || m_robotsCheckbox->isChecked()
           || UserDefaults::standard().boolForKey(SettingsKeys::UseLocalAIModels);
}

void KRPreferencesController::updateRobotsSettingsIfAllowed()
{
    if (shouldSkipRobotsSettingsUpdate())
        updateRobotsStatusForEnabledModel();
    else
        updateRobotsSettings();
}

void KRPreferencesController::updateRobotsStatusForEnabledModel()
{
    KRLocalModel& model = KRLocalModel::current();
    if (m_robotsCheckbox->isChecked() && model.isLocalModelAvailable())
        m_robotsStatusField->setText(robotsStorageText(model.localModelStorageBytes()));
}

void KRPreferencesController::aiCheckboxChecked()
{
    if (m_robotsCheckbox->isChecked())
        enableLocalRobotsModel();
    else
        disableLocalRobotsModel();
}

void KRPreferencesController::enableLocalRobotsModel()
{
    updateRobotsSettings();
    UserDefaults& defaults = UserDefaults::standard();
    if (!m_isRobotsMachineSupported || !m_robotsCheckbox->isEnabled()) {
        m_robotsCheckbox->setChecked(false);
        defaults.setObject(false, SettingsKeys::UseLocalAIModels);
        return;
    }
    m_robotsCheckbox->setChecked(true);
    defaults.setObject(true, SettingsKeys::UseLocalAIModels);
    if (KRLocalModel::current().isLocalModelAvailable()) {
        updateRobotsStatusForEnabledModel();
        hideRobotsDownloadProgress();
        return;
    }
    QPointer<KRPreferencesController> self(this);
    m_robotsController->startDownloadingModelWithProgress(
        [self](bool indeterminate, double progress, const QString& detail) {
            if (self)
                self->updateRobotsDownloadProgress(indeterminate, progress, detail);
        },
        [self](bool success, bool cancelled, const std::optional<HttpError>& error) {
            if (self)
                self->robotsDownloadDidFinish(success, cancelled, error);
        });
}

void KRPreferencesController::updateRobotsDownloadProgress(bool indeterminate, double progress, const QString& detail)
{
    m_downloadModelProgressBar->show();
    m_downloadModelStatusField->show();
    m_downloadModelRemainingField->setText(detail);
    m_downloadModelRemainingField->setVisible(!detail.isEmpty());
    if (indeterminate) {
        m_downloadModelProgressBar->setRange(0, 0);
    } else {
        m_downloadModelProgressBar->setRange(0, 1000);
        m_downloadModelProgressBar->setValue(int(std::clamp(progress, 0.0, 1.0) * 1000));
    }
}

void KRPreferencesController::robotsDownloadDidFinish(bool success, bool cancelled,
                                                      const std::optional<HttpError>& error)
{
    UserDefaults& defaults = UserDefaults::standard();
    if (success) {
        defaults.setObject(true, SettingsKeys::UseLocalAIModels);
        m_robotsCheckbox->setChecked(true);
        updateRobotsStatusForEnabledModel();
        hideRobotsDownloadProgress();
        KRLocalModel::current().preloadModel([](bool loaded) {
            if (!loaded)
                qInfo("Local AI model preload failed.");
        });
        return;
    }
    defaults.setObject(false, SettingsKeys::UseLocalAIModels);
    m_robotsCheckbox->setChecked(false);
    hideRobotsDownloadProgress();
    // A failure says why, where the status line is; a cancel needs no word.
    if (!cancelled && error)
        m_robotsStatusField->setText(error->description);
}

void KRPreferencesController::disableLocalRobotsModel()
{
    UserDefaults::standard().setObject(false, SettingsKeys::UseLocalAIModels);
    if (m_robotsController->isDownloading())
        m_robotsController->cancelDownload();
    KRLocalModel::current().deleteLocalModelFiles();
    hideRobotsDownloadProgress();
    updateRobotsSettings();
}

void KRPreferencesController::hideRobotsDownloadProgress()
{
    m_downloadModelProgressBar->hide();
    m_downloadModelProgressBar->setRange(0, 1000);
    m_downloadModelProgressBar->setValue(0);
    m_downloadModelStatusField->hide();
    m_downloadModelRemainingField->hide();
    m_downloadModelRemainingField->clear();
}

void KRPreferencesController::testPrompt()
{
    KRLocalModel::current().runPrompt(QStringLiteral("What color is the sky?"),
                                      [](const QString& answer) { qInfo().noquote() << "answer:" << answer; });
}
