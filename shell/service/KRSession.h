#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/KeychainStore.h"

// The signed-in state of the program: verifies a token with the service, stores
// a verified account (token first), switches the current account and signs out.
// It holds the tokens in memory: each keychain item is read once and again only
// after the keychain store reports a change to it, or after a sign-out, so no
// request or page load waits on the Secret Service. It also owns the one rule of
// where a token may go. Token reads and the rule are safe on any thread; the
// rest runs on the main thread.
class KRSession : public QObject
{
    Q_OBJECT

public:
    static KRSession& shared();

    // MARK: Where tokens may go

    enum class Token {
        // The service's token: only to the service's own origin (scheme, host
        // without case, port), over https or to a service on this machine.
        Service,
        // An external weblog's Micropub token: only to the current account's
        // Micropub endpoint ("ExternalBlogURL") or its media endpoint
        // ("ExternalMediaURL"), query and fragment aside.
        Micropub,
    };
    static bool mayReceiveToken(Token token, const QString& url);

    // MARK: Tokens

    // The current account's service token, or empty when there is none.
    QString serviceToken();
    // The service token of the listed account `username` (work begun for one
    // account keeps its token after a switch), or empty when it has none.
    QString serviceToken(const QString& username);
    // The current account's token, or that of `username` when given, but only
    // when `url` may receive it (mayReceiveToken).
    QString serviceTokenFor(const QString& url, const std::optional<QString>& username = std::nullopt);
    // A keychain item as the store last gave it; read from the store only when
    // not held yet. Failures are not held, so the next call asks again.
    KeychainStore::Result item(const QString& service, const QString& account);

    // MARK: Signing in and out

    struct Verification
    {
        enum class Outcome {
            Verified,   // `account` holds the answer's account information
            Refused,    // the service named an error: `error`
            Unverified, // no usable answer (network, status, malformed)
        };
        Outcome outcome = Outcome::Unverified;
        QVariantMap account;
        QString error;
    };
    // Asks the service ("/account/verify") who `token` belongs to; `completion`
    // runs on the main thread, unless the session is gone by then.
    void verify(const QString& token, std::function<void(const Verification&)> completion);
    // Stores a verified account: the token first (an account whose token cannot
    // be kept is not signed in: false, with the reason in `error`), then the
    // account in the list with its keys from the verification.
    bool signIn(const QString& token, const QVariantMap& account, QString* error = nullptr);
    // Lists the account (when not yet listed) with its keys from a verification,
    // leaving its token as stored: the stored account verified again at launch.
    void updateAccount(const QVariantMap& account);
    // Makes `username` the current account.
    void switchAccount(const QString& username);
    // Removes every account's keychain items and per-account keys and the list
    // of accounts, forgets the held tokens and posts "KRSignOut". Gives the
    // errors of removals that failed.
    QStringList signOut();
    // The per-account keys that sign-out removes.
    static const QStringList& signOutKeys();

private:
    KRSession();
    void forget(const QString& service, const QString& account);
    void hold(const QString& service, const QString& account, const KeychainStore::Result& result);

    using Item = QPair<QString, QString>;
    std::mutex m_mutex;
    QHash<Item, KeychainStore::Result> m_items;
    // Counts the changes, so that a read that raced a change is not held.
    quint64 m_generation = 0;
};
