/*
 * Fetches a notebook page by page as a chain of steps on different threads. requestPage() sends
 * the request, the answer is moved to a worker for readPage(), and pageRead() on the main thread
 * calls the handler and asks for the next page. Only one page is under way at a time, which is why
 * the lists and sets need no lock; requesting pages in parallel would break that. Each step
 * captures a shared pointer to the fetch, which keeps it alive between steps, and checks
 * isCurrent() before its work.
 */
#include "notes/QBNotesFetch.h"

#include <QLoggingCategory>

#include "notes/QBNoteLists.h"
#include "notes/QBNotesDatabase.h"
#include "platform/Dispatch.h"
#include "platform/HttpResponse.h"
#include "shell/service/KRClient.h"

Q_LOGGING_CATEGORY(lcNotesFetch, "quillby.notes.fetch")

std::shared_ptr<QBNotesFetch> QBNotesFetch::make(Setup setup)
{
    // The constructor is private, so std::make_shared cannot be used. The object must be owned by
    // a shared_ptr all the same, because the later steps call shared_from_this().
    return std::shared_ptr<QBNotesFetch>(new QBNotesFetch(std::move(setup)));
}

QBNotesFetch::QBNotesFetch(Setup setup) : m_setup(std::move(setup))
{
    m_workArray = m_setup.cachedNotes;
    m_cachedIDs = QBNoteLists::noteIDsFromNotes(m_workArray);
    // Cached notes start with the stamp of the cache read; readPage() replaces it for each note
    // that a page brings.
    for (const qint64 id : std::as_const(m_cachedIDs))
        m_readAt.insert(id, m_setup.cachedAt);
}

bool QBNotesFetch::isCurrent() const
{
    // Read on the main thread and on workers alike, hence the atomic. Without a shared counter the
    // fetch counts as outdated and does nothing with its answers.
    return m_setup.latestRequestID && m_setup.latestRequestID->load() == m_setup.requestID;
}

void QBNotesFetch::start()
{
    requestPage(0);
}

void QBNotesFetch::requestPage(qsizetype offset)
{
    KRClient client = KRClient::withFormat(QStringLiteral("/notes/notebooks/%1"), m_setup.notebookID);
    if (!m_setup.username.isEmpty())
        client = client.forAccount(m_setup.username);
    // Stamped before sending, not on arrival: a note sent while the page is under way then has a
    // later stamp than the page's possibly older text.
    m_pageRequestedAt = m_setup.stamp ? m_setup.stamp() : 0;
    std::shared_ptr<QBNotesFetch> self = shared_from_this();
    HttpRequest request(QStringLiteral("GET"), client.url());
    request.setQueryArguments({{QStringLiteral("count"), kPageSize}, {QStringLiteral("offset"), qint64(offset)}});
    request.setMaximumBodySize(kMaximumPageBytes);
    client.sendRequest(
        request,
        [self, offset](const HttpResponse& response) {
            // Decrypting and caching a page is work for a worker, not for the
            // thread that carries every request of the program.
            Dispatch::background([self, offset, response] { self->readPage(offset, response); });
        });
}

std::optional<QList<QBNote>> QBNotesFetch::notesFromAnswer(const QVariant& parsed, qint64 notebookID,
                                                           const QString& secretKey, qsizetype* itemCount)
{
    const QVariant items = parsed.toMap().value(QStringLiteral("items"));
    // toMap() on another type gives an empty map, so reading "items" above does no harm before the
    // types are checked here.
    if (parsed.typeId() != QMetaType::QVariantMap || items.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = items.toList();
    // Counts the raw items, including those skipped below for not being maps, since the caller
    // judges from this number whether the page was full.
    if (itemCount)
        *itemCount = list.size();
    QList<QBNote> notes;
    notes.reserve(list.size());
    for (const QVariant& item : list) {
        if (item.typeId() == QMetaType::QVariantMap)
            notes.append(QBNote::noteWithDictionary(item.toMap(), notebookID, secretKey));
    }
    return notes;
}

void QBNotesFetch::readPage(qsizetype offset, const HttpResponse& response)
{
    // Checked before any decrypting or saving, so that an outdated answer costs little and does
    // not reach the cache.
    if (!isCurrent()) {
        qCDebug(lcNotesFetch) << "Dropped a page of notes: a newer fetch replaced this one";
        return;
    }
    qsizetype itemCount = 0;
    const std::optional<QList<QBNote>> notes =
        notesFromAnswer(response.parsed, m_setup.notebookID, m_setup.secretKey, &itemCount);
    if (!notes) {
        std::shared_ptr<QBNotesFetch> self = shared_from_this();
        // The handler belongs to the main thread, so the checks are repeated there: a newer fetch
        // may have started since. No further page is requested after a failure.
        Dispatch::main([self, offset] {
            if (self->isCurrent() && self->m_setup.receiver && self->m_setup.pageFailed)
                self->m_setup.pageFailed(offset);
        });
        return;
    }

    Page page;
    page.offset = offset;
    page.notes = *notes;
    // Uses the item count, not the number of notes: 100 items with one unreadable give 99 notes
    // but still a full page. A notebook of exactly 200 notes takes a third request at offset 200,
    // whose empty page is the last.
    page.isLast = itemCount < kPageSize;
    // Serves the log line below only. It has to be worked out before this page's ids join
    // m_cachedIDs, or every note with an id would look cached.
    bool allCached = itemCount == page.notes.size();
    for (const QBNote& note : std::as_const(page.notes)) {
        if (!note.noteID || !m_cachedIDs.contains(*note.noteID))
            allCached = false;
        if (note.noteID) {
            m_serverIDs.insert(*note.noteID);
            m_readAt.insert(*note.noteID, m_pageRequestedAt);
        }
    }

    // A note without an id would make the whole page fail to cache.
    QList<QBNote> cacheable;
    cacheable.reserve(page.notes.size());
    for (const QBNote& note : std::as_const(page.notes)) {
        if (note.noteID)
            cacheable.append(note);
    }
    {
        // The inner block closes the database before the merge starts. A failed save is only
        // logged; the fetch goes on with the notes in memory.
        QBNotesDatabase cache(m_setup.cacheGeneration);
        if (!cache.saveNotes(cacheable))
            qCWarning(lcNotesFetch) << "A page of notes could not be cached";
    }
    m_cachedIDs.unite(QBNoteLists::noteIDsFromNotes(page.notes));
    QBNoteLists::mergeNotes(page.notes, m_workArray, offset);

    // The list is rebuilt for the first page and the last one only.
    if (offset == 0 || page.isLast) {
        page.workArray = m_workArray;
        page.readAt = m_readAt;
    }
    // Before the last page the set lacks the notes of later pages, and anyone comparing with it
    // would take those for deleted.
    if (page.isLast)
        page.serverIDs = m_serverIDs;
    if (!page.isLast)
        qCInfo(lcNotesFetch).noquote() << QStringLiteral("Fetching another page of notes, offset: %1, all cached: %2")
                                              .arg(offset)
                                              .arg(allCached ? QStringLiteral("yes") : QStringLiteral("no"));
    std::shared_ptr<QBNotesFetch> self = shared_from_this();
    Dispatch::main([self, page = std::move(page)] { self->pageRead(page); });
}

void QBNotesFetch::pageRead(Page page)
{
    if (!isCurrent() || !m_setup.receiver) {
        qCDebug(lcNotesFetch) << "Dropped a page of notes: a newer fetch replaced this one";
        return;
    }
    // The offset grows by the page size, not by the notes read, so skipped items do not shift the
    // pages: after offset 100 comes 200.
    const qsizetype next = page.offset + kPageSize;
    const bool isLast = page.isLast;
    if (m_setup.pageDone)
        m_setup.pageDone(page);
    // The handler may have started a newer fetch.
    if (!isLast && isCurrent() && m_setup.receiver)
        requestPage(next);
}
