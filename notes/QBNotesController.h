#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "notes/QBAudioNoteRecorder.h"
#include "notes/QBNote.h"
#include "notes/QBNotebook.h"
#include "notes/QBNotesFetch.h"
#include "shell/seams/KRAccountChanges.h"

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QBNotesCloudStore;
class QBNotesKeyLookup;
class QBNotesKeychain;
class QBNotesListModel;
class QBNotesOutbox;
class QBNotesTextView;
class QBProgressSpinner;

namespace Ui {
class Notes;
}

// The Notes section of the main window, made on the first visit and kept: the
// notebooks, the search, the list of the current notebook's notes and the
// selected note's text, with its book and its public address.
//
// Reading: the cached notes show at once, then the service's pages of 100 are
// decrypted, cached and merged on a worker, and the list is rebuilt after the
// first page and after the last. Writing: every edit waits in the outbox, which
// sends the edited notes every 3 seconds and before another note is shown.
//
// The pane belongs to one account at a time: its sends carry that account's
// token; when the account switches or signs out it sends what waits (for at
// most 5 seconds), then drops its key, notebooks, notes and selection and looks
// the key up again. Everything here runs on the main thread.
class QBNotesController : public QWidget
{
    Q_OBJECT

public:
    // Makes the versions sheet of a note (nothing disables the command).
    using VersionsSheetFactory = std::function<QDialog*(const QBNote& note, const QString& secretKey, QWidget* parent)>;

    struct Services
    {
        // The notes key's keychain item (the Secret Service when empty).
        std::shared_ptr<QBNotesKeychain> keychain;
        // The key's cloud copy (none on this desktop when empty).
        std::shared_ptr<QBNotesCloudStore> cloudStore;
        // Dictated notes (QBAudioNoteController when empty).
        QBAudioNoteRecorder::Factory makeAudioRecorder;
        // The versions sheet (QBVersionsController when empty).
        VersionsSheetFactory makeVersionsSheet;
    };

    static constexpr qint64 kSendIntervalMs = 3000;
    static constexpr qint64 kLeaveTimeoutMs = 5000;
    static constexpr qint64 kRecordRetryMs = 1000;

    explicit QBNotesController(Services services = {}, QWidget* parent = nullptr);
    ~QBNotesController() override;

    // The main window's commands.
    Q_INVOKABLE void fetchNotes();
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void focusSearch();
    Q_INVOKABLE void startNewNote();
    Q_INVOKABLE void recordAudioNote();

    // Sends every note that waits, also those that failed a moment ago, and
    // calls `done` (on the main thread) with whether all of them reached the
    // service, once they are answered or after at most 5 seconds.
    void sendPendingEdits(std::function<void(bool allSent)> done);
    // Before the program quits: sends what waits (sendPendingEdits) and, when
    // edits are still unsent after that, asks whether to quit anyway. `done`
    // runs with the answer (true: quit).
    void confirmQuit(std::function<void(bool quit)> done);
    // Before every account signs out or another takes the current one's place:
    // as confirmQuit, with the question of that change. `done` runs with the
    // answer (true: go on).
    void confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done);
    // Whether edited notes wait to be sent.
    bool hasUnsentNotes() const;

    // Reading (Part of the state the tests look at).
    QString secretKey() const;
    QString username() const { return m_username; }
    const QList<QBNotebook>& notebooks() const { return m_notebooks; }
    std::optional<QBNotebook> currentNotebook() const { return m_currentNotebook; }
    const QList<QBNote>& allNotes() const { return m_allNotes; }
    const QList<QBNote>& currentNotes() const;
    std::optional<QBNote> selectedNote() const { return m_selectedNote; }
    bool isFetchingNotes() const { return m_isFetchingNotes; }
    bool isPagingNotesInBackground() const { return m_isPagingNotesInBackground; }
    bool isShowingNotesProgress() const { return m_isShowingNotesProgress; }
    QString failureText(const QBNote& note) const;

    // The notebook with `notebookID` becomes current and its notes are fetched.
    void currentNotebookChanged(qint64 notebookID);
    // Selects the list's row (or none with -1), as a click would.
    void selectRow(int row);
    int selectedRow() const;

    // The note commands.
    void shareOrUnshare();
    void openInBrowser();
    void copyLink();
    void sharedLinkClicked();
    // Asks, then deletes the selected row's note.
    void deleteSelectedNote();
    void deleteNote(const QBNote& note);
    void applyFormatBold();
    void applyFormatItalic();
    void applyFormatLink();
    // A new post holding the selected row's note text.
    void startNewPost();
    void showVersions();
    // Whether a command can run now.
    enum class Command { Share, OpenInBrowser, CopyLink, Delete, NewPost, Versions };
    bool validateCommand(Command command) const;
    QString shareTitle() const;
    QString browserTitle() const;

    // Whether a dictation is being uploaded or transcribed.
    bool hasDictationInProgress() const;
    // A dictated note arrived from a recorder.
    void didCreateAudioNote(const QBNote& note);
    int runningRecorders() const { return int(m_audioNoteControllers.size()); }
    bool isWaitingToRecordAudioNote() const { return m_isWaitingToRecordAudioNote; }

    // The line above the list that offers another key for notes that did not open.
    bool isKeyLineShown() const;
    QString keyLineText() const;
    // Shows the sheet that takes another key.
    void enterAnotherKey();
    // What the sheet's key does: it replaces the stored key only when it opens a
    // note the key in use did not.
    bool tryAnotherKey(const QString& keyText, QString* reason);

    // Parts of the view.
    QComboBox* notebooksPopup() const;
    QLineEdit* searchField() const;
    QListView* tableView() const;
    QBNotesTextView* detailTextView() const;
    QWidget* bookHeader() const;
    QWidget* sharedFooter() const;
    QPushButton* sharedLinkButton() const;
    QLabel* unsentField() const;
    QBProgressSpinner* progressSpinner() const;
    QMenu* actionsMenu() const { return m_actionsMenu; }
    QBNotesKeyLookup* keyLookup() const { return m_keyLookup; }

private:
    struct FetchCallbacks
    {
        std::function<void()> completion;
        std::function<void()> finished;
        bool firstPageDone = false;
    };

    void viewDidLoad();
    void setupSecretKey();
    void setupTable();
    void setupSplitView();
    void setupActions();
    void setupNotifications();
    void scheduleSendTimer();

    // Sync.
    void fetchNotebooks(std::function<void()> completion);
    void fetchNotesWithNotebookID(qint64 notebookID, std::function<void()> completion,
                                  std::function<void()> finishedCompletion);
    QList<QBNote> cachedNotesWithNotebookID(qint64 notebookID) const;
    void notesPageDone(const QBNotesFetch::Page& page, const std::shared_ptr<FetchCallbacks>& callbacks);
    void notesPageFailed(qsizetype offset, const std::shared_ptr<FetchCallbacks>& callbacks);
    void finishInitialNotesLoad(const std::shared_ptr<FetchCallbacks>& callbacks);
    void endOfFetch();
    void updateNotesList(QList<QBNote> notes, std::optional<qint64> rememberedID, qint64 notebookID, qsizetype offset);
    QList<QBNote> notesArrayByIncludingNewNoteIfNeeded(const QList<QBNote>& notes, qint64 notebookID) const;
    // Edits that wait keep their text over what a refetch brings.
    void keepWaitingTexts(QList<QBNote>& notes) const;
    void applyNotebooks(const QList<QBNotebook>& notebooks, std::optional<QBNotebook> current);
    void stopLoadingSidebarRow();

    // List and detail.
    void runSearch();
    void updateCurrentNotesForSearch(std::optional<qint64> preservingID, const QBNote* preservingNote = nullptr);
    std::optional<qint64> currentSelectedNoteID() const;
    void restoreSelection(const QBNote& note, bool focusDetail);
    void tableViewSelectionDidChange();
    void showNoteInDetail(const QBNote& note);
    void clearDetail();
    void setDetailText(const QString& text, const std::optional<QBNote>& note);
    void setDetailBook(const QString& isbn, const QString& title);
    void updateDetailSharingFooter();
    void updateDetailUnsentField();
    void updateDetailsColor();
    void updateKeyLine();
    void setupMenuForNote();
    void startNotesProgress();
    void stopNotesProgress();
    void updateProgressSpinner();

    // Editing.
    void textDidChange();
    void syncFromTimer();
    void reloadRowForNote(const QBNote& note, bool onlyRecentNotes);
    void createNewNote();
    void startNewNoteAfterFirstBatchIfNeeded();
    void noteSent(const QBNote& note);
    void noteFailed(const QBNote& note, const QString& failureText, bool encryptionFailed);
    void updateNoteEverywhere(const QBNote& note, const std::function<void(QBNote&)>& change);
    void saveNotesToDisk();
    void removeNoteLocally(const QBNote& note);

    // Dictation.
    void recordAudioNoteWaitingIfNeeded(bool mayWait);
    void confirmQuitWithPendingEdits(std::function<void(bool quit)> done);
    // Sends what waits; when some of it does not arrive, asks `title` with the
    // buttons `button` and Cancel (the default). `done` runs with the answer.
    void askUnlessAllSent(const QString& title, const QString& message, const QString& button,
                          std::function<void(bool proceed)> done);
    void showAudioNoteError(const QString& error, const QString& transcript, const QString& recording,
                            QPointer<QWidget> window);
    void audioNoteFinished(QBAudioNoteRecorder* recorder, const std::optional<QBNote>& note,
                           const QString& transcript, const QString& error, QPointer<QWidget> window);

    // Accounts.
    void accountDidChange(bool sendFirst);
    void resetForAccount();
    bool belongsToCurrentAccount() const;

    std::unique_ptr<Ui::Notes> m_ui;
    Services m_services;
    QBNotesKeyLookup* m_keyLookup = nullptr;
    QBNotesOutbox* m_outbox = nullptr;
    QBNotesListModel* m_model = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QAction* m_shareMenuItem = nullptr;
    QAction* m_browserMenuItem = nullptr;
    QAction* m_copyLinkItem = nullptr;
    QAction* m_newPostItem = nullptr;
    QAction* m_versionsItem = nullptr;
    QAction* m_deleteItem = nullptr;

    QString m_username;
    QList<QBNotebook> m_notebooks;
    std::optional<QBNotebook> m_currentNotebook;
    QList<QBNote> m_allNotes;
    std::optional<QBNote> m_selectedNote;
    bool m_isFetchingNotes = false;
    bool m_isPagingNotesInBackground = false;
    bool m_shouldStartNewNoteAfterFetch = false;
    std::shared_ptr<std::atomic<quint64>> m_notesFetchRequestID;
    std::optional<QBNote> m_noteCreatedWhileFetching;
    QSet<qint64> m_noteIDsChangedWhilePaging;
    QList<QBNote> m_audioNotesCreatedWhileFetching;
    QList<QPointer<QBAudioNoteRecorder>> m_audioNoteControllers;
    bool m_isShowingNotesProgress = false;
    bool m_isWaitingToRecordAudioNote = false;
    QPointer<QDialog> m_versionsController;
    // A list was shown since the account's notes were first asked for.
    bool m_allNotesLoaded = false;
    bool m_settingSelection = false;
    bool m_encryptionAlertShown = false;
    // The account is leaving: its edits are being sent.
    bool m_leavingAccount = false;
    bool m_fetchAfterLeaving = false;
    // A key tried for the notes that did not open, and did not open them either.
    bool m_otherKeyFailed = false;
    quint64 m_notebooksRequestID = 0;
};
