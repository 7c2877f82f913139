#pragma once

#include <QString>

#include "shell/seams/KRUploadRecord.h"

// One file of the blog's media library: its kind by file name and the HTML
// that shows it in a post.
class KRUpload : public KRUploadRecord
{
public:
    explicit KRUpload(const QString& url);

    static Factory factory();

    QString url() const { return m_url; }
    QString filename() const;
    void setPoster_url(const QString& url) { m_posterURL = url; }
    void setWidth(int width) { m_width = width; }
    void setHeight(int height) { m_height = height; }
    void setAlt(const QString& alt) { m_alt = alt; }

    bool isPhoto() const override;
    bool isVideo() const;
    bool isAudio() const;
    // Without a poster download yet: the completion comes on the main thread with the size as it is.
    void ensureDimensions(std::function<void()> completion) override;
    QString htmlTag() const override;

private:
    QString extension() const;

    QString m_url;
    QString m_posterURL;
    QString m_alt;
    int m_width = 0;
    int m_height = 0;
};
