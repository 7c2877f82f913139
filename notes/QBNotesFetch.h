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

class HttpResponse;

// One fetch of a notebook's notes from the service, 100 at a time: GET
// "/notes/notebooks/<id>" with "count" and "offset". Each page is read into
// notes (decrypted with the notes key), saved into the notes cache in one
// transaction and merged into the fetch's own list on a worker thread; then its
// handler runs on the main thread, which asks for the next page after a full
// one. A fetch whose number is no longer the latest (a newer fetch started, or
// the account left) drops its answers and runs no handler.
class QBNotesFetch : public std::enable_shared_from_this<QBNotesFetch>
{
public:
    static constexpr int kPageSize = 100;
    // A page larger than this is refused as it arrives: 100 notes of a few
    // hundred kilobytes each, with room to spare.
    static constexpr qint64 kMaximumPageBytes = 64 * 1024 * 1024;

    struct Page
    {
        qsizetype offset = 0;
        // The page's notes, in its order.
        QList<QBNote> notes;
        bool isLast = false;
        // For the first page and the last: the notebook's notes as the fetch knows
        // them (the cache's, with every page so far merged in).
        QList<QBNote> workArray;
        // For the last page: the ids of every note the service listed.
        QSet<qint64> serverIDs;
        // For the first page and the last: when the text of each note of the
        // work array was read (the stamp of the request that brought it).
        QHash<qint64, quint64> readAt;
    };

    struct Setup
    {
        qint64 notebookID = 0;
        QString secretKey;
        // The account whose token the requests carry; empty for the current one.
        QString username;
        // The latest fetch's number, which this fetch's `requestID` must still be.
        std::shared_ptr<std::atomic<quint64>> latestRequestID;
        quint64 requestID = 0;
        // What the cache held when the fetch began, and the stamp of that read.
        QList<QBNote> cachedNotes;
        quint64 cachedAt = 0;
        // A stamp for each page requested, taken on the main thread as the
        // request goes out (ordered with the answers to sends of notes).
        std::function<quint64()> stamp;
        // The notes cache's generation when the fetch began (see QBNotesDatabase).
        quint64 cacheGeneration = 0;
        // Handlers run on the main thread while `receiver` lives.
        QPointer<QObject> receiver;
        std::function<void(const Page& page)> pageDone;
        // The answer at `offset` was not a notes page: the fetch ends there.
        std::function<void(qsizetype offset)> pageFailed;
    };

    static std::shared_ptr<QBNotesFetch> make(Setup setup);

    // The notes of one page as the service writes it ({"items": [...]}), read
    // with the notes key, and how many items it held; nothing when the answer
    // is no page of notes.
    static std::optional<QList<QBNote>> notesFromAnswer(const QVariant& parsed, qint64 notebookID,
                                                        const QString& secretKey, qsizetype* itemCount = nullptr);

    // Asks for the page at offset 0.
    void start();
    bool isCurrent() const;
    qint64 notebookID() const { return m_setup.notebookID; }

private:
    explicit QBNotesFetch(Setup setup);

    void requestPage(qsizetype offset);
    // On a worker: reads, caches and merges one answer.
    void readPage(qsizetype offset, const HttpResponse& response);
    void pageRead(Page page);

    Setup m_setup;
    // Touched by one thread at a time: each step hands over to the next.
    QList<QBNote> m_workArray;
    QSet<qint64> m_cachedIDs;
    QSet<qint64> m_serverIDs;
    QHash<qint64, quint64> m_readAt;
    quint64 m_pageRequestedAt = 0;
};
