/*
 * Lets the user choose where one account publishes, and turns the address of an external weblog
 * into a working sign-in. The controls are filled from KRSettings under m_account, and user
 * actions write back under that same key, so setAccount() must run before the controls mean
 * anything. A website check downloads the home page, looks for a sign-in method in it and hands
 * over to KRWordpressController's sheet or to KRIndieAuth. Network answers carry the account they
 * were asked for, because m_account may have changed by the time they arrive. Two conditions
 * decide what is enabled: the stored preference for an external weblog, and m_editable, which
 * overrides it.
 */
#include "shell/preferences/KRWeblogSettings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/preferences/KRWordpressController.h"
#include "shell/preferences/PreferencesLayout.h"
#include "shell/service/KRIndieAuth.h"
#include "shell/weblog/KRXMLLinkParser.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"

namespace {

const QString kUpdatedMessage = QStringLiteral("Weblog settings have been updated.");
// The menus follow the account shown this long after it was chosen.
constexpr qint64 kShowMenusDelayMs = 500;

} // namespace

// Builds the controls, then fills them from the default-constructed m_account. Since m_editable
// starts out false, everything that writes settings stays disabled until setAccount() or
// setEditable() allows it.
KRWeblogSettings::KRWeblogSettings(QWidget* parent) : QWidget(parent)
{
    auto* weblog = new QVBoxLayout(this);
    weblog->setContentsMargins(0, 0, 0, 0);
    m_publishHostedBlog = new QRadioButton(QStringLiteral("Publish to your Quillby blog"), this);
    m_publishWordPressBlog = new QRadioButton(QStringLiteral("Publish to an external weblog:"), this);
    m_publishGroup = new QButtonGroup(this);
    m_publishGroup->addButton(m_publishHostedBlog);
    m_publishGroup->addButton(m_publishWordPressBlog);
    // clicked comes from the user and not from setChecked(), so updateRadioButtons() can set the
    // buttons without writing the preference back.
    connect(m_publishHostedBlog, &QRadioButton::clicked, this, &KRWeblogSettings::setHostedBlog);
    connect(m_publishWordPressBlog, &QRadioButton::clicked, this, &KRWeblogSettings::setWordPressBlog);
    weblog->addWidget(m_publishHostedBlog);
    weblog->addWidget(m_publishWordPressBlog);

    auto* websiteRow = new QHBoxLayout;
    m_websiteField = new QLineEdit(this);
    m_websiteField->setPlaceholderText(QStringLiteral("https://example.com"));
    // textEdited is not emitted by setText(), so filling the field from the settings does not
    // bring up the return button.
    connect(m_websiteField, &QLineEdit::textEdited, this, &KRWeblogSettings::websiteTextEdited);
    connect(m_websiteField, &QLineEdit::returnPressed, this, &KRWeblogSettings::websiteTextChanged);
    m_websiteReturnButton = new QToolButton(this);
    m_websiteReturnButton->setText(QStringLiteral("\u21A9"));
    m_websiteReturnButton->setToolTip(QStringLiteral("Find the weblog's settings"));
    // The button comes and goes while the user types; keeping its space stops the field beside it
    // from changing width.
    PreferencesLayout::keepSpaceWhenHidden(m_websiteReturnButton);
    connect(m_websiteReturnButton, &QToolButton::clicked, this, &KRWeblogSettings::websiteReturnButtonPressed);
    m_websiteProgressSpinner = PreferencesLayout::makeSpinner(this);
    websiteRow->addWidget(m_websiteField);
    websiteRow->addWidget(m_websiteReturnButton);
    websiteRow->addWidget(m_websiteProgressSpinner);
    weblog->addLayout(websiteRow);

    m_wordPressSeparatorLine = new QFrame(this);
    m_wordPressSeparatorLine->setFrameShape(QFrame::HLine);
    weblog->addWidget(m_wordPressSeparatorLine);

    auto* menus = new QFormLayout;
    m_postFormatField = new QLabel(QStringLiteral("Post format:"), this);
    m_postFormatPopup = new QComboBox(this);
    m_postFormatPopup->addItems(postFormatTitles());
    // activated reports a choice made by the user; setCurrentIndex() in updateMenus() does not
    // emit it, so restoring a stored format does not store it again.
    connect(m_postFormatPopup, &QComboBox::activated, this, &KRWeblogSettings::postFormatChanged);
    m_categoryField = new QLabel(QStringLiteral("Category:"), this);
    m_categoryPopup = new QComboBox(this);
    connect(m_categoryPopup, &QComboBox::activated, this, &KRWeblogSettings::categoryChanged);
    menus->addRow(m_postFormatField, m_postFormatPopup);
    menus->addRow(m_categoryField, m_categoryPopup);
    weblog->addLayout(menus);

    // The order matters: the later calls take away what the earlier ones may have enabled, and
    // hideWordPressMenus() also puts m_isShowingWordPressMenus in step with the disabled menus.
    setupWebsiteField();
    updateRadioButtons();
    updateMenus();
    hideWordPressMenus();
    updateEditableControls();
}

// These titles are also the stored form of the choice: postFormatChanged() saves the text and
// updateMenus() searches for it. Changing a title here would leave accounts that saved the old one
// with no match and so no selection.
QStringList KRWeblogSettings::postFormatTitles()
{
    return {QStringLiteral("Standard"), QStringLiteral("Aside"), QStringLiteral("Gallery"),
            QStringLiteral("Link"),     QStringLiteral("Image"), QStringLiteral("Quote"),
            QStringLiteral("Status"),   QStringLiteral("Video"), QStringLiteral("Audio"),
            QStringLiteral("Chat")};
}

// The account and the flag are replaced before any refresh, since the update methods read both
// members. A website check already under way goes on for the account it was started with.
void KRWeblogSettings::setAccount(const KRAccount& account, bool editable)
{
    m_account = account;
    m_editable = editable;
    setupWebsiteField();
    updateRadioButtons();
    updateMenus();
    updateEditableControls();
}

// updateRadioButtons() comes first because it is the one that enables the website field again;
// updateEditableControls() only takes away from that field.
void KRWeblogSettings::setEditable(bool editable)
{
    m_editable = editable;
    updateRadioButtons();
    updateEditableControls();
}

void KRWeblogSettings::updateEditableControls()
{
    // Nothing may write settings under an empty name, nor under the account left
    // when "+" was chosen.
    m_publishHostedBlog->setEnabled(m_editable);
    m_publishWordPressBlog->setEnabled(m_editable);
    if (!m_editable) {
        m_websiteField->setEnabled(false);
        m_websiteReturnButton->hide();
        setWordPressEnabled(false);
    }
}

// The account is read when the timer fires, not when it is set. If the user moves from one account
// to another within the 500 ms, both calls look at the one shown last.
void KRWeblogSettings::scheduleShowMenusIfWordPress()
{
    Clock::current().schedule(kShowMenusDelayMs, this, [this] { showMenusIfWordPress(); });
}

// Website

void KRWeblogSettings::setupWebsiteField()
{
    m_websiteReturnButton->hide();
    m_websiteField->setText(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, m_account));
}

// Offers the return button as soon as there is something to look up; clearing the field hides it
// again.
void KRWeblogSettings::websiteTextEdited(const QString& text)
{
    m_websiteReturnButton->setVisible(!text.isEmpty());
}

// isHidden() tells whether the button itself was hidden, whereas isVisible() would also be false
// whenever the pane around it is not on screen.
bool KRWeblogSettings::isWebsiteReturnButtonShown() const
{
    return !m_websiteReturnButton->isHidden();
}

// The Return key's path. Text made only of spaces counts as empty and starts no check.
void KRWeblogSettings::websiteTextChanged()
{
    m_websiteReturnButton->hide();
    if (!m_websiteField->text().trimmed().isEmpty())
        checkWebsite();
}

void KRWeblogSettings::websiteReturnButtonPressed()
{
    m_websiteReturnButton->hide();
    checkWebsite();
}

// Static and free of widget state, so checkWebsite() can call it from the network callback before
// going to the main thread. A page that offers both links gives XMLRPC, and micropub is not looked
// for at all; a page with neither keeps Kind::None.
KRWeblogSettings::Discovery KRWeblogSettings::discoveryForHomePage(const QByteArray& body, const QString& pageURL)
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

void KRWeblogSettings::checkWebsite()
{
    const QString text = m_websiteField->text().trimmed();
    if (text.isEmpty() || !m_editable)
        return;
    const QString site = KRWordpressController::normalizeURL(text);
    m_websiteField->setText(site);
    // "ExternalBlogURL" changes only when a sign-in succeeds.
    startSpinner();
    // Each check takes a new number and only the latest may report. If checks 1 and 2 overlap,
    // answer 1 finds m_websiteCheckID at 2 and is dropped.
    const int checkID = ++m_websiteCheckID;
    // Copied now so that a sign-in belongs to the account that asked, even if another is shown
    // when the page arrives.
    const KRAccount account = m_account;
    QPointer<KRWeblogSettings> self(this);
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

// Runs on the main thread with the result of one check and leads to a sign-in or an alert. The
// body and the page address are carried along for the Micropub case alone.
void KRWeblogSettings::websiteCheckFinished(int checkID, const Discovery& discovery, const QByteArray& body,
                                            const QString& pageURL, const QString& site, const KRAccount& account)
{
    // An outdated answer leaves before stopSpinner(), because the spinner now stands for the newer
    // check.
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
            QStringLiteral("OK"), {}, window());
        break;
    }
}

// Opens the sign-in sheet without blocking; the outcome arrives through finished. A sheet left
// from an earlier check is discarded first, so that one at most is current.
void KRWeblogSettings::openWordpressSheet(const QString& site, const QString& rsdURL, const KRAccount& account)
{
    if (m_wordpressController)
        m_wordpressController->deleteLater();
    m_wordpressController = new KRWordpressController(site, rsdURL, account, window());
    QPointer<KRWordpressController> sheet = m_wordpressController;
    connect(sheet, &QDialog::finished, this, [this, sheet](int result) {
        // The sheet ends with 1 only after it has stored the weblog, so the settings can be read
        // again here.
        if (result == 1) {
            emit messageRequested(kUpdatedMessage);
            // The banner is right for either account, but the controls are refreshed only if the
            // account signed in is still the one shown.
            if (m_account == sheet->account()) {
                setupWebsiteField();
                updateRadioButtons();
                showMenusIfWordPress();
                loadCategories();
            }
        }
        // A newer sheet may already have taken this place; its pointer must not be cleared by the
        // end of an older one.
        if (m_wordpressController == sheet)
            m_wordpressController = nullptr;
        sheet->deleteLater();
    });
    sheet->open();
}

// Publishing choice

void KRWeblogSettings::setHostedBlog()
{
    if (!m_editable)
        return;
    KRSettings::setBool(false, SettingsKeys::ExternalBlogIsPreferred, m_account);
    updateRadioButtons();
    showMenusIfWordPress();
}

void KRWeblogSettings::setWordPressBlog()
{
    if (!m_editable)
        return;
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred, m_account);
    updateRadioButtons();
    showMenusIfWordPress();
}

// Checking one button unchecks the other, as both are in an exclusive group. The controls of the
// external weblog are enabled only when it is preferred and the settings are editable.
void KRWeblogSettings::updateRadioButtons()
{
    const bool preferred = KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, m_account);
    (preferred ? m_publishWordPressBlog : m_publishHostedBlog)->setChecked(true);
    const bool editable = preferred && m_editable;
    m_websiteField->setEnabled(editable);
    m_postFormatPopup->setEnabled(editable);
    m_categoryPopup->setEnabled(editable);
}

// Acts only when the answer differs from m_isShowingWordPressMenus, so repeated calls do not touch
// the menus. The text compared here is the one KRWordpressController::appKindForEndpoint() stores.
void KRWeblogSettings::showMenusIfWordPress()
{
    const bool wordpress = KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, m_account) &&
                           KRSettings::stringForKey(SettingsKeys::ExternalBlogApp, m_account) ==
                               QLatin1String("WordPress");
    if (wordpress != m_isShowingWordPressMenus) {
        setWordPressEnabled(wordpress);
        m_isShowingWordPressMenus = wordpress;
    }
}

// Combining the argument with m_editable here means no caller can enable the menus while the
// settings are locked.
void KRWeblogSettings::setWordPressEnabled(bool enabled)
{
    enabled = enabled && m_editable;
    m_postFormatField->setEnabled(enabled);
    m_postFormatPopup->setEnabled(enabled);
    m_categoryField->setEnabled(enabled);
    m_categoryPopup->setEnabled(enabled);
}

// Disables the menus rather than removing them from view. Resetting the flag makes the next
// showMenusIfWordPress() see a change and enable them for a WordPress weblog.
void KRWeblogSettings::hideWordPressMenus()
{
    setWordPressEnabled(false);
    m_isShowingWordPressMenus = false;
}

// Selects the stored format and category. A stored value that is not in its menu gives index -1,
// which shows no selection instead of a wrong one.
void KRWeblogSettings::updateMenus()
{
    const QString format = KRSettings::stringForKey(SettingsKeys::ExternalBlogFormat, m_account);
    const QString category = KRSettings::stringForKey(SettingsKeys::ExternalBlogCategory, m_account);
    if (m_hasLoadedCategories && m_editable &&
        KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, m_account)) {
        m_postFormatPopup->setEnabled(true);
        m_categoryPopup->setEnabled(true);
    }
    if (!format.isEmpty())
        m_postFormatPopup->setCurrentIndex(m_postFormatPopup->findText(format));
    // The category is stored as decimal text but the items hold numbers, so "7" must become 7
    // before findData() can match it.
    if (!category.isEmpty())
        m_categoryPopup->setCurrentIndex(m_categoryPopup->findData(category.toLongLong()));
}

void KRWeblogSettings::postFormatChanged()
{
    KRSettings::setString(m_postFormatPopup->currentText(), SettingsKeys::ExternalBlogFormat, m_account);
}

void KRWeblogSettings::categoryChanged()
{
    // Without a selected item currentData() is invalid and would be stored as category "0".
    if (m_categoryPopup->currentIndex() < 0)
        return;
    KRSettings::setString(QString::number(m_categoryPopup->currentData().toLongLong()),
                          SettingsKeys::ExternalBlogCategory, m_account);
}

// Categories

QList<KRWeblogSettings::CategoryTerm> KRWeblogSettings::categoryTermsFromResponse(const KRXMLRPCParser& parser)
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
        // Going through a string accepts an id sent either as text or as a number: "12" and 12
        // both give 12, while a missing id becomes empty text and fails the conversion.
        const qlonglong termID = term.value(QStringLiteral("term_id")).toString().toLongLong(&numeric);
        if (!name.isValid() || !numeric)
            continue;
        // Names arrive HTML-escaped ("Tom &amp; Jerry"); the id is what posts send.
        terms.append(CategoryTerm{kr_decodeHTMLEntities(name.toString()), termID});
    }
    return terms;
}

// Asks the weblog for its categories with the details that the sign-in stored. If one of them or
// the password is missing it returns quietly, before the spinner starts, since no answer would
// come to stop it.
void KRWeblogSettings::loadCategories()
{
    const KRAccount account = m_account;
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
    QPointer<KRWeblogSettings> self(this);
    // The parameters go by position: blog id, user name, password, taxonomy. The answer is parsed
    // in the callback, and only the finished terms go to the main thread.
    KRXMLRPCRequest(endpoint).sendMethod(
        QStringLiteral("wp.getTerms"),
        {blogID.toLongLong(), username, password.value, QStringLiteral("category")},
        [self, account](const HttpResponse& response) {
            const QList<CategoryTerm> terms =
                categoryTermsFromResponse(KRXMLRPCParser::parsedResponseFromData(response.data));
            Dispatch::main(self, [self, account, terms] { self->categoriesLoaded(account, terms); });
        });
}

void KRWeblogSettings::categoriesLoaded(const KRAccount& account, const QList<CategoryTerm>& terms)
{
    // The spinner was started by this request, so it is stopped even when the terms turn out to
    // belong to another account.
    stopSpinner();
    // Another account's terms would store its ids for this one.
    if (!(account == m_account))
        return;
    m_categoryPopup->clear();
    for (const CategoryTerm& term : terms)
        m_categoryPopup->addItem(term.name, term.termID);
    // A combo box selects the first item added to it when empty. Without this reset, an account
    // with no stored category would seem to have chosen that one.
    m_categoryPopup->setCurrentIndex(-1);
    // Must be set before updateMenus(), which enables the menus only once categories have been
    // loaded.
    m_hasLoadedCategories = true;
    updateMenus();
}

// Spinner

void KRWeblogSettings::startSpinner()
{
    m_websiteProgressSpinner->show();
}

void KRWeblogSettings::stopSpinner()
{
    m_websiteProgressSpinner->hide();
}

// Looks at the spinner's own hidden state, so the answer holds even while the pane is not on
// screen.
bool KRWeblogSettings::isSpinning() const
{
    return !m_websiteProgressSpinner->isHidden();
}
