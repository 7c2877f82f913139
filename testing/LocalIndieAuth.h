#pragma once

#include <atomic>

#include <mutex>

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "testing/LocalService.h"

// An external weblog that signs in with IndieAuth and publishes over Micropub,
// for tests, answering as a real IndieAuth server does: a home page that names
// its endpoints, an authorization endpoint whose answer carries "code",
// "state" and "iss" but no "me", a token endpoint that checks what IndieAuth
// requires (the code once, the client, the redirect address and the PKCE
// verifier) and revokes the token a code gave when that code comes again,
// profile pages of other users that name the same endpoints, and a Micropub
// endpoint with its media endpoint that want the issued bearer token.
class LocalIndieAuth
{
public:
    struct Grant
    {
        QString clientId;
        QString redirectUri;
        QString codeChallenge;
        QString me;
        bool used = false;
        QString token; // issued by this code's exchange
    };

    explicit LocalIndieAuth(const QString& host = QStringLiteral("127.0.0.1"));

    bool start() { return m_server.start(); }
    LocalService& server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }
    // The site the user enters: the home page that links the endpoints.
    QString siteUrl() const { return baseUrl() + QStringLiteral("/"); }
    QString authorizationEndpoint() const { return baseUrl() + QStringLiteral("/auth"); }
    QString tokenEndpoint() const { return baseUrl() + QStringLiteral("/token"); }
    QString micropubEndpoint() const { return baseUrl() + QStringLiteral("/micropub"); }
    QString mediaEndpoint() const { return baseUrl() + QStringLiteral("/media"); }
    QString issuer() const { return baseUrl() + QStringLiteral("/"); }
    // The page of another user of this weblog, which names the same endpoints.
    QString profileUrl(const QString& name) const { return baseUrl() + QStringLiteral("/people/") + name + QLatin1Char('/'); }

    // What the home page links; the published issuer comes with an
    // "indieauth-metadata" link when `publishMetadata` is set.
    void setHomePage(bool authorization, bool token, bool micropub, bool publishMetadata = false);
    // The "me" that the token endpoint answers (default: siteUrl()).
    void setAnsweredMe(const QString& me);

    // Approves an authorization request as a user in the browser would:
    // `authorizationUrl` is the address the program opened. Gives the query that
    // comes back to the redirect address ("code=…&state=…&iss=…"), or an empty
    // text when the request was refused.
    QString approve(const QString& authorizationUrl);
    // Declines it as a user pressing Deny would: gives the query that comes back
    // ("error=access_denied&error_description=…&state=…&iss=…").
    QString deny(const QString& authorizationUrl);

    QString issuedToken() const;
    // A token as if a sign-in had issued it, for tests that start signed in.
    void setIssuedToken(const QString& token);

private:
    void installRoutes();

    LocalService m_server;
    mutable std::mutex m_mutex;
    QMap<QString, Grant> m_grants; // by code
    QString m_token;
    QString m_answeredMe;
    bool m_linkAuthorization = true;
    bool m_linkToken = true;
    bool m_linkMicropub = true;
    bool m_publishMetadata = false;
    int m_nextCode = 1;
    std::atomic<int> m_uploads{0};
};
