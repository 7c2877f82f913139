#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "notes/QBNote.h"

// What the Notes pane does with lists of notes, apart from any window: merging
// pages of the service into what is known, searching, and the texts shown for
// a note.
namespace QBNoteLists {

// The ids of the notes that have one.
QSet<qint64> noteIDsFromNotes(const QList<QBNote>& notes);
// Takes the page's notes out of `notes` wherever they are, then puts the page
// in, in its order, at `offset` (or at the end when the list is shorter).
void mergeNotes(const QList<QBNote>& page, QList<QBNote>& notes, qsizetype offset);
// Removes the notes whose id is not in `keep`; notes without an id stay.
void removeNotesNotIn(QList<QBNote>& notes, const QSet<qint64>& keep);
// The notes whose text holds `searchText` (without regard to case, as plain
// text), in order; all of them for an empty search.
QList<QBNote> filterNotes(const QList<QBNote>& notes, const QString& searchText);
// The index of the first note that is the same note as `note`, or -1.
qsizetype indexOfNote(const QList<QBNote>& notes, const QBNote& note, qsizetype limit = -1);
qsizetype indexOfNoteID(const QList<QBNote>& notes, std::optional<qint64> noteID);

// `notes` (a notebook's, as read) with the notes made here that the service
// has not listed yet on top, until it does: those of the list before
// (`listed`), those `waiting` to be sent, the `dictated` ones, and the new note
// of this fetch (`created`) on top of them all. Only those of `notebookID`.
QList<QBNote> includeNotesMadeHere(const QList<QBNote>& notes, qint64 notebookID, const QList<QBNote>& listed,
                                   const QList<QBNote>& waiting, const QList<QBNote>& dictated,
                                   const std::optional<QBNote>& created);

// What a list row shows of a note: its first 100 characters, with "..." after
// a longer text.
QString rowText(const QString& text);
// The question asked before a note is deleted.
QString deleteQuestion(const QString& text);

} // namespace QBNoteLists
