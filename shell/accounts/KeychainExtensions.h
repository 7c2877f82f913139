#pragma once

#include <QString>

// Reads a password from the keychain store, but after an item was found missing
// asks the store for that item (service and account) again only once 30 seconds
// have passed: book rows ask often whether a notes key is stored, and a missing
// notes key must not hide any other item. Writing an item ends its wait, so a key
// just saved is found at once. Main thread only.
QString qb_passwordForService(const QString& service, const QString& account);

// Forgets the remembered misses, as a new launch would (tests).
void qb_resetPasswordBackOff();
