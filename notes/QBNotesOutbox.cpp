/*
 * Carries the edits of one account to the service and keeps them until they are answered. An entry
 * moves from m_waiting through send to m_inFlight, is saved, posted, and then either leaves in
 * finish or returns to m_waiting through fail with a delay. The same note can stand in both lists:
 * the one in flight is the older text, the waiting one the newer. m_generation rises when the
 * account changes or the edits are discarded, and callbacks begun under an older value leave the
 * lists alone. Nothing is written to the file until restore has read what an earlier run left
 * there.
 */
#include "notes/QBNotesOutbox.h"

#include <QLoggingCategory>
#include <QPointer>

#include "notes/QBNotesOutboxFile.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"

Q_LOGGING_CATEGORY(lcNotesOutbox, "quillby.notes.outbox")

QBNotesOutbox::QBNotesOutbox(std::function<QString()> secretKey, QObject* parent)
    : QObject(parent), m_secretKey(std::move(secretKey))
{
}

QBNotesOutbox::~QBNotesOutbox() = default;

// Drops the lists without sending or saving them, so what should still go out must be sent before
// this call. An outbox that had a file gets one for the new account, and restore has to run again
// before anything is saved.
void QBNotesOutbox::setUsername(const QString& username)
{
    if (username == m_username)
        return;
    m_username = username;
    ++m_generation;
    m_waiting.clear();
    m_inFlight.clear();
    m_failures.clear();
    if (m_file) {
        delete m_file;
        m_file = nullptr;
        setPersistent();
    }
}

void QBNotesOutbox::setPersistent()
{
    if (m_file || m_username.isEmpty())
        return;
    m_file = new QBNotesOutboxFile(m_username, this);
    // While this is false save() does nothing, so edits made early in a run cannot overwrite the
    // file before its notes are read.
    m_restored = false;
    m_restoring = false;
}

void QBNotesOutbox::restore(std::function<void()> done)
{
    const QString key = m_secretKey ? m_secretKey() : QString();
    // Without a key m_restored stays false, so a later call with a key still reads the file. A
    // call during a running restore does not wait for it: its done runs at once.
    if (!m_file || m_restored || m_restoring || key.isEmpty()) {
        if (done)
            done();
        return;
    }
    m_restoring = true;
    // The background work gets copies, because the outbox may switch accounts or be gone before
    // the file is read.
    const QString path = m_file->path();
    const QString username = m_username;
    const quint64 generation = m_generation;
    const QPointer<QBNotesOutbox> self(this);
    Dispatch::background([self, path, username, key, generation, done] {
        QList<QBNotesOutboxFile::Entry> entries;
        const QBNotesOutboxFile::LoadStatus status = QBNotesOutboxFile::load(path, username, key, &entries);
        // Set aside here, before applyRestored saves the outbox anew.
        if (status == QBNotesOutboxFile::LoadStatus::Unopened || status == QBNotesOutboxFile::LoadStatus::Unreadable) {
            qCWarning(lcNotesOutbox) << "Unsent notes saved by an earlier run do not open with the notes key; "
                                        "they are set aside";
            QBNotesOutboxFile::setAside(path);
        }
        QList<QBNote> notes;
        QStringList failures;
        for (const QBNotesOutboxFile::Entry& entry : std::as_const(entries)) {
            notes.append(entry.note);
            failures.append(entry.failureText);
        }
        Dispatch::main([self, generation, notes, failures, done] {
            // A result for an account that left, or one read before discard, is dropped, but done
            // runs in either case. m_restored has to be set before applyRestored, whose save would
            // otherwise return early.
            if (self && self->m_generation == generation) {
                self->m_restoring = false;
                self->m_restored = true;
                self->applyRestored(notes, failures);
            }
            if (done)
                done();
        });
    });
}

void QBNotesOutbox::applyRestored(const QList<QBNote>& notes, const QStringList& failures)
{
    QList<QBNote> added;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const QBNote& note = notes.at(i);
        // Edited again in this run before the file was read: the newer edit wins.
        if (indexOf(m_waiting, note) >= 0 || indexOf(m_inFlight, note) >= 0)
            continue;
        // retryAfter stays unset, so a restored note goes with the next sendDue even if it failed
        // in the earlier run. Its failure text comes back all the same.
        Entry entry;
        entry.note = note;
        entry.failureText = failures.value(i);
        if (!entry.failureText.isEmpty())
            setFailure(note, entry.failureText);
        m_waiting.append(entry);
        added.append(note);
    }
    if (!added.isEmpty())
        qCInfo(lcNotesOutbox) << "Sending" << added.size() << "notes an earlier run did not send";
    // Also writes the edits made while the file was being read, which save() had skipped until
    // now.
    save();
    emit restored(added);
}

bool QBNotesOutbox::isSavedToDisk() const
{
    if (m_waiting.isEmpty() && m_inFlight.isEmpty())
        return true;
    return m_file && m_restored && m_file->lastSaveSucceeded();
}

void QBNotesOutbox::whenSaved(std::function<void()> done)
{
    // Nothing was handed to a file in this state, so there is no save to wait for and done runs
    // within this call.
    if (!m_file || !m_restored) {
        done();
        return;
    }
    m_file->whenSaved(std::move(done));
}

// The raised generation makes answers, pending posts and a running restore of the old edits end
// without effect. With m_restored set, restore() will not read the file again.
void QBNotesOutbox::discard()
{
    const bool wasSending = isSending();
    ++m_generation;
    m_waiting.clear();
    m_inFlight.clear();
    m_failures.clear();
    m_restoring = false;
    m_restored = true;
    // After the saves asked for before, so that none of them writes the file again.
    if (m_file)
        m_file->save({}, QString());
    // Answers to the dropped sends no longer reach finish, so whoever waits for idle is told here.
    if (wasSending)
        emit idle();
}

// Writes the whole state anew each time, with a note listed once: its waiting version if there is
// one, else the one in flight.
void QBNotesOutbox::save()
{
    if (!m_file || !m_restored)
        return;
    QList<QBNotesOutboxFile::Entry> entries;
    const auto add = [&](const QBNote& note) {
        QBNotesOutboxFile::Entry saved;
        saved.note = note;
        // A request to share is the user's once, never a later run's.
        saved.note.isSharing = false;
        saved.note.isUnsharing = false;
        saved.failureText = failureText(note);
        entries.append(saved);
    };
    for (const Entry& entry : std::as_const(m_inFlight)) {
        if (entry.forgotten || indexOf(m_waiting, entry.note) >= 0)
            continue;
        // A sharing request in flight is not saved itself, only the edit it took over from the
        // list. If the program ends now, that text is sent later without the request.
        if (!entry.oneShot)
            add(entry.note);
        else if (entry.carriedEdit)
            add(*entry.carriedEdit);
    }
    for (const Entry& entry : std::as_const(m_waiting))
        add(entry.note);
    m_file->save(entries, m_secretKey ? m_secretKey() : QString());
}

// Compares identity, not text, so an older or newer version of the same note is found too. Gives
// -1 when there is none.
qsizetype QBNotesOutbox::indexOf(const QList<Entry>& entries, const QBNote& note)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).note.isSameNote(note))
            return i;
    }
    return -1;
}

void QBNotesOutbox::noteEdited(const QBNote& note)
{
    // A note that did not open holds cipher text, never the user's text.
    if (note.isUndecryptable)
        return;
    // A waiting entry is changed in place, so typing on leaves one entry with the newest text, and
    // its completions and retry time stay.
    const qsizetype at = indexOf(m_waiting, note);
    if (at >= 0) {
        Entry& waiting = m_waiting[at];
        if (waiting.oneShot) {
            // A request to share waiting its turn stays one: the text goes with it.
            waiting.note.text = note.text;
            // Kept beside the request so that, if sharing is refused, fail can put the text back
            // as an ordinary edit.
            waiting.carriedEdit = note;
        } else {
            waiting.note = note;
        }
        save();
        return;
    }
    // A version in flight is left untouched. The new one waits beside it, and sendDue holds it
    // back until the answer is in.
    Entry entry;
    entry.note = note;
    // A note that failed a moment ago waits out its time again.
    for (const Failure& failure : std::as_const(m_failures)) {
        if (failure.note.isSameNote(note))
            entry.retryAfter = Clock::current().now().addMSecs(kRetryDelayMs);
    }
    m_waiting.append(entry);
    save();
}

// Sends without waiting for the timer or a retry delay. Completions gather in the entry, so those
// of an earlier call that still waits run with this send's answer.
void QBNotesOutbox::sendNow(const QBNote& note, Completion completion)
{
    if (note.isUndecryptable) {
        if (completion)
            completion(note, false, QString());
        return;
    }
    Entry entry;
    const qsizetype at = indexOf(m_waiting, note);
    if (at >= 0) {
        // The waiting edit becomes part of this send. It is remembered as carriedEdit, which
        // matters only for a sharing request; an ordinary send holds the edit in its own note.
        entry = m_waiting.takeAt(at);
        entry.carriedEdit = entry.note;
    }
    entry.note = note;
    entry.retryAfter = QDateTime();
    entry.oneShot = note.isSharing || note.isUnsharing;
    if (!entry.oneShot)
        entry.carriedEdit.reset();
    if (completion)
        entry.completions.append(std::move(completion));
    // One note is not sent twice at the same time: a new note has no id until its first answer, so
    // a second form would again go without one.
    if (indexOf(m_inFlight, note) >= 0) {
        // Goes as soon as the send under way is answered.
        m_waiting.append(entry);
        save();
        return;
    }
    send(entry);
}

void QBNotesOutbox::sendDue(bool includingRetries)
{
    const QDateTime now = Clock::current().now();
    // The due entries are collected before the first is sent, because send can fail at once and
    // append the entry to m_waiting again. Sending inside the loop with includingRetries could
    // then go round without end.
    QList<Entry> due;
    for (qsizetype i = 0; i < m_waiting.size();) {
        const Entry& entry = m_waiting.at(i);
        const bool waitsForRetry = entry.retryAfter.isValid() && entry.retryAfter > now && !includingRetries;
        if (waitsForRetry || indexOf(m_inFlight, entry.note) >= 0) {
            ++i;
            continue;
        }
        // i stays put, since the next entry has moved into this place.
        due.append(m_waiting.takeAt(i));
    }
    for (const Entry& entry : std::as_const(due))
        send(entry);
}

void QBNotesOutbox::forget(const QBNote& note)
{
    const qsizetype at = indexOf(m_waiting, note);
    if (at >= 0)
        m_waiting.removeAt(at);
    // The send under way is not stopped, only marked. finish then drops its answer without
    // noteSent, noteFailed or completions.
    const qsizetype sending = indexOf(m_inFlight, note);
    if (sending >= 0)
        m_inFlight[sending].forgotten = true;
    m_failures.removeIf([&](const Failure& failure) { return failure.note.isSameNote(note); });
    save();
}

bool QBNotesOutbox::isWaiting(const QBNote& note) const
{
    return indexOf(m_waiting, note) >= 0 || indexOf(m_inFlight, note) >= 0;
}

QString QBNotesOutbox::failureText(const QBNote& note) const
{
    for (const Failure& failure : m_failures) {
        if (failure.note.isSameNote(note))
            return failure.text;
    }
    return QString();
}

std::optional<QBNote> QBNotesOutbox::waitingVersion(const QBNote& note) const
{
    // The waiting list is asked first because it holds the newer text when the note is in both.
    const qsizetype at = indexOf(m_waiting, note);
    if (at >= 0)
        return m_waiting.at(at).note;
    const qsizetype sending = indexOf(m_inFlight, note);
    if (sending >= 0)
        return m_inFlight.at(sending).note;
    return std::nullopt;
}

// Covers notes that have an id; those without come from waitingNewNotes. Note 7 in flight as "a"
// and waiting as "ab" is listed twice, "ab" last.
QList<QBNote> QBNotesOutbox::waitingNotes() const
{
    QList<QBNote> notes;
    for (const QList<Entry>* entries : {&m_inFlight, &m_waiting}) {
        for (const Entry& entry : *entries) {
            // The waiting version is the newer one: it comes later and wins.
            if (entry.note.noteID && !entry.forgotten)
                notes.append(entry.note);
        }
    }
    return notes;
}

QList<QBNote> QBNotesOutbox::waitingNewNotes() const
{
    QList<QBNote> notes;
    for (const QList<Entry>* entries : {&m_inFlight, &m_waiting}) {
        for (const Entry& entry : *entries) {
            if (entry.note.noteID || entry.forgotten)
                continue;
            // Takes out the version in flight when a newer one waits, so a new note is listed
            // once, with its newest text.
            notes.removeIf([&entry](const QBNote& listed) { return listed.isSameNote(entry.note); });
            notes.append(entry.note);
        }
    }
    return notes;
}

// Gives no form when sealing fails, so a note meant to be encrypted does not go out as plain text.
std::optional<QVariantMap> QBNotesOutbox::sendForm(const QBNote& note, const QString& secretKey)
{
    // A new note is always created encrypted.
    const bool encrypted = note.isEncrypted || !note.noteID;
    QString text = note.text;
    if (encrypted) {
        const std::optional<QString> sealed = QBNote::encryptText(note.text, secretKey);
        if (!sealed || sealed->isEmpty())
            return std::nullopt;
        text = *sealed;
    }
    QVariantMap form{
        {QStringLiteral("text"), text},
        {QStringLiteral("is_encrypted"), encrypted ? QStringLiteral("1") : QStringLiteral("0")},
    };
    if (note.noteID)
        form.insert(QStringLiteral("id"), *note.noteID);
    if (note.notebookID)
        form.insert(QStringLiteral("notebook_id"), *note.notebookID);
    if (note.isSharing)
        form.insert(QStringLiteral("is_sharing"), QStringLiteral("1"));
    else if (note.isUnsharing)
        form.insert(QStringLiteral("is_unsharing"), QStringLiteral("1"));
    return form;
}

bool QBNotesOutbox::isSuccessfulAnswer(const HttpResponse& response, bool hadID, std::optional<qint64>* newID)
{
    if (!response.succeeded() || response.statusCode < 200 || response.statusCode > 299
        || response.parsed.typeId() != QMetaType::QVariantMap)
        return false;
    // A 2xx answer that reports an error did not change the note.
    if (reportsError(response))
        return false;
    if (hadID)
        return true;
    // A new note needs a positive id in the answer, or later edits could not name it. A 200 with
    // {"id": 0} therefore counts as a failure and the note keeps waiting.
    const std::optional<qint64> id = QBNote::idFromValue(response.parsedMap().value(QStringLiteral("id")));
    if (!id || *id <= 0)
        return false;
    if (newID)
        *newID = id;
    return true;
}

bool QBNotesOutbox::reportsError(const HttpResponse& response)
{
    // An empty string, 0, false, null or a missing value is no error. An object or list is one
    // even when empty.
    const QVariant error = response.parsedMap().value(QStringLiteral("error"));
    switch (error.typeId()) {
    case QMetaType::QString:
        return !error.toString().isEmpty();
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
        return true;
    default:
        // A number or flag other than 0 or false.
        return error.isValid() && !error.isNull() && error.toBool();
    }
}

QString QBNotesOutbox::failureTextForAnswer(const HttpResponse& response)
{
    const QVariantMap answer = response.parsedMap();
    // The description is tried before the error, and blank texts are passed over:
    // {"error_description": " ", "error": "Too long"} gives "Too long".
    for (const char* key : {"error_description", "error"}) {
        const QVariant value = answer.value(QString::fromLatin1(key));
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
            return value.toString();
        // {"error": {"message": "…"}}
        const QVariant message = value.toMap().value(QStringLiteral("message"));
        if (message.typeId() == QMetaType::QString && !message.toString().trimmed().isEmpty())
            return message.toString();
    }
    if (!response.succeeded())
        return qb_networkMessageWithResponse(response);
    return QStringLiteral("The server returned an unexpected response.");
}

QString QBNotesOutbox::encryptionFailureText()
{
    return QStringLiteral("The note could not be encrypted. Check your notes key.");
}

void QBNotesOutbox::send(Entry entry)
{
    // The text is sealed before the entry counts as in flight. If that fails, the service is not
    // asked and the entry goes straight to fail.
    const std::optional<QVariantMap> form = sendForm(entry.note, m_secretKey ? m_secretKey() : QString());
    if (!form) {
        fail(entry, encryptionFailureText(), true);
        return;
    }
    m_inFlight.append(entry);
    emit sendStarted(entry.note);
    save();
    // The state that holds this note goes to the disk before the note goes to
    // the service: a crash in between loses nothing.
    const QPointer<QBNotesOutbox> self(this);
    // The save may end after an account switch or a discard, so the generation is compared before
    // the note is posted.
    const quint64 generation = m_generation;
    const QBNote note = entry.note;
    whenSaved([self, generation, note, form] {
        if (self && self->m_generation == generation)
            self->post(note, *form);
    });
}

void QBNotesOutbox::post(const QBNote& note, const QVariantMap& form)
{
    KRClient client = KRClient::withPath(QStringLiteral("/notes"));
    if (!m_username.isEmpty())
        client = client.forAccount(m_username);
    const QPointer<QBNotesOutbox> self(this);
    const quint64 generation = m_generation;
    client.postWithParams(form, [self, generation, note](const HttpResponse& response) {
        Dispatch::main(self, [self, generation, note, response] {
            // An answer for an account that has left is not this outbox's any more.
            if (self->m_generation == generation)
                self->finish(note, response);
        });
    });
}

void QBNotesOutbox::finish(const QBNote& sentNote, const HttpResponse& response)
{
    const qsizetype at = indexOf(m_inFlight, sentNote);
    if (at < 0)
        return;
    // Taken out before any signal or completion runs, so that their receivers no longer find this
    // send in flight.
    Entry entry = m_inFlight.takeAt(at);
    if (entry.forgotten) {
        save();
        if (m_inFlight.isEmpty())
            emit idle();
        return;
    }

    std::optional<qint64> newID;
    if (isSuccessfulAnswer(response, entry.note.noteID.has_value(), &newID)) {
        QBNote sent = entry.note;
        if (!sent.noteID)
            sent.noteID = newID;
        sent.updatedAt = Clock::current().now();
        m_failures.removeIf([&](const Failure& failure) { return failure.note.isSameNote(sent); });
        // Edits made meanwhile belong to the note the service now knows, as the
        // service now keeps it: in plain text once shared, sealed once unshared.
        const qsizetype waiting = indexOf(m_waiting, sent);
        if (waiting >= 0) {
            QBNote& newer = m_waiting[waiting].note;
            // Without the id the newer text would create a second note. If "a" is answered with id
            // 7 while "ab" waits, "ab" goes out as an edit of note 7.
            if (!newer.noteID)
                newer.noteID = sent.noteID;
            if (sent.isSharing) {
                newer.isShared = true;
                newer.isEncrypted = false;
            } else if (sent.isUnsharing) {
                newer.isShared = false;
                newer.isEncrypted = true;
            }
        }
        save();
        emit noteSent(sent);
        for (const Completion& completion : std::as_const(entry.completions))
            completion(sent, true, QString());
        // A send that waited for this one goes now.
        const qsizetype next = indexOf(m_waiting, sent);
        if (next >= 0 && !m_waiting.at(next).completions.isEmpty())
            send(m_waiting.takeAt(next));
    } else {
        fail(entry, failureTextForAnswer(response), false);
    }
    // Checked last, because the lines above may have put the next send in flight.
    if (m_inFlight.isEmpty())
        emit idle();
}

void QBNotesOutbox::fail(Entry entry, const QString& failureText, bool encryptionFailed)
{
    // Taken out of the entry before it is queued again, so that a retry does not call them a
    // second time.
    const QList<Completion> completions = entry.completions;
    entry.completions.clear();
    const QDateTime retryAfter = Clock::current().now().addMSecs(kRetryDelayMs);
    if (entry.oneShot) {
        // Never tried again on its own, and never in another form: the note
        // stays as it was before the request. The edit it carried waits.
        if (entry.carriedEdit) {
            Entry edit;
            edit.note = *entry.carriedEdit;
            edit.retryAfter = retryAfter;
            // If a version already waits, it is the newer text and the carried edit is dropped.
            if (indexOf(m_waiting, edit.note) < 0) {
                setFailure(edit.note, failureText);
                m_waiting.append(edit);
            }
        }
        save();
        emit sharingFailed(entry.note, failureText);
        for (const Completion& completion : completions)
            completion(entry.note, false, failureText);
        return;
    }
    setFailure(entry.note, failureText);
    // The failed version is kept only when no newer one waits, so an old text cannot replace a
    // later edit.
    const qsizetype waiting = indexOf(m_waiting, entry.note);
    if (waiting >= 0) {
        // A newer version waits already: it goes in its turn, after the delay.
        m_waiting[waiting].retryAfter = retryAfter;
    } else {
        entry.retryAfter = retryAfter;
        m_waiting.append(entry);
    }
    save();
    emit noteFailed(entry.note, failureText, encryptionFailed);
    for (const Completion& completion : completions)
        completion(entry.note, false, failureText);
}

void QBNotesOutbox::setFailure(const QBNote& note, const QString& text)
{
    // Keeps one failure per note, the latest, and takes over the given note as its record.
    for (Failure& failure : m_failures) {
        if (failure.note.isSameNote(note)) {
            failure.note = note;
            failure.text = text;
            return;
        }
    }
    m_failures.append({note, text});
}
