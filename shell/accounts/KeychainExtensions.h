#pragma once

#include <QString>

// Reads a password from the keychain store, but after a missing item asks the
// store again only once 30 seconds have passed (the notes ask often whether a
// key is stored). Writing an item that was found missing ends the wait, so a key
// just saved is found at once. Main thread only.
QString qb_passwordForService(const QString& service, const QString& account);

// Forgets the remembered miss, as a new launch would (tests).
void qb_resetPasswordBackOff();
