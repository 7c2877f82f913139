/*
 * Joins the widgets of the Notes pane to the model that fetches, changes and sends notes. What the
 * user does goes from a widget through this class to the model; the model's signals come back here
 * and refresh the list through m_selection and the detail through m_detail. The secret key has to
 * reach the model before a fetch, since fetchNotes does nothing without one. A change of account
 * is noticed when fetching or starting a note and finished in accountChanged, which drops what
 * belonged to the old account and fetches again.
 */
#include "notes/QBNotesController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QUrl>

#include "notes/QBAudioNoteController.h"
#include "notes/QBNoteCell.h"
#include "notes/QBNoteDetailArea.h"
#include "notes/QBNoteLists.h"
#include "notes/QBNotesDictations.h"
#include "notes/QBNotesCloudStore.h"
#include "notes/QBNotesKeyController.h"
#include "notes/QBNotesKeyLookup.h"
#include "notes/QBNotesKeychain.h"
#include "notes/QBNotesListModel.h"
#include "notes/QBNotesNotifications.h"
#include "notes/QBNotesOtherKey.h"
#include "notes/QBNotesSelection.h"
#include "notes/QBNotesTextView.h"
#include "notes/QBVersionsController.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_Notes.h"

Q_LOGGING_CATEGORY(lcNotesPane, "quillby.notes.pane")

namespace {

const QString kSplitViewKey = QStringLiteral("NotesSplitView");

bool isWebAddress(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QBNotesController::QBNotesController(Services services, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Notes>()), m_services(std::move(services))
{
    // Services left empty are filled in here, before anything below uses them.
    if (!m_services.keychain)
        m_services.keychain = std::make_shared<QBNotesKeychain>();
    if (!m_services.cloudStore)
        m_services.cloudStore = std::make_shared<QBNotesCloudStore>();
    if (!m_services.makeAudioRecorder)
        m_services.makeAudioRecorder = QBAudioNoteController::factory();
    if (!m_services.makeVersionsSheet) {
        m_services.makeVersionsSheet = [](const QBNote& note, const QString& secretKey, QWidget* parent) {
            return new QBVersionsController(note, secretKey, parent);
        };
    }
    // A model passed in may outlive the pane; one made here is its child. The destructor tells
    // them apart by the parent.
    m_model = m_services.model ? m_services.model.data() : new QBNotesModel(this);

    m_ui->setupUi(this);

    m_dictations = new QBNotesDictations(m_model, m_services.makeAudioRecorder, this);
    connect(m_dictations, &QBNotesDictations::processingChanged, this, &QBNotesController::updateProgressSpinner);

    m_otherKey = std::make_unique<QBNotesOtherKey>(m_services.keychain);
    m_keyLookup = new QBNotesKeyLookup(this, m_services.keychain, m_services.cloudStore, this);
    // Serves a key that is found after set-up. The model gets it first, because fetchNotes returns
    // at once while the key is empty.
    m_keyLookup->setKeyFoundHandler([this] {
        m_model->setSecretKey(m_keyLookup->secretKey());
        fetchNotes();
    });

    // Comes last, since the set-up already uses the dictations, the other key and the key lookup
    // made above.
    viewDidLoad();
}

QBNotesController::~QBNotesController()
{
    // The pane goes with its window (closed, or the account signed out): the
    // dictations end here while they can still say what became of them.
    m_dictations->cancelAll();
    // A model that is no child of the pane lives on, so its signals are cut off and it no longer
    // holds this window for its alerts. A child is destroyed with the pane and needs neither.
    if (m_model && m_model->parent() != this) {
        m_model->disconnect(this);
        m_model->setAlertWindow(nullptr);
    }
}

// MARK: - Set-up

void QBNotesController::viewDidLoad()
{
    // m_detail, the selection made in setupTable and the menu items made in setupActions must all
    // exist before setupModel connects the model, because the slots for its signals use them.
    m_detail = new QBNoteDetailArea({m_ui->detailTextView, m_ui->bookHeader, m_ui->bookImageView,
                                     m_ui->bookTitleField, m_ui->sharedFooter, m_ui->sharedLinkButton,
                                     m_ui->unsentField},
                                    this);
    setupSecretKey();
    setupTable();
    setupSplitView();
    setupNotifications();
    setupActions();
    setupModel();

    connect(m_ui->detailTextView, &QBNotesTextView::noteTextEdited, this, &QBNotesController::textDidChange);
    connect(m_ui->searchField, &QLineEdit::textChanged, m_selection, &QBNotesSelection::setSearchText);
    connect(m_ui->notebooksPopup, &QComboBox::activated, this, [this](int index) {
        currentNotebookChanged(m_ui->notebooksPopup->itemData(index).toLongLong());
    });
    connect(m_ui->sharedLinkButton, &QPushButton::clicked, this, &QBNotesController::sharedLinkClicked);
    connect(m_ui->enterKeyButton, &QPushButton::clicked, this, &QBNotesController::enterAnotherKey);

    setDetailText(QString(), std::nullopt);
    m_ui->keyLine->hide();
    updateProgressSpinner();
    // What the model holds already (the pane of a later visit, or of a model
    // that began before it) shows at once.
    notebooksChanged();
    updateDetailsColor();
    if (m_model->hasLoadedNotes())
        notesChanged(QBNotesModel::ListChange::Restored, 0);

    // Runs even after a list was restored, to bring it up to date. Without a key it does nothing,
    // and the key handler fetches once a key is found.
    fetchNotes();
    m_keyLookup->saveKeyToCloud();
}

void QBNotesController::setupSecretKey()
{
    m_keyLookup->setupSecretKey();
    // No key yet is no failure: one found later reaches the model through the handler set in the
    // constructor.
    if (m_keyLookup->hasSecretKey())
        m_model->setSecretKey(m_keyLookup->secretKey());
}

void QBNotesController::setupModel()
{
    QBNotesModel* model = m_model;
    model->setAlertWindow(this);
    connect(model, &QBNotesModel::notebooksChanged, this, &QBNotesController::notebooksChanged);
    connect(model, &QBNotesModel::currentNotebookChanged, this, [this] {
        updateDetailsColor();
        const std::optional<QBNotebook> notebook = m_model->currentNotebook();
        QComboBox* popup = m_ui->notebooksPopup;
        // The index is -1 when there is no current notebook, it has no id or the popup does not
        // list it; the popup then stays as it was.
        const int index = notebook && notebook->notebookID ? popup->findData(*notebook->notebookID) : -1;
        if (index >= 0 && index != popup->currentIndex()) {
            const QSignalBlocker blocker(popup);
            popup->setCurrentIndex(index);
        }
    });
    connect(model, &QBNotesModel::notesChanged, this, &QBNotesController::notesChanged);
    connect(model, &QBNotesModel::noteChanged, this, &QBNotesController::noteChanged);
    connect(model, &QBNotesModel::sharingChanged, this, &QBNotesController::sharingChanged);
    connect(model, &QBNotesModel::pageRead, this, &QBNotesController::pageRead);
    connect(model, &QBNotesModel::newNoteReady, this, &QBNotesController::newNoteReady);
    connect(model, &QBNotesModel::progressChanged, this, &QBNotesController::updateProgressSpinner);
    connect(model, &QBNotesModel::accountChanged, this, &QBNotesController::accountChanged);
    connect(model, &QBNotesModel::firstPageFinished, this, [this] {
        m_ui->notebooksPopup->setEnabled(true);
        stopLoadingSidebarRow();
    });
}

void QBNotesController::setupTable()
{
    m_selection = new QBNotesSelection(m_model, this);
    m_ui->tableView->setModel(m_selection->rows());
    // Must follow setModel, which installs a selection model of its own; Qt also accepts only a
    // selection model that works on the view's model.
    m_ui->tableView->setSelectionModel(m_selection->selectionModel());
    m_ui->tableView->setItemDelegate(new QBNoteCell(m_ui->tableView));
    m_ui->tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Items are laid out in batches, so a long list does not hold up the window.
    m_ui->tableView->setLayoutMode(QListView::Batched);
    m_ui->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_selection, &QBNotesSelection::noteSelected, this, &QBNotesController::showNoteInDetail);
    connect(m_selection, &QBNotesSelection::selectionCleared, this, [this] {
        setDetailText(QString(), std::nullopt);
        m_ui->bookHeader->hide();
    });
    connect(m_ui->tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_ui->tableView->indexAt(at);
        // The menu's commands act on the selected note, so the row under the pointer is selected
        // before the menu opens. A click below the last row leaves the selection alone.
        if (index.isValid())
            selectRow(index.row());
        m_actionsMenu->popup(m_ui->tableView->viewport()->mapToGlobal(at));
    });
}

void QBNotesController::setupSplitView()
{
    QSplitter* split = m_ui->splitView;
    split->setStretchFactor(1, 1);
    const QString saved = UserDefaults::standard().stringForKey(kSplitViewKey);
    // A saved layout that the splitter rejects is treated like none at all.
    if (saved.isEmpty() || !split->restoreState(QByteArray::fromBase64(saved.toLatin1()))) {
        // No layout saved yet: the divider starts in the middle once the pane has its size.
        const QPointer<QSplitter> guarded(split);
        // The block runs after this method has returned, when the splitter may be gone already;
        // the guarded pointer is null then.
        Dispatch::main([guarded] {
            if (!guarded)
                return;
            // A width of 801 gives 400 twice, and the splitter shares out the pixel left over. The
            // minimum of 1 avoids sizes of 0, which can collapse a side.
            const int half = qMax(1, guarded->width() / 2);
            guarded->setSizes({half, half});
        });
    }
    connect(split, &QSplitter::splitterMoved, this, [split] {
        // The state is binary, so it is kept as Base64 text and decoded the same way above.
        UserDefaults::standard().setObject(QString::fromLatin1(split->saveState().toBase64()), kSplitViewKey);
    });
}

void QBNotesController::setupActions()
{
    m_actionsMenu = new QMenu(this);
    QAction* newNote = m_actionsMenu->addAction(tr("New Note"), this, &QBNotesController::startNewNote);
    Q_UNUSED(newNote);
    m_actionsMenu->addSeparator();
    m_shareMenuItem = m_actionsMenu->addAction(tr("Share"), this, &QBNotesController::shareOrUnshare);
    m_browserMenuItem = m_actionsMenu->addAction(browserTitle(), this, &QBNotesController::openInBrowser);
    m_copyLinkItem = m_actionsMenu->addAction(tr("Copy Link"), this, &QBNotesController::copyLink);
    m_actionsMenu->addSeparator();
    m_newPostItem = m_actionsMenu->addAction(tr("New Post with Note"), this, &QBNotesController::startNewPost);
    m_versionsItem = m_actionsMenu->addAction(tr("Versions..."), this, &QBNotesController::showVersions);
    m_actionsMenu->addSeparator();
    m_deleteItem = m_actionsMenu->addAction(tr("Delete Note..."), this, &QBNotesController::deleteSelectedNote);
    m_ui->actionsButton->setMenu(m_actionsMenu);
    // Titles and enabled states are worked out each time the menu opens, so a change of selection
    // need not keep them all current.
    connect(m_actionsMenu, &QMenu::aboutToShow, this, [this] {
        setupMenuForNote();
        m_browserMenuItem->setText(browserTitle());
        m_shareMenuItem->setEnabled(validateCommand(Command::Share));
        m_browserMenuItem->setEnabled(validateCommand(Command::OpenInBrowser));
        m_copyLinkItem->setEnabled(validateCommand(Command::CopyLink));
        m_newPostItem->setEnabled(validateCommand(Command::NewPost));
        m_versionsItem->setEnabled(validateCommand(Command::Versions));
        m_deleteItem->setEnabled(validateCommand(Command::Delete));
    });

    // Deleting from the list with the keyboard.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, m_ui->tableView, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut works only while the list has the focus; in the text or the search field Delete
    // still removes characters.
    connect(deleteKey, &QShortcut::activated, this, &QBNotesController::deleteSelectedNote);

    // The formatting commands of the note's text.
    const auto format = [this](const QKeySequence& keys, void (QBNotesController::*command)()) {
        // Bound to the text view's focus like the Delete key to the list's, so these keys do
        // nothing to the text from elsewhere in the window.
        auto* shortcut = new QShortcut(keys, m_ui->detailTextView, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    format(QKeySequence::Bold, &QBNotesController::applyFormatBold);
    format(QKeySequence::Italic, &QBNotesController::applyFormatItalic);
    format(QKeySequence(QStringLiteral("Ctrl+K")), &QBNotesController::applyFormatLink);
}

void QBNotesController::setupNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    // The selection is dropped before the fetch, so the new list does not arrive under a note
    // still open in the detail.
    center.addObserver(this, QBNotesNotifications::RefreshNotes, [this](const Notification&) {
        deselectAll();
        fetchNotes();
    });
    center.addObserver(this, ShellNotifications::DarkModeAppearanceDidChange,
                       [this](const Notification&) { updateDetailsColor(); });
}

// MARK: - State

QString QBNotesController::secretKey() const
{
    return m_model->secretKey();
}

const QList<QBNote>& QBNotesController::currentNotes() const
{
    return m_selection->currentNotes();
}

QString QBNotesController::failureText(const QBNote& note) const
{
    return m_model->failureText(note);
}

bool QBNotesController::hasUnsentNotes() const
{
    return m_model->hasUnsentNotes();
}

QComboBox* QBNotesController::notebooksPopup() const
{
    return m_ui->notebooksPopup;
}

QLineEdit* QBNotesController::searchField() const
{
    return m_ui->searchField;
}

QListView* QBNotesController::tableView() const
{
    return m_ui->tableView;
}

QBNotesTextView* QBNotesController::detailTextView() const
{
    return m_ui->detailTextView;
}

QWidget* QBNotesController::bookHeader() const
{
    return m_ui->bookHeader;
}

QLabel* QBNotesController::bookTitleField() const
{
    return m_ui->bookTitleField;
}

QWidget* QBNotesController::sharedFooter() const
{
    return m_ui->sharedFooter;
}

QPushButton* QBNotesController::sharedLinkButton() const
{
    return m_ui->sharedLinkButton;
}

QLabel* QBNotesController::unsentField() const
{
    return m_ui->unsentField;
}

QBProgressSpinner* QBNotesController::progressSpinner() const
{
    return m_ui->progressSpinner;
}

// MARK: - Fetching

void QBNotesController::fetchNotes()
{
    // An account that left: the pane fetches once the model holds the new one.
    if (m_model->followCurrentAccount()) {
        // accountChanged reads this flag and fetches then. Returning here keeps a fetch from
        // starting while the old account is being left.
        m_fetchAfterLeaving = true;
        return;
    }
    if (secretKey().isEmpty())
        return;
    m_model->fetchNotes();
}

void QBNotesController::notebooksChanged()
{
    QComboBox* popup = m_ui->notebooksPopup;
    // Clearing and refilling move the current index several times; the blocker keeps those steps
    // from being signalled.
    const QSignalBlocker blocker(popup);
    popup->clear();
    for (const QBNotebook& notebook : m_model->notebooks())
        popup->addItem(notebook.name, notebook.notebookID ? QVariant(*notebook.notebookID) : QVariant());
    const std::optional<QBNotebook> current = m_model->currentNotebook();
    // The current notebook can be one that is no longer listed, because chooseCurrentNotebook
    // keeps it. findData then gives -1 and the popup shows no choice.
    if (current && current->notebookID)
        popup->setCurrentIndex(popup->findData(*current->notebookID));
}

void QBNotesController::notesChanged(QBNotesModel::ListChange change, qsizetype offset)
{
    // The result is the row of a note to start writing in, or negative for none. The key line is
    // renewed in either case, as the new list may hold other notes that did not open.
    const int writeIn = m_selection->notesChanged(change, offset);
    updateKeyLine();
    if (writeIn >= 0) {
        selectRow(writeIn);
        m_ui->detailTextView->setFocus();
    }
}

void QBNotesController::noteChanged(const QBNote& note)
{
    // m_selection takes in the change and tells whether the detail is concerned. Only the failure
    // line, the footer and the menu follow; the text is not set again, which would disturb someone
    // typing.
    if (!m_selection->noteChanged(note))
        return;
    updateDetailUnsentField();
    updateDetailSharingFooter();
    setupMenuForNote();
}

void QBNotesController::sharingChanged(const QBNote& note)
{
    if (!m_selection->sharingChanged(note))
        return;
    updateDetailSharingFooter();
    setupMenuForNote();
}

void QBNotesController::pageRead(const QList<QBNote>& notes)
{
    // A page can bring a new sharing state for the note in the detail, so the footer and the menu
    // title follow it.
    if (!m_selection->pageRead(notes))
        return;
    updateDetailSharingFooter();
    setupMenuForNote();
}

void QBNotesController::newNoteReady(const QBNote& note)
{
    // The row is looked up in the list as it is shown now; a new note that is not in it selects
    // nothing.
    const qsizetype row = QBNoteLists::indexOfNote(currentNotes(), note);
    if (row < 0)
        return;
    selectRow(int(row));
    m_ui->detailTextView->setFocus();
}

void QBNotesController::accountChanged()
{
    {
        // From here to forgetKey everything tied to the old account is dropped, before the new
        // account's key is looked up.
        const QSignalBlocker blocker(m_ui->notebooksPopup);
        m_ui->notebooksPopup->clear();
    }
    m_otherKey->reset();
    updateKeyLine();
    updateDetailsColor();
    updateProgressSpinner();
    // The sheet was made with a note and the key of the old account, so it is closed without being
    // accepted.
    if (m_versionsController)
        m_versionsController->reject();
    // Has to come before setupSecretKey, or the lookup would still hold the old account's key.
    m_keyLookup->forgetKey();
    // An empty name means that nobody is signed in. The flag is cleared too, so a wish to fetch
    // does not carry over to a later sign-in.
    if (m_model->username().isEmpty()) {
        m_fetchAfterLeaving = false;
        return;
    }
    setupSecretKey();
    // The exchange reads and clears the flag in one step. It stands first so that it runs for a
    // visible pane too; the other way round the flag would stay set until the next change of
    // account.
    if (std::exchange(m_fetchAfterLeaving, false) || isVisible())
        fetchNotes();
}

void QBNotesController::stopLoadingSidebarRow()
{
    NotificationCenter::defaultCenter().post(TimelineNotifications::TimelineDidStopLoading, this);
}

void QBNotesController::currentNotebookChanged(qint64 notebookID)
{
    // The model moves to the notebook first; the note in the detail belongs to the one just left,
    // so it is forgotten.
    m_model->chooseNotebook(notebookID);
    clearDetail();
}

void QBNotesController::didCreateAudioNote(const QBNote& note)
{
    m_model->didCreateAudioNote(note);
}

// MARK: - List and detail

int QBNotesController::selectedRow() const
{
    return m_selection->selectedRow();
}

void QBNotesController::selectRow(int row)
{
    // A row out of range, such as -1, clears the selection.
    if (row < 0 || row >= currentNotes().size()) {
        m_ui->tableView->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_selection->rows()->index(row);
    m_ui->tableView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // The current index moves along, so the arrow keys go on from this row.
    m_ui->tableView->setCurrentIndex(index);
    m_ui->tableView->scrollTo(index);
}

void QBNotesController::showNoteInDetail(const QBNote& note)
{
    setDetailText(note.text, note);
    setDetailBook(note.attachedBookISBN, note.attachedBookTitle);
    setupMenuForNote();
}

void QBNotesController::clearDetail()
{
    m_selection->forgetSelectedNote();
}

void QBNotesController::deselectAll()
{
    m_ui->tableView->selectionModel()->clearSelection();
    clearDetail();
}

// The text and the footer come from `note`, but the failure line comes from selected(), so the
// selection must be up to date before this is called.
void QBNotesController::setDetailText(const QString& text, const std::optional<QBNote>& note)
{
    m_detail->showText(text, note);
    updateDetailUnsentField();
}

void QBNotesController::setDetailBook(const QString& isbn, const QString& title)
{
    m_detail->showBook(isbn, title);
}

void QBNotesController::updateDetailSharingFooter()
{
    m_detail->showSharing(selected());
}

void QBNotesController::updateDetailUnsentField()
{
    m_detail->showFailure(selected() ? m_model->failureText(*selected()) : QString());
}

void QBNotesController::updateDetailsColor()
{
    m_detail->showColor(m_model->currentNotebook());
}

void QBNotesController::updateKeyLine()
{
    // Looks at all notes, not just those shown, so a search does not make the line come and go.
    const QString text = m_otherKey->lineText(allNotes());
    m_ui->keyLineLabel->setText(text);
    m_ui->keyLine->setVisible(!text.isEmpty());
}

bool QBNotesController::isKeyLineShown() const
{
    // Asks for the line's own hidden flag; isVisible would also be false whenever the pane itself
    // is not on screen.
    return !m_ui->keyLine->isHidden();
}

QString QBNotesController::keyLineText() const
{
    return m_ui->keyLineLabel->text();
}

void QBNotesController::setupMenuForNote()
{
    m_shareMenuItem->setText(shareTitle());
}

QString QBNotesController::shareTitle() const
{
    return selected() && selected()->isShared ? tr("Unshare") : tr("Share");
}

QString QBNotesController::browserTitle() const
{
    return qb_openInBrowserString();
}

void QBNotesController::updateProgressSpinner()
{
    // The model and the dictations work independently, so both are asked each time; the end of one
    // must not stop the spinner for the other.
    if (m_model->isShowingProgress() || m_dictations->isProcessing())
        m_ui->progressSpinner->startAnimation();
    else
        m_ui->progressSpinner->stopAnimation();
}

void QBNotesController::focusSearch()
{
    m_ui->searchField->setFocus(Qt::ShortcutFocusReason);
    m_ui->searchField->selectAll();
}

// MARK: - Editing

void QBNotesController::textDidChange()
{
    m_selection->textEdited(m_ui->detailTextView->toPlainText());
}

void QBNotesController::syncFromTimer()
{
    m_model->sendDue();
}

void QBNotesController::startNewNote()
{
    if (m_model->followCurrentAccount()) {
        // Made once the model holds the account that came.
        m_fetchAfterLeaving = true;
    }
    // Reached after a change of account as well, unlike in fetchNotes, where the method ends; the
    // flag only adds a fetch later.
    m_model->startNewNote();
    // The main window started the section's spinner; with the list already
    // here nothing is loading that would stop it.
    if (!m_model->isFetchingNotes())
        stopLoadingSidebarRow();
}

// MARK: - Sharing

void QBNotesController::shareOrUnshare()
{
    // Also guarantees that selected() holds a note, which the next call dereferences.
    if (!validateCommand(Command::Share))
        return;
    m_model->shareOrUnshare(*selected());
}

void QBNotesController::openInBrowser()
{
    if (!selected())
        return;
    if (!isWebAddress(selected()->sharedURL)) {
        qCWarning(lcNotesPane) << "Not opening a shared address that is not a web address";
        return;
    }
    UrlOpener::current().openUrl(QUrl(selected()->sharedURL));
}

void QBNotesController::copyLink()
{
    if (!selected())
        return;
    QApplication::clipboard()->setText(selected()->sharedURL);
}

void QBNotesController::sharedLinkClicked()
{
    // openInBrowser checks only the address, so the sharing state is tested here.
    if (selected() && selected()->isShared)
        openInBrowser();
}

// MARK: - Deleting

void QBNotesController::deleteSelectedNote()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // A copy, because the answer comes later, when the list may have changed and the row may hold
    // another note.
    const QBNote note = currentNotes().at(row);
    // An undecryptable note has no readable text to quote in the question.
    const QString question =
        note.isUndecryptable ? QStringLiteral("Delete note?") : QBNoteLists::deleteQuestion(note.text);
    Alerts::Request request;
    request.title = question;
    request.message = QStringLiteral("This note will be deleted from Quillby.");
    request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    request.window = window();
    const QPointer<QBNotesController> self(this);
    // Deletes only on the first button, "Delete"; any other answer, or a pane closed in the
    // meantime, leaves the note as it is.
    Alerts::current().present(request, [self, note](int response) {
        if (self && response == Alerts::kFirstButton)
            self->deleteNote(note);
    });
}

void QBNotesController::deleteNote(const QBNote& note)
{
    m_model->deleteNote(note);
    // A note the service never had is gone at once.
    if (!note.noteID && selected() && selected()->isSameNote(note))
        clearDetail();
}

// MARK: - Formatting, posts and versions

void QBNotesController::applyFormatBold()
{
    // The shortcut also fires in a read-only view, so each formatting command checks this itself.
    if (!m_ui->detailTextView->isReadOnly())
        m_ui->detailTextView->applyFormatBold();
}

void QBNotesController::applyFormatItalic()
{
    if (!m_ui->detailTextView->isReadOnly())
        m_ui->detailTextView->applyFormatItalic();
}

void QBNotesController::applyFormatLink()
{
    if (!m_ui->detailTextView->isReadOnly())
        m_ui->detailTextView->applyFormatLink();
}

void QBNotesController::startNewPost()
{
    if (!validateCommand(Command::NewPost))
        return;
    const QBNote& note = currentNotes().at(selectedRow());
    // The text is encoded because a "&" or "#" in it would otherwise end the text parameter early.
    const QString address = QStringLiteral("quillby://post?text=") + kr_urlEncoded(note.text);
    NotificationCenter::defaultCenter().post(ShellNotifications::OpenQuillbyURL, this,
                                             {{ShellNotifications::KeyURL, address}});
}

void QBNotesController::showVersions()
{
    if (!validateCommand(Command::Versions))
        return;
    QDialog* sheet = m_services.makeVersionsSheet(currentNotes().at(selectedRow()), secretKey(), window());
    if (!sheet)
        return;
    // While this is set, the Versions command is disabled, so one sheet is open at a time, and
    // accountChanged can close it.
    m_versionsController = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet deletes itself however it ends, also when accountChanged rejects it.
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

bool QBNotesController::validateCommand(Command command) const
{
    // Two notions of the chosen note are used: sharing, browser and link go by the note in the
    // detail, while deleting, posting and versions go by the selected row. Each case matches what
    // its command then reads, so a change to one needs the other.
    const int row = selectedRow();
    const QBNote* rowNote = row >= 0 ? &currentNotes().at(row) : nullptr;
    switch (command) {
    case Command::Share:
        // Sharing needs a note that the service knows by id and whose text could be opened.
        return selected() && selected()->noteID && !selected()->isUndecryptable;
    case Command::OpenInBrowser:
    case Command::CopyLink:
        return selected() && selected()->isShared;
    case Command::Delete:
        return rowNote != nullptr;
    case Command::NewPost:
        return rowNote && !rowNote->isUndecryptable;
    case Command::Versions:
        // A note without an id has no versions at the service to ask for.
        return rowNote && rowNote->noteID && m_services.makeVersionsSheet && !m_versionsController;
    }
    return false;
}

// MARK: - Dictation

void QBNotesController::recordAudioNote()
{
    m_dictations->record();
    // As for a new note: nothing loads that would stop the section's spinner.
    if (!m_model->isFetchingNotes())
        stopLoadingSidebarRow();
}

bool QBNotesController::hasDictationInProgress() const
{
    return m_dictations->isProcessing();
}

int QBNotesController::runningRecorders() const
{
    return m_dictations->running();
}

bool QBNotesController::isWaitingToRecordAudioNote() const
{
    return m_dictations->isWaitingToRecord();
}


// MARK: - Another key

void QBNotesController::enterAnotherKey()
{
    auto* sheet = new QBNotesKeyController(m_services.keychain);
    const QPointer<QBNotesController> self(this);
    // The sheet can outlast the pane. It then gets true, the same answer as for a key that was
    // accepted.
    sheet->setKeyHandler([self](const QString& keyText, QString* reason) {
        return self ? self->tryAnotherKey(keyText, reason) : true;
    });
    // The sheet has no parent, so it is deleted here once it ends, whatever the result.
    sheet->beginSheet(window(), [sheet](int) { sheet->deleteLater(); });
}

bool QBNotesController::tryAnotherKey(const QString& keyText, QString* reason)
{
    // Kept changes only the line about unopened notes. NotStored returns false and leaves the
    // sheet the text in `reason`. Stored goes on below the switch.
    switch (m_otherKey->tryKey(keyText, allNotes(), reason)) {
    case QBNotesOtherKey::Outcome::Kept:
        updateKeyLine();
        return true;
    case QBNotesOtherKey::Outcome::NotStored:
        return false;
    case QBNotesOtherKey::Outcome::Stored:
        break;
    }
    // The stored key is now the pane's main one: it is looked up again, given to the model, and
    // the notes are fetched anew with it.
    setupSecretKey();
    fetchNotes();
    return true;
}

// MARK: - Leaving

void QBNotesController::confirmQuit(std::function<void(bool quit)> done)
{
    // Asks about dictations only; edits not yet sent have their own call, sendPendingEdits.
    m_dictations->confirmQuit(std::move(done));
}

void QBNotesController::confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done)
{
    m_model->confirmAccountChange(change, std::move(done));
}

void QBNotesController::sendPendingEdits(std::function<void(bool allSent)> done)
{
    m_model->sendPendingEdits(std::move(done));
}
