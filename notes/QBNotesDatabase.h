#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include "notes/QBNote.h"
#include "platform/SqliteDatabase.h"

// The local cache of the notes: "Notes.db" in "Databases" of the program's data
// folder, one table of notes holding their plain text. Make a handle for each
// use (one read, one save, one page of saves, one deletion), on the thread that
// needs it, and close it at once. Reading only where databaseExists() says the
// file is there keeps a mere look from creating it.
//
// The cache holds decrypted notes, so its folders are the owner's alone and the
// file is created for the owner alone; at sign-out deleteDatabase() removes it.
class QBNotesDatabase : public SqliteDatabase
{
public:
    // Opens the file (creating it and its table when missing).
    QBNotesDatabase();
    // The same, unless the cache was deleted since `generation` was read: work
    // begun for an account that has signed out since then finds no cache.
    explicit QBNotesDatabase(quint64 generation);
    ~QBNotesDatabase() override;

    void close() override;

    // The file's path; creates the two folders when missing.
    static QString databasePath();
    static bool databaseExists();

    bool createTables();
    // A note without an id is not saved (false). A note whose text did not
    // decrypt is left out (true): the cache keeps plain text only.
    bool saveNote(const QBNote& note);
    // All or nothing: the first failure rolls the whole batch back.
    bool saveNotes(const QList<QBNote>& notes);
    bool deleteNoteWithID(std::optional<qint64> noteID);
    // Deletes the notebook's rows whose ids are not in `noteIDs`.
    bool deleteNotesWithNotebookID(std::optional<qint64> notebookID, const QSet<qint64>& noteIDs);
    // Newest change first; empty when nothing matches or the read fails.
    QList<QBNote> notesWithNotebookID(std::optional<qint64> notebookID);

    static QBNote noteFromResultSet(const SqliteResultSet& row);
    static QVariant dbValue(const QString& text);
    static QVariant dbValue(std::optional<qint64> number);
    // Seconds since 1970 with fractions; nothing for no date.
    static QVariant timestampFromDate(const QDateTime& date);
    // 0 gives no date.
    static QDateTime dateFromTimestamp(double seconds);

    // Counts sign-outs: read it before starting work whose result goes to the cache.
    static quint64 generation();
    // Deletes the file and its journal (sign-out). A handle still open, such as
    // a page being saved on a worker, delays the deletion until it closes.
    static void deleteDatabase();

private:
    void start(std::optional<quint64> generation);
    bool openCache();

    bool m_inUse = false;
};
