#pragma once

#include <QString>

#include "notes/QBNotesNotifications.h"
#include "timeline/KRBookshelfWindows.h"
#include "timeline/TimelineNotifications.h"

// Names and payload keys of the notifications of shelves and their books
// windows, besides those of the main window (TimelineNotifications).
namespace QBBookshelvesNotifications {

using namespace TimelineNotifications;

// Posted by the pane, with "bookshelf": the main window opens that shelf's books window.
inline const QString& OpenBookshelf = KRBookshelfWindows::OpenBookshelf;
inline const QString& KeyBookshelf = KRBookshelfWindows::KeyBookshelf;

// Posted by a books window after a change, with "bookshelf": the shelf changed.
inline const QString BookWasAdded = QStringLiteral("BookWasAddedNotification");
inline const QString BookWasRemoved = QStringLiteral("BookWasRemovedNotification");
inline const QString BookWasAssigned = QStringLiteral("BookWasAssignedNotification");
// Posted by a book row, with "book" and "bookshelf".
inline const QString AddBook = QStringLiteral("AddBookNotification");
inline const QString AddNote = QStringLiteral("AddNoteNotification");
inline const QString KeyBook = QStringLiteral("book");
// Posted after a note was sent; the notes pane loads its notes again.
inline const QString& RefreshNotes = QBNotesNotifications::RefreshNotes;

} // namespace QBBookshelvesNotifications
