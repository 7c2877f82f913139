#include "shell/preferences/KRPreferencesController.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/preferences/KRWordpressController.h"
#include "shell/service/KRIndieAuth.h"
#include "shell/service/KRSigninRequest.h"
#include "shell/weblog/KRXMLLinkParser.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"

namespace {

const QString kUpdatedMessage = QStringLiteral("Weblog settings have been updated.");
// The menus follow the account shown this long after it was chosen.
constexpr qint64 kShowMenusDelayMs = 500;

void keepSpaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

KRPreferencesController::KRPreferencesController(QWidget* parent) : QMainWindow(parent)
{
    buildWindow();
    NotificationCenter::defaultCenter().addObserver(this, ShellNotifications::RefreshAccounts,
                                                    [this](const Notification&) { refreshAccounts(); });
    setupAccounts();
    selectFirstAccount();
    setupWebsiteField();
    updateRadioButtons();
    updateMenus();
    hideWordPressMenus();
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

    auto* general = new QHBoxLayout;
    m_accountsList = new QListWidget(central);
    m_accountsList->setMaximumWidth(200);
    connect(m_accountsList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { accountRowSelected(m_accountsList->row(item)); });
    general->addWidget(m_accountsList);

    auto* weblog = new QVBoxLayout;
    m_publishHostedBlog = new QRadioButton(QStringLiteral("Publish to your Quillby blog"), central);
    m_publishWordPressBlog = new QRadioButton(QStringLiteral("Publish to an external weblog:"), central);
    m_publishGroup = new QButtonGroup(this);
    m_publishGroup->addButton(m_publishHostedBlog);
    m_publishGroup->addButton(m_publishWordPressBlog);
    connect(m_publishHostedBlog, &QRadioButton::clicked, this, &KRPreferencesController::setHostedBlog);
    connect(m_publishWordPressBlog, &QRadioButton::clicked, this, &KRPreferencesController::setWordPressBlog);
    weblog->addWidget(m_publishHostedBlog);
    weblog->addWidget(m_publishWordPressBlog);

    auto* websiteRow = new QHBoxLayout;
    m_websiteField = new QLineEdit(central);
    m_websiteField->setPlaceholderText(QStringLiteral("https://example.com"));
    connect(m_websiteField, &QLineEdit::textEdited, this, &KRPreferencesController::websiteTextEdited);
    connect(m_websiteField, &QLineEdit::returnPressed, this, &KRPreferencesController::websiteTextChanged);
    m_websiteReturnButton = new QToolButton(central);
    m_websiteReturnButton->setText(QStringLiteral("\u21A9"));
    m_websiteReturnButton->setToolTip(QStringLiteral("Find the weblog's settings"));
    keepSpaceWhenHidden(m_websiteReturnButton);
    connect(m_websiteReturnButton, &QToolButton::clicked, this,
            &KRPreferencesController::websiteReturnButtonPressed);
    m_websiteProgressSpinner = new QProgressBar(central);
    m_websiteProgressSpinner->setRange(0, 0);
    m_websiteProgressSpinner->setTextVisible(false);
    m_websiteProgressSpinner->setMaximumWidth(60);
    keepSpaceWhenHidden(m_websiteProgressSpinner);
    m_websiteProgressSpinner->hide();
    websiteRow->addWidget(m_websiteField);
    websiteRow->addWidget(m_websiteReturnButton);
    websiteRow->addWidget(m_websiteProgressSpinner);
    weblog->addLayout(websiteRow);

    m_wordPressSeparatorLine = new QFrame(central);
    m_wordPressSeparatorLine->setFrameShape(QFrame::HLine);
    weblog->addWidget(m_wordPressSeparatorLine);

    auto* menus = new QFormLayout;
    m_postFormatField = new QLabel(QStringLiteral("Post format:"), central);
    m_postFormatPopup = new QComboBox(central);
    m_postFormatPopup->addItems(postFormatTitles());
    connect(m_postFormatPopup, &QComboBox::activated, this, &KRPreferencesController::postFormatChanged);
    m_categoryField = new QLabel(QStringLiteral("Category:"), central);
    m_categoryPopup = new QComboBox(central);
    connect(m_categoryPopup, &QComboBox::activated, this, &KRPreferencesController::categoryChanged);
    menus->addRow(m_postFormatField, m_postFormatPopup);
    menus->addRow(m_categoryField, m_categoryPopup);
    weblog->addLayout(menus);
    weblog->addStretch();

    general->addLayout(weblog, 1);
    layout->addLayout(general);
    setCentralWidget(central);
    resize(640, 360);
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
    m_accountsList->clear();
    for (const KRAccount& account : m_accounts)
        m_accountsList->addItem(account.username().isEmpty() ? QStringLiteral("+")
                                                             : QLatin1Char('@') + account.username());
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
    if (row + 1 == m_accounts.size())
        promptNewAccount();
    else
        showSettingsForAccount(m_accounts.at(row));
}

void KRPreferencesController::promptNewAccount()
{
    KRSigninRequest::openSigninPage();
}

void KRPreferencesController::showSettingsForAccount(const KRAccount& account)
{
    m_selectedAccount = account;
    setupWebsiteField();
    updateRadioButtons();
    updateMenus();
    scheduleShowMenusIfWordPress();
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
    if (text.isEmpty())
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
    KRSettings::setBool(false, SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount);
    updateRadioButtons();
    showMenusIfWordPress();
}

void KRPreferencesController::setWordPressBlog()
{
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount);
    updateRadioButtons();
    showMenusIfWordPress();
}

void KRPreferencesController::updateRadioButtons()
{
    const bool preferred = KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, m_selectedAccount);
    (preferred ? m_publishWordPressBlog : m_publishHostedBlog)->setChecked(true);
    m_websiteField->setEnabled(preferred);
    m_postFormatPopup->setEnabled(preferred);
    m_categoryPopup->setEnabled(preferred);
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
    if (m_hasLoadedCategories &&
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
