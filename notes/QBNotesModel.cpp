/*
 * Keeps the current account's notebooks and the notes of its current notebook, and merges what the
 * service sends with what was written here. A fetch shows the cached notes first, then the first
 * page, then the complete list; applyList puts local notes and texts back into each of them. Edits
 * go to the outbox, whose answers return through noteSent and noteFailed. Fetching needs the key,
 * so setSecretKey comes first. Two request counters drop answers that arrive too late, while
 * m_sequence numbers both reads and answers to tell which text is newer. An account change sends
 * what it can, then resets this state.
 */
#include "notes/QBNotesModel.h"

#include <QLoggingCategory>
#include <QWidget>

#include "notes/QBNoteLists.h"
#include "notes/QBNoteMarkdownCopies.h"
#include "notes/QBNotesDatabase.h"
#include "notes/QBNotesKeychain.h"
#include "notes/QBNotesLeaving.h"
#include "notes/QBNotesOutbox.h"
#include "notes/QBNotesOutboxFile.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRClient.h"

Q_LOGGING_CATEGORY(lcNotesModel, "quillby.notes")

QBNotesModel::QBNotesModel(QObject* parent)
    : QObject(parent), m_notesFetchRequestID(std::make_shared<std::atomic<quint64>>(0))
{
    m_leaving = new QBNotesLeaving(this);
    // The name must be set before makeOutbox, which gives it to the outbox.
    m_username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
    makeOutbox();
    scheduleSendTimer();

    // Whoever changes the current account (the account menu, a sign-in, a
    // sign-out, the Preferences), the model follows.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
        // These keys only prompt a check: followCurrentAccount compares the stored name with
        // m_username, so a change that leaves the account alone does nothing.
        if (key == SettingsKeys::CurrentUsername || key == SettingsKeys::AccountUsernames)
            accountMayHaveChanged();
    });
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {ShellNotifications::SwitchAccount, ShellNotifications::SignOut,
                                ShellNotifications::RefreshAccounts})
        center.addObserver(this, name, [this](const Notification&) { accountMayHaveChanged(); });
}

QBNotesModel::~QBNotesModel() = default;

void QBNotesModel::start(std::shared_ptr<QBNotesKeychain> keychain)
{
    m_keychain = keychain ? std::move(keychain) : std::make_shared<QBNotesKeychain>();
    lookUpKey();
}

void QBNotesModel::lookUpKey()
{
    if (!m_keychain || m_username.isEmpty() || !m_secretKey.isEmpty())
        return;
    // The keychain answers over D-Bus: never on the interface thread.
    const QPointer<QBNotesModel> self(this);
    const std::shared_ptr<QBNotesKeychain> keychain = m_keychain;
    const QString username = m_username;
    // The background part holds its own share of the keychain and copies of the rest, and self is
    // looked at only back on the main thread.
    Dispatch::background([self, keychain, username] {
        const KeychainStore::Result stored = keychain->read();
        if (!stored.found())
            return;
        const QString digits = QBNote::cleanKey(stored.value);
        Dispatch::main([self, username, digits] {
            // During the read the account may have changed, or a key may have come through
            // setSecretKey; either makes this answer stale.
            if (self && self->m_username == username && self->m_secretKey.isEmpty())
                self->setSecretKey(digits);
        });
    });
}

void QBNotesModel::setSecretKey(const QString& digits)
{
    // Setting the same key again must not restore the saved edits a second time.
    if (digits == m_secretKey)
        return;
    m_secretKey = digits;
    restoreOutbox();
}

void QBNotesModel::scheduleSendTimer()
{
    Clock::current().schedule(kSendIntervalMs, this, [this] {
        sendDue();
        scheduleSendTimer();
    });
}

void QBNotesModel::makeOutbox()
{
    // The outbox gets a function instead of the key, as the key is still empty here; calling it
    // later gives the key then in use.
    m_outbox = new QBNotesOutbox([this] { return m_secretKey; }, this);
    m_outbox->setUsername(m_username);
    m_outbox->setPersistent();
    connect(m_outbox, &QBNotesOutbox::sendStarted, this, [this] { startNotesProgress(); });
    connect(m_outbox, &QBNotesOutbox::noteSent, this, &QBNotesModel::noteSent);
    connect(m_outbox, &QBNotesOutbox::noteFailed, this, &QBNotesModel::noteFailed);
    connect(m_outbox, &QBNotesOutbox::sharingFailed, this, &QBNotesModel::sharingFailed);
    connect(m_outbox, &QBNotesOutbox::restored, this, [this](const QList<QBNote>& notes) {
        if (notes.isEmpty())
            return;
        // Restored edits enter a list already loaded by running it through applyList again; a list
        // not loaded yet takes them in when its fetch applies it.
        if (m_currentNotebook && m_currentNotebook->notebookID && m_allNotesLoaded)
            applyList(m_allNotes, {}, *m_currentNotebook->notebookID, ListChange::Restored, 0);
        sendDue();
    });
}

void QBNotesModel::restoreOutbox()
{
    if (m_outbox && !m_secretKey.isEmpty())
        m_outbox->restore();
}

// MARK: - Accounts

void QBNotesModel::accountMayHaveChanged()
{
    // Once the change is complete: a switch writes several settings.
    if (m_accountCheckPending)
        return;
    // Several triggers before the queued check runs end in one check. The flag is cleared before
    // followCurrentAccount, so a change during it queues another.
    m_accountCheckPending = true;
    Dispatch::main(QPointer<QBNotesModel>(this), [this] {
        m_accountCheckPending = false;
        followCurrentAccount();
    });
}

// Tells whether the model is on its way to another account: true also while an earlier change is
// still sending.
bool QBNotesModel::followCurrentAccount()
{
    // A further switch needs no second run, as resetForAccount reads the stored name when the
    // sending ends: going from A to B and on to C during the send ends at C.
    if (m_leavingAccount)
        return true;
    if (KRSettings::stringForKey(SettingsKeys::AccountUsername) == m_username)
        return false;
    leaveAccount();
    return true;
}

void QBNotesModel::leaveAccount()
{
    // Set before the call, because sendPendingEdits runs its callback at once when nothing is
    // unsent. The result is ignored: the account changes whether or not everything was sent.
    m_leavingAccount = true;
    const QPointer<QBNotesModel> self(this);
    sendPendingEdits([self](bool) {
        if (!self)
            return;
        self->m_leavingAccount = false;
        self->resetForAccount();
    });
}

void QBNotesModel::resetForAccount()
{
    // Answers still to come belong to the account that left.
    ++(*m_notesFetchRequestID);
    // The counter above drops cached lists and note pages; this one drops notebook lists and
    // answers to deletions.
    ++m_notebooksRequestID;
    // What it could not send stays in its file for its next use; sends under
    // way finish under its own token.
    if (m_outbox) {
        // The signals are cut first: an answer for the old account must not change the new
        // account's list.
        m_outbox->disconnect(this);
        if (m_outbox->isSending()) {
            m_leavingOutboxes.append(m_outbox);
            QBNotesOutbox* leaving = m_outbox;
            // The outbox stays alive to finish its sends and deletes itself when idle; its
            // QPointer in the list then turns null and is taken out by a later reset.
            connect(leaving, &QBNotesOutbox::idle, leaving, &QObject::deleteLater);
        } else {
            delete m_outbox;
        }
        m_outbox = nullptr;
    }
    m_leavingOutboxes.removeAll(nullptr);
    m_username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
    m_secretKey.clear();
    // An account that left and came back takes its outbox up where it was.
    for (const QPointer<QBNotesOutbox>& leaving : std::as_const(m_leavingOutboxes)) {
        if (leaving && leaving->username() == m_username) {
            leaving->disconnect(this);
            m_leavingOutboxes.removeAll(leaving);
            leaving->deleteLater();
        }
    }
    makeOutbox();

    m_notebooks.clear();
    m_currentNotebook.reset();
    m_allNotes.clear();
    m_allNotesLoaded = false;
    m_isFetchingNotes = false;
    m_isPagingNotesInBackground = false;
    m_shouldStartNewNoteAfterFetch = false;
    m_noteCreatedWhileFetching.reset();
    m_noteIDsChangedWhilePaging.clear();
    m_audioNotesCreatedWhileFetching.clear();
    m_answered.clear();
    m_encryptionAlertShown = false;
    // The signals come after the lists and flags are cleared, so a listener that reads the model
    // finds the empty state and not a mixture of two accounts.
    emit notebooksChanged();
    emit currentNotebookChanged();
    emit notesChanged(ListChange::Cleared, 0);
    stopNotesProgress();
    emit accountChanged();
    // Without a pane to find the key, the account's saved edits still go.
    lookUpKey();
}

// MARK: - Reading

std::optional<QBNote> QBNotesModel::listedNote(const QBNote& note) const
{
    const qsizetype at = QBNoteLists::indexOfNote(m_allNotes, note);
    if (at < 0)
        return std::nullopt;
    return m_allNotes.at(at);
}

void QBNotesModel::fetchNotes()
{
    if (m_secretKey.isEmpty())
        return;
    startNotesProgress();
    // Already true while the notebooks load, so that a startNewNote in between waits for the first
    // page instead of fetching again.
    m_isFetchingNotes = true;
    fetchNotebooks([this] {
        // A failed notebook request ends here too: with a notebook from before, its notes are
        // still fetched.
        if (m_currentNotebook && m_currentNotebook->notebookID) {
            fetchNotesWithNotebookID(*m_currentNotebook->notebookID, {}, [this] { saveNotesToDisk(); });
        } else {
            m_shouldStartNewNoteAfterFetch = false;
            m_isFetchingNotes = false;
            stopNotesProgress();
        }
    });
}

void QBNotesModel::fetchNotebooks(std::function<void()> completion)
{
    if (m_secretKey.isEmpty())
        return;
    const quint64 generation = m_notebooksRequestID;
    const QPointer<QBNotesModel> self(this);
    KRClient::withPath(QStringLiteral("/notes/notebooks"))
        .forAccount(m_username)
        .getWithCompletion([self, generation, completion](const HttpResponse& response) {
            const std::optional<QList<QBNotebook>> notebooks = QBNotebook::notebooksFromAnswer(response.parsed);
            Dispatch::main(self, [self, generation, completion, notebooks] {
                // An answer for an account that has left since.
                if (self->m_notebooksRequestID != generation)
                    return;
                // Without a readable list the notebooks stay as they were, and the completion
                // still runs so that fetchNotes can go on or end its progress.
                if (notebooks) {
                    std::optional<QBNotebook> current = self->m_currentNotebook;
                    QBNotebook::chooseCurrentNotebook(
                        *notebooks, UserDefaults::standard().objectForKey(SettingsKeys::CurrentNotebookID), &current);
                    self->applyNotebooks(*notebooks, current);
                }
                if (completion)
                    completion();
            });
        });
}

void QBNotesModel::applyNotebooks(const QList<QBNotebook>& notebooks, std::optional<QBNotebook> current)
{
    m_currentNotebook = current;
    emit currentNotebookChanged();
    m_notebooks = notebooks;
    emit notebooksChanged();
}

void QBNotesModel::chooseNotebook(qint64 notebookID)
{
    for (const QBNotebook& notebook : std::as_const(m_notebooks)) {
        if (notebook.notebookID == notebookID) {
            m_currentNotebook = notebook;
            UserDefaults::standard().setObject(notebookID, SettingsKeys::CurrentNotebookID);
            emit currentNotebookChanged();
            break;
        }
    }
    startNotesProgress();
    fetchNotesWithNotebookID(notebookID, [] {}, {});
}

// Takes a new request number, which makes any earlier fetch out of date. The first callback runs
// once, when the first page has come or failed; finishedCompletion runs after the last page and
// the cache clean-up, and not after a failure.
void QBNotesModel::fetchNotesWithNotebookID(qint64 notebookID, std::function<void()> completion,
                                            std::function<void()> finishedCompletion)
{
    if (m_secretKey.isEmpty())
        return;
    m_isFetchingNotes = true;
    m_isPagingNotesInBackground = true;
    m_audioNotesCreatedWhileFetching.clear();
    m_noteIDsChangedWhilePaging.clear();
    const quint64 requestID = ++(*m_notesFetchRequestID);

    auto callbacks = std::make_shared<FetchCallbacks>();
    callbacks->completion = std::move(completion);
    callbacks->finished = std::move(finishedCompletion);

    // Thousands of cached notes take a while to read: off the interface thread,
    // and dropped when a newer fetch started meanwhile.
    const quint64 cachedAt = ++m_sequence;
    const quint64 generation = QBNotesDatabase::generation();
    // The counter is shared rather than read through the model, as the background thread must not
    // touch the model.
    const std::shared_ptr<std::atomic<quint64>> latest = m_notesFetchRequestID;
    const QPointer<QBNotesModel> self(this);
    Dispatch::background([self, notebookID, requestID, cachedAt, generation, latest, callbacks] {
        QList<QBNote> cached;
        // Skips the read when a newer fetch has already started; the check is repeated on the main
        // thread for one that starts during the read.
        if (latest->load() == requestID && QBNotesDatabase::databaseExists()) {
            QBNotesDatabase cache(generation);
            cached = cache.notesWithNotebookID(notebookID);
        }
        Dispatch::main(self, [self, notebookID, requestID, cached, cachedAt, callbacks] {
            if (self->m_notesFetchRequestID->load() != requestID)
                return;
            self->startFetch(notebookID, requestID, cached, cachedAt, callbacks);
        });
    });
}

void QBNotesModel::startFetch(qint64 notebookID, quint64 requestID, const QList<QBNote>& cached, quint64 cachedAt,
                              const std::shared_ptr<FetchCallbacks>& callbacks)
{
    // An empty cache is not applied, so the present list stays until the first page comes.
    if (!cached.isEmpty()) {
        QHash<qint64, quint64> readAt;
        for (const QBNote& note : cached) {
            if (note.noteID)
                readAt.insert(*note.noteID, cachedAt);
        }
        applyList(cached, readAt, notebookID, ListChange::CacheShown, 0);
    }

    QBNotesFetch::Setup setup;
    setup.notebookID = notebookID;
    setup.secretKey = m_secretKey;
    setup.username = m_username;
    setup.latestRequestID = m_notesFetchRequestID;
    setup.requestID = requestID;
    setup.cachedNotes = cached;
    setup.cachedAt = cachedAt;
    // Page reads draw from the same sequence as the answers in noteSent, which makes the two
    // comparable in keepLocalTexts.
    setup.stamp = [self = QPointer<QBNotesModel>(this)] { return self ? ++self->m_sequence : 0; };
    setup.cacheGeneration = QBNotesDatabase::generation();
    setup.receiver = this;
    setup.pageDone = [this, callbacks](const QBNotesFetch::Page& page) { notesPageDone(page, callbacks); };
    setup.pageFailed = [this, callbacks](qsizetype offset) { notesPageFailed(offset, callbacks); };
    QBNotesFetch::make(std::move(setup))->start();
}

void QBNotesModel::notesPageDone(const QBNotesFetch::Page& page, const std::shared_ptr<FetchCallbacks>& callbacks)
{
    // The page's first note names the notebook; an empty page falls back to the current one, and
    // to 0 when none is chosen.
    const qint64 notebookID = page.notes.isEmpty() || !page.notes.first().notebookID
                                  ? (m_currentNotebook && m_currentNotebook->notebookID ? *m_currentNotebook->notebookID : 0)
                                  : *page.notes.first().notebookID;
    // The shown note's public address may have changed.
    emit pageRead(page.notes);

    if (page.isLast) {
        // What may stay is the service's IDs plus those changed here meanwhile. With 1, 2 and 3
        // from the service and 4 sent during the paging, a listed 5 goes and 4 stays.
        QSet<qint64> keep = page.serverIDs;
        keep.unite(m_noteIDsChangedWhilePaging);
        if (m_noteCreatedWhileFetching && m_noteCreatedWhileFetching->noteID
            && m_noteCreatedWhileFetching->notebookID == notebookID)
            keep.insert(*m_noteCreatedWhileFetching->noteID);
        // A note waiting to be sent is not the service's to remove yet.
        for (const QBNote& waiting : m_outbox->waitingNotes()) {
            if (waiting.notebookID == notebookID)
                keep.insert(*waiting.noteID);
        }
        QList<QBNote> notes = page.workArray;
        // Removal comes before applyList, which then puts back the notes made here that the
        // service's list could not hold yet.
        QBNoteLists::removeNotesNotIn(notes, keep);
        applyList(notes, page.readAt, notebookID, ListChange::PageApplied, page.offset);
        if (page.offset == 0)
            finishInitialNotesLoad(callbacks);
        // The notebook's notes that the service no longer has leave the cache
        // off the interface thread; the fetch ends once they are gone.
        const quint64 generation = QBNotesDatabase::generation();
        // Kept to see whether a newer fetch starts during the deletion: the paging records are
        // then that fetch's own, and endOfFetch must not clear them.
        const quint64 requestID = m_notesFetchRequestID->load();
        const QPointer<QBNotesModel> self(this);
        Dispatch::background([self, notebookID, keep, generation, requestID, callbacks] {
            if (QBNotesDatabase::databaseExists()) {
                QBNotesDatabase cache(generation);
                cache.deleteNotesWithNotebookID(notebookID, keep);
            }
            Dispatch::main(self, [self, requestID, callbacks] {
                if (self->m_notesFetchRequestID->load() != requestID)
                    return;
                self->endOfFetch();
                if (callbacks->finished)
                    callbacks->finished();
            });
        });
        return;
    }
    // Pages between the first and the last leave the list alone; they are only announced through
    // pageRead.
    if (page.offset == 0) {
        applyList(page.workArray, page.readAt, notebookID, ListChange::PageApplied, 0);
        finishInitialNotesLoad(callbacks);
    }
}

void QBNotesModel::notesPageFailed(qsizetype offset, const std::shared_ptr<FetchCallbacks>& callbacks)
{
    if (offset == 0) {
        // Cleared before firstPageFinished goes out, so that a startNewNoteAfterFirstBatchIfNeeded
        // called on that signal makes no note.
        m_shouldStartNewNoteAfterFetch = false;
        finishInitialNotesLoad(callbacks);
    }
    // The list stays as last applied, and the finished callback does not run: an incomplete fetch
    // writes no copies and removes nothing.
    endOfFetch();
}

void QBNotesModel::finishInitialNotesLoad(const std::shared_ptr<FetchCallbacks>& callbacks)
{
    // The first-page completion runs once.
    if (!callbacks->firstPageDone) {
        // Both flags are set before the completion runs, so a fetch it starts keeps its own
        // m_isFetchingNotes.
        callbacks->firstPageDone = true;
        m_isFetchingNotes = false;
        if (callbacks->completion)
            callbacks->completion();
    }
    stopNotesProgress();
    emit firstPageFinished();
}

void QBNotesModel::endOfFetch()
{
    m_isPagingNotesInBackground = false;
    m_noteCreatedWhileFetching.reset();
    m_audioNotesCreatedWhileFetching.clear();
    m_noteIDsChangedWhilePaging.clear();
}

// Lists from the cache, the service or a restore pass here before they are shown. Local notes are
// added first and texts corrected second, so an added note gets its waiting text too.
void QBNotesModel::applyList(QList<QBNote> notes, const QHash<qint64, quint64>& readAt, qint64 notebookID,
                             ListChange change, qsizetype offset)
{
    if (change == ListChange::CacheShown || change == ListChange::PageApplied || change == ListChange::Restored)
        notes = notesArrayByIncludingNewNoteIfNeeded(notes, notebookID);
    keepLocalTexts(notes, readAt);
    m_allNotes = notes;
    m_allNotesLoaded = true;
    emit notesChanged(change, offset);
}

QList<QBNote> QBNotesModel::notesArrayByIncludingNewNoteIfNeeded(const QList<QBNote>& notes, qint64 notebookID) const
{
    // Reads m_allNotes as it was before the new list, so applyList may assign the new one only
    // afterwards.
    return QBNoteLists::includeNotesMadeHere(notes, notebookID, m_allNotes, m_outbox->waitingNewNotes(),
                                             m_audioNotesCreatedWhileFetching, m_noteCreatedWhileFetching);
}

// The text is chosen in this order: an edit still waiting, then one the service answered after the
// note was read, then the list's own.
void QBNotesModel::keepLocalTexts(QList<QBNote>& notes, const QHash<qint64, quint64>& readAt)
{
    for (QBNote& note : notes) {
        if (note.isUndecryptable)
            continue;
        // An edit not yet answered is newer than anything the service has.
        if (const std::optional<QBNote> waiting = m_outbox->waitingVersion(note)) {
            note.text = waiting->text;
            continue;
        }
        if (!note.noteID)
            continue;
        const auto answered = m_answered.constFind(*note.noteID);
        if (answered == m_answered.constEnd())
            continue;
        // Read before the service took this run's text: that text is newer.
        const auto read = readAt.constFind(*note.noteID);
        // Read at 5 and answered at 6, the text from here stays; read at 7, the service's text is
        // used and the record dropped. A note without a stamp counts as read earlier.
        if (read == readAt.constEnd() || *read < answered->answeredAt) {
            note.text = answered->note.text;
            note.isEncrypted = answered->note.isEncrypted;
            note.isShared = answered->note.isShared;
            // A shared note keeps the address the list brought; one no longer shared must not show
            // an old address.
            if (!answered->note.isShared)
                note.sharedURL.clear();
        } else {
            // The service's own reading since then holds it, or something newer.
            m_answered.erase(answered);
        }
    }
}

void QBNotesModel::didCreateAudioNote(const QBNote& note)
{
    {
        QBNotesDatabase cache;
        cache.saveNote(note);
    }
    // A note for another notebook is only cached and shows when that notebook is fetched.
    if (!m_currentNotebook || m_currentNotebook->notebookID != note.notebookID)
        return;
    if (m_isFetchingNotes || m_isPagingNotesInBackground) {
        // Pages already read lack this note: the copy puts it back into the list, and its ID keeps
        // it from the removal after the last page.
        m_audioNotesCreatedWhileFetching.append(note);
        if (note.noteID)
            m_noteIDsChangedWhilePaging.insert(*note.noteID);
    }
    QList<QBNote> notes = m_allNotes;
    QBNoteLists::mergeNotes({note}, notes, 0);
    m_allNotes = notes;
    m_allNotesLoaded = true;
    emit notesChanged(ListChange::NoteAdded, 0);
}

void QBNotesModel::saveNotesToDisk()
{
    if (!UserDefaults::standard().boolForKey(SettingsKeys::SaveNotesToFolder))
        return;
    const QList<QBNote> notes = m_allNotes;
    const QString folder = KRAccount::notesFolder();
    Dispatch::background([notes, folder] { QBNoteMarkdownCopies::write(notes, folder); });
}

// MARK: - Writing

void QBNotesModel::editNote(const QBNote& note, const QString& text)
{
    if (note.isUndecryptable)
        return;
    QBNote edited = note;
    // The caller's copy may be old: the listed note, or else the waiting one, supplies the ID and
    // the sharing state, and only the text is the caller's.
    const qsizetype at = QBNoteLists::indexOfNote(m_allNotes, note);
    if (at >= 0) {
        m_allNotes[at].text = text;
        edited = m_allNotes.at(at);
    } else if (const std::optional<QBNote> waiting = m_outbox->waitingVersion(note)) {
        edited = *waiting;
    }
    edited.text = text;
    // The edit is a plain text change; a sharing flag left on would make noteSent change the
    // note's sharing.
    edited.isSharing = false;
    edited.isUnsharing = false;
    m_outbox->noteEdited(edited);
    // This separate copy can be put back into a fetched list, so it needs the new text as well.
    if (m_noteCreatedWhileFetching && m_noteCreatedWhileFetching->isSameNote(note))
        m_noteCreatedWhileFetching->text = text;
}

void QBNotesModel::sendDue()
{
    if (m_outbox)
        m_outbox->sendDue();
}

void QBNotesModel::startNewNote()
{
    if (m_secretKey.isEmpty() && !m_leavingAccount)
        return;
    if (!m_leavingAccount && !m_isFetchingNotes && m_currentNotebook && m_allNotesLoaded) {
        createNewNote();
        return;
    }
    m_shouldStartNewNoteAfterFetch = true;
    if (!m_isFetchingNotes)
        fetchNotes();
}

void QBNotesModel::startNewNoteAfterFirstBatchIfNeeded()
{
    if (!m_shouldStartNewNoteAfterFetch)
        return;
    m_shouldStartNewNoteAfterFetch = false;
    createNewNote();
}

void QBNotesModel::createNewNote()
{
    if (!m_currentNotebook || !m_currentNotebook->notebookID)
        return;
    QBNote note;
    note.text = QStringLiteral("");
    note.notebookID = m_currentNotebook->notebookID;
    note.isEncrypted = true;
    note.createdAt = Clock::current().now();
    note.localID = QBNote::makeLocalID();

    // A page read before the note existed does not hold it; this copy brings it back when that
    // page is applied.
    if (m_isFetchingNotes || m_isPagingNotesInBackground)
        m_noteCreatedWhileFetching = note;
    m_allNotes.prepend(note);
    m_allNotesLoaded = true;
    emit notesChanged(ListChange::NewNote, 0);

    const QPointer<QBNotesModel> self(this);
    m_outbox->sendNow(note, [self, note](const QBNote&, bool, const QString&) {
        // Shown for writing, also when the service did not take it yet: it waits and goes again.
        if (self)
            emit self->newNoteReady(note);
    });
}

// A note can exist in three places, the list and the two records kept during a fetch, and each
// copy gets the change. noteChanged goes out once, with the listed version if there is one.
void QBNotesModel::updateNoteEverywhere(const QBNote& note, const std::function<void(QBNote&)>& change)
{
    std::optional<QBNote> changed;
    for (QBNote& listed : m_allNotes) {
        if (listed.isSameNote(note)) {
            change(listed);
            changed = listed;
        }
    }
    if (m_noteCreatedWhileFetching && m_noteCreatedWhileFetching->isSameNote(note))
        change(*m_noteCreatedWhileFetching);
    for (QBNote& audio : m_audioNotesCreatedWhileFetching) {
        if (audio.isSameNote(note))
            change(audio);
    }
    if (!changed) {
        changed = note;
        change(*changed);
    }
    emit noteChanged(*changed);
}

void QBNotesModel::noteSent(const QBNote& note)
{
    m_encryptionAlertShown = false;
    // The text is not copied: the listed note may have been edited further since this version was
    // sent.
    updateNoteEverywhere(note, [&note](QBNote& listed) {
        if (!listed.noteID)
            listed.noteID = note.noteID;
        listed.updatedAt = note.updatedAt;
        if (note.isSharing) {
            listed.isShared = true;
            listed.isEncrypted = false;
            listed.isSharing = false;
        } else if (note.isUnsharing) {
            listed.isShared = false;
            listed.isEncrypted = true;
            listed.isUnsharing = false;
            listed.sharedURL.clear();
        }
    });
    // With an ID the sent version is also remembered and cached, its pending sharing request
    // turned into the new state.
    if (note.noteID) {
        if (m_isPagingNotesInBackground)
            m_noteIDsChangedWhilePaging.insert(*note.noteID);
        // Any page read before now holds an older text of this note.
        Answered answered;
        answered.note = note;
        answered.note.isSharing = false;
        answered.note.isUnsharing = false;
        if (note.isSharing) {
            answered.note.isShared = true;
            answered.note.isEncrypted = false;
        } else if (note.isUnsharing) {
            answered.note.isShared = false;
            answered.note.isEncrypted = true;
        }
        // Numbered after all pages read so far; a later read gets a higher number and replaces
        // this record.
        answered.answeredAt = ++m_sequence;
        m_answered.insert(*note.noteID, answered);

        QBNotesDatabase cache;
        cache.saveNote(answered.note);
    }
    stopNotesProgress();
}

void QBNotesModel::noteFailed(const QBNote& note, const QString& failureText, bool encryptionFailed)
{
    qCWarning(lcNotesModel).noquote() << "A note was not sent:" << failureText;
    stopNotesProgress();
    const std::optional<QBNote> listed = listedNote(note);
    emit noteChanged(listed ? *listed : note);
    // A run of failures shows one alert: the second and third in a row show none, and a sent note
    // or an account change allows the next.
    if (encryptionFailed && !m_encryptionAlertShown) {
        m_encryptionAlertShown = true;
        showAlert(tr("Note Not Sent"), failureText);
    }
}

void QBNotesModel::sharingFailed(const QBNote& note, const QString& failureText)
{
    qCWarning(lcNotesModel).noquote() << "A note's sharing did not change:" << failureText;
    stopNotesProgress();
    // The note stays as it was before the request.
    const std::optional<QBNote> listed = listedNote(note);
    emit noteChanged(listed ? *listed : note);
    // Sent on failure as well, so whoever waits for the change learns that the note kept its
    // state.
    emit sharingChanged(listed ? *listed : note);
    showAlert(note.isSharing ? QStringLiteral("Error Sharing Note") : QStringLiteral("Error Unsharing Note"),
              failureText);
}

void QBNotesModel::shareOrUnshare(const QBNote& note)
{
    const std::optional<QBNote> listed = listedNote(note);
    // The request is a copy; the listed note changes only in noteSent, once the service has taken
    // it, so a failure needs nothing undone.
    QBNote request = listed ? *listed : note;
    if (!request.noteID || request.isUndecryptable)
        return;
    startNotesProgress();
    if (request.isShared) {
        request.isUnsharing = true;
        // The service keeps a note that is no longer public encrypted again.
        request.isEncrypted = true;
    } else {
        request.isSharing = true;
        // A public note is kept by the service in plain text: only this request,
        // once taken, makes it so.
        request.isEncrypted = false;
    }
    const QPointer<QBNotesModel> self(this);
    m_outbox->sendNow(request, [self](const QBNote& sent, bool taken, const QString&) {
        if (!self || !taken)
            return;
        if (!self->m_currentNotebook || !self->m_currentNotebook->notebookID)
            return;
        // The public address comes with the refetched note.
        self->fetchNotesWithNotebookID(*self->m_currentNotebook->notebookID, [self, sent] {
            if (!self)
                return;
            self->stopNotesProgress();
            const std::optional<QBNote> shown = self->listedNote(sent);
            emit self->sharingChanged(shown ? *shown : sent);
        }, {});
    });
}

void QBNotesModel::removeNoteLocally(const QBNote& note)
{
    // The outbox goes first: a version still waiting there could bring the note back into the next
    // list or be sent again.
    m_outbox->forget(note);
    m_answered.remove(note.noteID.value_or(-1));
    const qsizetype at = QBNoteLists::indexOfNote(m_allNotes, note);
    if (at < 0)
        return;
    m_allNotes.removeAt(at);
    emit notesChanged(ListChange::NoteRemoved, 0);
}

void QBNotesModel::deleteNote(const QBNote& note)
{
    if (!note.noteID) {
        // Never reached the service: there is nothing to delete there.
        removeNoteLocally(note);
        return;
    }
    startNotesProgress();
    const QPointer<QBNotesModel> self(this);
    // This counter and not the fetch's: a fetch started meanwhile must not discard the answer,
    // only an account change may.
    const quint64 generation = m_notebooksRequestID;
    KRClient::withFormat(QStringLiteral("/notes/%1"), *note.noteID)
        .forAccount(m_username)
        .deleteWithObject(QVariant(), [self, note, generation](const HttpResponse& response) {
            Dispatch::main(self, [self, note, generation, response] {
                if (self->m_notebooksRequestID != generation)
                    return;
                // A refusal, also one answered with a success status, keeps the note.
                if (!response.succeeded() || QBNotesOutbox::reportsError(response)) {
                    self->stopNotesProgress();
                    self->showAlert(QStringLiteral("Error Deleting Note"),
                                    QBNotesOutbox::failureTextForAnswer(response));
                    return;
                }
                // The cached copy goes before the refetch, which shows the cache first and would
                // bring the deleted note back.
                if (QBNotesDatabase::databaseExists()) {
                    QBNotesDatabase cache;
                    cache.deleteNoteWithID(note.noteID);
                }
                self->removeNoteLocally(note);
                if (self->m_currentNotebook && self->m_currentNotebook->notebookID)
                    self->fetchNotesWithNotebookID(*self->m_currentNotebook->notebookID, {}, {});
                else
                    self->stopNotesProgress();
            });
        });
}

QString QBNotesModel::failureText(const QBNote& note) const
{
    return m_outbox ? m_outbox->failureText(note) : QString();
}

bool QBNotesModel::hasUnsentNotes() const
{
    return m_outbox && (m_outbox->hasWaitingNotes() || m_outbox->isSending());
}

bool QBNotesModel::wouldLoseUnsentNotes() const
{
    // Edits the outbox has saved to disk are not lost; the leaving question picks its wording by
    // this.
    return hasUnsentNotes() && !m_outbox->isSavedToDisk();
}

// MARK: - Leaving

void QBNotesModel::sendPendingEdits(std::function<void(bool allSent)> done)
{
    m_leaving->sendPendingEdits(std::move(done));
}

void QBNotesModel::confirmQuit(std::function<void(bool quit)> done)
{
    m_leaving->confirmQuit(std::move(done));
}

void QBNotesModel::confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done)
{
    m_leaving->confirmAccountChange(change, std::move(done));
}

void QBNotesModel::forgetSavedEdits()
{
    QBNotesOutboxFile::removeAll();
}

void QBNotesModel::forgetEdits()
{
    // Also empties the outboxes of accounts already left that are still sending, then removes the
    // saved files.
    if (m_outbox)
        m_outbox->discard();
    for (const QPointer<QBNotesOutbox>& leaving : std::as_const(m_leavingOutboxes)) {
        if (leaving)
            leaving->discard();
    }
    forgetSavedEdits();
}

// MARK: - Progress and alerts

void QBNotesModel::startNotesProgress()
{
    m_isShowingNotesProgress = true;
    emit progressChanged();
}

void QBNotesModel::stopNotesProgress()
{
    m_isShowingNotesProgress = false;
    emit progressChanged();
}

void QBNotesModel::setAlertWindow(QWidget* window)
{
    m_alertWindow = window;
}

void QBNotesModel::showAlert(const QString& title, const QString& message)
{
    Alerts::showOneButton(title, message, QStringLiteral("OK"), {}, m_alertWindow);
}
