/*
 * Plays a weblog's side of an IndieAuth sign-in over a local HTTP server. A test passes the
 * address the program opened to approve(), which stores a grant under a new code and returns the
 * redirect query; the program then posts that code to /token, which checks it against the grant
 * and issues a bearer token that the Micropub and media routes ask for. There is one current token
 * at a time, so a later exchange replaces it. The mutex guards the grants, the token and the page
 * settings, which the route handlers share with the test's calls.
 */
#include "testing/LocalIndieAuth.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The PKCE "S256" transformation: the SHA-256 of the verifier in URL-safe Base64 without padding,
// so the 32 bytes of the hash become 43 characters. It must match the client's encoding exactly,
// because the results are compared as text.
QString challengeOf(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The status is 400 for all callers, a missing bearer token included, so the "error" field is what
// tells the cases apart.
ScriptedAnswer oauthError(const QString& error, const QString& description)
{
    return ScriptedAnswer::json(
        QVariantMap{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}}, 400);
}

} // namespace

LocalIndieAuth::LocalIndieAuth(const QString& host) : m_server(host)
{
    installRoutes();
}

void LocalIndieAuth::setHomePage(bool authorization, bool token, bool micropub, bool publishMetadata)
{
    std::lock_guard guard(m_mutex);
    m_linkAuthorization = authorization;
    m_linkToken = token;
    m_linkMicropub = micropub;
    m_publishMetadata = publishMetadata;
}

void LocalIndieAuth::setAnsweredMe(const QString& me)
{
    std::lock_guard guard(m_mutex);
    m_answeredMe = me;
}

void LocalIndieAuth::setIssuedToken(const QString& token)
{
    std::lock_guard guard(m_mutex);
    m_token = token;
}

QString LocalIndieAuth::issuedToken() const
{
    std::lock_guard guard(m_mutex);
    return m_token;
}

QString LocalIndieAuth::approve(const QString& authorizationUrl)
{
    const QUrl url(authorizationUrl);
    const QUrlQuery query(url);
    const auto value = [&query](const char* name) {
        // Full decoding turns a nested address such as the redirect URI back into its plain form,
        // which /token later compares with the form field.
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    if (url.path() != QLatin1String("/auth") || value("response_type") != QLatin1String("code")
        || value("client_id").isEmpty() || value("redirect_uri").isEmpty() || value("state").isEmpty()
        || value("code_challenge").isEmpty() || value("code_challenge_method") != QLatin1String("S256"))
        return QString();
    // The redirect address must belong to the client.
    const QUrl client(value("client_id"));
    const QUrl redirect(value("redirect_uri"));
    // Compared piece by piece, while the path may differ. QUrl gives -1 for a port that isn't
    // written, so an explicit port 80 and an absent one don't match.
    if (client.scheme() != redirect.scheme() || client.host() != redirect.host() || client.port() != redirect.port())
        return QString();

    QString code;
    {
        std::lock_guard guard(m_mutex);
        code = QStringLiteral("code-%1").arg(m_nextCode++);
        // The grant keeps what the exchange must repeat, and fixes "me" now: a setAnsweredMe()
        // call after the approval doesn't change what this code yields. siteUrl() doesn't take the
        // mutex, so calling it here can't deadlock.
        m_grants.insert(code, Grant{value("client_id"), value("redirect_uri"), value("code_challenge"),
                                    m_answeredMe.isEmpty() ? siteUrl() : m_answeredMe, false, QString()});
    }
    const auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    // The three texts go into one arg() call, which fills the places in a single pass. With
    // chained calls, an encoded address such as "http%3A%2F%2F" would itself contain %3 and %2 and
    // be taken for places to fill.
    return QStringLiteral("code=%1&state=%2&iss=%3").arg(encoded(code), encoded(value("state")), encoded(issuer()));
}

// Unlike approve(), this doesn't check the request and stores no grant; it copies the state back,
// and an absent state comes back empty.
QString LocalIndieAuth::deny(const QString& authorizationUrl)
{
    const QUrlQuery query{QUrl(authorizationUrl)};
    const auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return QStringLiteral("error=access_denied&error_description=%1&state=%2&iss=%3")
        .arg(encoded(QStringLiteral("The user denied the request.")),
             encoded(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)), encoded(issuer()));
}

void LocalIndieAuth::installRoutes()
{
    // The home page and the profile pages of the weblog's users.
    m_server.route(QStringLiteral("GET"), QStringLiteral("/(people/[a-z]+/)?"), [this](const RecordedRequest&, ServiceState&) {
        // Held while the page is built, so that a page can't mix the flags of two setHomePage()
        // calls. The route's pattern takes lower-case names, so profileUrl() needs one to reach
        // this page.
        std::lock_guard guard(m_mutex);
        QString links;
        if (m_linkAuthorization)
            links += QStringLiteral("<link rel=\"authorization_endpoint\" href=\"/auth\">\n");
        // This link is absolute while the others are relative, so a client has to resolve both
        // kinds against the page's address.
        if (m_linkToken)
            links += QStringLiteral("<link rel=\"token_endpoint\" href=\"%1\">\n").arg(tokenEndpoint());
        if (m_linkMicropub)
            links += QStringLiteral("<link rel=\"micropub\" href=\"/micropub\">\n");
        if (m_publishMetadata)
            links += QStringLiteral("<link rel=\"indieauth-metadata\" href=\"/metadata\">\n");
        return ScriptedAnswer::text(
            QStringLiteral("<!DOCTYPE html>\n<html><head><title>A weblog</title>\n%1</head>"
                           "<body><p>Hello.</p></body></html>\n")
                .arg(links)
                .toUtf8(),
            "text/html; charset=utf-8");
    });

    m_server.route(QStringLiteral("GET"), QStringLiteral("/metadata"), [this](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::json(QVariantMap{
            {QStringLiteral("issuer"), issuer()},
            {QStringLiteral("authorization_endpoint"), authorizationEndpoint()},
            {QStringLiteral("token_endpoint"), tokenEndpoint()},
            {QStringLiteral("code_challenge_methods_supported"), QVariantList{QStringLiteral("S256")}},
        });
    });

    m_server.route(QStringLiteral("POST"), QStringLiteral("/token"), [this](const RecordedRequest& request, ServiceState&) {
        // A prefix test, so that a charset parameter after the type is accepted.
        if (!request.header("content-type").startsWith("application/x-www-form-urlencoded"))
            return oauthError(QStringLiteral("invalid_request"), QStringLiteral("Form encoding expected."));
        const auto field = [&request](const char* name) { return request.formValue(QString::fromLatin1(name)); };
        if (field("grant_type") != QLatin1String("authorization_code"))
            return oauthError(QStringLiteral("unsupported_grant_type"), QStringLiteral("Unknown grant type."));
        std::lock_guard guard(m_mutex);
        auto it = m_grants.find(field("code"));
        if (it == m_grants.end())
            return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("The code is not valid."));
        // This comes before the client and verifier checks, so a repeated code is refused even
        // when the rest is right. The token is cleared if it is still the one this code gave: when
        // code-2 has since issued its own, repeating code-1 leaves that one valid. A code whose
        // first exchange failed has no token to clear.
        if (it->used) {
            // A code that comes back was intercepted: what it gave no longer holds.
            if (!it->token.isEmpty() && it->token == m_token)
                m_token.clear();
            return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("The code is not valid."));
        }
        // A code is spent by its first exchange, whatever the outcome.
        it->used = true;
        // Both are compared as exact text, so even a missing trailing slash is a mismatch. As the
        // code is already spent, a client that fails here needs a new approval.
        if (it->clientId != field("client_id") || it->redirectUri != field("redirect_uri"))
            return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("The client does not match."));
        // The emptiness test is needed because an empty verifier has a hash too, and would match a
        // challenge made from empty text.
        if (field("code_verifier").isEmpty() || challengeOf(field("code_verifier")) != it->codeChallenge)
            return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("The code verifier does not match."));
        // Derived from the code, so it is predictable in tests: code-1 gives "token-code-1". The
        // grant keeps a copy so that a repeat of the code can find the token to revoke.
        m_token = QStringLiteral("token-%1").arg(it.key());
        it->token = m_token;
        return ScriptedAnswer::json(QVariantMap{
            {QStringLiteral("access_token"), m_token},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
            {QStringLiteral("scope"), QStringLiteral("create")},
            {QStringLiteral("me"), it->me},
        });
    });

    const auto authorized = [this](const RecordedRequest& request) {
        std::lock_guard guard(m_mutex);
        // Without the emptiness test, a bare "Bearer " header would match while no token is
        // issued. The lock ends with this function, so the handlers that call it run unlocked.
        return !m_token.isEmpty() && request.header("authorization") == "Bearer " + m_token.toUtf8();
    };
    m_server.route(QStringLiteral("GET"), QStringLiteral("/micropub"), [this, authorized](const RecordedRequest& request, ServiceState&) {
        if (!authorized(request))
            return oauthError(QStringLiteral("unauthorized"), QStringLiteral("A bearer token is required."));
        if (request.queryValue(QStringLiteral("q")) == QLatin1String("config"))
            return ScriptedAnswer::json(QVariantMap{{QStringLiteral("media-endpoint"), mediaEndpoint()},
                                                    {QStringLiteral("syndicate-to"), QVariantList{}}});
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("Unknown query."));
    });
    m_server.route(QStringLiteral("POST"), QStringLiteral("/micropub"), [this, authorized](const RecordedRequest& request, ServiceState&) {
        if (!authorized(request))
            return oauthError(QStringLiteral("unauthorized"), QStringLiteral("A bearer token is required."));
        ScriptedAnswer created = ScriptedAnswer::text(QByteArray(), "text/plain", 201);
        created.headers.append({"Location", (baseUrl() + QStringLiteral("/posts/1")).toUtf8()});
        return created;
    });
    m_server.route(QStringLiteral("POST"), QStringLiteral("/media"), [this, authorized](const RecordedRequest& request, ServiceState&) {
        if (!authorized(request))
            return oauthError(QStringLiteral("unauthorized"), QStringLiteral("A bearer token is required."));
        // Each file at an address of its own.
        ScriptedAnswer created = ScriptedAnswer::text(QByteArray(), "text/plain", 201);
        // fetch_add() gives the count before the addition, so the first upload is number 1. Being
        // atomic, it gives simultaneous uploads different numbers without the mutex.
        const int number = m_uploads.fetch_add(1) + 1;
        created.headers.append(
            {"Location", (baseUrl() + (number == 1 ? QStringLiteral("/uploads/1.jpg")
                                                   : QStringLiteral("/uploads/%1.jpg").arg(number))).toUtf8()});
        return created;
    });
}
