#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "notes/QBNote.h"
#include "notes/QBNotebook.h"
#include "notes/QBNotesFetch.h"
#include "shell/seams/KRAccountChanges.h"

class QWidget;
class QBNotesKeychain;
class QBNotesLeaving;
class QBNotesOutbox;

// The notes of the signed-in account as the program holds them, apart from any
// window: the notebooks and the current one, the current notebook's notes in
// list order, the fetch that brings them from the cache and the service, and
// the outbox that takes every edit to the service.
//
// An edit is the user's until the service has it: it waits in the outbox, which
// keeps it on disk sealed with the notes key, so that a quit, a crash or an
// account switch loses nothing; the account's next start sends it. The newest
// local text of a note wins over any page of the service read before the
// service answered that text. A note made here stays listed until the service
// has it. A request to share goes once: refused, the note stays as it was.
//
// The Notes pane shows the model and drives it. The model lives for the whole
// run, so that edits left by an earlier run go out at start whether or not the
// pane is ever shown. It follows the current account on its own. Main thread only.
class QBNotesModel : public QObject
{
    Q_OBJECT
    // The questions before leaving read the outbox and the alert window.
    friend class QBNotesLeaving;

public:
    static constexpr qint64 kSendIntervalMs = 3000;
    static constexpr qint64 kLeaveTimeoutMs = 5000;

    // Why the list of notes changed.
    enum class ListChange {
        // The cached notes, shown as a fetch starts.
        CacheShown,
        // A page of the service applied (the first, or the last).
        PageApplied,
        // A note arrived from elsewhere (a dictation).
        NoteAdded,
        // A note made here, on top.
        NewNote,
        // A note deleted.
        NoteRemoved,
        // Edits of an earlier run came back.
        Restored,
        // Another account: nothing listed.
        Cleared,
    };

    explicit QBNotesModel(QObject* parent = nullptr);
    ~QBNotesModel() override;

    // At the program's start: reads the notes key from the keychain off the
    // interface thread and, with it, sends the edits an earlier run left.
    void start(std::shared_ptr<QBNotesKeychain> keychain);

    // The account the model holds, and its notes key (hexadecimal digits).
    QString username() const { return m_username; }
    QString secretKey() const { return m_secretKey; }
    // The key in use; with a key, the account's saved edits are read and sent.
    void setSecretKey(const QString& digits);
    // Switches to the current account when it is another (after sending, for a
    // few seconds at most, what waits of the one leaving). Whether it was another.
    bool followCurrentAccount();
    bool isLeavingAccount() const { return m_leavingAccount; }

    const QList<QBNotebook>& notebooks() const { return m_notebooks; }
    std::optional<QBNotebook> currentNotebook() const { return m_currentNotebook; }
    const QList<QBNote>& allNotes() const { return m_allNotes; }
    // Whether a list was shown since the account's notes were first asked for.
    bool hasLoadedNotes() const { return m_allNotesLoaded; }
    bool isFetchingNotes() const { return m_isFetchingNotes; }
    bool isPagingNotesInBackground() const { return m_isPagingNotesInBackground; }
    bool isShowingProgress() const { return m_isShowingNotesProgress; }
    std::optional<QBNote> noteCreatedWhileFetching() const { return m_noteCreatedWhileFetching; }
    // The model's record of `note` (by identity), when it lists it.
    std::optional<QBNote> listedNote(const QBNote& note) const;

    // Reading.
    void fetchNotes();
    void fetchNotesWithNotebookID(qint64 notebookID, std::function<void()> completion,
                                  std::function<void()> finishedCompletion);
    // The notebook with `notebookID` becomes current and its notes are fetched.
    void chooseNotebook(qint64 notebookID);
    // A dictated note, saved by the service already.
    void didCreateAudioNote(const QBNote& note);

    // Writing.
    // The user changed the text of `note` (found by identity) to `text`.
    void editNote(const QBNote& note, const QString& text);
    // Sends the edited notes that are due (every 3 seconds, and before another
    // note is shown).
    void sendDue();
    // A new note now, or after the first page of a fetch. The pane shows it for
    // writing once its first send is answered (newNoteReady).
    void startNewNote();
    void startNewNoteAfterFirstBatchIfNeeded();
    // Shares a note that is not shared, unshares one that is. Nothing changes
    // until the service took the request; refused, it says why.
    void shareOrUnshare(const QBNote& note);
    // Deletes the note (on the service first, when it has been there).
    void deleteNote(const QBNote& note);
    // Why the note's last send failed; empty when it did not.
    QString failureText(const QBNote& note) const;
    bool hasUnsentNotes() const;
    // Whether a quit now would leave unsent edits that no later run can send.
    bool wouldLoseUnsentNotes() const;

    // Sends every note that waits, also those that failed a moment ago, and
    // calls `done` with whether all of them reached the service, once they are
    // answered or after at most 5 seconds.
    void sendPendingEdits(std::function<void(bool allSent)> done);
    // Before the program quits, or the current account stops being current:
    // sends what waits and, when edits are still unsent after that, asks
    // whether to go on (Cancel is the default). `done` runs with the answer.
    void confirmQuit(std::function<void(bool quit)> done);
    void confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done);
    // Every account signed out (asked first): the saved edits go with them.
    static void forgetSavedEdits();
    // The same, with what this model still holds: nothing of it is saved or
    // sent any more.
    void forgetEdits();

    // The window whose sheets carry the model's alerts.
    void setAlertWindow(QWidget* window);

signals:
    void accountChanged();
    void notebooksChanged();
    void currentNotebookChanged();
    void notesChanged(QBNotesModel::ListChange change, qsizetype offset);
    // One note's record changed (an id arrived, its sharing, its unsent mark).
    void noteChanged(const QBNote& note);
    void progressChanged();
    // The first page of a fetch is handled (or failed): the pane stops its row's spinner.
    void firstPageFinished();
    // A new note, sent once (answered or not): shown for writing.
    void newNoteReady(const QBNote& note);
    // The note's sharing changed, or a request to change it ended.
    void sharingChanged(const QBNote& note);
    // A page of the service was read (the shown note's public address may have changed).
    void pageRead(const QList<QBNote>& notes);

private:
    struct FetchCallbacks
    {
        std::function<void()> completion;
        std::function<void()> finished;
        bool firstPageDone = false;
    };
    // What this run knows of a note the service took: the text and sharing it
    // took, and when.
    struct Answered
    {
        QBNote note;
        quint64 answeredAt = 0;
    };

    void scheduleSendTimer();
    void lookUpKey();
    void makeOutbox();
    void restoreOutbox();
    void leaveAccount();
    void resetForAccount();
    void accountMayHaveChanged();

    void fetchNotebooks(std::function<void()> completion);
    void applyNotebooks(const QList<QBNotebook>& notebooks, std::optional<QBNotebook> current);
    void startFetch(qint64 notebookID, quint64 requestID, const QList<QBNote>& cached, quint64 cachedAt,
                    const std::shared_ptr<FetchCallbacks>& callbacks);
    void notesPageDone(const QBNotesFetch::Page& page, const std::shared_ptr<FetchCallbacks>& callbacks);
    void notesPageFailed(qsizetype offset, const std::shared_ptr<FetchCallbacks>& callbacks);
    void finishInitialNotesLoad(const std::shared_ptr<FetchCallbacks>& callbacks);
    void endOfFetch();
    void applyList(QList<QBNote> notes, const QHash<qint64, quint64>& readAt, qint64 notebookID,
                   ListChange change, qsizetype offset);
    QList<QBNote> notesArrayByIncludingNewNoteIfNeeded(const QList<QBNote>& notes, qint64 notebookID) const;
    // The newest local text of each note over what was read before the service took it.
    void keepLocalTexts(QList<QBNote>& notes, const QHash<qint64, quint64>& readAt);
    void saveNotesToDisk();

    void createNewNote();
    void noteSent(const QBNote& note);
    void noteFailed(const QBNote& note, const QString& failureText, bool encryptionFailed);
    void sharingFailed(const QBNote& note, const QString& failureText);
    void updateNoteEverywhere(const QBNote& note, const std::function<void(QBNote&)>& change);
    void removeNoteLocally(const QBNote& note);
    void startNotesProgress();
    void stopNotesProgress();
    void showAlert(const QString& title, const QString& message);

    QString m_username;
    QString m_secretKey;
    std::shared_ptr<QBNotesKeychain> m_keychain;
    QPointer<QWidget> m_alertWindow;
    QBNotesOutbox* m_outbox = nullptr;
    QBNotesLeaving* m_leaving = nullptr;
    // Outboxes of accounts that left, finishing the sends under way.
    QList<QPointer<QBNotesOutbox>> m_leavingOutboxes;

    QList<QBNotebook> m_notebooks;
    std::optional<QBNotebook> m_currentNotebook;
    QList<QBNote> m_allNotes;
    bool m_allNotesLoaded = false;
    bool m_isFetchingNotes = false;
    bool m_isPagingNotesInBackground = false;
    bool m_shouldStartNewNoteAfterFetch = false;
    bool m_isShowingNotesProgress = false;
    std::shared_ptr<std::atomic<quint64>> m_notesFetchRequestID;
    quint64 m_notebooksRequestID = 0;
    std::optional<QBNote> m_noteCreatedWhileFetching;
    QSet<qint64> m_noteIDsChangedWhilePaging;
    QList<QBNote> m_audioNotesCreatedWhileFetching;
    bool m_encryptionAlertShown = false;

    // Orders the reads of the service and the answers to this run's sends.
    quint64 m_sequence = 0;
    QHash<qint64, Answered> m_answered;

    bool m_leavingAccount = false;
    bool m_accountCheckPending = false;
};
