/*
 * Fetches images by address and keeps them in a bounded memory cache. load skips a key that is
 * cached or already in m_loading; otherwise the finished download passes through arrived, which
 * clears the entry, stores the image and emits imageArrived. A caller reads cachedImage, calls
 * load when it is null, and reads again after the signal.
 */
#include "library/QBLinkThumbnails.h"

#include <QPointer>

#include "platform/Dispatch.h"
#include "platform/HttpRequest.h"
#include "platform/ImageDownload.h"

QBLinkThumbnails::QBLinkThumbnails(QObject* parent) : QObject(parent), m_cache(kCountLimit)
{
}

QBLinkThumbnails::~QBLinkThumbnails()
{
    for (const std::shared_ptr<HttpTask>& task : std::as_const(m_loading))
        task->cancel();
}

QImage QBLinkThumbnails::cachedImage(const QUrl& url) const
{
    // The cache owns this object and may delete it at a later insert, so a QImage is returned by
    // value, not the pointer.
    const QImage* image = m_cache.object(keyOf(url));
    return image ? *image : QImage();
}

void QBLinkThumbnails::load(const QUrl& url)
{
    const QString key = keyOf(url);
    if (url.isEmpty() || m_cache.contains(key) || m_loading.contains(key))
        return;
    HttpRequest request(QStringLiteral("GET"), key);
    request.setTimeoutMs(kTimeoutMs);
    request.setUsesCookies(false);
    QPointer<QBLinkThumbnails> self(this);
    m_loading.insert(
        key, ImageDownload::start(request, ImageDecoder::kSmallPicture,
                                  [self, key](const HttpResponse& response, const QImage& decoded) {
                                      // Decoded off the main thread, within the download's bounds.
                                      const QImage image = response.statusCode == 200 ? decoded : QImage();
                                      Dispatch::main(self, [self, key, image] { self->arrived(key, image); });
                                  }));
}

void QBLinkThumbnails::arrived(const QString& key, const QImage& image)
{
    m_loading.remove(key);
    if (image.isNull())
        return;
    // The cache takes ownership. Each image has the default cost of 1, so the limit counts images,
    // not bytes.
    m_cache.insert(key, new QImage(image));
    emit imageArrived(key);
}
