#pragma once

#include <functional>

#include <QDateTime>
#include <QString>

// One file of the blog's media library: its kind by file name and the HTML
// that shows it in a post.
class KRUpload
{
public:
    KRUpload() = default;
    explicit KRUpload(const QString& url);

    QString url() const { return m_url; }
    QString filename() const;
    void setPoster_url(const QString& url) { m_posterURL = url; }
    void setWidth(int width) { m_width = width; }
    void setHeight(int height) { m_height = height; }
    void setAlt(const QString& alt) { m_alt = alt; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& date) { m_createdAt = date; }

    bool isPhoto() const;
    bool isVideo() const;
    bool isAudio() const;
    // Calls `completion` on the main thread once the width and height are known.
    // Without a poster download yet: it comes with the size as it is.
    void ensureDimensions(std::function<void()> completion);
    // The HTML that shows the file in a post.
    QString htmlTag() const;

private:
    QString extension() const;

    QString m_url;
    QString m_posterURL;
    QString m_alt;
    int m_width = 0;
    int m_height = 0;
    QDateTime m_createdAt;
};
