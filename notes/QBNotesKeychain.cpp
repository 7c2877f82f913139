/*
 * Hands each read and write straight to KRNotesKeychain, keeping no copy of the key.
 */
#include "notes/QBNotesKeychain.h"

#include "shell/accounts/KRNotesKeychain.h"

KeychainStore::Result QBNotesKeychain::read()
{
    return KRNotesKeychain::read();
}

bool QBNotesKeychain::write(const QString& keyText, QString* error)
{
    return KRNotesKeychain::write(keyText, error);
}
