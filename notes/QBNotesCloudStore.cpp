/*
 * Answers key lookups at once, inside the call, and drops saves.
 */
#include "notes/QBNotesCloudStore.h"

void QBNotesCloudStore::fetchKey(FetchCompletion completion)
{
    completion(std::nullopt);
}

void QBNotesCloudStore::saveKey(const QString& keyText)
{
    Q_UNUSED(keyText);
}
