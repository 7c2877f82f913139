/*
 * Deletes an account's stored secrets one after another and gathers the error texts, so a failed
 * removal does not keep the later ones from being tried.
 */
#include "shell/service/KRAccountSecrets.h"

#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/KRMicropub.h"

namespace KRAccountSecrets {

// Call this while the account's settings still exist: the external blog's name is read from them,
// and an empty name makes the helper below skip that password.
QStringList remove(const KRAccount& account)
{
    QStringList failures;
    const auto remove = [&failures](const QString& service, const QString& name) {
        QString error;
        if (!name.isEmpty() && !KeychainStore::remove(service, name, &error))
            failures << error;
    };
    QString username = KRSettings::stringForKey(SettingsKeys::AccountUsername, account);
    // The token is stored under the listed name: never leave it behind.
    if (username.isEmpty())
        username = account.username();
    remove(KeychainServices::Service, username);
    remove(KeychainServices::ExternalBlog, KRSettings::stringForKey(SettingsKeys::ExternalBlogUsername, account));
    KRMicropub::removeStoredToken(account.username(), &failures);
    return failures;
}

} // namespace KRAccountSecrets
