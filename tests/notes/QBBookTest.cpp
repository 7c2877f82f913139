/*
 * Checks how a QBBook is read from a feed item, how its cover is kept on disk, and how
 * QBBookCoverView chooses between that copy and the network. The cache is keyed by ISBN alone: a
 * cover stored through one record is found through another with the same ISBN, and by the view,
 * which then sends no request. An ISBN that cannot serve as a file name has no cache path, so the
 * view has to ask the service. Folder checks depend on call order, because asking for a valid path
 * creates the folder.
 */
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include "notes/QBBook.h"
#include "notes/QBBookCoverView.h"
#include "shell/helpers/ServiceURLs.h"
#include "tests/support/HostileImages.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Filled with one colour, so that two pictures can be compared whole.
QImage picture(const QColor& colour, int width = 20, int height = 30)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A book with nothing but an ISBN, which is all that the cover cache needs.
QBBook bookWithISBN(const QString& isbn)
{
    QBBook book;
    book.setIsbn(isbn);
    return book;
}

} // namespace

class QBBookTest : public QuillbyTest
{
protected:
    QString appFolder() { return env().dataFolder() + QStringLiteral("/Quillby"); }
    QString coversFolder() { return appFolder() + QStringLiteral("/Book Covers"); }
};

TEST_F(QBBookTest, ABookFromAFeedItem)
{
    // The second author has an address but no name and must be skipped, leaving the other two in
    // their order.
    const QVariantMap item = QJsonDocument::fromJson(R"({"id": 1234, "title": "The Left Hand of Darkness",
        "image": "https://covers.example/lhd.jpg?size=L", "content_text": "A novel.",
        "authors": [{"name": "Ursula K. Le Guin"}, {"url": "https://example.com"}, {"name": "Editor"}],
        "_quillby": {"isbn": "9780441478125"}})")
                                 .toVariant()
                                 .toMap();
    const QBBook book = QBBook::bookWithItem(item);
    EXPECT_EQ(book.bookID(), 1234);
    EXPECT_EQ(book.title(), QStringLiteral("The Left Hand of Darkness"));
    EXPECT_EQ(book.coverURL(), QStringLiteral("https://covers.example/lhd.jpg?size=L"));
    EXPECT_EQ(book.isbn(), QStringLiteral("9780441478125"));
    EXPECT_EQ(book.authors(), (QStringList{QStringLiteral("Ursula K. Le Guin"), QStringLiteral("Editor")}));
    EXPECT_EQ(book.bookDescription(), QStringLiteral("A novel."));
    EXPECT_TRUE(book.coverImage().isNull());

    // A "_quillby" that is text instead of an object must be read as having no ISBN, and an absent
    // id stays distinct from 0.
    const QBBook searchResult = QBBook::bookWithItem(QVariantMap{{"title", "Untitled"}, {"_quillby", "x"}});
    EXPECT_FALSE(searchResult.bookID().has_value());
    EXPECT_TRUE(searchResult.isbn().isNull());
    EXPECT_TRUE(searchResult.authors().isEmpty());

    // The book was built before this call and still gives the new host, so addresses are put
    // together when asked for. The override outlives the book, which is why the test ends by
    // undoing it.
    ServiceURLs::overrideBaseURL(QStringLiteral("https://service.example"));
    EXPECT_EQ(book.quillbyURL(), QStringLiteral("https://service.example/books/9780441478125"));
    // The whole cover address is escaped into one path segment, dots included: "/" becomes %2F,
    // "." becomes %2E and "?" becomes %3F.
    EXPECT_EQ(book.resizedCoverURL(),
              QStringLiteral("https://service.example/photos/300x/https%3A%2F%2Fcovers%2Eexample%2Flhd%2Ejpg%3Fsize%3DL"));
    EXPECT_EQ(QBBookCoverView::coverAddressForISBN(QStringLiteral("978/1")),
              QStringLiteral("https://service.example/books/978%2F1/cover.jpg"));
    ServiceURLs::overrideBaseURL(QString());
}

TEST_F(QBBookTest, CachePathsNameOneFileInOneFolder)
{
    // Each pair would give no file name, or one that leads out of its folder: an empty part, a
    // slash, or "..". An empty path is the refusal.
    for (const auto& [name, folder] : std::initializer_list<std::pair<QString, QString>>{
             {QString(), QStringLiteral("Book Covers")},
             {QStringLiteral("a/b.tif"), QStringLiteral("Book Covers")},
             {QStringLiteral(".."), QStringLiteral("Book Covers")},
             {QStringLiteral("a.tif"), QStringLiteral("../Elsewhere")},
             {QStringLiteral("a.tif"), QString()},
         }) {
        SCOPED_TRACE((name + " in " + folder).toStdString());
        EXPECT_TRUE(QBBook::pathForCachedImage(name, folder).isEmpty());
    }
    const QBBook slashed = bookWithISBN(QStringLiteral("978/0441478125"));
    EXPECT_TRUE(slashed.pathForCachedCover().isEmpty());
    // With no path to write to, storing does nothing and a later read finds nothing.
    slashed.setCachedCover(picture(Qt::red));
    EXPECT_TRUE(slashed.cachedCover().isNull());
    EXPECT_TRUE(bookWithISBN(QString()).pathForCachedCover().isEmpty());
    // Has to come before the valid names below, since those create the folder.
    EXPECT_FALSE(QFileInfo::exists(appFolder())) << "refused names make no folder";

    EXPECT_EQ(QBBook::pathForCachedImage(QStringLiteral("2026-01.png"), QStringLiteral("Book Backgrounds")),
              appFolder() + QStringLiteral("/Book Backgrounds/2026-01.png"));
    EXPECT_EQ(bookWithISBN(QStringLiteral("9780441478125")).pathForCachedCover(),
              coversFolder() + QStringLiteral("/9780441478125.tif"));
    // No cover was stored by this test, so the folder comes from asking for the path.
    EXPECT_TRUE(QFileInfo(coversFolder()).isDir());
}

TEST_F(QBBookTest, ACachedCoverIsSharedByRecordsOfOneISBN)
{
    const QBBook first = bookWithISBN(QStringLiteral("9780441478125"));
    EXPECT_TRUE(first.cachedCover().isNull());
    const QImage cover = picture(QColor(10, 120, 200));
    first.setCachedCover(cover);
    // Read through a second record, so the picture must come from disk and not from the first
    // object.
    const QImage read = bookWithISBN(QStringLiteral("9780441478125")).cachedCover();
    ASSERT_FALSE(read.isNull());
    // The file may be read back in another pixel format, so it is converted before comparing.
    // Equality then holds pixel for pixel, as the format on disk loses nothing.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), cover);
    EXPECT_EQ(QDir(coversFolder()).entryList(QDir::Files), QStringList{QStringLiteral("9780441478125.tif")})
        << "written aside, then moved into place";
}

TEST_F(QBBookTest, TheCoverViewShowsTheCachedCoverWithoutARequest)
{
    LocalService& service = env().service();
    const QBBook book = bookWithISBN(QStringLiteral("9780441478125"));
    book.setCachedCover(picture(Qt::green));
    QBBookCoverView view;
    view.setupWithBook(book);
    // No wait here: a cached cover is shown before setupWithBook() returns.
    EXPECT_EQ(view.image().convertToFormat(QImage::Format_RGB32), picture(Qt::green));
    // A request still queued would go out now and be seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(QBBookTest, TheCoverViewAsksTheServiceForAnUncachedCover)
{
    LocalService& service = env().service();
    QBBookCoverView view;

    // An ISBN that cannot name a file goes to the network as one path segment.
    service.script("GET", "/books/978/1/cover.jpg", ScriptedAnswer::text(jpeg(picture(Qt::blue, 7, 9)), "image/jpeg"));
    view.setupWithBook(bookWithISBN(QStringLiteral("978/1")));
    ASSERT_TRUE(waitFor([&] { return !view.image().isNull(); }));
    // JPEG changes colours slightly, so the size identifies the picture; 7 by 9 differs from the
    // helper's default.
    EXPECT_EQ(view.image().size(), QSize(7, 9));
    EXPECT_FALSE(QFileInfo::exists(coversFolder())) << "this view never writes the cache";
    EXPECT_EQ(service.count("GET", "/books/978/1/cover.jpg"), 1);
}

TEST_F(QBBookTest, TheCoverViewRefusesACoverThatNeverEnds)
{
    LocalService& service = env().service();
    // Shared with the serving side, which updates it while the test waits, hence the load() calls.
    auto progress = std::make_shared<HostileImages::StreamProgress>();
    service.script("GET", "/books/9780441478125/cover.jpg",
                   HostileImages::endlessImage(HostileImages::kEndlessBytes, progress));
    QBBookCoverView view;
    view.setupWithISBN(QStringLiteral("9780441478125"));
    // Cut short while it came, never held whole, and nothing shown.
    ASSERT_TRUE(waitFor([&] { return progress->ended.load(); }));
    EXPECT_FALSE(progress->complete.load());
    // Some bytes are on their way before the view breaks off, so the bound is half of the stream
    // rather than an exact limit.
    EXPECT_LT(progress->served.load(), HostileImages::kEndlessBytes / 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.image().isNull());
}
