/*
 * Binds the keychain store's read and write to one fixed item and passes the store's result
 * through.
 */
#include "shell/accounts/KRNotesKeychain.h"

#include "shell/accounts/SettingsKeys.h"

namespace KRNotesKeychain {

KeychainStore::Result read()
{
    return KeychainStore::read(KeychainServices::Notes, QString());
}

bool write(const QString& text, QString* error)
{
    return KeychainStore::write(KeychainServices::Notes, QString(), text, error);
}

} // namespace KRNotesKeychain
