#include "notes/QBNotesOutbox.h"

#include <QPointer>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"

QBNotesOutbox::QBNotesOutbox(std::function<QString()> secretKey, QObject* parent)
    : QObject(parent), m_secretKey(std::move(secretKey))
{
}

void QBNotesOutbox::setUsername(const QString& username)
{
    if (username == m_username)
        return;
    m_username = username;
    ++m_generation;
    m_waiting.clear();
    m_inFlight.clear();
    m_failures.clear();
}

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
    const qsizetype at = indexOf(m_waiting, note);
    if (at >= 0) {
        m_waiting[at].note = note;
        return;
    }
    Entry entry;
    entry.note = note;
    // A note that failed a moment ago waits out its time again.
    for (const Failure& failure : std::as_const(m_failures)) {
        if (failure.note.isSameNote(note))
            entry.retryAfter = Clock::current().now().addMSecs(kRetryDelayMs);
    }
    m_waiting.append(entry);
}

void QBNotesOutbox::sendNow(const QBNote& note, std::function<void(const QBNote&, bool)> completion)
{
    if (note.isUndecryptable) {
        if (completion)
            completion(note, false);
        return;
    }
    Entry entry;
    const qsizetype at = indexOf(m_waiting, note);
    if (at >= 0)
        entry = m_waiting.takeAt(at);
    entry.note = note;
    entry.retryAfter = QDateTime();
    if (completion)
        entry.completions.append(std::move(completion));
    if (indexOf(m_inFlight, note) >= 0) {
        // Goes as soon as the send under way is answered.
        m_waiting.append(entry);
        return;
    }
    send(entry);
}

void QBNotesOutbox::sendDue(bool includingRetries)
{
    const QDateTime now = Clock::current().now();
    QList<Entry> due;
    for (qsizetype i = 0; i < m_waiting.size();) {
        const Entry& entry = m_waiting.at(i);
        const bool waitsForRetry = entry.retryAfter.isValid() && entry.retryAfter > now && !includingRetries;
        if (waitsForRetry || indexOf(m_inFlight, entry.note) >= 0) {
            ++i;
            continue;
        }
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
    const qsizetype sending = indexOf(m_inFlight, note);
    if (sending >= 0)
        m_inFlight[sending].forgotten = true;
    m_failures.removeIf([&](const Failure& failure) { return failure.note.isSameNote(note); });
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
    const qsizetype at = indexOf(m_waiting, note);
    if (at >= 0)
        return m_waiting.at(at).note;
    const qsizetype sending = indexOf(m_inFlight, note);
    if (sending >= 0)
        return m_inFlight.at(sending).note;
    return std::nullopt;
}

QList<QBNote> QBNotesOutbox::waitingNotes() const
{
    QList<QBNote> notes;
    for (const QList<Entry>* entries : {&m_inFlight, &m_waiting}) {
        for (const Entry& entry : *entries) {
            // The waiting version is the newer one: it comes later and wins.
            if (entry.note.noteID)
                notes.append(entry.note);
        }
    }
    return notes;
}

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
    if (hadID)
        return true;
    const std::optional<qint64> id = QBNote::idFromValue(response.parsedMap().value(QStringLiteral("id")));
    if (!id || *id <= 0)
        return false;
    if (newID)
        *newID = id;
    return true;
}

QString QBNotesOutbox::failureTextForAnswer(const HttpResponse& response)
{
    const QVariant error = response.parsedMap().value(QStringLiteral("error"));
    if (error.typeId() == QMetaType::QString && !error.toString().isEmpty())
        return error.toString();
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
    const std::optional<QVariantMap> form = sendForm(entry.note, m_secretKey ? m_secretKey() : QString());
    if (!form) {
        fail(entry, encryptionFailureText(), true);
        return;
    }
    m_inFlight.append(entry);
    emit sendStarted(entry.note);
    KRClient client = KRClient::withPath(QStringLiteral("/notes"));
    if (!m_username.isEmpty())
        client = client.forAccount(m_username);
    const QPointer<QBNotesOutbox> self(this);
    const quint64 generation = m_generation;
    client.postWithParams(*form, [self, generation, entry](const HttpResponse& response) {
        Dispatch::main(self, [self, generation, entry, response] {
            // An answer for an account that has left is not this outbox's any more.
            if (self->m_generation == generation)
                self->finish(entry, response);
        });
    });
}

void QBNotesOutbox::finish(Entry entry, const HttpResponse& response)
{
    const qsizetype at = indexOf(m_inFlight, entry.note);
    if (at >= 0) {
        const bool forgotten = m_inFlight.at(at).forgotten;
        m_inFlight.removeAt(at);
        if (forgotten) {
            if (m_inFlight.isEmpty())
                emit idle();
            return;
        }
    }

    std::optional<qint64> newID;
    if (isSuccessfulAnswer(response, entry.note.noteID.has_value(), &newID)) {
        QBNote sent = entry.note;
        if (!sent.noteID)
            sent.noteID = newID;
        sent.updatedAt = Clock::current().now();
        m_failures.removeIf([&](const Failure& failure) { return failure.note.isSameNote(sent); });
        // Edits made meanwhile belong to the note the service now knows.
        const qsizetype waiting = indexOf(m_waiting, sent);
        if (waiting >= 0 && !m_waiting[waiting].note.noteID)
            m_waiting[waiting].note.noteID = sent.noteID;
        emit noteSent(sent);
        for (const auto& completion : std::as_const(entry.completions))
            completion(sent, true);
        // A send that waited for this one goes now.
        if (waiting >= 0 && !m_waiting.at(waiting).completions.isEmpty())
            send(m_waiting.takeAt(waiting));
    } else {
        fail(entry, failureTextForAnswer(response), false);
    }
    if (m_inFlight.isEmpty())
        emit idle();
}

void QBNotesOutbox::fail(Entry entry, const QString& failureText, bool encryptionFailed)
{
    setFailure(entry.note, failureText);
    const QDateTime retryAfter = Clock::current().now().addMSecs(kRetryDelayMs);
    const QList<std::function<void(const QBNote&, bool)>> completions = entry.completions;
    entry.completions.clear();
    const qsizetype waiting = indexOf(m_waiting, entry.note);
    if (waiting >= 0) {
        // A newer version waits already: it goes in its turn, after the delay.
        m_waiting[waiting].retryAfter = retryAfter;
    } else {
        entry.retryAfter = retryAfter;
        m_waiting.append(entry);
    }
    emit noteFailed(entry.note, failureText, encryptionFailed);
    for (const auto& completion : completions)
        completion(entry.note, false);
}

void QBNotesOutbox::setFailure(const QBNote& note, const QString& text)
{
    for (Failure& failure : m_failures) {
        if (failure.note.isSameNote(note)) {
            failure.note = note;
            failure.text = text;
            return;
        }
    }
    m_failures.append({note, text});
}
