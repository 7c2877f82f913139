/*
 * Keeps a local SQLite cache of notes, which can be rebuilt from the service. Each handle opens
 * the same file, creates the table if needed and then reads or writes rows, turning notes into
 * column values and back. Handles share a count, a generation number and a pending-delete flag,
 * all guarded by one mutex, so the files are removed only when no counted handle remains. A caller
 * that must not outlive a deletion reads the generation first and passes it to the constructor.
 */
#include "notes/QBNotesDatabase.h"

#include <mutex>

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/AppFolders.h"

namespace {

const QString kFileName = QStringLiteral("Notes.db");
// SQLite's companions of the file, in either journal mode.
const QStringList kCompanionSuffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

// The execute bit is what lets the owner enter a folder; read and write alone would make the files
// inside unreachable.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

std::mutex g_mutex;
// Counts handles that passed the generation check in start(), including those whose opening then
// failed; each gives its place back in close().
int g_openHandles = 0;
bool g_deletePending = false;
// Grows by one with each deleteDatabase(), and is compared only for equality.
quint64 g_generation = 0;

QString appFolderPath()
{
    return AppFolders::applicationSupport() + QStringLiteral("/Quillby");
}

QString databaseFolderPath()
{
    return appFolderPath() + QStringLiteral("/Databases");
}

// The folders are made for the owner alone; the cache's own folder is also
// narrowed when an older run made it wider.
void makePrivateFolders()
{
    QDir().mkpath(AppFolders::applicationSupport());
    const QString app = appFolderPath();
    if (!QFileInfo::exists(app))
        QDir().mkdir(app, kOwnerOnly);
    // An existing folder is narrowed only if it is a real directory, because setting permissions
    // through a symbolic link would change the link's target.
    const QString databases = databaseFolderPath();
    if (!QFileInfo::exists(databases))
        QDir().mkdir(databases, kOwnerOnly);
    else if (QFileInfo(databases).isDir() && !QFileInfo(databases).isSymLink())
        QFile::setPermissions(databases, kOwnerOnly);
}

// Callers hold g_mutex, which is not recursive, so nothing here may lock it. The companions go
// with the main file because SQLite could apply a leftover journal to a new database of the same
// name.
void removeFiles()
{
    const QString folder = databaseFolderPath();
    const QString file = folder + QLatin1Char('/') + kFileName;
    if (AppFolders::isSafeFileToDelete(file, folder, QStringLiteral("db")))
        QFile::remove(file);
    for (const QString& suffix : kCompanionSuffixes) {
        const QString companion = file + suffix;
        // The expected ending is built from the same suffix, for example "db-wal" for
        // Notes.db-wal.
        if (AppFolders::isSafeFileToDelete(companion, folder, QStringLiteral("db") + suffix))
            QFile::remove(companion);
    }
}

} // namespace

QBNotesDatabase::QBNotesDatabase() : SqliteDatabase(databasePath())
{
    start(std::nullopt);
}

QBNotesDatabase::QBNotesDatabase(quint64 generation) : SqliteDatabase(databasePath())
{
    start(generation);
}

QBNotesDatabase::~QBNotesDatabase()
{
    close();
}

// Checking the generation and counting the handle happen under one lock, so a deletion either sees
// this handle or makes it stale. If a caller read 3 and deleteDatabase() has since made it 4, the
// handle stays unopened and uncounted.
void QBNotesDatabase::start(std::optional<quint64> generation)
{
    {
        std::lock_guard guard(g_mutex);
        if (generation && *generation != g_generation)
            return;
        ++g_openHandles;
        m_inUse = true;
    }
    if (openCache())
        return;
    // A file that is not a database (damaged by a crash of the machine, say) is
    // only a cache: start it again, unless another handle is using it.
    const int code = lastErrorCode() & 0xFF;
    // Extended SQLite codes keep the primary code in the low byte: 267 (a corrupt virtual table) &
    // 0xFF gives 11, SQLITE_CORRUPT. Other failures, such as a locked file, leave the file alone.
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)
        return;
    // The base class's close() is called on purpose: this class's own would also give up the
    // handle's place in the count, which the check for exactly 1 below relies on.
    SqliteDatabase::close();
    {
        std::lock_guard guard(g_mutex);
        if (g_openHandles != 1)
            return;
        removeFiles();
    }
    openCache();
}

bool QBNotesDatabase::openCache()
{
    // The cache is rebuilt from the service at will, so its writes are not
    // flushed to the disk one by one: a page of notes is saved in a fraction of
    // the time. A crash of the program cannot damage it; a crash of the machine
    // may, and such a file is then started again.
    return open() && executeUpdate(QStringLiteral("PRAGMA synchronous = OFF")) && createTables();
}

// May be called repeatedly, and the destructor calls it again: m_inUse makes each handle leave the
// count once. The connection is closed before the count drops, so the last handle never removes
// files it still has open.
void QBNotesDatabase::close()
{
    SqliteDatabase::close();
    std::lock_guard guard(g_mutex);
    if (!m_inUse)
        return;
    m_inUse = false;
    if (--g_openHandles == 0 && g_deletePending) {
        g_deletePending = false;
        removeFiles();
    }
}

// Also creates the folders, since the constructors need them before SQLite opens the file.
// databaseExists() builds the path itself, so that asking creates nothing.
QString QBNotesDatabase::databasePath()
{
    makePrivateFolders();
    return databaseFolderPath() + QLatin1Char('/') + kFileName;
}

bool QBNotesDatabase::databaseExists()
{
    return QFileInfo::exists(databaseFolderPath() + QLatin1Char('/') + kFileName);
}

// The index matches the filter and order of notesWithNotebookID().
bool QBNotesDatabase::createTables()
{
    return executeUpdate(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, notebook_id INTEGER, text TEXT, "
               "created_at REAL, updated_at REAL, is_encrypted INTEGER, is_shared INTEGER, shared_url TEXT, "
               "attached_book_isbn TEXT, attached_book_title TEXT)"))
           && executeUpdate(
               QStringLiteral("CREATE INDEX IF NOT EXISTS updated_at_index ON notes (notebook_id, updated_at DESC)"));
}

bool QBNotesDatabase::saveNote(const QBNote& note)
{
    if (!note.noteID)
        return false;
    // Counts as success without writing, so a row cached earlier keeps its text and saveNotes()
    // carries on with the rest.
    if (note.isUndecryptable)
        return true;
    return executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO notes (id, notebook_id, text, created_at, updated_at, is_encrypted, "
                       "is_shared, shared_url, attached_book_isbn, attached_book_title) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {dbValue(note.noteID), dbValue(note.notebookID), dbValue(note.text), timestampFromDate(note.createdAt),
         timestampFromDate(note.updatedAt), note.isEncrypted ? 1 : 0, note.isShared ? 1 : 0, dbValue(note.sharedURL),
         dbValue(note.attachedBookISBN), dbValue(note.attachedBookTitle)});
}

bool QBNotesDatabase::saveNotes(const QList<QBNote>& notes)
{
    return runInTransaction([&] {
        for (const QBNote& note : notes) {
            if (!saveNote(note))
                return false;
        }
        return true;
    });
}

bool QBNotesDatabase::deleteNoteWithID(std::optional<qint64> noteID)
{
    if (!noteID)
        return false;
    return executeUpdate(QStringLiteral("DELETE FROM notes WHERE id = ?"), {*noteID});
}

// Deletes the notebook's rows whose ids are not in noteIDs; those listed are kept. With rows 1, 2,
// 3 and the set {1, 3}, only 2 goes, and an empty set clears the notebook.
bool QBNotesDatabase::deleteNotesWithNotebookID(std::optional<qint64> notebookID, const QSet<qint64>& noteIDs)
{
    if (!notebookID)
        return false;
    QList<qint64> stale;
    {
        // The ids are collected first and the result set ends with this block, so no read is open
        // on the table while rows are deleted.
        SqliteResultSet rows = executeQuery(QStringLiteral("SELECT id FROM notes WHERE notebook_id = ?"), {*notebookID});
        if (!rows.isValid())
            return false;
        while (rows.next()) {
            const qint64 id = rows.longLongForColumn(0);
            if (!noteIDs.contains(id))
                stale.append(id);
        }
        if (rows.failed())
            return false;
    }
    if (stale.isEmpty())
        return true;
    return runInTransaction([&] {
        for (const qint64 id : stale) {
            if (!deleteNoteWithID(id))
                return false;
        }
        return true;
    });
}

// Without an id the query compares with NULL, which matches no row in SQL. A read that fails
// midway gives an empty list, not a partial one.
QList<QBNote> QBNotesDatabase::notesWithNotebookID(std::optional<qint64> notebookID)
{
    QList<QBNote> notes;
    SqliteResultSet rows = executeQuery(
        QStringLiteral("SELECT * FROM notes WHERE notebook_id = ? ORDER BY updated_at DESC"), {dbValue(notebookID)});
    while (rows.next())
        notes.append(noteFromResultSet(rows));
    return rows.failed() ? QList<QBNote>() : notes;
}

QBNote QBNotesDatabase::noteFromResultSet(const SqliteResultSet& row)
{
    QBNote note;
    note.noteID = row.longLongForColumn(QStringLiteral("id"));
    note.notebookID = row.longLongForColumn(QStringLiteral("notebook_id"));
    note.text = row.stringForColumn(QStringLiteral("text"));
    note.createdAt = dateFromTimestamp(row.doubleForColumn(QStringLiteral("created_at")));
    note.updatedAt = dateFromTimestamp(row.doubleForColumn(QStringLiteral("updated_at")));
    note.isEncrypted = row.boolForColumn(QStringLiteral("is_encrypted"));
    note.isShared = row.boolForColumn(QStringLiteral("is_shared"));
    note.sharedURL = row.stringForColumn(QStringLiteral("shared_url"));
    note.attachedBookISBN = row.stringForColumn(QStringLiteral("attached_book_isbn"));
    note.attachedBookTitle = row.stringForColumn(QStringLiteral("attached_book_title"));
    return note;
}

// A null string is stored as NULL, while an empty one stays an empty text.
QVariant QBNotesDatabase::dbValue(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant QBNotesDatabase::dbValue(std::optional<qint64> number)
{
    return number ? QVariant(*number) : QVariant();
}

QVariant QBNotesDatabase::timestampFromDate(const QDateTime& date)
{
    if (!date.isValid())
        return QVariant();
    // Seconds with a fraction keep the milliseconds: 1500 ms is stored as 1.5.
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime QBNotesDatabase::dateFromTimestamp(double seconds)
{
    // Zero stands for no date, so a note dated exactly at the epoch also reads back without one.
    if (seconds == 0.0)
        return QDateTime();
    // Rounding matters because the product can land just below the whole millisecond, and
    // truncation would then lose one.
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
}

quint64 QBNotesDatabase::generation()
{
    std::lock_guard guard(g_mutex);
    return g_generation;
}

// The generation rises even when the files must wait for the last close(), so handles asked for
// with the earlier number are refused at once.
void QBNotesDatabase::deleteDatabase()
{
    std::lock_guard guard(g_mutex);
    ++g_generation;
    if (g_openHandles == 0)
        removeFiles();
    else
        g_deletePending = true;
}
