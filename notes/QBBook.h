#pragma once

#include <optional>

#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A book as the service's books endpoints describe it, with its page on the
// service and its cover in the file cache "Book Covers". A record may be filled
// on a network thread while the main thread reads it: every field is read and
// replaced whole, under the record's lock.
class QBBook
{
public:
    QBBook() = default;
    QBBook(const QBBook& other);
    QBBook& operator=(const QBBook& other);

    // Every field a JSON Feed item of the books endpoints gives: "id", "title",
    // "image", "_quillby"."isbn", the "name" of each of "authors", "content_text".
    static QBBook bookWithItem(const QVariantMap& item);

    std::optional<qint64> bookID() const { return read(m_bookID); }
    void setBookID(std::optional<qint64> bookID) { write(m_bookID, bookID); }
    QString isbn() const { return read(m_isbn); }
    void setIsbn(const QString& isbn) { write(m_isbn, isbn); }
    QString title() const { return read(m_title); }
    void setTitle(const QString& title) { write(m_title, title); }
    QString coverURL() const { return read(m_coverURL); }
    void setCoverURL(const QString& coverURL) { write(m_coverURL, coverURL); }
    QImage coverImage() const { return read(m_coverImage); }
    void setCoverImage(const QImage& image) { write(m_coverImage, image); }
    QStringList authors() const { return read(m_authors); }
    void setAuthors(const QStringList& authors) { write(m_authors, authors); }
    QString bookDescription() const { return read(m_bookDescription); }
    void setBookDescription(const QString& description) { write(m_bookDescription, description); }

    // ServiceBaseURL + "/books/" + the ISBN (as one path segment).
    QString quillbyURL() const;
    // ServiceBaseURL + "/photos/300x/" + the cover address, percent-encoded.
    QString resizedCoverURL() const;

    // "<isbn>.tif" in "Book Covers"; empty when the ISBN cannot name a file.
    QString pathForCachedCover() const;
    // The file `name` in the folder `folder` of the program's data folder, which is
    // created when missing; empty when either is not one plain path component or
    // the folder cannot be made.
    static QString pathForCachedImage(const QString& name, const QString& folder);
    // The cached cover; a null image when there is none.
    QImage cachedCover() const;
    // Writes the cover as TIFF, atomically; does nothing without a cache path.
    void setCachedCover(const QImage& image) const;

private:
    template<typename T>
    T read(const T& field) const
    {
        QMutexLocker lock(&m_mutex);
        return field;
    }
    template<typename T>
    void write(T& field, const T& value)
    {
        QMutexLocker lock(&m_mutex);
        field = value;
    }

    mutable QMutex m_mutex;
    std::optional<qint64> m_bookID;
    QString m_isbn;
    QString m_title;
    QString m_coverURL;
    QImage m_coverImage;
    QStringList m_authors;
    QString m_bookDescription;
};
