#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "testing/ServiceState.h"

// The notes that the local service keeps for its accounts, as tests, benchmarks
// and the demo set them up and read them back. Each function takes the
// state's lock itself.
namespace LocalNotes {

struct Note
{
    qint64 noteID = 0;
    qint64 notebookID = 0;
    QString contentText;
    bool isEncrypted = false;
    bool isShared = false;
    QString sharedURL;
    QString attachedBookISBN;
    QString attachedBookTitle;
    QDateTime publishedAt;
    QDateTime modifiedAt;
};

// A new notebook at the end of the account's list; its id. A `type` (such as
// "reading", the notebook of book notes) goes out as "_quillby"."type".
qint64 addNotebook(ServiceState& state, const QString& username, const QString& title,
                   const QString& lightColor = QStringLiteral("#FFFFFF"),
                   const QString& darkColor = QStringLiteral("#1E1E1E"), const QString& type = {});
// A new note at the top of its notebook (the latest change); its id. Dates
// default to now; the note's own id is ignored.
qint64 addNote(ServiceState& state, const Note& note);
// `count` notes with the texts "Note 1" to "Note <count>" sealed under
// `hexKey` (or plain when it is empty), "Note 1" at the top; their ids, top first.
QList<qint64> addNotes(ServiceState& state, qint64 notebookID, int count, const QString& hexKey);

// An earlier version of the note, with the text as stored (cipher text for a
// sealed note); its id.
qint64 addVersion(ServiceState& state, qint64 noteID, const QString& contentText, const QDateTime& date);

std::optional<Note> note(ServiceState& state, qint64 noteID);
// A notebook's notes, the latest change first.
QList<Note> notes(ServiceState& state, qint64 notebookID);

// The feed item of a note, and the note of an item.
QVariantMap item(const Note& note);
Note noteFromItem(const QVariantMap& item, qint64 notebookID);

} // namespace LocalNotes
