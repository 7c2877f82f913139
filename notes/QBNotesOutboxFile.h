#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include "notes/QBNote.h"

// The edits of one account that have not reached the service yet, kept on disk
// so that a quit, a crash or a shutdown loses none of them: the next start of
// the account sends them. One file per account in the notes cache's private
// folder, named by a digest of the username (a name the service gave never
// becomes part of a path), holding the notes sealed with the notes key
// (AES-GCM), never their plain text. Saves run in order on a thread of their
// own; the newest state asked for is the one written.
class QBNotesOutboxFile : public QObject
{
    Q_OBJECT

public:
    // A saved file larger than this, or holding more notes, is not read.
    static constexpr qint64 kMaximumFileSize = 256 * 1024 * 1024;
    static constexpr qsizetype kMaximumNotes = 100000;

    struct Entry
    {
        QBNote note;
        // Why its last send failed; empty when it did not.
        QString failureText;
    };

    enum class LoadStatus {
        // No saved edits.
        Absent,
        Loaded,
        // The file does not open with the key given (sealed with another key).
        Unopened,
        // Damaged, too large, or of another account.
        Unreadable,
    };

    explicit QBNotesOutboxFile(const QString& username, QObject* parent = nullptr);
    ~QBNotesOutboxFile() override;

    QString username() const { return m_username; }
    QString path() const { return m_path; }

    // The folder of every account's file, and the file of one account.
    static QString folderPath();
    static QString pathForUsername(const QString& username);
    // Whether some account other than `username` has edits saved (any account
    // when empty).
    static bool hasSavedEdits(const QString& exceptUsername = QString());
    // Removes every account's file (sign-out, asked first).
    static void removeAll();

    // Reads the file; blocking, for a worker thread.
    static LoadStatus load(const QString& path, const QString& username, const QString& secretKey,
                           QList<Entry>* entries);
    // Moves a file that does not open with the key in use aside, where nothing
    // overwrites it, so that the edits it holds stay for the key that opens it.
    static void setAside(const QString& path);

    // Writes `entries` sealed under `secretKey` (an empty list removes the
    // file), after every save asked for before.
    void save(const QList<Entry>& entries, const QString& secretKey);
    // `done` runs on the main thread once every save asked for so far is on disk.
    void whenSaved(std::function<void()> done);
    // Whether every save asked for has finished.
    bool isSaved() const;
    // Whether the last save that finished wrote its state.
    bool lastSaveSucceeded() const;

    // The sealed content of a file holding `entries`, and the entries of one.
    static QByteArray encode(const QList<Entry>& entries, const QString& username, const QString& secretKey);
    static LoadStatus decode(const QByteArray& data, const QString& username, const QString& secretKey,
                             QList<Entry>* entries);

private:
    struct Shared;

    void saved(quint64 generation, bool succeeded);

    QString m_username;
    QString m_path;
    std::shared_ptr<Shared> m_shared;
    quint64 m_requested = 0;
    quint64 m_written = 0;
    bool m_lastSucceeded = true;
    QList<std::pair<quint64, std::function<void()>>> m_waiters;
};
