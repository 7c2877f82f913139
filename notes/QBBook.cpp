/*
 * Turns a feed item into a book record, builds the service addresses of its page and resized
 * cover, and keeps its cover as a file named after the ISBN. bookWithItem() fills the fields
 * directly, since no other thread knows the new record yet; the other methods read them through
 * the locking accessors. Reading and writing the cached cover both ask pathForCachedCover(), so
 * they agree on one file.
 */
#include "notes/QBBook.h"

#include <QDir>
#include <QImageReader>

#include "platform/AppFolders.h"
#include "platform/ImageFiles.h"
#include "platform/VariantKinds.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"

namespace {

const QString kCoversFolder = QStringLiteral("Book Covers");

// One plain file or folder name: no separator, and not a name that points
// at a folder itself.
bool isPlainName(const QString& name)
{
    // A NUL is refused as well, because a C string handed to the system would end there and name
    // another file.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && name != QLatin1String(".") && name != QLatin1String("..");
}

QString text(const QVariant& value)
{
    // Nothing is converted: a title sent as the number 42 gives a null string, not "42".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

// A mutex cannot be copied, so the new record starts with its own and takes over only the fields.
QBBook::QBBook(const QBBook& other)
{
    *this = other;
}

QBBook& QBBook::operator=(const QBBook& other)
{
    if (this == &other)
        return *this;
    // The fields pass through locals so that the two locks are never held together. Otherwise a =
    // b on one thread and b = a on another could wait for each other forever. A new field has to
    // be added to both halves.
    std::optional<qint64> bookID;
    QString isbn, title, coverURL, description;
    QImage cover;
    QStringList authors;
    {
        QMutexLocker lock(&other.m_mutex);
        bookID = other.m_bookID;
        isbn = other.m_isbn;
        title = other.m_title;
        coverURL = other.m_coverURL;
        cover = other.m_coverImage;
        authors = other.m_authors;
        description = other.m_bookDescription;
    }
    QMutexLocker lock(&m_mutex);
    m_bookID = bookID;
    m_isbn = isbn;
    m_title = title;
    m_coverURL = coverURL;
    m_coverImage = cover;
    m_authors = authors;
    m_bookDescription = description;
    return *this;
}

QBBook QBBook::bookWithItem(const QVariantMap& item)
{
    QBBook book;
    const QVariant id = item.value(QStringLiteral("id"));
    // Bool is ruled out by name, so that true cannot become the id 1.
    if (VariantKinds::isNumber(id) && id.typeId() != QMetaType::Bool)
        book.m_bookID = id.toLongLong();
    else if (id.typeId() == QMetaType::QString) {
        // Text such as "12a", an empty text or a number beyond 64 bits clears ok, and the id stays
        // absent.
        bool ok = false;
        const qint64 value = id.toString().toLongLong(&ok);
        if (ok)
            book.m_bookID = value;
    }
    book.m_title = text(item.value(QStringLiteral("title")));
    book.m_coverURL = text(item.value(QStringLiteral("image")));
    book.m_isbn = text(item.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("isbn")));
    for (const QVariant& author : item.value(QStringLiteral("authors")).toList()) {
        const QString name = text(author.toMap().value(QStringLiteral("name")));
        // A missing name, or one that is not text, is null and skipped; an empty name is not null
        // and stays.
        if (!name.isNull())
            book.m_authors.append(name);
    }
    book.m_bookDescription = text(item.value(QStringLiteral("content_text")));
    return book;
}

QString QBBook::quillbyURL() const
{
    return ServiceBaseURL() + QStringLiteral("/books/") + kr_urlEncoded(isbn());
}

QString QBBook::resizedCoverURL() const
{
    return ServiceBaseURL() + QStringLiteral("/photos/300x/") + kr_urlEncoded(coverURL());
}

QString QBBook::pathForCachedCover() const
{
    // Read once, so that the check and the file name use the same value even if another thread
    // sets the ISBN in between.
    const QString number = isbn();
    if (!isPlainName(number))
        return QString();
    return pathForCachedImage(number + QStringLiteral(".tif"), kCoversFolder);
}

QString QBBook::pathForCachedImage(const QString& name, const QString& folder)
{
    if (!isPlainName(name) || !isPlainName(folder))
        return QString();
    const QString path = AppFolders::applicationSupport() + QStringLiteral("/Quillby/") + folder;
    // mkpath() also succeeds when the folder exists, so merely asking for a path can create the
    // folder.
    if (!QDir().mkpath(path))
        return QString();
    return path + QLatin1Char('/') + name;
}

QImage QBBook::cachedCover() const
{
    const QString path = pathForCachedCover();
    if (path.isEmpty())
        return QImage();
    // A missing or unreadable file makes read() return a null image.
    QImageReader reader(path, "tiff");
    return reader.read();
}

void QBBook::setCachedCover(const QImage& image) const
{
    ImageFiles::writeAtomically(pathForCachedCover(), image, "tiff");
}
