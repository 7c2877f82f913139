#pragma once

#include <functional>

#include <QDateTime>
#include <QImage>
#include <QString>

struct HttpResponse;

// One file of the blog's media library: a photo, a video, an audio recording or
// any other file. A plain value: its kind comes from the file name, it renders
// the HTML that shows the file in a post, and it can learn a video's size from
// the video's poster. Any field may be empty; a width or height of 0 or less is
// unknown.
class KRUpload
{
public:
    KRUpload() = default;
    explicit KRUpload(const QString& url);

    // The grid's pictures, once loaded: a photo's thumbnail, a video's poster.
    QImage cachedImage() const { return m_cachedImage; }
    void setCachedImage(const QImage& image) { m_cachedImage = image; }
    QImage cachedPoster() const { return m_cachedPoster; }
    void setCachedPoster(const QImage& image) { m_cachedPoster = image; }

    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    // A small rendition on the service's image CDN; empty when the listing gave none.
    QString thumbnail_url() const { return m_thumbnailURL; }
    void setThumbnail_url(const QString& url) { m_thumbnailURL = url; }
    QString poster_url() const { return m_posterURL; }
    void setPoster_url(const QString& url) { m_posterURL = url; }
    QString alt() const { return m_alt; }
    void setAlt(const QString& alt) { m_alt = alt; }
    // The description was written by the service, not by the user.
    bool isAI() const { return m_isAI; }
    void setIsAI(bool isAI) { m_isAI = isAI; }
    qint64 width() const { return m_width; }
    void setWidth(qint64 width) { m_width = width; }
    qint64 height() const { return m_height; }
    void setHeight(qint64 height) { m_height = height; }
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& date) { m_createdAt = date; }

    // Everything after the last "/" of the URL; a query stays part of the name.
    QString filename() const;
    bool isPhoto() const;
    bool isVideo() const;
    bool isAudio() const;

    // Completes the size of a video that lacks one from its poster (a plain GET,
    // http and https only), then calls `completion` on the main thread, always
    // exactly once and never before this returns. The record is changed on the
    // main thread: callers keep it alive until the completion runs (holding it in
    // the completion does).
    void ensureDimensions(std::function<void()> completion);
    // The pixel size of a downloaded poster; an empty size when it holds no picture.
    static QSize posterSizeFromResponse(const HttpResponse& response);

    // The HTML that shows the file in a post. Every value it inserts is escaped;
    // an alt text also loses its double quotes.
    QString htmlTag() const;

private:
    QString extension() const;

    QImage m_cachedImage;
    QImage m_cachedPoster;
    QString m_url;
    QString m_thumbnailURL;
    QString m_posterURL;
    QString m_alt;
    bool m_isAI = false;
    qint64 m_width = 0;
    qint64 m_height = 0;
    QDateTime m_createdAt;
};
