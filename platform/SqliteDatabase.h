#pragma once

#include <functional>

#include <QHash>
#include <QString>
#include <QVariantList>

#include "platform/SqliteResultSet.h"

struct sqlite3;
struct sqlite3_stmt;

// One connection to an SQLite file. Callers make a handle for each use, on the
// thread that needs it, and close it at once; connections on other threads are
// kept apart by SQLite's file locks, and a statement that meets another
// connection's lock retries for up to two seconds before it fails.
//
// Every value goes into a statement through a "?" parameter: a null or invalid
// QVariant (and JSON null) binds NULL, flags and integers bind 64-bit integers,
// floating numbers bind doubles, QByteArray binds bytes, anything else its text.
// A statement text holds exactly one statement.
class SqliteDatabase
{
public:
    static constexpr int kBusyTimeoutMs = 2000;

    explicit SqliteDatabase(const QString& path);
    virtual ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    QString path() const { return m_path; }

    // Opens the file, creating it when missing; a file created here is readable
    // and writable by its owner only (SQLite's journals take the same mode).
    bool open();
    // Closing ends a transaction left open by rolling it back.
    virtual void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs a statement that returns no rows the caller wants.
    bool executeUpdate(const QString& sql, const QVariantList& arguments = {});
    // Prepares a query; an invalid set when it cannot be prepared or bound.
    SqliteResultSet executeQuery(const QString& sql, const QVariantList& arguments = {});

    // Write transactions take the write lock when they begin, so that two
    // connections never wait on each other half-way.
    bool beginTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const;
    // Runs `work` in a transaction: committed when it returns true, else (or
    // when the commit fails) rolled back whole.
    bool runInTransaction(const std::function<bool()>& work);

    // SQLite's message and code for the last failure on this connection.
    QString lastErrorMessage() const { return m_lastError; }
    int lastErrorCode() const { return m_lastErrorCode; }

private:
    sqlite3_stmt* prepare(const QString& sql);
    bool bind(sqlite3_stmt* statement, const QVariantList& arguments);
    void noteError(int code);

    QString m_path;
    sqlite3* m_db = nullptr;
    // Updates run again and again (one per saved row) reuse their statement.
    QHash<QString, sqlite3_stmt*> m_updates;
    QString m_lastError;
    int m_lastErrorCode = 0;
};
