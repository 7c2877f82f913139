/*
 * Owns one prepared statement until close(), destruction or a move passes it on. next() steps the
 * statement and sets m_onRow, and the column readers go through hasColumn(), so that SQLite is
 * asked for a value only while a row is current. Reads by name first turn the name into an index
 * through m_columns.
 */
#include "platform/SqliteResultSet.h"

#include <utility>

#include <sqlite3.h>

SqliteResultSet::SqliteResultSet(sqlite3_stmt* statement) : m_statement(statement)
{
    const int count = sqlite3_column_count(statement);
    // insert() replaces, so a name that occurs twice keeps its last index: for the columns a, b, a
    // the name a gives 2.
    for (int i = 0; i < count; ++i)
        m_columns.insert(QString::fromUtf8(sqlite3_column_name(statement, i)), i);
}

SqliteResultSet::~SqliteResultSet()
{
    close();
}

// Empties the source, so that only one of the two objects finalizes the statement.
SqliteResultSet::SqliteResultSet(SqliteResultSet&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)),
      m_onRow(std::exchange(other.m_onRow, false)),
      m_failed(std::exchange(other.m_failed, false)),
      m_columns(std::move(other.m_columns))
{
}

SqliteResultSet& SqliteResultSet::operator=(SqliteResultSet&& other) noexcept
{
    if (this != &other) {
        // The old statement is finalized before its pointer is overwritten, or it would leak.
        close();
        m_statement = std::exchange(other.m_statement, nullptr);
        m_onRow = std::exchange(other.m_onRow, false);
        m_failed = std::exchange(other.m_failed, false);
        m_columns = std::move(other.m_columns);
    }
    return *this;
}

bool SqliteResultSet::next()
{
    m_onRow = false;
    if (!m_statement || m_failed)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        return true;
    }
    if (rc != SQLITE_DONE)
        m_failed = true;
    return false;
}

void SqliteResultSet::close()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    m_onRow = false;
}

int SqliteResultSet::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

int SqliteResultSet::columnIndex(const QString& name) const
{
    return m_columns.value(name, -1);
}

bool SqliteResultSet::hasColumn(int column) const
{
    return m_statement && m_onRow && column >= 0 && column < sqlite3_column_count(m_statement);
}

bool SqliteResultSet::columnIsNull(int column) const
{
    // An index of -1, which an unknown name gives, counts as NULL here, as does a read with no
    // current row.
    return !hasColumn(column) || sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteResultSet::longLongForColumn(int column) const
{
    return hasColumn(column) ? sqlite3_column_int64(m_statement, column) : 0;
}

double SqliteResultSet::doubleForColumn(int column) const
{
    return hasColumn(column) ? sqlite3_column_double(m_statement, column) : 0.0;
}

QString SqliteResultSet::stringForColumn(int column) const
{
    if (columnIsNull(column))
        return QString();
    // The text is fetched before its size: sqlite3_column_text() may convert the value to UTF-8,
    // and sqlite3_column_bytes() then counts the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    QString value = QString::fromUtf8(text, size);
    // An empty text is a value, not a NULL.
    return value.isNull() ? QStringLiteral("") : value;
}

QByteArray SqliteResultSet::dataForColumn(int column) const
{
    if (columnIsNull(column))
        return QByteArray();
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // Copies the bytes, since SQLite's pointer does not outlive the next step or the finalize.
    return QByteArray(bytes, size);
}
