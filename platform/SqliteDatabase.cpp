/*
 * Wraps one SQLite connection: open makes the file and connects, executeUpdate runs a statement to
 * its end and keeps it for reuse, executeQuery hands a newly prepared one to a result set, and
 * close lets go of the kept statements and the connection. Both execute calls rely on prepare,
 * which refuses a closed database or a text with several statements, and on bind, which refuses a
 * wrong number of values. Failures come back as false or an invalid set, with the code and message
 * stored; a later success does not clear them.
 */
#include "platform/SqliteDatabase.h"

#include <cerrno>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFile>

#include "platform/VariantKinds.h"

namespace {

bool bindValue(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull() || VariantKinds::isJsonNull(value))
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    if (VariantKinds::isNumber(value)) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
        return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    }
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; the local array is gone
        // before the statement runs.
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT)
               == SQLITE_OK;
    }
    const QByteArray text = value.toString().toUtf8();
    return sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8)
           == SQLITE_OK;
}

// Creates a missing file for the owner alone before SQLite opens it, since
// SQLite would create it with the umask's wider mode.
bool createPrivateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail with EEXIST when the name is taken, which counts as success
    // below: an existing file keeps its contents and its mode.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

} // namespace

SqliteDatabase::SqliteDatabase(const QString& path) : m_path(path) {}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

bool SqliteDatabase::open()
{
    if (m_db)
        return true;
    if (m_path.isEmpty() || !createPrivateFile(m_path)) {
        m_lastErrorCode = SQLITE_CANTOPEN;
        m_lastError = QStringLiteral("unable to open database file");
        return false;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        m_lastErrorCode = rc;
        m_lastError = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually gives a handle even when opening fails, and it must be closed, after its
        // message has been read. Closing a null handle does nothing.
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

void SqliteDatabase::close()
{
    if (!m_db)
        return;
    // Finalized first, because sqlite3_close_v2 keeps the connection alive until its last
    // statement is gone.
    for (sqlite3_stmt* statement : std::as_const(m_updates))
        sqlite3_finalize(statement);
    m_updates.clear();
    // A transaction left open is rolled back by closing.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteDatabase::noteError(int code)
{
    m_lastErrorCode = code;
    m_lastError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
}

sqlite3_stmt* SqliteDatabase::prepare(const QString& sql)
{
    if (!m_db) {
        m_lastErrorCode = SQLITE_MISUSE;
        m_lastError = QStringLiteral("the database is not open");
        return nullptr;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, &tail);
    if (rc != SQLITE_OK || !statement) {
        // An empty text or a mere comment prepares without an error but yields no statement; it is
        // reported as misuse, so that a failure never carries the code for success.
        noteError(rc == SQLITE_OK ? SQLITE_MISUSE : rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    // A second statement in the same text would run unseen: refuse it.
    for (; tail && *tail; ++tail) {
        // "COMMIT; " passes, since only a semicolon and spaces may follow; "DELETE FROM a; DELETE
        // FROM b" is refused, and so is a comment after the semicolon.
        if (!QChar::isSpace(uchar(*tail)) && *tail != ';') {
            sqlite3_finalize(statement);
            m_lastErrorCode = SQLITE_MISUSE;
            m_lastError = QStringLiteral("more than one statement");
            return nullptr;
        }
    }
    return statement;
}

bool SqliteDatabase::bind(sqlite3_stmt* statement, const QVariantList& arguments)
{
    if (sqlite3_bind_parameter_count(statement) != arguments.size()) {
        m_lastErrorCode = SQLITE_RANGE;
        m_lastError = QStringLiteral("the statement takes %1 values, %2 given")
                          .arg(sqlite3_bind_parameter_count(statement))
                          .arg(arguments.size());
        return false;
    }
    for (int i = 0; i < arguments.size(); ++i) {
        if (!bindValue(statement, i + 1, arguments.at(i))) {
            noteError(sqlite3_errcode(m_db));
            return false;
        }
    }
    return true;
}

bool SqliteDatabase::executeUpdate(const QString& sql, const QVariantList& arguments)
{
    // The exact text is the key, so values belong in the arguments: written into the text, each
    // new value would add another statement that is kept until close.
    sqlite3_stmt* statement = m_db ? m_updates.value(sql) : nullptr;
    if (statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    } else {
        statement = prepare(sql);
        if (!statement)
            return false;
        m_updates.insert(sql, statement);
    }
    if (!bind(statement, arguments))
        return false;
    int rc;
    do {
        rc = sqlite3_step(statement);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE)
        noteError(rc);
    // Reset at once, so that a finished statement holds no lock.
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

SqliteResultSet SqliteDatabase::executeQuery(const QString& sql, const QVariantList& arguments)
{
    sqlite3_stmt* statement = prepare(sql);
    if (!statement)
        return SqliteResultSet();
    if (!bind(statement, arguments)) {
        sqlite3_finalize(statement);
        return SqliteResultSet();
    }
    return SqliteResultSet(statement);
}

bool SqliteDatabase::beginTransaction()
{
    return executeUpdate(QStringLiteral("BEGIN IMMEDIATE"));
}

bool SqliteDatabase::commit()
{
    return executeUpdate(QStringLiteral("COMMIT"));
}

bool SqliteDatabase::rollback()
{
    return executeUpdate(QStringLiteral("ROLLBACK"));
}

bool SqliteDatabase::runInTransaction(const std::function<bool()>& work)
{
    if (!beginTransaction())
        return false;
    // When the work returns false, no commit is tried. A commit that fails because the database is
    // busy leaves the transaction open, so it needs the rollback as well.
    if (!work() || !commit()) {
        rollback();
        return false;
    }
    return true;
}

bool SqliteDatabase::inTransaction() const
{
    // SQLite turns autocommit off from BEGIN until the commit or rollback. Asking it, instead of
    // keeping a flag here, also takes in a transaction that SQLite rolled back by itself after an
    // error.
    return m_db && !sqlite3_get_autocommit(m_db);
}
