/*
 * Keeps the service's notebooks, notes and note versions as feed-shaped maps inside ServiceState.
 * Notes go in through item() and come back through noteFromItem(), so those two must agree on
 * every key. A note's map does not hold its notebook: the key of state.notes does, and readers
 * pass it in. IDs come from counters in the state, raised under its mutex; addNotes() takes no
 * lock itself but leaves that to addNote(), once for each note.
 */
#include "testing/LocalNotes.h"

#include "platform/DateUtilities.h"
#include "testing/NoteCipher.h"

namespace LocalNotes {

namespace {

const QString kExtension = QStringLiteral("_quillby");

// The service leaves out what a note does not have.
void insertText(QVariantMap& map, const QString& key, const QString& text)
{
    if (!text.isEmpty())
        map.insert(key, text);
}

} // namespace

qint64 addNotebook(ServiceState& state, const QString& username, const QString& title, const QString& lightColor,
                   const QString& darkColor, const QString& type)
{
    std::lock_guard guard(state.mutex);
    const qint64 id = state.nextNotebookID++;
    QVariantMap extension{{QStringLiteral("colors"),
                           QVariantMap{{QStringLiteral("light"), lightColor}, {QStringLiteral("dark"), darkColor}}}};
    if (!type.isEmpty())
        extension.insert(QStringLiteral("type"), type);
    state.notebooks[username].append(QVariantMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {kExtension, extension},
    });
    // Indexing creates the entry, so a notebook is known to state.notes, with an empty list,
    // before its first note.
    state.notes[id];
    return id;
}

qint64 addNote(ServiceState& state, const Note& note)
{
    std::lock_guard guard(state.mutex);
    Note added = note;
    added.noteID = state.nextNoteID++;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!added.publishedAt.isValid())
        added.publishedAt = now;
    // Falls back to the publication date, not to the present: a note given only a date of last
    // week counts as last changed then.
    if (!added.modifiedAt.isValid())
        added.modifiedAt = added.publishedAt;
    // The list is ordered by insertion alone. Dates are not compared, so callers must add the
    // oldest note first.
    state.notes[added.notebookID].prepend(item(added));
    return added.noteID;
}

qint64 addVersion(ServiceState& state, qint64 noteID, const QString& contentText, const QDateTime& date)
{
    std::lock_guard guard(state.mutex);
    const qint64 id = state.nextVersionID++;
    // Versions stay in the order they were added, whatever their dates; the note's existence is
    // not checked.
    state.noteVersions[noteID].append({
        {QStringLiteral("id"), id},
        {QStringLiteral("content_text"), contentText},
        {QStringLiteral("date_published"), DateUtilities::rfc3339String(date, QTimeZone::utc())},
    });
    return id;
}

QList<qint64> addNotes(ServiceState& state, qint64 notebookID, int count, const QString& hexKey)
{
    QList<qint64> ids;
    // The last added is the latest change: add from the bottom up.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    // With count 3 and a next ID of 10, "Note 3" gets ID 10 at base, "Note 2" gets 11 a second
    // later and "Note 1" gets 12 two seconds later. Prepending each ID returns 12, 11, 10, the
    // order of the notebook itself. A count of zero or less adds nothing.
    for (int i = count; i >= 1; --i) {
        Note note;
        note.notebookID = notebookID;
        const QString text = QStringLiteral("Note %1").arg(i);
        note.isEncrypted = !hexKey.isEmpty();
        note.contentText = note.isEncrypted ? NoteCipher::seal(text, hexKey).value_or(QString()) : text;
        note.publishedAt = base.addSecs(count - i);
        ids.prepend(addNote(state, note));
    }
    return ids;
}

std::optional<Note> note(ServiceState& state, qint64 noteID)
{
    std::lock_guard guard(state.mutex);
    // Searches every notebook, since a note's ID does not tell which one holds it; the key found
    // with it supplies the notebook ID.
    for (auto it = state.notes.constBegin(); it != state.notes.constEnd(); ++it) {
        for (const QVariantMap& entry : it.value()) {
            if (entry.value(QStringLiteral("id")).toLongLong() == noteID)
                return noteFromItem(entry, it.key());
        }
    }
    return std::nullopt;
}

QList<Note> notes(ServiceState& state, qint64 notebookID)
{
    std::lock_guard guard(state.mutex);
    QList<Note> found;
    // value() yields an empty list for an unknown notebook and, unlike indexing, adds no entry for
    // it.
    for (const QVariantMap& entry : state.notes.value(notebookID))
        found.append(noteFromItem(entry, notebookID));
    return found;
}

QVariantMap item(const Note& note)
{
    // The two flags are written even when false; only the texts below may be left out.
    QVariantMap extension{
        {QStringLiteral("is_encrypted"), note.isEncrypted},
        {QStringLiteral("is_shared"), note.isShared},
    };
    insertText(extension, QStringLiteral("shared_url"), note.sharedURL);
    insertText(extension, QStringLiteral("attached_book_isbn"), note.attachedBookISBN);
    insertText(extension, QStringLiteral("attached_book_title"), note.attachedBookTitle);
    return QVariantMap{
        {QStringLiteral("id"), note.noteID},
        {QStringLiteral("content_text"), note.contentText},
        {QStringLiteral("date_published"), DateUtilities::rfc3339String(note.publishedAt, QTimeZone::utc())},
        {QStringLiteral("date_modified"), DateUtilities::rfc3339String(note.modifiedAt, QTimeZone::utc())},
        {kExtension, extension},
    };
}

// A key that is absent reads as an empty text, false or 0, so the texts that item() leaves out
// come back empty, as they were.
Note noteFromItem(const QVariantMap& item, qint64 notebookID)
{
    const QVariantMap extension = item.value(kExtension).toMap();
    Note note;
    note.noteID = item.value(QStringLiteral("id")).toLongLong();
    note.notebookID = notebookID;
    note.contentText = item.value(QStringLiteral("content_text")).toString();
    note.isEncrypted = extension.value(QStringLiteral("is_encrypted")).toBool();
    note.isShared = extension.value(QStringLiteral("is_shared")).toBool();
    note.sharedURL = extension.value(QStringLiteral("shared_url")).toString();
    note.attachedBookISBN = extension.value(QStringLiteral("attached_book_isbn")).toString();
    note.attachedBookTitle = extension.value(QStringLiteral("attached_book_title")).toString();
    note.publishedAt = DateUtilities::dateFromRFC3339(item.value(QStringLiteral("date_published")).toString());
    note.modifiedAt = DateUtilities::dateFromRFC3339(item.value(QStringLiteral("date_modified")).toString());
    return note;
}

} // namespace LocalNotes
