#include "notes/QBNotesController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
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
#include "notes/QBBook.h"
#include "notes/QBBookCoverView.h"
#include "notes/QBNoteCell.h"
#include "notes/QBNoteLists.h"
#include "notes/QBNoteMarkdownCopies.h"
#include "notes/QBNotesCloudStore.h"
#include "notes/QBNotesDatabase.h"
#include "notes/QBNotesKeyController.h"
#include "notes/QBNotesKeyLookup.h"
#include "notes/QBNotesKeychain.h"
#include "notes/QBNotesListModel.h"
#include "notes/QBNotesNotifications.h"
#include "notes/QBNotesOutbox.h"
#include "notes/QBNotesTextView.h"
#include "notes/QBVersionsController.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/SavePanel.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/ColorExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_Notes.h"

Q_LOGGING_CATEGORY(lcNotes, "quillby.notes")

namespace {

const QString kSplitViewKey = QStringLiteral("NotesSplitView");
constexpr int kBookHeaderHeight = 44;
constexpr int kSharedFooterHeight = 40;
// Typing redraws at most this many rows of the list.
constexpr qsizetype kRecentRows = 5;

bool isWebAddress(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QColor blendedWithBlack(const QColor& color, double fraction)
{
    return QColor::fromRgbF(color.redF() * (1 - fraction), color.greenF() * (1 - fraction),
                            color.blueF() * (1 - fraction));
}

} // namespace

QBNotesController::QBNotesController(Services services, QWidget* parent)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::Notes>()),
      m_services(std::move(services)),
      m_notesFetchRequestID(std::make_shared<std::atomic<quint64>>(0))
{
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

    m_ui->setupUi(this);
    m_username = KRSettings::stringForKey(SettingsKeys::AccountUsername);

    m_keyLookup = new QBNotesKeyLookup(this, m_services.keychain, m_services.cloudStore, this);
    m_keyLookup->setKeyFoundHandler([this] { fetchNotes(); });

    m_outbox = new QBNotesOutbox([this] { return secretKey(); }, this);
    m_outbox->setUsername(m_username);
    connect(m_outbox, &QBNotesOutbox::sendStarted, this, [this] { startNotesProgress(); });
    connect(m_outbox, &QBNotesOutbox::noteSent, this, &QBNotesController::noteSent);
    connect(m_outbox, &QBNotesOutbox::noteFailed, this, &QBNotesController::noteFailed);

    viewDidLoad();
}

QBNotesController::~QBNotesController()
{
    // The pane goes with its window (closed, or the account signed out): the
    // dictations end here while it can still say what became of them.
    const QList<QPointer<QBAudioNoteRecorder>> recorders = m_audioNoteControllers;
    for (const QPointer<QBAudioNoteRecorder>& recorder : recorders) {
        if (recorder)
            recorder->cancel();
    }
}

// MARK: - Set-up

void QBNotesController::viewDidLoad()
{
    setupSecretKey();
    setupTable();
    setupSplitView();
    setupNotifications();
    scheduleSendTimer();
    setupActions();

    connect(m_ui->detailTextView, &QBNotesTextView::noteTextEdited, this, &QBNotesController::textDidChange);
    connect(m_ui->searchField, &QLineEdit::textChanged, this, [this] { runSearch(); });
    connect(m_ui->notebooksPopup, &QComboBox::activated, this, [this](int index) {
        currentNotebookChanged(m_ui->notebooksPopup->itemData(index).toLongLong());
    });
    connect(m_ui->sharedLinkButton, &QPushButton::clicked, this, &QBNotesController::sharedLinkClicked);
    connect(m_ui->enterKeyButton, &QPushButton::clicked, this, &QBNotesController::enterAnotherKey);

    setDetailText(QString(), std::nullopt);
    m_ui->bookHeader->setFixedHeight(kBookHeaderHeight);
    m_ui->bookHeader->hide();
    m_ui->sharedFooter->setFixedHeight(kSharedFooterHeight);
    m_ui->unsentField->hide();
    m_ui->keyLine->hide();
    updateProgressSpinner();

    fetchNotes();
    m_keyLookup->saveKeyToCloud();
}

void QBNotesController::setupSecretKey()
{
    m_keyLookup->setupSecretKey();
}

void QBNotesController::setupTable()
{
    m_model = new QBNotesListModel(this);
    m_model->setUnsentText([this](const QBNote& note) { return m_outbox->failureText(note); });
    m_ui->tableView->setModel(m_model);
    m_ui->tableView->setItemDelegate(new QBNoteCell(m_ui->tableView));
    m_ui->tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui->tableView->setLayoutMode(QListView::Batched);
    m_ui->tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    connect(m_ui->tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_ui->tableView->indexAt(at);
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
    if (saved.isEmpty() || !split->restoreState(QByteArray::fromBase64(saved.toLatin1()))) {
        // No layout saved yet: the divider starts in the middle once the pane has its size.
        const QPointer<QSplitter> guarded(split);
        Dispatch::main([guarded] {
            if (!guarded)
                return;
            const int half = qMax(1, guarded->width() / 2);
            guarded->setSizes({half, half});
        });
    }
    connect(split, &QSplitter::splitterMoved, this, [split] {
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
    connect(deleteKey, &QShortcut::activated, this, &QBNotesController::deleteSelectedNote);

    // The formatting commands of the note's text.
    const auto format = [this](const QKeySequence& keys, void (QBNotesController::*command)()) {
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
    center.addObserver(this, QBNotesNotifications::RefreshNotes, [this](const Notification&) {
        deselectAll();
        fetchNotes();
    });
    center.addObserver(this, ShellNotifications::DarkModeAppearanceDidChange,
                       [this](const Notification&) { updateDetailsColor(); });
    center.addObserver(this, ShellNotifications::SwitchAccount,
                       [this](const Notification&) { accountDidChange(true); });
    // The account's edits were sent before its token went (sendPendingEdits).
    center.addObserver(this, ShellNotifications::SignOut, [this](const Notification&) { accountDidChange(false); });
}

void QBNotesController::scheduleSendTimer()
{
    Clock::current().schedule(kSendIntervalMs, this, [this] {
        syncFromTimer();
        scheduleSendTimer();
    });
}

// MARK: - State

QString QBNotesController::secretKey() const
{
    return m_keyLookup->secretKey();
}

const QList<QBNote>& QBNotesController::currentNotes() const
{
    return m_model->notes();
}

QString QBNotesController::failureText(const QBNote& note) const
{
    return m_outbox->failureText(note);
}

bool QBNotesController::hasUnsentNotes() const
{
    return m_outbox->hasWaitingNotes() || m_outbox->isSending();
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
    if (m_leavingAccount || !belongsToCurrentAccount()) {
        m_fetchAfterLeaving = true;
        accountDidChange(true);
        return;
    }
    if (secretKey().isEmpty())
        return;
    startNotesProgress();
    m_isFetchingNotes = true;
    fetchNotebooks([this] {
        if (m_currentNotebook && m_currentNotebook->notebookID) {
            fetchNotesWithNotebookID(*m_currentNotebook->notebookID, {}, [this] { saveNotesToDisk(); });
        } else {
            m_shouldStartNewNoteAfterFetch = false;
            m_isFetchingNotes = false;
            stopNotesProgress();
        }
    });
}

void QBNotesController::fetchNotebooks(std::function<void()> completion)
{
    if (secretKey().isEmpty())
        return;
    const quint64 generation = m_notebooksRequestID;
    const QPointer<QBNotesController> self(this);
    KRClient::withPath(QStringLiteral("/notes/notebooks"))
        .forAccount(m_username)
        .getWithCompletion([self, generation, completion](const HttpResponse& response) {
            Dispatch::main(self, [self, generation, completion, response] {
                // An answer for an account that has left since.
                if (self->m_notebooksRequestID != generation)
                    return;
                if (response.parsed.typeId() == QMetaType::QVariantMap) {
                    QList<QBNotebook> notebooks;
                    std::optional<QBNotebook> current = self->m_currentNotebook;
                    const QVariant stored = UserDefaults::standard().objectForKey(SettingsKeys::CurrentNotebookID);
                    for (const QVariant& value : response.parsedMap().value(QStringLiteral("items")).toList()) {
                        if (value.typeId() != QMetaType::QVariantMap)
                            continue;
                        const QVariantMap item = value.toMap();
                        const QVariantMap colors = item.value(QStringLiteral("_quillby"))
                                                       .toMap()
                                                       .value(QStringLiteral("colors"))
                                                       .toMap();
                        QBNotebook notebook;
                        notebook.notebookID = QBNote::idFromValue(item.value(QStringLiteral("id")));
                        notebook.name = item.value(QStringLiteral("title")).toString();
                        notebook.lightColor = qb_colorFromString(colors.value(QStringLiteral("light")).toString());
                        notebook.darkColor = qb_colorFromString(colors.value(QStringLiteral("dark")).toString());
                        if (!current)
                            current = notebook;
                        else if (current->notebookID == notebook.notebookID)
                            current = notebook;
                        if (stored.isValid() && notebook.notebookID && stored.toLongLong() == *notebook.notebookID)
                            current = notebook;
                        notebooks.append(notebook);
                    }
                    self->applyNotebooks(notebooks, current);
                }
                if (completion)
                    completion();
            });
        });
}

void QBNotesController::applyNotebooks(const QList<QBNotebook>& notebooks, std::optional<QBNotebook> current)
{
    m_currentNotebook = current;
    updateDetailsColor();
    m_notebooks = notebooks;
    QComboBox* popup = m_ui->notebooksPopup;
    const QSignalBlocker blocker(popup);
    popup->clear();
    for (const QBNotebook& notebook : notebooks)
        popup->addItem(notebook.name, notebook.notebookID ? QVariant(*notebook.notebookID) : QVariant());
    if (m_currentNotebook && m_currentNotebook->notebookID)
        popup->setCurrentIndex(popup->findData(*m_currentNotebook->notebookID));
}

QList<QBNote> QBNotesController::cachedNotesWithNotebookID(qint64 notebookID) const
{
    if (!QBNotesDatabase::databaseExists())
        return {};
    QBNotesDatabase cache;
    return cache.notesWithNotebookID(notebookID);
}

void QBNotesController::fetchNotesWithNotebookID(qint64 notebookID, std::function<void()> completion,
                                                 std::function<void()> finishedCompletion)
{
    if (secretKey().isEmpty())
        return;
    m_isFetchingNotes = true;
    m_isPagingNotesInBackground = true;
    m_audioNotesCreatedWhileFetching.clear();
    m_noteIDsChangedWhilePaging.clear();
    const quint64 requestID = ++(*m_notesFetchRequestID);

    const QList<QBNote> cached = cachedNotesWithNotebookID(notebookID);
    if (!cached.isEmpty()) {
        m_allNotes = cached;
        keepWaitingTexts(m_allNotes);
        m_allNotesLoaded = true;
        updateCurrentNotesForSearch(currentSelectedNoteID());
        updateKeyLine();
    }

    auto callbacks = std::make_shared<FetchCallbacks>();
    callbacks->completion = std::move(completion);
    callbacks->finished = std::move(finishedCompletion);

    QBNotesFetch::Setup setup;
    setup.notebookID = notebookID;
    setup.secretKey = secretKey();
    setup.username = m_username;
    setup.latestRequestID = m_notesFetchRequestID;
    setup.requestID = requestID;
    setup.cachedNotes = cached;
    setup.cacheGeneration = QBNotesDatabase::generation();
    setup.receiver = this;
    setup.pageDone = [this, callbacks](const QBNotesFetch::Page& page) { notesPageDone(page, callbacks); };
    setup.pageFailed = [this, callbacks](qsizetype offset) { notesPageFailed(offset, callbacks); };
    QBNotesFetch::make(std::move(setup))->start();
}

void QBNotesController::notesPageDone(const QBNotesFetch::Page& page, const std::shared_ptr<FetchCallbacks>& callbacks)
{
    const qint64 notebookID = page.notes.isEmpty() || !page.notes.first().notebookID
                                  ? (m_currentNotebook && m_currentNotebook->notebookID ? *m_currentNotebook->notebookID : 0)
                                  : *page.notes.first().notebookID;
    // The shown note's public address may have changed.
    if (m_selectedNote && m_selectedNote->noteID) {
        const qsizetype at = QBNoteLists::indexOfNoteID(page.notes, m_selectedNote->noteID);
        if (at >= 0) {
            m_selectedNote->sharedURL = page.notes.at(at).sharedURL;
            updateDetailSharingFooter();
            setupMenuForNote();
        }
    }

    if (page.isLast) {
        QSet<qint64> keep = page.serverIDs;
        keep.unite(m_noteIDsChangedWhilePaging);
        if (m_noteCreatedWhileFetching && m_noteCreatedWhileFetching->noteID
            && m_noteCreatedWhileFetching->notebookID == notebookID)
            keep.insert(*m_noteCreatedWhileFetching->noteID);
        // The notebook's notes that the service no longer has.
        if (QBNotesDatabase::databaseExists()) {
            QBNotesDatabase cache;
            cache.deleteNotesWithNotebookID(notebookID, keep);
        }
        QList<QBNote> notes = page.workArray;
        QBNoteLists::removeNotesNotIn(notes, keep);
        updateNotesList(notes, std::nullopt, notebookID, page.offset);
        if (page.offset == 0)
            finishInitialNotesLoad(callbacks);
        endOfFetch();
        if (callbacks->finished)
            callbacks->finished();
        return;
    }
    if (page.offset == 0) {
        updateNotesList(page.workArray, std::nullopt, notebookID, 0);
        finishInitialNotesLoad(callbacks);
    }
}

void QBNotesController::notesPageFailed(qsizetype offset, const std::shared_ptr<FetchCallbacks>& callbacks)
{
    if (offset == 0) {
        m_shouldStartNewNoteAfterFetch = false;
        finishInitialNotesLoad(callbacks);
    }
    endOfFetch();
}

void QBNotesController::finishInitialNotesLoad(const std::shared_ptr<FetchCallbacks>& callbacks)
{
    // The first-page completion runs once.
    if (!callbacks->firstPageDone) {
        callbacks->firstPageDone = true;
        m_isFetchingNotes = false;
        if (callbacks->completion)
            callbacks->completion();
    }
    m_ui->notebooksPopup->setEnabled(true);
    stopNotesProgress();
    stopLoadingSidebarRow();
}

void QBNotesController::endOfFetch()
{
    m_isPagingNotesInBackground = false;
    m_noteCreatedWhileFetching.reset();
    m_audioNotesCreatedWhileFetching.clear();
    m_noteIDsChangedWhilePaging.clear();
}

void QBNotesController::stopLoadingSidebarRow()
{
    NotificationCenter::defaultCenter().post(TimelineNotifications::TimelineDidStopLoading, this);
}

void QBNotesController::keepWaitingTexts(QList<QBNote>& notes) const
{
    for (const QBNote& waiting : m_outbox->waitingNotes()) {
        const qsizetype at = QBNoteLists::indexOfNoteID(notes, waiting.noteID);
        if (at >= 0 && !notes.at(at).isUndecryptable)
            notes[at].text = waiting.text;
    }
}

void QBNotesController::updateNotesList(QList<QBNote> notes, std::optional<qint64> rememberedID, qint64 notebookID,
                                        qsizetype offset)
{
    std::optional<QBNote> kept;
    const int row = selectedRow();
    if (row >= 0)
        kept = currentNotes().at(row);
    else if (m_selectedNote)
        kept = m_selectedNote;
    std::optional<qint64> keptID = kept ? kept->noteID : std::nullopt;
    if (!kept && rememberedID)
        keptID = rememberedID;

    m_allNotes = notesArrayByIncludingNewNoteIfNeeded(notes, notebookID);
    keepWaitingTexts(m_allNotes);
    m_allNotesLoaded = true;
    updateCurrentNotesForSearch(keptID, kept ? &*kept : nullptr);
    updateKeyLine();
    if (offset == 0)
        startNewNoteAfterFirstBatchIfNeeded();
    if (!kept && !keptID && m_noteCreatedWhileFetching && m_noteCreatedWhileFetching->notebookID == notebookID) {
        const qsizetype at = QBNoteLists::indexOfNote(currentNotes(), *m_noteCreatedWhileFetching);
        if (at >= 0) {
            selectRow(int(at));
            m_ui->detailTextView->setFocus();
        }
    }
}

QList<QBNote> QBNotesController::notesArrayByIncludingNewNoteIfNeeded(const QList<QBNote>& notes,
                                                                      qint64 notebookID) const
{
    QList<QBNote> candidates = m_audioNotesCreatedWhileFetching;
    if (m_noteCreatedWhileFetching)
        candidates.append(*m_noteCreatedWhileFetching);
    if (candidates.isEmpty())
        return notes;
    QList<QBNote> result = notes;
    for (const QBNote& candidate : std::as_const(candidates)) {
        if (candidate.notebookID != notebookID)
            continue;
        // The note as the list knows it now (a new note may have its id by now).
        const qsizetype known = QBNoteLists::indexOfNote(m_allNotes, candidate);
        const QBNote latest = known >= 0 ? m_allNotes.at(known) : candidate;
        const qsizetype at = QBNoteLists::indexOfNote(result, latest);
        if (at >= 0)
            result.removeAt(at);
        QBNoteLists::mergeNotes({latest}, result, 0);
    }
    return result;
}

void QBNotesController::currentNotebookChanged(qint64 notebookID)
{
    for (const QBNotebook& notebook : std::as_const(m_notebooks)) {
        if (notebook.notebookID == notebookID) {
            m_currentNotebook = notebook;
            UserDefaults::standard().setObject(notebookID, SettingsKeys::CurrentNotebookID);
            updateDetailsColor();
            const int index = m_ui->notebooksPopup->findData(notebookID);
            if (index >= 0 && index != m_ui->notebooksPopup->currentIndex()) {
                const QSignalBlocker blocker(m_ui->notebooksPopup);
                m_ui->notebooksPopup->setCurrentIndex(index);
            }
            break;
        }
    }
    startNotesProgress();
    fetchNotesWithNotebookID(notebookID, [] {}, {});
    clearDetail();
}

void QBNotesController::didCreateAudioNote(const QBNote& note)
{
    {
        QBNotesDatabase cache;
        cache.saveNote(note);
    }
    if (!m_currentNotebook || m_currentNotebook->notebookID != note.notebookID)
        return;
    if (m_isFetchingNotes || m_isPagingNotesInBackground) {
        m_audioNotesCreatedWhileFetching.append(note);
        if (note.noteID)
            m_noteIDsChangedWhilePaging.insert(*note.noteID);
    }
    QList<QBNote> notes = m_allNotes;
    QBNoteLists::mergeNotes({note}, notes, 0);
    m_allNotes = notes;
    m_allNotesLoaded = true;
    updateCurrentNotesForSearch(m_selectedNote ? m_selectedNote->noteID : std::nullopt,
                                m_selectedNote ? &*m_selectedNote : nullptr);
}

// MARK: - List and detail

void QBNotesController::runSearch()
{
    const std::optional<QBNote> kept = m_selectedNote;
    updateCurrentNotesForSearch(currentSelectedNoteID(), kept ? &*kept : nullptr);
}

void QBNotesController::updateCurrentNotesForSearch(std::optional<qint64> preservingID, const QBNote* preservingNote)
{
    const QList<QBNote> notes = QBNoteLists::filterNotes(m_allNotes, m_ui->searchField->text());
    qsizetype row = -1;
    if (preservingNote)
        row = QBNoteLists::indexOfNote(notes, *preservingNote);
    if (row < 0)
        row = QBNoteLists::indexOfNoteID(notes, preservingID);
    const bool hadSelection = selectedRow() >= 0;
    m_settingSelection = true;
    m_model->setNotes(notes);
    if (row >= 0)
        m_ui->tableView->selectionModel()->select(m_model->index(int(row)),
                                                  QItemSelectionModel::ClearAndSelect);
    m_settingSelection = false;
    // The shown note left the list: nothing is shown any more.
    if (row < 0 && hadSelection)
        tableViewSelectionDidChange();
}

std::optional<qint64> QBNotesController::currentSelectedNoteID() const
{
    const int row = selectedRow();
    if (row >= 0 && currentNotes().at(row).noteID)
        return currentNotes().at(row).noteID;
    return m_selectedNote ? m_selectedNote->noteID : std::nullopt;
}

int QBNotesController::selectedRow() const
{
    const QModelIndexList rows = m_ui->tableView->selectionModel()->selectedIndexes();
    if (rows.isEmpty() || rows.first().row() >= currentNotes().size())
        return -1;
    return rows.first().row();
}

void QBNotesController::selectRow(int row)
{
    if (row < 0 || row >= currentNotes().size()) {
        m_ui->tableView->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_ui->tableView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    m_ui->tableView->setCurrentIndex(index);
    m_ui->tableView->scrollTo(index);
}

void QBNotesController::tableViewSelectionDidChange()
{
    if (m_settingSelection)
        return;
    // The edits of the note being left go before another one shows.
    syncFromTimer();
    const int row = selectedRow();
    if (row >= 0) {
        const QBNote& note = currentNotes().at(row);
        if (!m_selectedNote || !m_selectedNote->isSameNote(note))
            showNoteInDetail(note);
    } else {
        clearDetail();
    }
}

void QBNotesController::showNoteInDetail(const QBNote& note)
{
    m_selectedNote = note;
    setDetailText(note.text, note);
    setDetailBook(note.attachedBookISBN, note.attachedBookTitle);
    setupMenuForNote();
}

void QBNotesController::clearDetail()
{
    m_selectedNote.reset();
    setDetailText(QString(), std::nullopt);
    m_ui->bookHeader->hide();
}

void QBNotesController::deselectAll()
{
    m_ui->tableView->selectionModel()->clearSelection();
    clearDetail();
}

void QBNotesController::setDetailText(const QString& text, const std::optional<QBNote>& note)
{
    QBNotesTextView* view = m_ui->detailTextView;
    // A note that did not open shows none of its cipher text, and cannot be edited.
    const bool undecryptable = note && note->isUndecryptable;
    view->setNoteText(undecryptable ? QString() : text);
    view->setReadOnly(!note || undecryptable);
    view->setPlaceholderText(undecryptable ? tr("This note was encrypted with another key. Enter that key to read it.")
                                           : QString());
    if (note && note->isShared) {
        m_ui->sharedLinkButton->setText(note->sharedURL);
        m_ui->sharedFooter->show();
    } else {
        m_ui->sharedFooter->hide();
    }
    updateDetailUnsentField();
}

void QBNotesController::setDetailBook(const QString& isbn, const QString& title)
{
    if (isbn.isEmpty()) {
        m_ui->bookHeader->hide();
        return;
    }
    QBBook book;
    book.setIsbn(isbn);
    book.setTitle(title);
    m_ui->bookImageView->setupWithBook(book);
    m_ui->bookTitleField->setText(title);
    m_ui->bookHeader->show();
}

void QBNotesController::updateDetailSharingFooter()
{
    if (m_selectedNote && m_selectedNote->isShared) {
        m_ui->sharedLinkButton->setText(m_selectedNote->sharedURL);
        m_ui->sharedFooter->show();
    } else {
        m_ui->sharedFooter->hide();
    }
}

void QBNotesController::updateDetailUnsentField()
{
    const QString failure = m_selectedNote ? m_outbox->failureText(*m_selectedNote) : QString();
    m_ui->unsentField->setText(failure.isEmpty() ? QString() : QBNoteCell::unsentText(failure));
    m_ui->unsentField->setVisible(!failure.isEmpty());
}

void QBNotesController::updateDetailsColor()
{
    QColor color;
    if (m_currentNotebook)
        color = kr_isDarkMode() ? m_currentNotebook->darkColor : m_currentNotebook->lightColor;
    if (!color.isValid())
        color = QApplication::palette().color(QPalette::Base);
    QPalette text = m_ui->detailTextView->palette();
    text.setColor(QPalette::Base, color);
    m_ui->detailTextView->setPalette(text);
    const QColor frame = blendedWithBlack(color, 0.05);
    for (QWidget* box : {static_cast<QWidget*>(m_ui->bookHeader), static_cast<QWidget*>(m_ui->sharedFooter)}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, frame);
        box->setPalette(palette);
    }
}

void QBNotesController::updateKeyLine()
{
    const auto count = std::count_if(m_allNotes.cbegin(), m_allNotes.cend(),
                                     [](const QBNote& note) { return note.isUndecryptable; });
    if (count == 0) {
        m_ui->keyLine->hide();
        return;
    }
    QString text = count == 1 ? tr("1 note could not be opened with your notes key.")
                              : tr("%1 notes could not be opened with your notes key.").arg(count);
    if (m_otherKeyFailed)
        text += QLatin1Char(' ') + tr("The key you entered did not open them either, so your notes key was kept.");
    m_ui->keyLineLabel->setText(text);
    m_ui->keyLine->show();
}

bool QBNotesController::isKeyLineShown() const
{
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
    return m_selectedNote && m_selectedNote->isShared ? tr("Unshare") : tr("Share");
}

QString QBNotesController::browserTitle() const
{
    return qb_openInBrowserString();
}

void QBNotesController::startNotesProgress()
{
    m_isShowingNotesProgress = true;
    updateProgressSpinner();
}

void QBNotesController::stopNotesProgress()
{
    m_isShowingNotesProgress = false;
    updateProgressSpinner();
}

void QBNotesController::updateProgressSpinner()
{
    bool processing = m_isShowingNotesProgress;
    for (const auto& recorder : std::as_const(m_audioNoteControllers)) {
        if (recorder && recorder->isProcessing())
            processing = true;
    }
    if (processing)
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
    if (!m_selectedNote || m_selectedNote->isUndecryptable)
        return;
    m_selectedNote->text = m_ui->detailTextView->toPlainText();
    m_outbox->noteEdited(*m_selectedNote);
    const qsizetype row = QBNoteLists::indexOfNote(currentNotes(), *m_selectedNote);
    if (row >= 0) {
        QBNote shown = currentNotes().at(row);
        shown.text = m_selectedNote->text;
        m_model->replaceNote(row, shown, row < kRecentRows);
    }
    const qsizetype all = QBNoteLists::indexOfNote(m_allNotes, *m_selectedNote);
    if (all >= 0)
        m_allNotes[all].text = m_selectedNote->text;
}

void QBNotesController::syncFromTimer()
{
    m_outbox->sendDue();
}

void QBNotesController::reloadRowForNote(const QBNote& note, bool onlyRecentNotes)
{
    const qsizetype row = QBNoteLists::indexOfNote(currentNotes(), note, onlyRecentNotes ? kRecentRows : -1);
    if (row < 0)
        return;
    QBNote shown = note;
    // Edits made while the note was on its way are newer than what was sent.
    if (const std::optional<QBNote> waiting = m_outbox->waitingVersion(note))
        shown.text = waiting->text;
    m_model->replaceNote(row, shown, true);
}

void QBNotesController::updateNoteEverywhere(const QBNote& note, const std::function<void(QBNote&)>& change)
{
    for (QBNote& listed : m_allNotes) {
        if (listed.isSameNote(note))
            change(listed);
    }
    for (qsizetype row = 0; row < currentNotes().size(); ++row) {
        if (currentNotes().at(row).isSameNote(note)) {
            QBNote shown = currentNotes().at(row);
            change(shown);
            m_model->replaceNote(row, shown, true);
        }
    }
    if (m_selectedNote && m_selectedNote->isSameNote(note))
        change(*m_selectedNote);
    if (m_noteCreatedWhileFetching && m_noteCreatedWhileFetching->isSameNote(note))
        change(*m_noteCreatedWhileFetching);
    for (QBNote& audio : m_audioNotesCreatedWhileFetching) {
        if (audio.isSameNote(note))
            change(audio);
    }
}

void QBNotesController::noteSent(const QBNote& note)
{
    m_encryptionAlertShown = false;
    updateNoteEverywhere(note, [&note](QBNote& listed) {
        if (!listed.noteID)
            listed.noteID = note.noteID;
        listed.updatedAt = note.updatedAt;
        if (note.isSharing) {
            listed.isShared = true;
            listed.isSharing = false;
        } else if (note.isUnsharing) {
            listed.isShared = false;
            listed.isUnsharing = false;
        }
    });
    if (m_isPagingNotesInBackground && note.noteID)
        m_noteIDsChangedWhilePaging.insert(*note.noteID);
    {
        QBNote cached = note;
        cached.isSharing = false;
        cached.isUnsharing = false;
        QBNotesDatabase cache;
        cache.saveNote(cached);
    }
    stopNotesProgress();
    reloadRowForNote(note, false);
    if (m_selectedNote && m_selectedNote->isSameNote(note)) {
        updateDetailUnsentField();
        updateDetailSharingFooter();
        setupMenuForNote();
    }
}

void QBNotesController::noteFailed(const QBNote& note, const QString& failureText, bool encryptionFailed)
{
    qCWarning(lcNotes).noquote() << "A note was not sent:" << failureText;
    stopNotesProgress();
    const qsizetype row = QBNoteLists::indexOfNote(currentNotes(), note);
    m_model->refreshRow(row);
    if (m_selectedNote && m_selectedNote->isSameNote(note))
        updateDetailUnsentField();
    if (encryptionFailed && !m_encryptionAlertShown) {
        m_encryptionAlertShown = true;
        Alerts::showOneButton(tr("Note Not Sent"), failureText, tr("OK"), {}, window());
    }
}

void QBNotesController::startNewNote()
{
    if (secretKey().isEmpty() && !m_leavingAccount)
        return;
    if (!m_leavingAccount && !m_isFetchingNotes && m_currentNotebook && m_allNotesLoaded) {
        createNewNote();
        return;
    }
    m_shouldStartNewNoteAfterFetch = true;
    if (!m_isFetchingNotes)
        fetchNotes();
}

void QBNotesController::startNewNoteAfterFirstBatchIfNeeded()
{
    if (!m_shouldStartNewNoteAfterFetch)
        return;
    m_shouldStartNewNoteAfterFetch = false;
    createNewNote();
}

void QBNotesController::createNewNote()
{
    if (!m_currentNotebook || !m_currentNotebook->notebookID)
        return;
    QBNote note;
    note.text = QStringLiteral("");
    note.notebookID = m_currentNotebook->notebookID;
    note.isEncrypted = true;
    note.createdAt = Clock::current().now();
    note.localID = QBNote::makeLocalID();

    QList<QBNote> notes = m_allNotes;
    notes.prepend(note);
    if (m_isFetchingNotes || m_isPagingNotesInBackground)
        m_noteCreatedWhileFetching = note;
    m_allNotes = notes;
    m_allNotesLoaded = true;
    const std::optional<QBNote> kept = m_selectedNote;
    m_settingSelection = true;
    m_model->setNotes(notes);
    if (kept) {
        const qsizetype row = QBNoteLists::indexOfNote(notes, *kept);
        if (row >= 0)
            m_ui->tableView->selectionModel()->select(m_model->index(int(row)), QItemSelectionModel::ClearAndSelect);
    }
    m_settingSelection = false;

    const QPointer<QBNotesController> self(this);
    m_outbox->sendNow(note, [self, note](const QBNote&, bool) {
        if (!self)
            return;
        // Shown for writing, also when the service did not take it yet: it waits and goes again.
        const qsizetype row = QBNoteLists::indexOfNote(self->currentNotes(), note);
        if (row < 0)
            return;
        self->selectRow(int(row));
        self->m_ui->detailTextView->setFocus();
    });
}

void QBNotesController::removeNoteLocally(const QBNote& note)
{
    m_outbox->forget(note);
    const qsizetype all = QBNoteLists::indexOfNote(m_allNotes, note);
    if (all >= 0)
        m_allNotes.removeAt(all);
    updateCurrentNotesForSearch(std::nullopt);
}

// MARK: - Sharing

void QBNotesController::shareOrUnshare()
{
    if (!validateCommand(Command::Share))
        return;
    startNotesProgress();
    QBNote& note = *m_selectedNote;
    const bool unsharing = note.isShared;
    if (unsharing) {
        note.isUnsharing = true;
        // The service keeps a note that is no longer public encrypted again.
        note.isEncrypted = true;
    } else {
        note.isSharing = true;
        // A public note is kept by the service in plain text.
        note.isEncrypted = false;
    }
    const bool encrypted = note.isEncrypted;
    updateNoteEverywhere(note, [encrypted](QBNote& listed) { listed.isEncrypted = encrypted; });
    const QPointer<QBNotesController> self(this);
    m_outbox->sendNow(note, [self](const QBNote&, bool sent) {
        if (!self)
            return;
        if (!sent) {
            self->stopNotesProgress();
            return;
        }
        if (!self->m_currentNotebook || !self->m_currentNotebook->notebookID)
            return;
        // The public address comes with the refetched note.
        self->fetchNotesWithNotebookID(*self->m_currentNotebook->notebookID, [self] {
            if (!self)
                return;
            self->stopNotesProgress();
            self->updateDetailSharingFooter();
            self->setupMenuForNote();
        }, {});
    });
}

void QBNotesController::openInBrowser()
{
    if (!m_selectedNote)
        return;
    if (!isWebAddress(m_selectedNote->sharedURL)) {
        qCWarning(lcNotes) << "Not opening a shared address that is not a web address";
        return;
    }
    UrlOpener::current().openUrl(QUrl(m_selectedNote->sharedURL));
}

void QBNotesController::copyLink()
{
    if (!m_selectedNote)
        return;
    QApplication::clipboard()->setText(m_selectedNote->sharedURL);
}

void QBNotesController::sharedLinkClicked()
{
    if (m_selectedNote && m_selectedNote->isShared)
        openInBrowser();
}

// MARK: - Deleting

void QBNotesController::deleteSelectedNote()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QBNote note = currentNotes().at(row);
    const QString question =
        note.isUndecryptable ? QStringLiteral("Delete note?") : QBNoteLists::deleteQuestion(note.text);
    Alerts::Request request;
    request.title = question;
    request.message = QStringLiteral("This note will be deleted from Quillby.");
    request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    request.window = window();
    const QPointer<QBNotesController> self(this);
    Alerts::current().present(request, [self, note](int response) {
        if (self && response == Alerts::kFirstButton)
            self->deleteNote(note);
    });
}

void QBNotesController::deleteNote(const QBNote& note)
{
    if (!note.noteID) {
        // Never reached the service: there is nothing to delete there.
        removeNoteLocally(note);
        if (m_selectedNote && m_selectedNote->isSameNote(note))
            clearDetail();
        return;
    }
    startNotesProgress();
    const QPointer<QBNotesController> self(this);
    const quint64 generation = m_notebooksRequestID;
    KRClient::withFormat(QStringLiteral("/notes/%1"), *note.noteID)
        .forAccount(m_username)
        .deleteWithObject(QVariant(), [self, note, generation](const HttpResponse& response) {
            Dispatch::main(self, [self, note, generation, response] {
                if (self->m_notebooksRequestID != generation)
                    return;
                if (!response.succeeded()) {
                    self->stopNotesProgress();
                    kr_showOneButtonAlert(QStringLiteral("Error Deleting Note"),
                                          QBNotesOutbox::failureTextForAnswer(response), QStringLiteral("OK"));
                    return;
                }
                self->m_outbox->forget(note);
                if (QBNotesDatabase::databaseExists()) {
                    QBNotesDatabase cache;
                    cache.deleteNoteWithID(note.noteID);
                }
                const QList<QBNote> before = self->m_allNotes;
                self->m_allNotes.removeIf([&note](const QBNote& listed) { return listed.isSameNote(note); });
                if (self->m_allNotes.size() != before.size())
                    self->updateCurrentNotesForSearch(std::nullopt);
                self->clearDetail();
                if (self->m_currentNotebook && self->m_currentNotebook->notebookID)
                    self->fetchNotesWithNotebookID(*self->m_currentNotebook->notebookID, {}, {});
                else
                    self->stopNotesProgress();
            });
        });
}

// MARK: - Formatting, posts and versions

void QBNotesController::applyFormatBold()
{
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
    m_versionsController = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    sheet->open();
}

bool QBNotesController::validateCommand(Command command) const
{
    const int row = selectedRow();
    const QBNote* rowNote = row >= 0 ? &currentNotes().at(row) : nullptr;
    switch (command) {
    case Command::Share:
        return m_selectedNote && m_selectedNote->noteID && !m_selectedNote->isUndecryptable;
    case Command::OpenInBrowser:
    case Command::CopyLink:
        return m_selectedNote && m_selectedNote->isShared;
    case Command::Delete:
        return rowNote != nullptr;
    case Command::NewPost:
        return rowNote && !rowNote->isUndecryptable;
    case Command::Versions:
        return rowNote && rowNote->noteID && m_services.makeVersionsSheet && !m_versionsController;
    }
    return false;
}

void QBNotesController::saveNotesToDisk()
{
    if (!UserDefaults::standard().boolForKey(SettingsKeys::SaveNotesToFolder))
        return;
    const QList<QBNote> notes = m_allNotes;
    const QString folder = KRAccount::notesFolder();
    Dispatch::background([notes, folder] { QBNoteMarkdownCopies::write(notes, folder); });
}

// MARK: - Dictation

void QBNotesController::recordAudioNote()
{
    if (m_isWaitingToRecordAudioNote)
        return;
    recordAudioNoteWaitingIfNeeded(true);
}

void QBNotesController::recordAudioNoteWaitingIfNeeded(bool mayWait)
{
    QWidget* host = window();
    if (!KRSettings::boolForKey(SettingsKeys::IsUsingAI) || !host || host == this)
        return;
    // One sheet at a time on a window.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != host && widget->isVisible() && widget->windowModality() != Qt::NonModal
            && widget->parentWidget() && widget->parentWidget()->window() == host) {
            QApplication::beep();
            return;
        }
    }
    if (!secretKey().isEmpty() && m_currentNotebook && m_currentNotebook->notebookID) {
        const QPointer<QWidget> window(host);
        auto holder = std::make_shared<QPointer<QBAudioNoteRecorder>>();
        const QPointer<QBNotesController> self(this);
        QBAudioNoteRecorder* recorder = m_services.makeAudioRecorder(
            *m_currentNotebook->notebookID, secretKey(),
            [self, holder, window](const std::optional<QBNote>& note, const QString& transcript, const QString& error) {
                if (self)
                    self->audioNoteFinished(*holder, note, transcript, error, window);
            });
        if (!recorder)
            return;
        *holder = recorder;
        recorder->setParent(this);
        recorder->setProcessingStartedHandler([self] {
            if (self)
                self->updateProgressSpinner();
        });
        m_audioNoteControllers.append(recorder);
        recorder->beginSheetForWindow(host);
        return;
    }
    if (mayWait) {
        m_isWaitingToRecordAudioNote = true;
        const QString username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
        const QPointer<QWidget> window(host);
        Clock::current().schedule(kRecordRetryMs, this, [this, username, window] {
            m_isWaitingToRecordAudioNote = false;
            if (!window || !window->isVisible() || window != this->window()
                || KRSettings::stringForKey(SettingsKeys::AccountUsername) != username)
                return;
            recordAudioNoteWaitingIfNeeded(false);
        });
        return;
    }
    Alerts::showOneButton(QStringLiteral("Notes Not Ready"),
                          QStringLiteral("Set up your notes encryption key and wait for your notebooks to load "
                                         "before recording."),
                          QStringLiteral("OK"), {}, host);
}

bool QBNotesController::hasDictationInProgress() const
{
    return std::any_of(m_audioNoteControllers.cbegin(), m_audioNoteControllers.cend(),
                       [](const QPointer<QBAudioNoteRecorder>& recorder) { return recorder && recorder->isProcessing(); });
}

void QBNotesController::audioNoteFinished(QBAudioNoteRecorder* recorder, const std::optional<QBNote>& note,
                                          const QString& transcript, const QString& error, QPointer<QWidget> window)
{
    m_audioNoteControllers.removeIf([recorder](const QPointer<QBAudioNoteRecorder>& running) {
        return !running || running == recorder;
    });
    // The recording the service had, when the dictation ended without its note.
    const QString recording = recorder ? recorder->takeRecording() : QString();
    if (recorder)
        recorder->deleteLater();
    updateProgressSpinner();
    if (note) {
        didCreateAudioNote(*note);
        return;
    }
    if (error.isNull() && recording.isEmpty())
        return;
    showAudioNoteError(error.isNull() ? QBAudioNoteController::stoppedText() : error, transcript, recording, window);
}

void QBNotesController::showAudioNoteError(const QString& error, const QString& transcript, const QString& recording,
                                           QPointer<QWidget> window)
{
    Alerts::Request request;
    request.title = QStringLiteral("Error Creating Audio Note");
    request.message = error;
    request.buttons = {QStringLiteral("OK")};
    if (!transcript.isEmpty())
        request.buttons << QStringLiteral("Copy Transcript");
    if (!recording.isEmpty())
        request.buttons << QStringLiteral("Save Recording…");
    // On the window where the dictation began while it is there; else, as once
    // the service has the recording, over the whole program.
    request.window = recording.isEmpty() ? window : nullptr;
    const int saveButton = Alerts::kFirstButton + int(request.buttons.size()) - 1;
    Alerts::current().present(request, [transcript, recording, saveButton](int response) {
        if (!transcript.isEmpty() && response == Alerts::kSecondButton)
            QApplication::clipboard()->setText(transcript);
        if (recording.isEmpty())
            return;
        if (response != saveButton) {
            QFile::remove(recording);
            return;
        }
        SavePanel::Request save;
        save.proposedName = QStringLiteral("Dictated Note.m4a");
        SavePanel::current().run(save, [recording](const QString& path) {
            if (!path.isEmpty()) {
                QFile::remove(path);
                if (!QFile::copy(recording, path))
                    Alerts::showOneButton(QStringLiteral("Error Saving Recording"),
                                          QStringLiteral("The recording could not be saved to “%1”.").arg(path),
                                          QStringLiteral("OK"));
            }
            QFile::remove(recording);
        });
    });
}

// MARK: - Another key

void QBNotesController::enterAnotherKey()
{
    auto* sheet = new QBNotesKeyController(m_services.keychain);
    const QPointer<QBNotesController> self(this);
    sheet->setKeyHandler([self](const QString& keyText, QString* reason) {
        return self ? self->tryAnotherKey(keyText, reason) : true;
    });
    sheet->beginSheet(window(), [sheet](int) { sheet->deleteLater(); });
}

bool QBNotesController::tryAnotherKey(const QString& keyText, QString* reason)
{
    const QString digits = QBNote::cleanKey(keyText);
    const bool opensOne = std::any_of(m_allNotes.cbegin(), m_allNotes.cend(), [&digits](const QBNote& note) {
        return note.isUndecryptable && QBNote::decryptText(note.text, digits).has_value();
    });
    if (!opensOne) {
        // The key in use may still be the right one for the other notes: it stays.
        m_otherKeyFailed = true;
        updateKeyLine();
        return true;
    }
    QString error;
    if (!m_services.keychain->write(keyText, &error)) {
        if (reason)
            *reason = error;
        return false;
    }
    m_otherKeyFailed = false;
    m_encryptionAlertShown = false;
    m_keyLookup->setupSecretKey();
    fetchNotes();
    return true;
}

// MARK: - Accounts

bool QBNotesController::belongsToCurrentAccount() const
{
    return KRSettings::stringForKey(SettingsKeys::AccountUsername) == m_username;
}

void QBNotesController::confirmQuit(std::function<void(bool quit)> done)
{
    // A dictation the service is transcribing ends without its note on quit:
    // the user says so first.
    if (hasDictationInProgress()) {
        const QPointer<QBNotesController> self(this);
        Alerts::showTwoButton(QStringLiteral("Quit During Dictation?"),
                              QStringLiteral("A dictated note is still being transcribed. If you quit now, the note "
                                             "is not saved."),
                              QStringLiteral("Quit"), QStringLiteral("Cancel"), [self, done](int response) {
                                  if (response != Alerts::kFirstButton) {
                                      done(false);
                                      return;
                                  }
                                  if (self)
                                      self->confirmQuitWithPendingEdits(done);
                                  else
                                      done(true);
                              });
        return;
    }
    confirmQuitWithPendingEdits(std::move(done));
}

void QBNotesController::confirmQuitWithPendingEdits(std::function<void(bool quit)> done)
{
    askUnlessAllSent(QStringLiteral("Quit Without Sending Your Notes?"),
                     QStringLiteral("Some changes to your notes have not reached Quillby yet. If you quit now, "
                                    "they are lost."),
                     QStringLiteral("Quit"), std::move(done));
}

void QBNotesController::confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done)
{
    if (change == KRAccountChange::SignOut) {
        askUnlessAllSent(QStringLiteral("Sign Out Without Sending Your Notes?"),
                         QStringLiteral("Some changes to your notes have not reached Quillby yet. If you sign out "
                                        "now, they are lost."),
                         QStringLiteral("Sign Out"), std::move(done));
        return;
    }
    askUnlessAllSent(QStringLiteral("Switch Accounts Without Sending Your Notes?"),
                     QStringLiteral("Some changes to your notes have not reached Quillby yet. If you switch "
                                    "accounts now, they are lost."),
                     QStringLiteral("Switch"), std::move(done));
}

void QBNotesController::askUnlessAllSent(const QString& title, const QString& message, const QString& button,
                                         std::function<void(bool proceed)> done)
{
    const QPointer<QBNotesController> self(this);
    sendPendingEdits([self, title, message, button, done](bool allSent) {
        if (!self || allSent) {
            done(true);
            return;
        }
        Alerts::Request request;
        request.title = title;
        request.message = message;
        request.buttons = {button, QStringLiteral("Cancel")};
        // Return keeps the notes: losing them is chosen, never fallen into.
        request.defaultButton = 1;
        Alerts::current().present(request, [done](int response) { done(response == Alerts::kFirstButton); });
    });
}

void QBNotesController::sendPendingEdits(std::function<void(bool allSent)> done)
{
    if (!hasUnsentNotes()) {
        done(true);
        return;
    }
    m_outbox->sendDue(true);
    if (!m_outbox->isSending()) {
        done(!m_outbox->hasWaitingNotes());
        return;
    }
    struct Flush
    {
        bool finished = false;
        int rounds = 0;
        QMetaObject::Connection connection;
    };
    auto flush = std::make_shared<Flush>();
    const auto finish = [flush, done](bool allSent) {
        if (flush->finished)
            return;
        flush->finished = true;
        QObject::disconnect(flush->connection);
        done(allSent);
    };
    flush->connection = connect(m_outbox, &QBNotesOutbox::idle, this, [this, flush, finish] {
        // Edits made while their note was on its way go too, a bounded number of
        // times; a note the service just refused is not tried again at once.
        if (m_outbox->hasWaitingNotes() && flush->rounds++ < 2) {
            m_outbox->sendDue();
            if (m_outbox->isSending())
                return;
        }
        finish(!m_outbox->hasWaitingNotes());
    });
    Clock::current().schedule(kLeaveTimeoutMs, this, [finish] { finish(false); });
}

void QBNotesController::accountDidChange(bool sendFirst)
{
    if (m_leavingAccount)
        return;
    if (belongsToCurrentAccount())
        return;
    m_leavingAccount = true;
    const QPointer<QBNotesController> self(this);
    const auto leave = [self](bool) {
        if (!self)
            return;
        self->m_leavingAccount = false;
        self->resetForAccount();
    };
    if (sendFirst)
        sendPendingEdits(leave);
    else
        leave(false);
}

void QBNotesController::resetForAccount()
{
    // Answers still to come belong to the account that left.
    ++(*m_notesFetchRequestID);
    ++m_notebooksRequestID;
    m_username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
    m_outbox->setUsername(m_username);
    m_keyLookup->forgetKey();

    m_notebooks.clear();
    m_currentNotebook.reset();
    {
        const QSignalBlocker blocker(m_ui->notebooksPopup);
        m_ui->notebooksPopup->clear();
    }
    m_allNotes.clear();
    m_allNotesLoaded = false;
    m_settingSelection = true;
    m_model->setNotes({});
    m_settingSelection = false;
    clearDetail();
    m_isFetchingNotes = false;
    m_isPagingNotesInBackground = false;
    m_shouldStartNewNoteAfterFetch = false;
    m_noteCreatedWhileFetching.reset();
    m_noteIDsChangedWhilePaging.clear();
    m_audioNotesCreatedWhileFetching.clear();
    m_encryptionAlertShown = false;
    m_otherKeyFailed = false;
    updateKeyLine();
    updateDetailsColor();
    stopNotesProgress();
    if (m_versionsController)
        m_versionsController->reject();

    if (m_username.isEmpty()) {
        m_fetchAfterLeaving = false;
        return;
    }
    setupSecretKey();
    if (std::exchange(m_fetchAfterLeaving, false) || isVisible())
        fetchNotes();
}
