#pragma once

#include <QStringList>

#include "shell/accounts/KRAccount.h"

// The keychain items that belong to one signed-in account.
namespace KRAccountSecrets {

// Removes the account's service token ("Quillby", under its "AccountUsername",
// else under its listed name), its external weblog's password ("ExternalBlog")
// and its external Micropub token ("ExternalMicropub"). Gives the errors of the
// removals that failed; an item that is not there is no error.
QStringList remove(const KRAccount& account);

} // namespace KRAccountSecrets
