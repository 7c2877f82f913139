/*
 * Links an external weblog to an account with the IndieAuth code flow, in two halves joined by the
 * browser. startSignIn() reads the endpoints from the home page, fetches the issuer if metadata is
 * published, asks about plain http, then has begin() record a pending sign-in and opens the
 * authorization page. finishSignIn() takes that record out by the callback's state, trades the
 * code for a token, checks which profile the token speaks for and calls store(). The map of
 * pending sign-ins is the one piece of shared state, and the mutex guards each access to it.
 */
#include "shell/service/KRIndieAuth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "platform/KeychainStore.h"
#include "platform/UrlOpener.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/KRLinkQuery.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRMicropub.h"
#include "shell/service/SecretTransport.h"
#include "shell/weblog/KRXMLLinkParser.h"

KRIndieAuth& KRIndieAuth::shared()
{
    static KRIndieAuth instance;
    return instance;
}

QString KRIndieAuth::errorTitle()
{
    return QStringLiteral("Micropub Error");
}

QString KRIndieAuth::successMessage()
{
    return QStringLiteral("Micropub API settings have been updated.");
}

QString KRIndieAuth::otherSiteMessage(const QString& site)
{
    return QStringLiteral("The weblog signed in as a different site than %1.").arg(site);
}

namespace {

// An empty message shows the alert's default sentence.
void showError(const QString& title, const QString& message)
{
    kr_showOneButtonAlert(title, message, QStringLiteral("OK"));
}

QString firstLink(const QByteArray& page, const QString& rel, const QString& pageUrl)
{
    const QStringList found = KRXMLLinkParser::parsedResponseFromData(page, rel, pageUrl).foundURLs();
    return found.isEmpty() ? QString() : found.first();
}

// Asks once per host before a secret would go over plain http; each URL in turn.
void confirmTransport(QStringList urls, std::function<void(bool)> done)
{
    if (urls.isEmpty()) {
        done(true);
        return;
    }
    const QString url = urls.takeFirst();
    // The lambda owns a copy of the remaining list, so it does not depend on this call's locals.
    // The first refusal ends the chain and later URLs are not asked about.
    SecretTransport::confirm(url, nullptr, [urls, done](bool allowed) mutable {
        if (!allowed)
            done(false);
        else
            confirmTransport(urls, std::move(done));
    });
}

} // namespace

void KRIndieAuth::startSignIn(const KRAccount& account, const QString& site, const QByteArray& homePage,
                              const QString& pageUrl, std::function<void(bool)> done)
{
    // Each exit reports through here. An empty done has to be tested for, since calling an empty
    // std::function throws.
    auto finish = [done](bool started) {
        if (done)
            Dispatch::main([done, started] { done(started); });
    };
    Endpoints endpoints;
    endpoints.authorization = firstLink(homePage, QStringLiteral("authorization_endpoint"), pageUrl);
    endpoints.token = firstLink(homePage, QStringLiteral("token_endpoint"), pageUrl);
    endpoints.micropub = firstLink(homePage, QStringLiteral("micropub"), pageUrl);
    if (endpoints.authorization.isEmpty() || endpoints.token.isEmpty() || endpoints.micropub.isEmpty()) {
        showError(QStringLiteral("Error Discovering Settings"),
                  QStringLiteral("Could not find the XML-RPC endpoint or Micropub API for your weblog."));
        finish(false);
        return;
    }
    const QString metadata = firstLink(homePage, QStringLiteral("indieauth-metadata"), pageUrl);
    // May be called from the metadata request's completion, which runs on an HTTP client thread,
    // hence the hop to the main thread before the questions and the browser.
    auto proceed = [this, account, site, finish](Endpoints endpoints) {
        Dispatch::main([this, account, site, finish, endpoints] {
            // These two receive the code, the verifier or the token. The authorization address is
            // not asked about: it gets the verifier's hash, never the verifier itself.
            confirmTransport({endpoints.token, endpoints.micropub}, [this, account, site, finish, endpoints](bool allowed) {
                if (!allowed) {
                    finish(false);
                    return;
                }
                // begin() runs first as the argument, so the state is on record before the browser
                // can send a callback. Strict parsing keeps QUrl from repairing, and so altering,
                // the encoded values.
                UrlOpener::current().openUrl(QUrl(begin(account, site, endpoints), QUrl::StrictMode));
                finish(true);
            });
        });
    };
    if (metadata.isEmpty()) {
        proceed(endpoints);
        return;
    }
    // A weblog that publishes its metadata names its issuer, which the callback must match.
    KRMicropub::withURL(metadata).getWithQueryArguments({}, [endpoints, proceed](const HttpResponse& response) mutable {
        const QString issuer = response.parsedMap().value(QStringLiteral("issuer")).toString();
        if (response.succeeded() && (issuer.startsWith(QLatin1String("https://")) || issuer.startsWith(QLatin1String("http://"))))
            endpoints.issuer = issuer;
        proceed(endpoints);
    });
}

// The pending record is consumed before anything is sent, so a failure in a later step means
// starting over: the same callback finds no state a second time. Storing waits for the final
// judgement, which for a differing profile takes one more page request.
void KRIndieAuth::finishSignIn(const QString& callbackUrl, std::function<void(bool)> done)
{
    auto finish = [done](bool succeeded) {
        if (done)
            done(succeeded);
    };
    Callback callback = takeCallback(callbackUrl);
    if (!callback.pending) {
        showError(errorTitle(), callback.error);
        finish(false);
        return;
    }
    const Pending pending = *callback.pending;
    const QString callbackMe = callback.me;
    // Runs on the main thread with the judged answer.
    auto conclude = [pending, finish](const Outcome& outcome) {
        // Starts as the judge's text; store() may replace it with the keychain's. On a failed
        // outcome the && skips store() and the first text is shown.
        QString error = outcome.error;
        if (outcome.succeeded && store(pending, outcome, &error)) {
            finish(true);
            return;
        }
        showError(errorTitle(), error);
        finish(false);
    };
    KRMicropub::forTokenRequest(pending.endpoints.token)
        .postWithParams(tokenRequestFields(pending, callback.code), [pending, callbackMe, conclude](const HttpResponse& response) {
            const Outcome outcome = evaluateTokenAnswer(response.parsed, pending, callbackMe);
            if (!outcome.needsProfileCheck) {
                Dispatch::main([conclude, outcome] { conclude(outcome); });
                return;
            }
            // Another profile than the site entered speaks for the same user only
            // when its own page sends sign-ins to the same authorization endpoint.
            HttpClient::shared().execute(
                HttpRequest(QStringLiteral("GET"), outcome.me), [pending, conclude, outcome](const HttpResponse& page) {
                    Outcome checked = outcome;
                    // A redirect can make the final address differ from the one asked for, and the
                    // page's links belong to the address it was served from.
                    const QString pageUrl = page.url.isValid() ? page.url.toString() : outcome.me;
                    checked.needsProfileCheck = false;
                    checked.succeeded = page.succeeded() && profileConfirms(page.data, pageUrl, pending);
                    if (!checked.succeeded) {
                        checked.token.clear();
                        checked.error = otherSiteMessage(pending.site);
                    }
                    Dispatch::main([conclude, checked] { conclude(checked); });
                });
        });
}

// OAuth requires the redirect address of the code exchange to equal the one sent to the
// authorization page, so authorizationUrl() and tokenRequestFields() both take it from here.
QString KRIndieAuth::redirectUri()
{
    return ServiceBaseURL() + QStringLiteral("/micropub/redirect");
}

QString KRIndieAuth::clientId()
{
    return ServiceBaseURL() + QStringLiteral("/");
}

// A UUID has 36 characters, 4 of them hyphens, which leaves 32 lower-case hex digits.
// authorizationUrl() relies on this when it adds the state without encoding it.
QString KRIndieAuth::makeState()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().remove(QLatin1Char('-'));
}

QString KRIndieAuth::makeCodeVerifier()
{
    // 32 random bytes give 43 characters of the unreserved set, the shortest verifier allowed.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Hashes the verifier's 43 characters, not the 32 bytes behind them, because the server hashes the
// text it gets as code_verifier. The 32-byte digest again encodes to 43 characters.
QString KRIndieAuth::codeChallenge(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString KRIndieAuth::authorizationUrl(const Pending& pending)
{
    QString url = pending.endpoints.authorization;
    // The endpoint may bring its own query: "/auth" gets a "?", "/auth?x=1" gets a "&", and
    // "/auth?" is ready as it stands.
    if (!url.contains(QLatin1Char('?')))
        url += QLatin1Char('?');
    else if (!url.endsWith(QLatin1Char('?')))
        url += QLatin1Char('&');
    url += QStringLiteral("me=") + kr_urlEncoded(pending.site);
    url += QStringLiteral("&redirect_uri=") + kr_urlEncoded(redirectUri());
    url += QStringLiteral("&client_id=") + kr_urlEncoded(clientId());
    url += QStringLiteral("&state=") + pending.state;
    url += QStringLiteral("&scope=create");
    url += QStringLiteral("&response_type=code");
    url += QStringLiteral("&code_challenge=") + codeChallenge(pending.codeVerifier);
    url += QStringLiteral("&code_challenge_method=S256");
    return url;
}

QString KRIndieAuth::begin(const KRAccount& account, const QString& site, const Endpoints& endpoints)
{
    Pending pending{account, makeState(), makeCodeVerifier(), site, endpoints};
    const QString url = authorizationUrl(pending);
    std::lock_guard guard(m_mutex);
    m_pending[pending.state] = std::move(pending);
    return url;
}

// Checks go in order: parameters present, state known, refusal, issuer. A refusal also needs a
// known state, so an error link that belongs to no pending sign-in gets the mismatch text and not
// its own words.
KRIndieAuth::Callback KRIndieAuth::takeCallback(const QString& url)
{
    Callback result;
    const auto code = KRLinkQuery::queryArgument(url, QStringLiteral("code"));
    const auto state = KRLinkQuery::queryArgument(url, QStringLiteral("state"));
    const auto error = KRLinkQuery::queryArgument(url, QStringLiteral("error"));
    const bool refused = error && !error->isEmpty();
    if (!refused && (!code || !state || code->isEmpty() || state->isEmpty())) {
        result.error = QStringLiteral("Authorization \"code\" or \"state\" parameters were missing.");
        return result;
    }
    Pending pending;
    {
        std::lock_guard guard(m_mutex);
        auto it = state ? m_pending.find(*state) : m_pending.end();
        if (it == m_pending.end()) {
            result.error = QStringLiteral("Authorization state did not match.");
            return result;
        }
        // A state is good for one callback, whatever comes of it.
        pending = std::move(it->second);
        m_pending.erase(it);
    }
    if (refused) {
        // The user declined, or the weblog could not go on: say what it said.
        const QString description =
            KRLinkQuery::queryArgument(url, QStringLiteral("error_description")).value_or(QString()).trimmed();
        // "Not now" with access_denied reads "Not now (error: access_denied)"; without a
        // description the code stands alone. Passing both to one arg() call keeps a "%2" inside
        // the description from being replaced.
        result.error = description.isEmpty() ? *error : QStringLiteral("%1 (error: %2)").arg(description, *error);
        return result;
    }
    // A weblog that names its authorization server must name it in every answer.
    const auto iss = KRLinkQuery::queryArgument(url, QStringLiteral("iss"));
    if (!pending.endpoints.issuer.isEmpty() && (!iss || *iss != pending.endpoints.issuer)) {
        result.error = QStringLiteral("The authorization server did not match the weblog's.");
        return result;
    }
    result.code = *code;
    result.me = KRLinkQuery::queryArgument(url, QStringLiteral("me")).value_or(QString());
    result.pending = std::move(pending);
    return result;
}

QVariantMap KRIndieAuth::tokenRequestFields(const Pending& pending, const QString& code)
{
    return QVariantMap{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), redirectUri()},
        {QStringLiteral("client_id"), clientId()},
        {QStringLiteral("code_verifier"), pending.codeVerifier},
    };
}

// Ends in one of three states: failed, with a text that may be empty; succeeded; or
// needsProfileCheck, with token and me filled in so that finishSignIn() only has to settle the
// profile.
KRIndieAuth::Outcome KRIndieAuth::evaluateTokenAnswer(const QVariant& parsedBody, const Pending& pending,
                                                      const QString& callbackMe)
{
    Outcome outcome;
    if (parsedBody.typeId() == QMetaType::QString) {
        const QString text = parsedBody.toString();
        // A plain-text answer is shown up to 200 characters; at 201 the default sentence replaces
        // it, which keeps a whole page out of the alert.
        outcome.error = text.size() <= 200 ? text : QString();
        return outcome;
    }
    const QVariantMap answer = parsedBody.toMap();
    const QString token = answer.value(QStringLiteral("access_token")).toString();
    if (parsedBody.typeId() != QMetaType::QVariantMap || token.isEmpty()) {
        outcome.error = answer.value(QStringLiteral("error_description")).toString();
        return outcome;
    }
    const QString me = answer.value(QStringLiteral("me")).toString();
    // The profile must be a usable address and must agree with the callback's me when there was
    // one; an empty callback me skips that half.
    if (normalizedProfileURL(me).isNull() || (!callbackMe.isEmpty() && !isSameProfile(callbackMe, me))) {
        outcome.error = otherSiteMessage(pending.site);
        return outcome;
    }
    outcome.token = token;
    outcome.me = me;
    if (isSameProfile(me, pending.site))
        outcome.succeeded = true;
    else
        outcome.needsProfileCheck = true;
    return outcome;
}

// Compares as QUrl values, so the letter case of scheme and host does not matter, while path and
// query must match. A page without the link confirms nothing.
bool KRIndieAuth::profileConfirms(const QByteArray& page, const QString& pageUrl, const Pending& pending)
{
    const QString found = firstLink(page, QStringLiteral("authorization_endpoint"), pageUrl);
    return !found.isEmpty() && QUrl(found) == QUrl(pending.endpoints.authorization);
}

QString KRIndieAuth::normalizedProfileURL(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return QString();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = url.port(defaultPort);
    QString path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString normalized = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower();
    if (port != defaultPort)
        normalized += QLatin1Char(':') + QString::number(port);
    normalized += path;
    if (url.hasQuery())
        normalized += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return normalized;
}

// The null test keeps two unusable addresses, which both normalize to null, from counting as the
// same profile.
bool KRIndieAuth::isSameProfile(const QString& a, const QString& b)
{
    const QString first = normalizedProfileURL(a);
    return !first.isNull() && first == normalizedProfileURL(b);
}

bool KRIndieAuth::store(const Pending& pending, const Outcome& outcome, QString* error)
{
    if (!outcome.succeeded)
        return false;
    // The token first: without secure storage the sign-in has not happened.
    if (!KeychainStore::write(KeychainServices::ExternalMicropub, pending.account.username(), outcome.token, error))
        return false;
    // KRPublishingRoad reads these back: the first is where publish() sends, me marks that a
    // Micropub weblog exists, and the preference puts it ahead of the hosted one.
    KRSettings::setString(pending.endpoints.micropub, SettingsKeys::ExternalBlogURL, pending.account);
    KRSettings::setString(pending.endpoints.token, SettingsKeys::ExternalMicropubTokenEndpoint, pending.account);
    KRSettings::setString(outcome.me, SettingsKeys::ExternalMicropubMe, pending.account);
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred, pending.account);
    return true;
}

int KRIndieAuth::pendingCount() const
{
    std::lock_guard guard(m_mutex);
    return static_cast<int>(m_pending.size());
}

// Callbacks of sign-ins dropped here will fail with the state mismatch.
void KRIndieAuth::clear()
{
    std::lock_guard guard(m_mutex);
    m_pending.clear();
}
