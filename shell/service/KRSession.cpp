/*
 * Decides which URLs may get a token, serves tokens from memory in front of the keychain, and
 * moves accounts into and out of the settings. For a URL, the origin check comes first and item()
 * second; item() reads the keychain outside the lock and holds the answer only if the generation
 * counter stood still meanwhile. The keychain's change observer calls forget(), which moves that
 * counter; m_mutex guards the counter and the held items. signIn() takes the account map that a
 * verification yields and writes the token before updateAccount() lists the account. signOut()
 * clears secrets, settings and held items before it posts its notification.
 */
#include "shell/service/KRSession.h"

#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRAccountSecrets.h"
#include "shell/service/KRClient.h"

namespace {

// Answer key -> per-account key, for the texts and the flags of a verified account.
const std::pair<const char*, const QString*> kAccountTexts[] = {
    {"full_name", &SettingsKeys::AccountFullName},       {"username", &SettingsKeys::AccountUsername},
    {"default_site", &SettingsKeys::AccountDefaultSite}, {"email", &SettingsKeys::AccountEmail},
    {"gravatar_url", &SettingsKeys::AccountGravatarURL},
};
// Apart from the texts because these are stored with setBool. Both tables point at the key strings
// instead of copying them, so they do not depend on the order in which static objects are
// initialised.
const std::pair<const char*, const QString*> kAccountFlags[] = {
    {"has_site", &SettingsKeys::HasBrindleBlog},
    {"is_premium", &SettingsKeys::IsPremium},
    {"is_using_ai", &SettingsKeys::IsUsingAI},
};

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isServiceOrigin(const QString& url)
{
    const QUrl target(url);
    const QUrl service(ServiceBaseURL());
    // Two empty hosts would compare as equal further down, so a relative address such as "/posts"
    // has to be turned away here.
    if (!target.isValid() || target.host().isEmpty() || service.host().isEmpty())
        return false;
    const QString scheme = target.scheme().toLower();
    // Never in the clear, except to a service on this machine.
    const bool secure = scheme == QLatin1String("https")
                        || (scheme == QLatin1String("http") && isLoopbackHost(target.host()));
    return secure && scheme == service.scheme().toLower() && target.host().toLower() == service.host().toLower()
           && effectivePort(target) == effectivePort(service);
}

QUrl withoutQuery(const QString& url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

bool isMicropubEndpoint(const QString& url)
{
    const QUrl target = withoutQuery(url);
    if (!target.isValid() || target.host().isEmpty())
        return false;
    // The path is compared whole: an address below a stored endpoint does not match. The settings
    // are asked on each call and nothing is kept here.
    for (const QString& key : {SettingsKeys::ExternalBlogURL, SettingsKeys::ExternalMediaURL}) {
        const QString stored = KRSettings::stringForKey(key);
        if (!stored.isEmpty() && withoutQuery(stored) == target)
            return true;
    }
    return false;
}

KRSession::Verification verificationOf(const HttpResponse& response)
{
    using Outcome = KRSession::Verification::Outcome;
    const int status = response.hasResponse ? response.statusCode : 0;
    const bool ok = response.hasResponse && status >= 200 && status <= 299 && response.succeeded();
    const QVariant error = response.parsedMap().value(QStringLiteral("error"));
    // An error text counts as a refusal only with a successful answer or a 401 or 403. The same
    // text with a 503 gives Unverified, so an outage is not mistaken for a rejected token; a 401
    // without a text is Unverified too.
    if ((ok || status == 401 || status == 403) && error.typeId() == QMetaType::QString
        && !error.toString().isEmpty())
        return {Outcome::Refused, {}, error.toString()};
    const auto info = ok ? KRAccount::accountInfoFromVerificationResponse(response.parsed) : std::nullopt;
    if (!info)
        return {};
    return {Outcome::Verified, *info, {}};
}

} // namespace

// Never deleted, so the pointer that the change observer captures stays valid until the process
// ends.
KRSession& KRSession::shared()
{
    static KRSession* session = new KRSession;
    return *session;
}

KRSession::KRSession()
{
    KeychainStore::addChangeObserver([this](const QString& service, const QString& account) {
        forget(service, account);
    });
}

// MARK: - Where tokens may go

bool KRSession::mayReceiveToken(Token token, const QString& url)
{
    switch (token) {
    case Token::Service:
        return isServiceOrigin(url);
    case Token::Micropub:
        return isMicropubEndpoint(url);
    }
    // Reached only by a value outside the enumeration, which gets no token.
    return false;
}

// MARK: - Tokens

KeychainStore::Result KRSession::item(const QString& service, const QString& account)
{
    const Item key{service, account};
    quint64 generation = 0;
    {
        // The miss and the generation are taken under one lock, so any later forget() shows up as
        // a different number.
        std::lock_guard guard(m_mutex);
        const auto held = m_items.constFind(key);
        if (held != m_items.constEnd())
            return *held;
        generation = m_generation;
    }
    // Read without the lock, since the store may be slow and other threads may want items already
    // held. Two threads that miss together both read.
    const KeychainStore::Result result = KeychainStore::read(service, account);
    if (!result.failed()) {
        std::lock_guard guard(m_mutex);
        // A change while the store was read may have made this answer old.
        if (generation == m_generation)
            m_items.insert(key, result);
    }
    return result;
}

QString KRSession::serviceToken()
{
    return serviceToken(KRSettings::stringForKey(SettingsKeys::AccountUsername));
}

QString KRSession::serviceToken(const QString& username)
{
    if (username.isEmpty())
        return QString();
    return item(KeychainServices::Service, username).value;
}

QString KRSession::serviceTokenFor(const QString& url, const std::optional<QString>& username)
{
    // Checked before the lookup, so a URL that may not have the token never causes a keychain
    // read.
    if (!mayReceiveToken(Token::Service, url))
        return QString();
    // A given but empty name yields an empty token; it does not fall back to the current account.
    return username ? serviceToken(*username) : serviceToken();
}

void KRSession::forget(const QString& service, const QString& account)
{
    std::lock_guard guard(m_mutex);
    // One counter serves all items: a change to one also keeps running reads of others from being
    // held, which costs just another read later. Two empty names clear everything.
    ++m_generation;
    if (service.isEmpty() && account.isEmpty())
        m_items.clear();
    else
        m_items.remove({service, account});
}

void KRSession::hold(const QString& service, const QString& account, const KeychainStore::Result& result)
{
    std::lock_guard guard(m_mutex);
    m_items.insert({service, account}, result);
}

// MARK: - Signing in and out

void KRSession::verify(const QString& token, std::function<void(const Verification&)> completion)
{
    // The answer may arrive after the session has gone; the guarded pointer is the context for the
    // hop to the main thread.
    QPointer<KRSession> self(this);
    KRClient::withPath(QStringLiteral("/account/verify"))
        .postWithParams({{QStringLiteral("token"), token}},
                        [self, completion = std::move(completion)](const HttpResponse& response) {
                            const Verification verification = verificationOf(response);
                            Dispatch::main(self, [completion, verification] { completion(verification); });
                        });
}

bool KRSession::signIn(const QString& token, const QVariantMap& account, QString* error)
{
    const QString username = account.value(QStringLiteral("username")).toString();
    // The write has to come before hold(): the change it reports makes forget() drop the item,
    // which would undo an earlier hold().
    if (!KeychainStore::write(KeychainServices::Service, username, token, error))
        return false;
    // Written just now: the first request needs no read.
    hold(KeychainServices::Service, username, {KeychainStore::Status::Found, token, {}});
    updateAccount(account);
    return true;
}

void KRSession::updateAccount(const QVariantMap& info)
{
    const KRAccount account(info.value(QStringLiteral("username")).toString());
    KRSettings::addAccount(account);
    for (const auto& [answerKey, settingsKey] : kAccountTexts) {
        const QString key = QString::fromLatin1(answerKey);
        // A key missing from the answer leaves the stored value alone, while a key that is present
        // but empty overwrites it. An answer with only "username" and "email" touches just those
        // two texts.
        if (info.contains(key))
            KRSettings::setString(info.value(key).toString(), *settingsKey, account);
    }
    for (const auto& [answerKey, settingsKey] : kAccountFlags) {
        const QString key = QString::fromLatin1(answerKey);
        // Without this test a missing flag would be stored as false.
        if (info.contains(key))
            KRSettings::setBool(info.value(key).toBool(), *settingsKey, account);
    }
}

void KRSession::switchAccount(const QString& username)
{
    // Held tokens can stay through a switch because they are keyed by username.
    UserDefaults::standard().setObject(username, SettingsKeys::CurrentUsername);
}

const QStringList& KRSession::signOutKeys()
{
    static const QStringList keys{
        SettingsKeys::AccountUsername,
        SettingsKeys::AccountGravatarURL,
        SettingsKeys::AccountDefaultSite,
        SettingsKeys::HasBrindleBlog,
        SettingsKeys::IsPremium,
        SettingsKeys::ExternalBlogUsername,
        SettingsKeys::ExternalBlogApp,
        SettingsKeys::ExternalBlogEndpoint,
        SettingsKeys::ExternalBlogID,
        SettingsKeys::ExternalBlogIsPreferred,
        SettingsKeys::ExternalBlogURL,
        SettingsKeys::ExternalMicropubMe,
        SettingsKeys::ExternalMicropubTokenEndpoint,
        SettingsKeys::ExternalMediaURL,
        SettingsKeys::ExternalMicropubState,
        SettingsKeys::DayOneJournalName,
    };
    return keys;
}

QStringList KRSession::signOut()
{
    QStringList failures;
    // The loop needs the list of accounts, so the list itself is removed only afterwards. A failed
    // secret removal is collected and does not stop the rest, so sign-out completes even when
    // errors are returned.
    for (const KRAccount& account : KRSettings::accounts()) {
        failures << KRAccountSecrets::remove(account);
        for (const QString& key : signOutKeys())
            KRSettings::removeObjectForKey(key, account);
    }
    UserDefaults::standard().removeObjectForKey(SettingsKeys::CurrentUsername);
    UserDefaults::standard().removeObjectForKey(SettingsKeys::AccountUsernames);
    KRAccount::clearCache();
    // Whatever a removal left behind is read afresh.
    forget(QString(), QString());
    // Posted last, so that observers find the accounts and held tokens already cleared.
    NotificationCenter::defaultCenter().post(ShellNotifications::SignOut, this);
    return failures;
}
