#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "notes/QBAudioNoteRecorder.h"
#include "notes/QBNote.h"
#include "notes/QBNotebook.h"
#include "notes/QBNotesDictations.h"
#include "notes/QBNotesModel.h"
#include "notes/QBNotesSelection.h"
#include "shell/seams/KRAccountChanges.h"

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QBNoteDetailArea;
class QBNotesCloudStore;
class QBNotesKeyLookup;
class QBNotesKeychain;
class QBNotesOtherKey;
class QBNotesTextView;
class QBProgressSpinner;

namespace Ui {
class Notes;
}

// The Notes section of the main window, made on the first visit and kept: the
// notebooks, the search, the list of the current notebook's notes and the
// selected note's text, with its book and its public address.
//
// What the notes are, how they are read and how every edit reaches the service
// is the notes model's (QBNotesModel); the pane shows it, finds the notes key
// (with its sheet), keeps the selection and the search, and turns the user's
// commands into the model's. Everything here runs on the main thread.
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
        // The program's notes model (one of the pane's own when empty).
        QPointer<QBNotesModel> model;
    };

    static constexpr qint64 kSendIntervalMs = QBNotesModel::kSendIntervalMs;
    static constexpr qint64 kLeaveTimeoutMs = QBNotesModel::kLeaveTimeoutMs;
    static constexpr qint64 kRecordRetryMs = QBNotesDictations::kRecordRetryMs;

    explicit QBNotesController(Services services = {}, QWidget* parent = nullptr);
    ~QBNotesController() override;

    // The main window's commands.
    Q_INVOKABLE void fetchNotes();
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void focusSearch();
    Q_INVOKABLE void startNewNote();
    Q_INVOKABLE void recordAudioNote();

    QBNotesModel* model() const { return m_model; }

    // Sends every note that waits, also those that failed a moment ago, and
    // calls `done` (on the main thread) with whether all of them reached the
    // service, once they are answered or after at most 5 seconds.
    void sendPendingEdits(std::function<void(bool allSent)> done);
    // Before the program quits: a dictation being transcribed is asked about,
    // then the model's question about unsent notes. `done` runs with the
    // answer (true: quit).
    void confirmQuit(std::function<void(bool quit)> done);
    // Before every account signs out or another takes the current one's place:
    // the model's question about unsent notes. `done` runs with the answer.
    void confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done);
    // Whether edited notes wait to be sent.
    bool hasUnsentNotes() const;

    // Reading (Part of the state the tests look at).
    QString secretKey() const;
    QString username() const { return m_model->username(); }
    const QList<QBNotebook>& notebooks() const { return m_model->notebooks(); }
    std::optional<QBNotebook> currentNotebook() const { return m_model->currentNotebook(); }
    const QList<QBNote>& allNotes() const { return m_model->allNotes(); }
    const QList<QBNote>& currentNotes() const;
    std::optional<QBNote> selectedNote() const { return m_selection->selectedNote(); }
    bool isFetchingNotes() const { return m_model->isFetchingNotes(); }
    bool isPagingNotesInBackground() const { return m_model->isPagingNotesInBackground(); }
    bool isShowingNotesProgress() const { return m_model->isShowingProgress(); }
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
    int runningRecorders() const;
    bool isWaitingToRecordAudioNote() const;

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
    QLabel* bookTitleField() const;
    QWidget* sharedFooter() const;
    QPushButton* sharedLinkButton() const;
    QLabel* unsentField() const;
    QBProgressSpinner* progressSpinner() const;
    QMenu* actionsMenu() const { return m_actionsMenu; }
    QBNotesKeyLookup* keyLookup() const { return m_keyLookup; }

private:
    void viewDidLoad();
    void setupSecretKey();
    void setupTable();
    void setupSplitView();
    void setupActions();
    void setupNotifications();
    void setupModel();

    // What the model says.
    void notebooksChanged();
    void notesChanged(QBNotesModel::ListChange change, qsizetype offset);
    void noteChanged(const QBNote& note);
    void sharingChanged(const QBNote& note);
    void pageRead(const QList<QBNote>& notes);
    void newNoteReady(const QBNote& note);
    void accountChanged();
    void stopLoadingSidebarRow();

    // List and detail.
    const std::optional<QBNote>& selected() const { return m_selection->selectedNote(); }
    void showNoteInDetail(const QBNote& note);
    void clearDetail();
    void setDetailText(const QString& text, const std::optional<QBNote>& note);
    void setDetailBook(const QString& isbn, const QString& title);
    void updateDetailSharingFooter();
    void updateDetailUnsentField();
    void updateDetailsColor();
    void updateKeyLine();
    void setupMenuForNote();
    void updateProgressSpinner();

    // Editing.
    void textDidChange();
    void syncFromTimer();


    std::unique_ptr<Ui::Notes> m_ui;
    Services m_services;
    QBNotesModel* m_model = nullptr;
    QBNotesKeyLookup* m_keyLookup = nullptr;
    std::unique_ptr<QBNotesOtherKey> m_otherKey;
    QBNotesSelection* m_selection = nullptr;
    QBNoteDetailArea* m_detail = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QAction* m_shareMenuItem = nullptr;
    QAction* m_browserMenuItem = nullptr;
    QAction* m_copyLinkItem = nullptr;
    QAction* m_newPostItem = nullptr;
    QAction* m_versionsItem = nullptr;
    QAction* m_deleteItem = nullptr;

    QBNotesDictations* m_dictations = nullptr;
    QPointer<QDialog> m_versionsController;
    // A fetch was asked for while the account was leaving.
    bool m_fetchAfterLeaving = false;
};
