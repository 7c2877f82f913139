/*
 * Signs in to an external weblog in a chain of asynchronous steps, each started by the success of
 * the one before. finish() looks up the endpoint, discoveryFinished() asks whether it may be used,
 * verifyUsername() tries the credentials, and saveAccountWithEndpointURL() stores them before the
 * dialog ends with 1. m_working is set for the length of the chain and keeps a second one from
 * starting; the failure paths clear it so that the user can try again in the same sheet. The
 * callbacks hold the dialog through a QPointer, as it may be deleted while the weblog is
 * answering.
 */
#include "shell/preferences/KRWordpressController.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/HttpResponse.h"
#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/SecretTransport.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"

namespace {

// Shown when the lookup through the RSD address gives no endpoint or no blog id; the wording
// matches the alert KRWeblogSettings shows when a home page offers no sign-in.
const QString kDiscoveryErrorTitle = QStringLiteral("Error Discovering Settings");
const QString kDiscoveryErrorMessage =
    QStringLiteral("Could not find the XML-RPC endpoint or Micropub API for your weblog.");
const QString kSignInErrorTitle = QStringLiteral("Error Signing In");

} // namespace

KRWordpressController::KRWordpressController(const QString& websiteURL, const QString& rsdURL,
                                             const KRAccount& account, QWidget* parent)
    : QDialog(parent), m_websiteURL(websiteURL), m_rsdURL(rsdURL), m_account(account)
{
    setWindowTitle(QStringLiteral("Sign In to Your Weblog"));
    setWindowModality(Qt::WindowModal);

    m_websiteField = new QLineEdit(normalizeURL(m_websiteURL), this);
    // The address was settled by the website check that led to m_rsdURL; editing it here would
    // separate the two.
    m_websiteField->setReadOnly(true);
    m_usernameField = new QLineEdit(this);
    m_passwordField = new QLineEdit(this);
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_progressSpinner = new QProgressBar(this);
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    m_progressSpinner->setRange(0, 0);
    m_progressSpinner->setTextVisible(false);
    m_progressSpinner->setMaximumWidth(80);
    QSizePolicy keepSpace = m_progressSpinner->sizePolicy();
    // Keeps the bar's place in the bottom row while it is hidden, so the layout does not shift
    // when work starts.
    keepSpace.setRetainSizeWhenHidden(true);
    m_progressSpinner->setSizePolicy(keepSpace);
    m_progressSpinner->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Website:"), m_websiteField);
    form->addRow(QStringLiteral("Username:"), m_usernameField);
    form->addRow(QStringLiteral("Password:"), m_passwordField);

    auto* buttons = new QDialogButtonBox(this);
    m_finishButton = buttons->addButton(QStringLiteral("Sign In"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_finishButton->setDefault(true);
    // Connected to finish() and not to accept(), so the sheet stays open until the weblog has
    // accepted the credentials.
    connect(buttons, &QDialogButtonBox::accepted, this, &KRWordpressController::finish);
    connect(buttons, &QDialogButtonBox::rejected, this, &KRWordpressController::cancel);

    auto* intro = new QLabel(QStringLiteral("Enter the user name and password of your weblog."), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_progressSpinner);
    bottom->addStretch();
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addLayout(bottom);
}

QString KRWordpressController::normalizeURL(const QString& text)
{
    // A scheme is letters, digits, "+", "-" and "." before "://": "myhttpblog.example" has none.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (scheme.match(text).hasMatch())
        return text;
    return QStringLiteral("http://") + text;
}

QString KRWordpressController::appKindForEndpoint(const QString& endpoint)
{
    return endpoint.contains(QLatin1String("xmlrpc.php")) ? QStringLiteral("WordPress")
                                                          : QStringLiteral("Other");
}

// The result 0 tells the listener of finished that there is nothing to refresh.
void KRWordpressController::cancel()
{
    done(0);
}

// Flag, spinner and button change together here, so that none of them can be left behind when a
// step fails.
void KRWordpressController::setWorking(bool working)
{
    m_working = working;
    m_progressSpinner->setVisible(working);
    m_finishButton->setEnabled(!working);
}

// Starts the chain. The test of m_working matters because the method is public and can be called
// without the disabled button.
void KRWordpressController::finish()
{
    if (m_working)
        return;
    setWorking(true);
    // Read once: the fields may change while the weblog answers.
    const QString username = m_usernameField->text();
    const QString password = m_passwordField->text();
    QPointer<KRWordpressController> self(this);
    KRXMLRPCRequest(m_rsdURL).discoverEndpoint(
        [self, username, password](const KRXMLRPCRequest::Endpoint& found) {
            Dispatch::main(self, [self, found, username, password] {
                self->discoveryFinished(found.endpoint, found.blogID, username, password);
            });
        });
}

// Needs both values: the credentials are tried against the endpoint, and later calls such as
// loadCategories() need the blog id.
void KRWordpressController::discoveryFinished(const QString& endpoint, const QString& blogID,
                                              const QString& username, const QString& password)
{
    if (endpoint.isEmpty() || blogID.isEmpty()) {
        setWorking(false);
        Alerts::showOneButton(kDiscoveryErrorTitle, kDiscoveryErrorMessage, QStringLiteral("OK"), {}, this);
        return;
    }
    QPointer<KRWordpressController> self(this);
    // The credentials go to the endpoint only after this answer is yes. A refusal ends the working
    // state and leaves the sheet open with its fields filled.
    SecretTransport::confirm(endpoint, this, [self, endpoint, blogID, username, password](bool allowed) {
        if (!self)
            return;
        if (!allowed) {
            self->setWorking(false);
            return;
        }
        self->verifyUsername(username, password, endpoint, [self, endpoint, blogID, username, password] {
            if (!self)
                return;
            // Cleared before saving, because a refused password keeps the sheet open and the
            // button must work again. done(1) follows only when everything was stored.
            self->setWorking(false);
            if (self->saveAccountWithEndpointURL(endpoint, blogID, username, password))
                self->done(1);
        });
    });
}

// Ends the working state before the alert, so the sheet is ready for another attempt.
void KRWordpressController::showSignInError(const QString& message)
{
    setWorking(false);
    Alerts::showOneButton(kSignInErrorTitle, message, QStringLiteral("OK"), {}, this);
}

// Returns at once; the completion is moved into the callback so that it outlives this call.
void KRWordpressController::verifyUsername(const QString& username, const QString& password,
                                           const QString& endpoint, std::function<void()> completion)
{
    QPointer<KRWordpressController> self(this);
    KRXMLRPCRequest(endpoint).sendMethod(
        QStringLiteral("blogger.getUserInfo"), {QString(), username, password},
        [self, completion = std::move(completion)](const HttpResponse& response) {
            const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(response.data);
            // Only an answer of the weblog itself, without a fault, signs in: an
            // unreachable endpoint or a failed request stores nothing.
            QString failure;
            // The order picks the most telling message: if the weblog sends a fault along with an
            // HTTP error status, its own fault text is preferred to the general network message.
            if (parser.hasFault())
                failure = parser.faultMessage();
            else if (!response.succeeded())
                failure = qb_networkMessageWithResponse(response);
            else if (parser.responseParams().isEmpty())
                failure = QStringLiteral("The weblog did not answer as an XML-RPC server.");
            Dispatch::main(self, [self, failure, completion] {
                if (!failure.isEmpty())
                    self->showSignInError(failure);
                else
                    completion();
            });
        });
}

// Runs after the credentials were verified and makes the weblog the account's publishing target.
bool KRWordpressController::saveAccountWithEndpointURL(const QString& endpoint, const QString& blogID,
                                                       const QString& username, const QString& password)
{
    // The password first: a weblog without its password in the keychain would
    // look configured and fail at every post.
    QString error;
    if (!KeychainStore::write(KeychainServices::ExternalBlog, username, password, &error)) {
        // Uses the keychain's own explanation when there is one, and a general message otherwise.
        showSignInError(error.isEmpty() ? KeychainStore::unavailableMessage() : error);
        return false;
    }
    // The user name is also the key under which the password was just written, so loadCategories()
    // can find it again from this setting.
    KRSettings::setString(username, SettingsKeys::ExternalBlogUsername, m_account);
    KRSettings::setString(endpoint, SettingsKeys::ExternalBlogEndpoint, m_account);
    KRSettings::setString(blogID, SettingsKeys::ExternalBlogID, m_account);
    // Signing in also selects the external weblog, so the user need not choose its radio button
    // afterwards.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred, m_account);
    KRSettings::setString(appKindForEndpoint(endpoint), SettingsKeys::ExternalBlogApp, m_account);
    KRSettings::setString(normalizeURL(m_websiteURL), SettingsKeys::ExternalBlogURL, m_account);
    // An external Micropub site no longer counts as configured.
    KRSettings::removeObjectForKey(SettingsKeys::ExternalMicropubMe, m_account);
    return true;
}
