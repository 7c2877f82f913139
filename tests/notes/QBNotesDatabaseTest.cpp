/*
 * Runs the SQLite notes cache against real files in the test's data folder: its schema and
 * permissions, round trips, replacing and deleting rows, two writers at once, removal at sign-out,
 * and recovery from a broken file. The QBNotesDatabase instances of a test meet at one path, so
 * what one instance saved can be read through another. Inner scopes close an instance before its
 * file is examined. The sign-out test also depends on a generation number, which ties work to the
 * cache that existed when the work began.
 */
#include <atomic>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "notes/QBNotesDatabase.h"
#include "tests/support/QuillbyTest.h"

namespace {

// The creation time is fixed, while updatedSecs is left to the caller because reads are ordered by
// it.
QBNote note(qint64 id, qint64 notebook, const QString& text, qint64 updatedSecs)
{
    QBNote n;
    n.noteID = id;
    n.notebookID = notebook;
    n.text = text;
    n.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    n.updatedAt = QDateTime::fromSecsSinceEpoch(updatedSecs, Qt::UTC);
    return n;
}

// A note without an id shows up as -1, so a failed comparison prints a value instead of reading an
// empty optional.
QList<qint64> ids(const QList<QBNote>& notes)
{
    QList<qint64> result;
    for (const QBNote& n : notes)
        result << n.noteID.value_or(-1);
    return result;
}

// Counts the rows of every notebook through an instance of its own. The -1 for a query without a
// row cannot be mistaken for a count.
int rowCount()
{
    QBNotesDatabase db;
    SqliteResultSet rows = db.executeQuery(QStringLiteral("SELECT COUNT(*) FROM notes"));
    return rows.next() ? int(rows.longLongForColumn(0)) : -1;
}

} // namespace

class QBNotesDatabaseTest : public QuillbyTest
{
protected:
    // The path is spelled out here rather than taken from databasePath(), so that comparing the
    // two checks the location.
    QString folder() { return env().dataFolder() + QStringLiteral("/Quillby/Databases"); }
    QString file() { return folder() + QStringLiteral("/Notes.db"); }
};

TEST_F(QBNotesDatabaseTest, TheCacheIsTheOwnersAloneAndMadeByTheGivenStatements)
{
    EXPECT_FALSE(QBNotesDatabase::databaseExists());
    EXPECT_EQ(QBNotesDatabase::databasePath(), file());
    EXPECT_FALSE(QBNotesDatabase::databaseExists()) << "the path alone makes no file";

    {
        QBNotesDatabase db;
        ASSERT_TRUE(db.isOpen());
        EXPECT_TRUE(db.saveNote(note(1, 1, QStringLiteral("plain"), 1700000000)));
        // Descending order puts "table" before "index", so the first row is the notes table and
        // the second its index.
        SqliteResultSet schema =
            db.executeQuery(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type DESC"));
        ASSERT_TRUE(schema.next());
        EXPECT_EQ(schema.stringForColumn("sql"),
                  QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, notebook_id INTEGER, text TEXT, "
                                 "created_at REAL, updated_at REAL, is_encrypted INTEGER, is_shared INTEGER, "
                                 "shared_url TEXT, attached_book_isbn TEXT, attached_book_title TEXT)"));
        ASSERT_TRUE(schema.next());
        EXPECT_EQ(schema.stringForColumn("sql"),
                  QStringLiteral("CREATE INDEX updated_at_index ON notes (notebook_id, updated_at DESC)"));
    }
    EXPECT_TRUE(QBNotesDatabase::databaseExists());
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Qt on Unix also reports what the current user may do as separate User flags. The mask leaves
    // only owner, group and other bits, so the comparisons below can be exact.
    const auto mask = ownerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                      | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(folder()).permissions() & mask, ownerOnly);
    EXPECT_EQ(QFileInfo(env().dataFolder() + QStringLiteral("/Quillby")).permissions() & mask, ownerOnly);
    EXPECT_EQ(QFileInfo(file()).permissions() & mask, QFile::ReadOwner | QFile::WriteOwner);

    // A folder made wider by an older run is narrowed again.
    QFile::setPermissions(folder(), ownerOnly | QFile::ReadOther | QFile::ExeOther);
    // Called for its effect: asking for the path also sets the folder's permissions.
    QBNotesDatabase::databasePath();
    EXPECT_EQ(QFileInfo(folder()).permissions() & mask, ownerOnly);
}

TEST_F(QBNotesDatabaseTest, NotesComeBackAsTheyWereSaved)
{
    QBNote full = note(10, 3, QStringLiteral("Grüße\n🌍"), 1700000500);
    // The quarter second tests the REAL column: 1700000000250 ms has to survive as 1700000000.25
    // s.
    full.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000250, Qt::UTC);
    full.isEncrypted = true;
    full.isShared = true;
    // Set so that the check below can show this flag being dropped while isShared stays.
    full.isSharing = true;
    full.sharedURL = QStringLiteral("https://notes.example/n/10");
    full.attachedBookISBN = QStringLiteral("9780143127741");
    // Quotes and SQL words come back unchanged only if the text is stored as a value and not read
    // as part of the statement.
    full.attachedBookTitle = QStringLiteral("A 'quoted' title; DROP TABLE notes");

    QBNote sparse;
    sparse.noteID = 11;
    sparse.notebookID = 3;
    // Empty but not null. Qt tells the two apart, and the cache has to as well: the text returns
    // empty, the unset URL returns null.
    sparse.text = QStringLiteral("");
    // Dates absent, and one exactly at the epoch, which reads back as no date.
    sparse.updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);

    {
        QBNotesDatabase db;
        ASSERT_TRUE(db.saveNotes({full, sparse}));
    }
    // A second instance, opened after the first one closed, so the values come from the file and
    // not from memory.
    QBNotesDatabase db;
    const QList<QBNote> notes = db.notesWithNotebookID(3);
    ASSERT_EQ(notes.size(), 2);
    // The full note was updated at 1700000500 and the sparse one has no later date, so the
    // newest-first order puts the full one at index 0.
    const QBNote& a = notes.at(0);
    EXPECT_EQ(a.noteID, 10);
    EXPECT_EQ(a.notebookID, 3);
    EXPECT_EQ(a.text, full.text);
    EXPECT_EQ(a.createdAt, full.createdAt);
    EXPECT_EQ(a.updatedAt, full.updatedAt);
    EXPECT_TRUE(a.isEncrypted && a.isShared);
    EXPECT_FALSE(a.isSharing || a.isUnsharing) << "one-shot flags are not kept";
    EXPECT_EQ(a.sharedURL, full.sharedURL);
    EXPECT_EQ(a.attachedBookISBN, full.attachedBookISBN);
    EXPECT_EQ(a.attachedBookTitle, full.attachedBookTitle);

    const QBNote& b = notes.at(1);
    EXPECT_EQ(b.noteID, 11);
    EXPECT_FALSE(b.text.isNull());
    EXPECT_TRUE(b.text.isEmpty());
    EXPECT_FALSE(b.createdAt.isValid());
    EXPECT_FALSE(b.updatedAt.isValid());
    EXPECT_TRUE(b.sharedURL.isNull());
    EXPECT_TRUE(b.attachedBookISBN.isNull());
    EXPECT_FALSE(b.isEncrypted || b.isShared);
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(QBNotesDatabaseTest, SavingRules)
{
    QBNotesDatabase db;
    ASSERT_TRUE(db.saveNote(note(1, 1, QStringLiteral("first"), 1700000001)));
    // The same id again replaces the row, which keeps the notebook at one note.
    ASSERT_TRUE(db.saveNote(note(1, 1, QStringLiteral("second"), 1700000002)));
    ASSERT_EQ(db.notesWithNotebookID(1).size(), 1);
    EXPECT_EQ(db.notesWithNotebookID(1).first().text, QStringLiteral("second"));

    QBNote withoutID = note(0, 1, QStringLiteral("new"), 1700000003);
    // The helper always sets an id, here 0, so it has to be cleared to get a note that has none.
    withoutID.noteID.reset();
    EXPECT_FALSE(db.saveNote(withoutID));

    // A batch holding one note without an id rolls back whole.
    EXPECT_FALSE(db.saveNotes({note(2, 1, QStringLiteral("two"), 1), withoutID, note(3, 1, QStringLiteral("three"), 1)}));
    // The refused batch must not leave its transaction open, and neither note 2, placed before the
    // bad one, nor note 3 after it may remain.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(ids(db.notesWithNotebookID(1)), QList<qint64>{1});
    EXPECT_EQ(db.notesWithNotebookID(1).first().text, QStringLiteral("second"));

    // A note whose text did not open is not cached over the plain text kept earlier.
    QBNote undecryptable = note(1, 1, QStringLiteral("AAAAcipher"), 1700000009);
    undecryptable.isUndecryptable = true;
    // The unopened note is skipped without failing the batch, so note 4 beside it is still stored.
    EXPECT_TRUE(db.saveNotes({undecryptable, note(4, 1, QStringLiteral("four"), 1700000004)}));
    // Row 1 keeps its date 1700000002 and sorts after note 4 at 1700000004. Had the skipped note's
    // 1700000009 been written, row 1 would come first.
    EXPECT_EQ(ids(db.notesWithNotebookID(1)), (QList<qint64>{4, 1}));
    EXPECT_EQ(db.notesWithNotebookID(1).last().text, QStringLiteral("second"));
}

TEST_F(QBNotesDatabaseTest, ReadingAndDeletingByNotebook)
{
    QBNotesDatabase db;
    ASSERT_TRUE(db.saveNotes({note(1, 1, "a", 100), note(2, 1, "b", 300), note(3, 1, "c", 200), note(4, 2, "d", 400)}));
    EXPECT_EQ(ids(db.notesWithNotebookID(1)), (QList<qint64>{2, 3, 1})) << "newest change first";
    EXPECT_TRUE(db.notesWithNotebookID(9).isEmpty());
    // A missing notebook id matches nothing when reading, while deleting with one is refused as a
    // failure.
    EXPECT_TRUE(db.notesWithNotebookID(std::nullopt).isEmpty());

    EXPECT_FALSE(db.deleteNotesWithNotebookID(std::nullopt, {}));
    // The list names the notes to keep, not those to delete: 1 and 3 stay, 2 goes, and the unknown
    // 99 does no harm. An empty list therefore clears the whole notebook.
    EXPECT_TRUE(db.deleteNotesWithNotebookID(1, {1, 3, 99}));
    EXPECT_EQ(ids(db.notesWithNotebookID(1)), (QList<qint64>{3, 1}));
    EXPECT_TRUE(db.deleteNotesWithNotebookID(1, {}));
    EXPECT_TRUE(db.notesWithNotebookID(1).isEmpty());
    EXPECT_EQ(ids(db.notesWithNotebookID(2)), QList<qint64>{4}) << "other notebooks keep their rows";
    EXPECT_TRUE(db.deleteNotesWithNotebookID(1, {})) << "nothing to delete is no failure";

    EXPECT_FALSE(db.deleteNoteWithID(std::nullopt));
    EXPECT_TRUE(db.deleteNoteWithID(4));
    EXPECT_TRUE(db.notesWithNotebookID(2).isEmpty());
}

TEST_F(QBNotesDatabaseTest, PagesSavedOnTwoThreadsAtOnceAllArrive)
{
    { QBNotesDatabase db; }
    // The file was made just above, before the threads start, so they compete over saving and not
    // over creating the cache.
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    const auto savePages = [&](qint64 firstID) {
        ++ready;
        // Holds each thread until both have arrived, so that their saves overlap.
        while (ready.load() < 2) {
        }
        for (int page = 0; page < 10; ++page) {
            QList<QBNote> notes;
            for (int i = 0; i < 100; ++i) {
                // The ranges do not meet: 1 to 1000 from one thread, 100001 to 101000 from the
                // other. A shared id would replace a row and bring the total below 2000.
                const qint64 id = firstID + page * 100 + i;
                notes << note(id, 1, QStringLiteral("note %1").arg(id), id);
            }
            // Each page opens an instance on the thread that uses it, so the writers meet at the
            // file and share no object.
            QBNotesDatabase db;
            if (!db.saveNotes(notes))
                ++failures;
        }
    };
    std::thread first(savePages, 1);
    std::thread second(savePages, 100001);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rowCount(), 2000);
}

TEST_F(QBNotesDatabaseTest, SignOutDeletesTheFileAndItsJournalOnceNoSaveRuns)
{
    {
        QBNotesDatabase db;
        ASSERT_TRUE(db.saveNote(note(1, 1, QStringLiteral("decrypted text"), 1)));
    }
    // A journal left behind by a run that ended during a write.
    QFile journal(file() + QStringLiteral("-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.close();
    // Taken before the deletion, which changes the number. The worker and the stale instance below
    // both present this older value.
    const quint64 before = QBNotesDatabase::generation();

    // A page save still running on a worker keeps the file until it closes.
    std::atomic<bool> saving{false};
    std::atomic<bool> signedOut{false};
    std::thread worker([&] {
        QBNotesDatabase db(before);
        saving = true;
        // Keeps the instance open until deleteDatabase() has returned on the main thread.
        while (!signedOut.load()) {
        }
        db.saveNote(note(2, 1, QStringLiteral("late page"), 2));
    });
    // Without this wait the deletion could run before the worker had opened the file, and there
    // would be no running save to test.
    while (!saving.load()) {
    }
    QBNotesDatabase::deleteDatabase();
    EXPECT_TRUE(QFileInfo::exists(file()));
    signedOut = true;
    // The worker's instance is destroyed when its function ends, so after the join the postponed
    // deletion has happened and can be checked at once.
    worker.join();
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_FALSE(QFileInfo::exists(file() + QStringLiteral("-journal")));
    EXPECT_TRUE(QFileInfo::exists(folder()));

    // Work begun before the sign-out finds no cache and makes none.
    QBNotesDatabase stale(before);
    EXPECT_FALSE(stale.isOpen());
    EXPECT_FALSE(stale.saveNote(note(3, 1, QStringLiteral("after"), 3)));
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_NE(QBNotesDatabase::generation(), before);
}

// SQLite cannot open a directory as a database. Every call then reports it by its result, false or
// an empty list.
TEST_F(QBNotesDatabaseTest, AFileThatCannotBeOpenedFailsEveryUse)
{
    QDir().mkpath(file());  // a folder where the file should be
    QBNotesDatabase db;
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.saveNote(note(1, 1, "a", 1)));
    EXPECT_FALSE(db.saveNotes({note(1, 1, "a", 1)}));
    EXPECT_TRUE(db.notesWithNotebookID(1).isEmpty());
    EXPECT_FALSE(db.deleteNotesWithNotebookID(1, {}));
}

TEST_F(QBNotesDatabaseTest, ADamagedCacheStartsAgain)
{
    // Makes the folder, without which the damaged file could not be created.
    QBNotesDatabase::databasePath();
    QFile damaged(file());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // 8192 bytes without a SQLite header. Opening has to replace them with a working cache instead
    // of staying closed.
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();

    QBNotesDatabase db;
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(db.saveNote(note(1, 1, QStringLiteral("again"), 1)));
    EXPECT_EQ(ids(db.notesWithNotebookID(1)), QList<qint64>{1});
}
