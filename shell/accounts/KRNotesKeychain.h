#pragma once

#include <QString>

#include "platform/KeychainStore.h"

// The notes key's keychain item: "qkey" followed by the key's hexadecimal
// digits, written by the notes when the user enters a key and read as it is by
// the Preferences, which show it and save it to a file. Service "Quillby Notes",
// empty account.
namespace KRNotesKeychain {

// A direct read, without waiting after a miss; the stored text unchanged.
KeychainStore::Result read();
bool write(const QString& text, QString* error = nullptr);

} // namespace KRNotesKeychain
