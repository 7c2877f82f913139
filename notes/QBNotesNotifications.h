#pragma once

#include <QString>

// Names of the notifications of the notes.
namespace QBNotesNotifications {

// The user entered a notes key and it was stored; object: the key sheet.
inline const QString NotesKeyUpdated = QStringLiteral("QBNotesKeyUpdatedNotification");
// A sheet sent a note: the Notes pane clears its selection and fetches its notes again.
inline const QString RefreshNotes = QStringLiteral("QBRefreshNotesNotification");

} // namespace QBNotesNotifications
