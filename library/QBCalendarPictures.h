#pragma once

#include <memory>

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

// The covers and header backgrounds of the reading calendar: kept in memory
// (the latest 200) and on disk, covers of books with an ISBN as "<ISBN>.tif" in
// "Book Covers" where the books windows find them, other pictures under the
// SHA-256 of their address in "Book Covers" or "Book Backgrounds". Downloads
// come from wherever the pictures are, apart from the service: no service
// headers, no cookies sent or kept, a 30 s time-out, at most 15,728,639 bytes.
// Files are read, pictures decoded and written on the background pool.
class QBCalendarPictures : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCountLimit = 200;
    static constexpr int kTimeoutMs = 30000;
    static constexpr qint64 kMaximumBytes = 15728639;

    explicit QBCalendarPictures(QObject* parent = nullptr);
    // Stops every download still out.
    ~QBCalendarPictures() override;

    // The picture kept for the address, else a null image; starts reading the
    // cache file or downloading it when the address may be fetched and it is not
    // pending. `months` tells a cover from a background.
    QImage imageForURL(const QString& url, const QVariantList& months);
    bool isRequested(const QString& url) const { return m_requested.contains(url); }
    // Lets every picture that failed be asked for again (a new calendar arrived).
    void clearRequested() { m_requested.clear(); }
    int cachedCount() const { return m_images.count(); }
    // Keeps a picture for its address and tells the months to draw again.
    void store(const QString& url, const QImage& image);

    // Only http and https addresses with a host are fetched.
    static bool isFetchable(const QString& url);
    // The cache file of the picture at `url`: a month's background, a cover of a
    // book with an ISBN, else a cover named by the address's digest.
    static QString cachePathForURL(const QString& url, const QVariantList& months);

signals:
    // On the main thread, once the picture of `url` is kept.
    void imageArrived(const QString& url);

private:
    struct Session;

    QCache<QString, QImage> m_images;
    QSet<QString> m_requested;
    std::shared_ptr<Session> m_session;
};
