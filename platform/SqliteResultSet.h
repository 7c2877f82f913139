#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

struct sqlite3_stmt;

// The rows of one query, read one at a time with next(). Columns are read by
// index or by name; a NULL reads as 0, an empty text or empty bytes, or (for
// texts) a null QString. The statement is finished when the set is closed or
// destroyed. Use it on the thread of its connection, before that is closed.
class SqliteResultSet
{
public:
    SqliteResultSet() = default;
    ~SqliteResultSet();
    SqliteResultSet(SqliteResultSet&& other) noexcept;
    SqliteResultSet& operator=(SqliteResultSet&& other) noexcept;
    SqliteResultSet(const SqliteResultSet&) = delete;
    SqliteResultSet& operator=(const SqliteResultSet&) = delete;

    // Whether the query was prepared and its values bound.
    bool isValid() const { return m_statement != nullptr; }
    // Moves to the next row; false after the last row or when stepping failed.
    bool next();
    // Whether stepping stopped on an error rather than at the end.
    bool failed() const { return m_failed; }
    void close();

    int columnCount() const;
    // -1 for a name the query does not give.
    int columnIndex(const QString& name) const;

    bool columnIsNull(int column) const;
    qint64 longLongForColumn(int column) const;
    double doubleForColumn(int column) const;
    bool boolForColumn(int column) const { return longLongForColumn(column) != 0; }
    QString stringForColumn(int column) const;
    QByteArray dataForColumn(int column) const;

    bool columnIsNull(const QString& name) const { return columnIsNull(columnIndex(name)); }
    qint64 longLongForColumn(const QString& name) const { return longLongForColumn(columnIndex(name)); }
    double doubleForColumn(const QString& name) const { return doubleForColumn(columnIndex(name)); }
    bool boolForColumn(const QString& name) const { return boolForColumn(columnIndex(name)); }
    QString stringForColumn(const QString& name) const { return stringForColumn(columnIndex(name)); }
    QByteArray dataForColumn(const QString& name) const { return dataForColumn(columnIndex(name)); }

private:
    friend class SqliteDatabase;
    explicit SqliteResultSet(sqlite3_stmt* statement);
    bool hasColumn(int column) const;

    sqlite3_stmt* m_statement = nullptr;
    bool m_onRow = false;
    bool m_failed = false;
    QHash<QString, int> m_columns;
};
