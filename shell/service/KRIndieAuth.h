#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <QString>
#include <QVariant>

#include "shell/accounts/KRAccount.h"

// Signing in to an external weblog with IndieAuth (authorization code with
// PKCE). A sign-in is pending from the moment the browser is sent to the
// weblog's authorization page until its one callback arrives; pending
// sign-ins live only in memory, found by their random state.
class KRIndieAuth
{
public:
    struct Endpoints
    {
        QString authorization;
        QString token;
        QString micropub;
        QString issuer; // empty when the weblog publishes none
    };

    struct Pending
    {
        KRAccount account; // the account the sign-in was started for
        QString state;
        QString codeVerifier;
        QString site;      // the address the user entered: the "me" asked for
        Endpoints endpoints;
    };

    // What the callback carried, once checked against the pending sign-in.
    struct Callback
    {
        std::optional<Pending> pending; // set when the callback may go on to the code exchange
        QString code;
        QString me;                     // "me" of the callback, when it carried one
        QString error;                  // the alert text when it may not
    };

    struct Outcome
    {
        bool succeeded = false;
        // The answer names another profile than the site entered: it is accepted
        // only when that profile's page names the same authorization endpoint.
        bool needsProfileCheck = false;
        QString error; // the alert text; empty means the default sentence
        QString token;
        QString me;
    };

    static KRIndieAuth& shared();

    // The alert texts and the banner of the flow.
    static QString errorTitle();         // "Micropub Error"
    static QString successMessage();     // "Micropub API settings have been updated."
    static QString otherSiteMessage(const QString& site); // the answer signed in as another site

    // Starts a sign-in for `account` from the weblog's home page (`homePage`, read
    // from `pageUrl`; `site` is the address the user entered). Finds the endpoints,
    // asks before a token would travel over plain http, then opens the
    // authorization page in the browser. `done` runs on the main thread with an
    // empty text on success, else the alert to show (already shown).
    void startSignIn(const KRAccount& account, const QString& site, const QByteArray& homePage,
                     const QString& pageUrl, std::function<void(bool started)> done = {});

    // Finishes a sign-in from its "quillby://micropub?…" callback: exchanges the
    // code and stores the token. Failures are shown as alerts; `done` runs on the
    // main thread with whether the sign-in succeeded.
    void finishSignIn(const QString& callbackUrl, std::function<void(bool succeeded)> done = {});

    // Records a new pending sign-in and gives the authorization address to open.
    QString begin(const KRAccount& account, const QString& site, const Endpoints& endpoints);
    // Checks a "quillby://micropub?…" callback; a pending sign-in is given out once.
    Callback takeCallback(const QString& url);
    // The form of the code exchange for a checked callback.
    static QVariantMap tokenRequestFields(const Pending& pending, const QString& code);
    // Judges the token endpoint's parsed answer (text, or a key-value object).
    static Outcome evaluateTokenAnswer(const QVariant& parsedBody, const Pending& pending, const QString& callbackMe);
    // Whether the page of a profile that differs from the site entered (`page`,
    // read from `pageUrl`) names the sign-in's own authorization endpoint.
    static bool profileConfirms(const QByteArray& page, const QString& pageUrl, const Pending& pending);

    // A profile address in the form it is compared in: lower-case http or https
    // scheme and host, the port only when it is not the scheme's default, the
    // path without dot segments or a trailing "/", and the query. Null for an
    // address that cannot name a profile (another scheme, no host, user
    // information or a fragment).
    static QString normalizedProfileURL(const QString& address);
    static bool isSameProfile(const QString& a, const QString& b);
    // Stores a successful sign-in for the account it was started for.
    static bool store(const Pending& pending, const Outcome& outcome, QString* error = nullptr);

    int pendingCount() const;
    void clear();

    static QString redirectUri();
    static QString clientId();
    static QString makeState();
    static QString makeCodeVerifier();
    static QString codeChallenge(const QString& verifier);
    static QString authorizationUrl(const Pending& pending);

private:
    mutable std::mutex m_mutex;
    std::map<QString, Pending> m_pending;
};
