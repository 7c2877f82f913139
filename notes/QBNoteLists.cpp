/*
 * Works on lists of notes without any state of its own: mergeNotes and removeNotesNotIn change the
 * list they are given, the others return a new value. Merging matches notes by service id, or by
 * local id for those without one, while indexOfNote leaves the comparison to isSameNote.
 * includeNotesMadeHere is built from both.
 */
#include "notes/QBNoteLists.h"

#include <algorithm>

namespace QBNoteLists {

namespace {

constexpr qsizetype kRowTextLength = 100;
constexpr qsizetype kQuestionTextLength = 20;

} // namespace

QSet<qint64> noteIDsFromNotes(const QList<QBNote>& notes)
{
    QSet<qint64> ids;
    ids.reserve(notes.size());
    for (const QBNote& note : notes) {
        if (note.noteID)
            ids.insert(*note.noteID);
    }
    return ids;
}

// `offset` counts in the list after the page's notes were taken out. With notes A, B, C, a page of
// B, D and offset 1, removing B leaves A, C and the result is A, B, D, C.
void mergeNotes(const QList<QBNote>& page, QList<QBNote>& notes, qsizetype offset)
{
    if (page.isEmpty())
        return;
    const QSet<qint64> pageIDs = noteIDsFromNotes(page);
    // A note with an id is matched by that id alone. For the others a local id of 0 means none;
    // without that test all notes lacking one would match each other.
    notes.removeIf([&](const QBNote& note) {
        if (note.noteID)
            return pageIDs.contains(*note.noteID);
        // A note made here is in the page when the page carries it itself.
        return note.localID != 0 && std::any_of(page.cbegin(), page.cend(), [&](const QBNote& paged) {
                   return paged.localID == note.localID;
               });
    });
    const qsizetype at = qMin(qMax<qsizetype>(offset, 0), notes.size());
    // Opens the whole gap with blank notes and then fills it, so the tail of the list moves once
    // and not for each note.
    notes.insert(at, page.size(), QBNote());
    std::copy(page.cbegin(), page.cend(), notes.begin() + at);
}

void removeNotesNotIn(QList<QBNote>& notes, const QSet<qint64>& keep)
{
    notes.removeIf([&](const QBNote& note) { return note.noteID && !keep.contains(*note.noteID); });
}

QList<QBNote> filterNotes(const QList<QBNote>& notes, const QString& searchText)
{
    if (searchText.isEmpty())
        return notes;
    QList<QBNote> found;
    for (const QBNote& note : notes) {
        // A note that did not open has no text of its own to search.
        if (!note.isUndecryptable && note.text.contains(searchText, Qt::CaseInsensitive))
            found.append(note);
    }
    return found;
}

// Only the first `limit` notes are searched: 0 finds nothing, a negative limit searches the whole
// list.
qsizetype indexOfNote(const QList<QBNote>& notes, const QBNote& note, qsizetype limit)
{
    const qsizetype end = limit < 0 ? notes.size() : qMin(limit, notes.size());
    for (qsizetype i = 0; i < end; ++i) {
        if (notes.at(i).isSameNote(note))
            return i;
    }
    return -1;
}

qsizetype indexOfNoteID(const QList<QBNote>& notes, std::optional<qint64> noteID)
{
    // Two empty optionals compare equal, so without this the first note lacking an id would be
    // found.
    if (!noteID)
        return -1;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (notes.at(i).noteID == noteID)
            return i;
    }
    return -1;
}

QList<QBNote> includeNotesMadeHere(const QList<QBNote>& notes, qint64 notebookID, const QList<QBNote>& listed,
                                   const QList<QBNote>& waiting, const QList<QBNote>& dictated,
                                   const std::optional<QBNote>& created)
{
    QList<QBNote> candidates;
    for (const QBNote& before : listed) {
        if (before.localID != 0 && indexOfNote(notes, before) < 0)
            candidates.append(before);
    }
    // Each candidate is put on top in turn, so the last one ends highest. Listed X, Y is turned to
    // Y, X here and comes out as X, Y again.
    std::reverse(candidates.begin(), candidates.end());
    for (const QBNote& unsent : waiting) {
        if (indexOfNote(candidates, unsent) < 0)
            candidates.append(unsent);
    }
    candidates.append(dictated);
    if (created)
        candidates.append(*created);
    if (candidates.isEmpty())
        return notes;
    QList<QBNote> result = notes;
    for (const QBNote& candidate : std::as_const(candidates)) {
        if (candidate.notebookID != notebookID)
            continue;
        // The note as the list knows it now (a new note may have its id by now).
        const qsizetype known = indexOfNote(listed, candidate);
        const QBNote latest = known >= 0 ? listed.at(known) : candidate;
        // mergeNotes would miss a note that only isSameNote recognises, so that one is taken out
        // first and cannot appear twice.
        const qsizetype at = indexOfNote(result, latest);
        if (at >= 0)
            result.removeAt(at);
        mergeNotes({latest}, result, 0);
    }
    return result;
}

QString rowText(const QString& text)
{
    if (text.size() <= kRowTextLength)
        return text;
    return text.left(kRowTextLength) + QStringLiteral("...");
}

// A text of "# Plan", a line break and "for May" asks about "Plan for May". Blank text gets the
// first question; "###" is not blank but has no title left, so it gets the plain one.
QString deleteQuestion(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Delete empty note?");
    QString title = trimmed;
    title.remove(QLatin1Char('#'));
    title.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    title = title.trimmed();
    if (title.size() > kQuestionTextLength)
        title = title.left(kQuestionTextLength) + QStringLiteral("...");
    if (title.isEmpty())
        return QStringLiteral("Delete note?");
    return QStringLiteral("Delete \"%1\"?").arg(title);
}

} // namespace QBNoteLists
