/*
 * Finds pictures in memory, then on disk, then over HTTP, without making the caller wait.
 * imageForURL answers at once and hands a miss to the background pool; the result returns to the
 * main thread through store, which keeps it and emits imageArrived so that the caller can ask
 * again. An address stays in m_requested from the first miss until store runs, so repeated
 * painting starts one lookup, and a failed one is not repeated until clearRequested.
 */
#include "library/QBCalendarPictures.h"

#include <QCryptographicHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QUrl>

#include "notes/QBBook.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "platform/ImageDecoder.h"
#include "platform/ImageFiles.h"

namespace {

QString textValue(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QImage readPicture(const QString& path)
{
    return ImageDecoder::decodeFile(path);
}

void writePicture(const QString& path, const QImage& image)
{
    ImageFiles::writeAtomically(path, image, "tiff");
}

} // namespace

// The downloads of one cache, which may still be starting on the background pool
// when the cache goes away.
struct QBCalendarPictures::Session
{
    // Guards closed and tasks, which the destructor and the background blocks both use.
    QMutex mutex;
    bool closed = false;
    QList<std::weak_ptr<HttpTask>> tasks;
};

QBCalendarPictures::QBCalendarPictures(QObject* parent)
    : QObject(parent), m_images(kCountLimit), m_session(std::make_shared<Session>())
{
}

QBCalendarPictures::~QBCalendarPictures()
{
    // Blocks on the pool hold their own reference to the session, so it outlives this object. One
    // that takes the lock after this sees closed and starts nothing; a download started earlier is
    // in the list and is cancelled here.
    QMutexLocker lock(&m_session->mutex);
    m_session->closed = true;
    for (const std::weak_ptr<HttpTask>& weak : std::as_const(m_session->tasks)) {
        if (const std::shared_ptr<HttpTask> task = weak.lock())
            task->cancel();
    }
    m_session->tasks.clear();
}

bool QBCalendarPictures::isFetchable(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !parsed.host().isEmpty();
}

QString QBCalendarPictures::cachePathForURL(const QString& url, const QVariantList& months)
{
    bool background = false;
    QString isbn;
    for (const QVariant& entry : months) {
        const QVariantMap month = entry.toMap();
        // A background match in any month wins over a cover match, even one found in an earlier
        // month, because the break below a cover leaves only the loop over that month's books.
        if (textValue(month.value(QStringLiteral("background_url"))) == url) {
            background = true;
            break;
        }
        for (const QVariant& bookEntry : month.value(QStringLiteral("books")).toList()) {
            const QVariantMap book = bookEntry.toMap();
            const QVariant number = book.value(QStringLiteral("isbn"));
            if (textValue(book.value(QStringLiteral("cover_url"))) == url && number.typeId() == QMetaType::QString) {
                isbn = number.toString();
                break;
            }
        }
    }
    if (!background && !isbn.isNull()) {
        QBBook book;
        book.setIsbn(isbn);
        const QString path = book.pathForCachedCover();
        if (!path.isEmpty())
            return path;
    }
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
    return QBBook::pathForCachedImage(digest + QStringLiteral(".tif"),
                                      background ? QStringLiteral("Book Backgrounds") : QStringLiteral("Book Covers"));
}

QImage QBCalendarPictures::imageForURL(const QString& url, const QVariantList& months)
{
    if (const QImage* kept = m_images.object(url))
        return *kept;
    if (!isFetchable(url) || m_requested.contains(url))
        return QImage();
    m_requested.insert(url);
    QPointer<QBCalendarPictures> self(this);
    const std::shared_ptr<Session> session = m_session;
    Dispatch::background([self, session, url, months] {
        const QString path = cachePathForURL(url, months);
        const QImage cached = readPicture(path);
        if (!cached.isNull()) {
            Dispatch::main(self, [self, url, cached] { self->store(url, cached); });
            return;
        }
        HttpRequest request(QStringLiteral("GET"), url);
        request.setTimeoutMs(kTimeoutMs);
        request.setUsesCookies(false);
        // Below an image download's own bound.
        request.setMaximumBodySize(kMaximumBytes);
        // Held from the check of closed until the task is in the list. Otherwise the destructor
        // could run in between and miss a download that had just begun.
        QMutexLocker lock(&session->mutex);
        if (session->closed)
            return;
        session->tasks.removeIf([](const std::weak_ptr<HttpTask>& task) { return task.expired(); });
        session->tasks.append(HttpClient::shared().execute(request, [self, url, path](const HttpResponse& response) {
            // A failure returns without calling store, which leaves the address pending.
            if (!response.succeeded() || response.statusCode != 200 || response.data.size() > kMaximumBytes)
                return;
            const QImage image = ImageDecoder::decode(response.data);
            if (image.isNull())
                return;
            writePicture(path, image);
            Dispatch::main(self, [self, url, image] { self->store(url, image); });
        }));
    });
    return QImage();
}

void QBCalendarPictures::store(const QString& url, const QImage& image)
{
    // Each picture has the default cost of 1, so the cache's limit counts pictures, not bytes. The
    // signal comes last so that a receiver calling imageForURL already finds the picture; clearing
    // the pending mark lets it be loaded again after it is evicted.
    m_images.insert(url, new QImage(image));
    m_requested.remove(url);
    emit imageArrived(url);
}
