#pragma once

#include <QString>

#include "platform/KeychainStore.h"

// The notes key's keychain item as the notes use it: the desktop's Secret
// Service. Tests put a recording keychain in its place.
class QBNotesKeychain
{
public:
    virtual ~QBNotesKeychain() = default;

    // A direct read, without waiting after a miss.
    virtual KeychainStore::Result read();
    virtual bool write(const QString& keyText, QString* error);
};
