#pragma once

#include <memory>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

class HttpTask;

// The preview images of saved links: fetched from wherever they are, apart from
// the service (no service headers, no cookies sent or kept, a 30 s time-out,
// within an image download's bounds), and kept in memory, the latest 100, by
// the text of their address.
class QBLinkThumbnails : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCountLimit = 100;
    static constexpr int kTimeoutMs = 30000;

    explicit QBLinkThumbnails(QObject* parent = nullptr);
    // Cancels the downloads still out.
    ~QBLinkThumbnails() override;

    static QString keyOf(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

    // The image kept for the address; a null image when none is.
    QImage cachedImage(const QUrl& url) const;
    int cachedCount() const { return m_cache.count(); }
    // Downloads the address's image unless it is kept or already on its way. A
    // failed download is forgotten: the next request tries again.
    void load(const QUrl& url);
    bool isLoading(const QUrl& url) const { return m_loading.contains(keyOf(url)); }

signals:
    // On the main thread, once the image of `key` is kept.
    void imageArrived(const QString& key);

private:
    void arrived(const QString& key, const QImage& image);

    QCache<QString, QImage> m_cache;
    QHash<QString, std::shared_ptr<HttpTask>> m_loading;
};
