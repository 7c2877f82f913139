#pragma once

#include <QList>
#include <QString>

#include "notes/QBNote.h"

// The notes' copies as Markdown files, the user's own readable files: one
// "<id>.md" per note in the notes folder, holding its plain text. The folder is
// the user's alone (0700) and so is each file (0600); a file is named from the
// note's integer id only, so nothing the service sends can lead it elsewhere.
// Copies stay when a note is deleted or the account signs out.
namespace QBNoteMarkdownCopies {

// Writes (replacing) the copy of each note that has an id and text; a note
// that did not open is left as its copy was. Failures are only logged.
// Returns how many files were written.
int write(const QList<QBNote>& notes, const QString& folder);
// The path of a note's copy in `folder`; empty without an id.
QString pathForNote(const QBNote& note, const QString& folder);

} // namespace QBNoteMarkdownCopies
