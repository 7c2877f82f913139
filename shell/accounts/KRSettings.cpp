/*
 * Maps settings onto the user defaults without caching them. A read or write without an account
 * first finds the current account through defaultAccount(), then hands over to the overload that
 * prefixes the key with the username. The accounts are a stored list of usernames, and the current
 * one is a second key that counts only while it names a listed account. The list of temporary
 * folders is kept here too; KRTemporaryFolders walks it and asks back whether each path may be
 * deleted.
 */
#include "shell/accounts/KRSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include "platform/AppFolders.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRTemporaryFolders.h"
#include "shell/accounts/SettingsKeys.h"

Q_LOGGING_CATEGORY(lcSettings, "quillby.settings")

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// An element that has no text form becomes an empty string instead of being skipped, so callers
// may see empty entries.
QStringList stringList(const QString& key)
{
    QStringList list;
    for (const QVariant& value : defaults().arrayForKey(key))
        list << value.toString();
    return list;
}

void storeList(const QString& key, const QStringList& list)
{
    QVariantList values;
    for (const QString& s : list)
        values << s;
    defaults().setObject(values, key);
}

// The keys that the single-account layout kept globally, moved once per installation.
const char* const kMigratedKeys[] = {
    "ExternalBlogIsPreferred", "AccountUsername", "AccountFullName", "AccountDefaultSite",
    "AccountEmail", "AccountGravatarURL", "HasBrindleBlog", "ExternalMicropubState",
    "ExternalMicropubTokenEndpoint", "ExternalMicropubMe", "ExternalBlogUsername", "ExternalBlogEndpoint",
    "ExternalBlogID", "ExternalBlogApp", "ExternalBlogURL", "ExternalMediaURL",
    "CurrentDestinationUID", "CurrentDestinationName", "ExternalBlogFormat", "ExternalBlogCategory",
    "DayOneJournalName",
};

} // namespace

// Plain joining: "IsPremium" for "ann" is "ann_IsPremium". Values already stored are found only
// while this form stays the same.
QString KRSettings::accountKey(const QString& key, const KRAccount& account)
{
    return account.username() + QLatin1Char('_') + key;
}

QList<KRAccount> KRSettings::accounts()
{
    QList<KRAccount> list;
    for (const QString& username : stringList(SettingsKeys::AccountUsernames))
        list << KRAccount(username);
    return list;
}

// Falls back to the first listed account when the current username is unset, not text or not
// listed, so nullopt means that the list is empty. With "ann" and "bob" listed and "eve" as
// current, the result is "ann".
std::optional<KRAccount> KRSettings::defaultAccount()
{
    const QList<KRAccount> all = accounts();
    const QVariant current = defaults().objectForKey(SettingsKeys::CurrentUsername);
    if (current.typeId() == QMetaType::QString) {
        for (const KRAccount& account : all) {
            if (account.username() == current.toString())
                return account;
        }
    }
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

// Leaves the current username alone. The first account added to an empty list still becomes the
// default, through the fallback in defaultAccount().
void KRSettings::addAccount(const KRAccount& account)
{
    QStringList list = stringList(SettingsKeys::AccountUsernames);
    if (list.contains(account.username()))
        return;
    list << account.username();
    storeList(SettingsKeys::AccountUsernames, list);
}

void KRSettings::removeAccount(const KRAccount& account)
{
    QStringList list = stringList(SettingsKeys::AccountUsernames);
    list.removeAll(account.username());
    storeList(SettingsKeys::AccountUsernames, list);
    // With this key gone, defaultAccount() gives the first account left in the list, or none.
    defaults().removeObjectForKey(SettingsKeys::CurrentUsername);
}

bool KRSettings::boolForKey(const QString& key)
{
    const auto account = defaultAccount();
    return account ? boolForKey(key, *account) : false;
}

bool KRSettings::boolForKey(const QString& key, const KRAccount& account)
{
    return defaults().boolForKey(accountKey(key, account));
}

void KRSettings::setBool(bool value, const QString& key)
{
    if (const auto account = defaultAccount())
        setBool(value, key, *account);
    else
        qCWarning(lcSettings) << "No account to store" << key << "for";
}

void KRSettings::setBool(bool value, const QString& key, const KRAccount& account)
{
    defaults().setObject(value, accountKey(key, account));
}

QString KRSettings::stringForKey(const QString& key)
{
    const auto account = defaultAccount();
    return account ? stringForKey(key, *account) : QString();
}

QString KRSettings::stringForKey(const QString& key, const KRAccount& account)
{
    return defaults().stringForKey(accountKey(key, account));
}

void KRSettings::setString(const QVariant& value, const QString& key)
{
    if (const auto account = defaultAccount())
        setString(value, key, *account);
    else
        qCWarning(lcSettings) << "No account to store" << key << "for";
}

void KRSettings::setString(const QVariant& value, const QString& key, const KRAccount& account)
{
    defaults().setObject(value, accountKey(key, account));
}

void KRSettings::removeObjectForKey(const QString& key)
{
    // Silent without an account, unlike the setters, because no value is lost.
    if (const auto account = defaultAccount())
        removeObjectForKey(key, *account);
}

void KRSettings::removeObjectForKey(const QString& key, const KRAccount& account)
{
    defaults().removeObjectForKey(accountKey(key, account));
}

QVariant KRSettings::objectForKey(const QString& key, const KRAccount& account)
{
    return defaults().objectForKey(accountKey(key, account));
}

bool KRSettings::hasBrindleBlog()
{
    return boolForKey(SettingsKeys::HasBrindleBlog);
}

// Looks at the raw value, since stringForKey() would also give text for a stored number.
bool KRSettings::hasMicropubBlog()
{
    const auto account = defaultAccount();
    if (!account)
        return false;
    // Any text counts, even an empty one.
    return objectForKey(SettingsKeys::ExternalMicropubMe, *account).typeId() == QMetaType::QString;
}

bool KRSettings::prefersExternalBlog()
{
    return boolForKey(SettingsKeys::ExternalBlogIsPreferred);
}

// Without an account both reads give false, and the first one alone makes the result false.
bool KRSettings::isUsingQuillby()
{
    return hasBrindleBlog() && !prefersExternalBlog();
}

bool KRSettings::isPremium()
{
    return boolForKey(SettingsKeys::IsPremium);
}

void KRSettings::migrateSettings()
{
    // This global key is also the marker for work to do: it is among the moved keys, so a finished
    // run removes it and the next call returns here. It must be read before the loop, which
    // deletes it.
    const QVariant username = defaults().objectForKey(SettingsKeys::AccountUsername);
    if (username.typeId() != QMetaType::QString || username.toString().isEmpty())
        return;
    const KRAccount account(username.toString());
    for (const char* name : kMigratedKeys) {
        const QString key = QString::fromLatin1(name);
        const QVariant value = defaults().objectForKey(key);
        const QString perAccount = accountKey(key, account);
        // A missing global value clears the per-account one as well, so the account ends up with
        // exactly what the global layout held. For "ann", "ExternalBlogID" with "7" becomes
        // "ann_ExternalBlogID" with "7", and a missing "ExternalBlogApp" removes
        // "ann_ExternalBlogApp".
        if (value.isValid())
            defaults().setObject(value, perAccount);
        else
            defaults().removeObjectForKey(perAccount);
        defaults().removeObjectForKey(key);
    }
    // Replaces the list instead of adding to it: the migrated account is then the only one listed,
    // and the current one.
    storeList(SettingsKeys::AccountUsernames, {account.username()});
    defaults().setObject(account.username(), SettingsKeys::CurrentUsername);
}

void KRSettings::addTemporaryFolder(const QString& path)
{
    QStringList list = stringList(SettingsKeys::TemporaryFolders);
    // Duplicates are not checked for; removeTemporaryFolder() takes out every copy of a path at
    // once.
    list << path;
    storeList(SettingsKeys::TemporaryFolders, list);
}

void KRSettings::removeTemporaryFolder(const QString& path)
{
    QStringList list = stringList(SettingsKeys::TemporaryFolders);
    list.removeAll(path);
    if (list.isEmpty())
        defaults().removeObjectForKey(SettingsKeys::TemporaryFolders);
    else
        storeList(SettingsKeys::TemporaryFolders, list);
}

bool KRSettings::isDeletableTemporaryFolder(const QString& path)
{
    // A relative path would depend on the working directory, so it is refused before any lookup.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // Dot segments are resolved first, so that name and parent are judged on the result:
    // "/tmp/Quillby-a/../x" is tested as "/tmp/x" and fails the name test.
    const QFileInfo info(QDir::cleanPath(path));
    // A link is never followed: it could point anywhere.
    if (info.isSymLink() || !info.exists())
        return false;
    if (!info.fileName().startsWith(QLatin1String("Quillby-")))
        return false;
    // Only the direct parent counts. If the temporary folder is "/tmp", "/tmp/Quillby-a" passes
    // and "/tmp/sub/Quillby-a" does not.
    return QDir::cleanPath(info.absolutePath()) == AppFolders::temporaryFolder();
}

void KRSettings::cleanupTemporaryFolders()
{
    KRTemporaryFolders::cleanup();
}

QVariantMap KRSettings::networkingArgsForDestination()
{
    // With no destination stored the argument is still present, as empty rather than null text.
    QString uid = stringForKey(SettingsKeys::CurrentDestinationUID);
    if (uid.isNull())
        uid = QStringLiteral("");
    return QVariantMap{{QStringLiteral("mp-destination"), uid}};
}
