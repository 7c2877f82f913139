#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "notes/QBNote.h"
#include "platform/HttpResponse.h"

class QBNotesOutboxFile;

// The notes of one account that wait to reach the service, and their sending:
// POST "/notes" with the note's text, encrypted under the notes key unless the
// service keeps the note in plain text. A send counts only when the service
// answers with a status of 200 to 299 and a JSON object (with the new note's
// "id" for a note that had none); otherwise the note stays waiting, with the
// reason, and goes again no sooner than 30 seconds later. A note has at most
// one send under way: edits made meanwhile go with the next one. Every send
// carries the token of the account the outbox belongs to.
//
// Kept on disk (setPersistent), the waiting notes survive the program: each
// state is saved, sealed with the notes key, before a send of it goes out, and
// restore() brings back what an earlier run left.
//
// A request to share or unshare a note goes once: refused or failed, it is not
// tried again, and the edit it carried waits as an ordinary one. Main thread only.
class QBNotesOutbox : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kRetryDelayMs = 30000;

    // `note` as the answer left it, whether the service took it, and why not.
    using Completion = std::function<void(const QBNote& note, bool sent, const QString& failureText)>;

    // `secretKey` gives the notes key in use when a note is sent or saved.
    QBNotesOutbox(std::function<QString()> secretKey, QObject* parent = nullptr);
    ~QBNotesOutbox() override;

    // The account whose token the sends carry; changing it drops every waiting note
    // and ignores the answers still to come.
    QString username() const { return m_username; }
    void setUsername(const QString& username);

    // Keeps the waiting notes in the account's file from now on. Nothing is saved
    // before restore() has read what an earlier run left.
    void setPersistent();
    bool isPersistent() const { return m_file != nullptr; }
    // Reads the account's file off the interface thread (once the notes key is
    // known) and adds what it holds to the waiting notes: due at once, with the
    // reason of their last failure. `done` runs on the main thread after.
    void restore(std::function<void()> done = {});
    bool isRestored() const { return m_restored; }
    // Whether every waiting note is in the file (a quit would lose none of them).
    bool isSavedToDisk() const;
    // `done` runs once every state asked to be saved so far is on disk.
    void whenSaved(std::function<void()> done);

    // The note as it is now waits to be sent (a newer version replaces an older one).
    void noteEdited(const QBNote& note);
    // Sends `note` (with its one-shot sharing requests) now, or right after the send
    // of that note under way; `completion` runs with the note as the answer left it.
    void sendNow(const QBNote& note, Completion completion = {});
    // The note is gone (deleted): nothing of it is sent any more, and the answer
    // of a send under way is ignored.
    void forget(const QBNote& note);
    // Drops every waiting note and its file (the user said so): nothing of them is
    // sent or saved any more, and the answers still to come are ignored.
    void discard();
    // Sends the waiting notes that are due; `includingRetries` also sends those that
    // failed less than 30 seconds ago (a last try before the account leaves).
    void sendDue(bool includingRetries = false);

    bool hasWaitingNotes() const { return !m_waiting.isEmpty(); }
    bool isSending() const { return !m_inFlight.isEmpty(); }
    bool isWaiting(const QBNote& note) const;
    // Why the note's last send failed; empty when it did not.
    QString failureText(const QBNote& note) const;
    // The waiting version of the note, when there is one.
    std::optional<QBNote> waitingVersion(const QBNote& note) const;
    // The local text of each waiting note that has an id: what a refetch must not replace.
    QList<QBNote> waitingNotes() const;
    // The notes made here that the service has not taken yet, newest last.
    QList<QBNote> waitingNewNotes() const;

    // The form that sends `note`; nothing when its text cannot be made (an
    // encrypted note whose encryption failed).
    static std::optional<QVariantMap> sendForm(const QBNote& note, const QString& secretKey);
    // Whether the answer counts as a send of a note that had (or had not) an id, and
    // the new note's id when it had none.
    static bool isSuccessfulAnswer(const HttpResponse& response, bool hadID, std::optional<qint64>* newID = nullptr);
    // Whether the answer's JSON object carries an "error" (whatever its status).
    static bool reportsError(const HttpResponse& response);
    // What the unsent mark says for a failed answer.
    static QString failureTextForAnswer(const HttpResponse& response);
    static QString encryptionFailureText();

signals:
    void sendStarted(const QBNote& note);
    // `note` as sent, with its id (a new note's from the answer) and the date of the send.
    void noteSent(const QBNote& note);
    // `note` stays waiting; `encryptionFailed` tells a failure to encrypt from one of the service.
    void noteFailed(const QBNote& note, const QString& failureText, bool encryptionFailed);
    // A request to share or unshare the note was not taken; it is not tried again.
    void sharingFailed(const QBNote& note, const QString& failureText);
    // Notes an earlier run left came back (restore()).
    void restored(const QList<QBNote>& notes);
    // Nothing is under way any more.
    void idle();

private:
    struct Entry
    {
        QBNote note;
        QDateTime retryAfter;
        QString failureText;
        QList<Completion> completions;
        bool forgotten = false;
        // A request to share or unshare: it goes once.
        bool oneShot = false;
        // The ordinary edit a one-shot request took along, which waits again
        // when the request fails.
        std::optional<QBNote> carriedEdit;
    };

    struct Failure
    {
        QBNote note;
        QString text;
    };

    static qsizetype indexOf(const QList<Entry>& entries, const QBNote& note);
    void send(Entry entry);
    void post(const QBNote& note, const QVariantMap& form);
    void finish(const QBNote& sentNote, const HttpResponse& response);
    void fail(Entry entry, const QString& failureText, bool encryptionFailed);
    void setFailure(const QBNote& note, const QString& text);
    void applyRestored(const QList<QBNote>& notes, const QStringList& failures);
    void save();

    std::function<QString()> m_secretKey;
    QString m_username;
    quint64 m_generation = 0;
    QList<Entry> m_waiting;
    QList<Entry> m_inFlight;
    // Why a note's last send failed, shown until one succeeds.
    QList<Failure> m_failures;
    QBNotesOutboxFile* m_file = nullptr;
    bool m_restored = true;
    bool m_restoring = false;
};
