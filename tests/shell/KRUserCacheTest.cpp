/*
 * Checks the avatar cache from the naming of its files to the end of the program. An avatar is
 * looked for in memory, then in a file in the profile folder, and is otherwise downloaded, stored
 * and handed to a completion. Most fixture tests serve or hand-build an answer, then look at the
 * image, the folder's file names and the number of downloads. Time is moved through the test
 * clock, which decides when a file is too old to use or to keep. The last two tests cover the
 * memory cache under several threads and work still running at exit.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThreadPool>

#include "platform/Dispatch.h"
#include "shell/accounts/KRAccount.h"
#include "shell/service/KRUserCache.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ResponseCatcher.h"

namespace {

// Makes a picture of a single colour, so a test can tell by one pixel where an image came from.
// PNG keeps the colour exactly; JPEG may shift it a little.
QByteArray encoded(const QColor& color, const char* format, QSize size = {8, 8})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// Builds a successful answer by hand, so that storing can be tested with any mix of body, type and
// URL without a request.
HttpResponse answer(const QByteArray& data, const QString& mimeType)
{
    HttpResponse response;
    response.hasResponse = true;
    response.statusCode = 200;
    response.mimeType = mimeType;
    response.data = data;
    response.parsed = HttpClient::parseBody(data, mimeType);
    return response;
}

// Lists plain files in name order, which lets tests compare the whole folder with an exact list
// and notice leftovers too.
QStringList profileFiles()
{
    return QDir(KRUserCache::cachedProfileFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class KRUserCacheTest : public QuillbyTest
{
protected:
    // An avatar served by the local service; each test's service has its own port,
    // so the URL is new to the process-wide memory cache.
    QUrl serve(const QString& name, const QByteArray& data, const QByteArray& type)
    {
        // The handler runs after this method has returned, so it holds its own copies of the bytes
        // and the type.
        env().service().route(
            QStringLiteral("GET"), QStringLiteral("/img/") + name,
            [data, type](const RecordedRequest&, ServiceState&) { return ScriptedAnswer::text(data, type); });
        return QUrl(env().service().baseUrl() + QStringLiteral("/img/") + name);
    }
    int downloads(const QUrl& url) { return env().service().count(QStringLiteral("GET"), url.path()); }

    // Loads through the cache and waits for the completion; the image, or null.
    QImage load(const QUrl& url)
    {
        bool done = false;
        QImage loaded;
        const QImage cached = KRUserCache::avatar(url, [&](const QImage& image) {
            EXPECT_TRUE(Dispatch::isMainThread());
            loaded = image;
            done = true;
        });
        // A memory hit does not call the completion, so waiting for it here would end in a
        // timeout.
        if (!cached.isNull())
            return cached;
        EXPECT_TRUE(waitFor([&] { return done; }));
        return loaded;
    }
};

TEST(KRUserCacheNamesTest, FileNamesFollowTheHostAndAShortHash)
{
    // The host is lower-cased and an underscore becomes a hyphen, while a Punycode host passes
    // unchanged. A URL without a host gets the fixed name "avatar".
    const struct
    {
        const char* url;
        const char* domain;
    } cases[] = {
        {"https://Avatars.EXAMPLE.com/u/Me.JPEG", "avatars.example.com"},
        {"https://my_host.example/a.png", "my-host.example"},
        {"https://xn--bcher-kva.example/a.png", "xn--bcher-kva.example"},
        {"file:///tmp/a.png", "avatar"},
        {"a.png", "avatar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRUserCache::sanitizedDomainForURL(QUrl(QString::fromLatin1(c.url))),
                  QLatin1String(c.domain))
            << c.url;

    // The first 6 bytes of the SHA-1 of the URL's text, in lower-case hexadecimal.
    EXPECT_EQ(KRUserCache::avatarFilenamePrefixForURL(QUrl(QStringLiteral("https://example.com/a.png"))),
              QStringLiteral("example.com-b86dafa63bce"));
}

TEST(KRUserCacheNamesTest, ExtensionsByTypePathAndContent)
{
    // Types match in any letter case. An SVG or an empty type gives no extension, which leaves the
    // choice to the URL's path and then to the content.
    const struct
    {
        const char* mime;
        const char* extension;
    } types[] = {{"image/jpeg", "jpg"},  {"image/jpg", "jpg"},   {"IMAGE/PNG", "png"},
                 {"image/heif", "heif"}, {"image/heic", "heic"}, {"image/tiff", "tif"},
                 {"image/webp", "webp"}, {"image/svg+xml", ""},  {"", ""}};
    for (const auto& t : types)
        EXPECT_EQ(KRUserCache::avatarExtensionForMIMEType(QString::fromLatin1(t.mime)),
                  QLatin1String(t.extension))
            << t.mime;

    // The path's own spelling is mostly kept: "Tiff" becomes "tiff" here, although the type
    // image/tiff gives "tif". Only "JPEG" is shortened, and an extension that is not an image's,
    // such as "php", gives nothing.
    const struct
    {
        const char* pathExtension;
        const char* extension;
    } paths[] = {{"JPEG", "jpg"}, {"jpg", "jpg"}, {"Tiff", "tiff"}, {"php", ""}, {"", ""}};
    for (const auto& p : paths)
        EXPECT_EQ(KRUserCache::normalizedImageExtension(QString::fromLatin1(p.pathExtension)),
                  QLatin1String(p.extension))
            << p.pathExtension;

    // Lengths are passed where the bytes hold zeros, since the text would otherwise end at the
    // first one. The "ftyp" literals are split because "f" is a hexadecimal digit and would be
    // read as part of the escape before it. A RIFF header alone proves nothing, as the WAVE row
    // shows: the format name after the size has to match too. In the same way "ftyp" needs a known
    // brand behind it, so "avif" and a header cut off after 8 bytes both give no extension.
    const struct
    {
        QByteArray bytes;
        const char* extension;
    } contents[] = {
        {QByteArray("GIF89a"), "gif"},
        {QByteArray("\x89PNG\r\n", 6), "png"},
        {QByteArray("\xFF\xD8\xFF\xE0", 4), "jpg"},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
        {QByteArray("RIFF\0\0\0\0WAVE", 12), ""},
        {QByteArray("MM\0\x2A", 4), "tif"},
        {QByteArray("II\x2A\0", 4), "tif"},
        {QByteArray("\0\0\0\x18"
                    "ftypheix",
                    12),
         "heic"},
        {QByteArray("\0\0\0\x18"
                    "ftypmif1",
                    12),
         "heic"},
        {QByteArray("\0\0\0\x18"
                    "ftypavif",
                    12),
         ""},
        {QByteArray("\0\0\0\x18"
                    "ftyp",
                    8),
         ""},
        {QByteArray("GIF"), ""},
        {QByteArray("<html>"), ""},
    };
    for (const auto& c : contents)
        EXPECT_EQ(KRUserCache::avatarExtensionForImageData(c.bytes), QLatin1String(c.extension))
            << c.bytes.toHex().toStdString();
}

TEST_F(KRUserCacheTest, DownloadsOnceThenAnswersFromMemory)
{
    const QUrl url = serve(QStringLiteral("ann.png"), encoded(Qt::red, "PNG"), "image/png");
    // Nothing is stored yet, so the call gives null and starts the download. An empty completion
    // is accepted, which is why the test watches the memory cache to learn when the image has
    // arrived.
    EXPECT_TRUE(KRUserCache::avatar(url, {}).isNull());
    // The memory cache is keyed by the encoded text of the URL.
    ASSERT_TRUE(
        waitFor([&] { return !KRUserCache::cachedImage(QString::fromUtf8(url.toEncoded())).isNull(); }));

    // A hit comes back at once and never calls its completion.
    bool called = false;
    const QImage hit = KRUserCache::avatar(url, [&](const QImage&) { called = true; });
    ASSERT_FALSE(hit.isNull());
    EXPECT_EQ(hit.pixelColor(0, 0), QColor(Qt::red));
    // Gives a completion that was queued by mistake the chance to run before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(downloads(url), 1);

    // The file is named by host and hash, with the answer's type; the request was plain.
    EXPECT_EQ(profileFiles(),
              QStringList{KRUserCache::avatarFilenamePrefixForURL(url) + QStringLiteral(".png")});
    const RecordedRequest request = env().service().requests(QStringLiteral("GET"), url.path()).first();
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.header("user-agent").startsWith("Quillby"));
}

TEST_F(KRUserCacheTest, AFileOnDiskIsUsedUntilItIsThreeDaysOld)
{
    const QUrl url = serve(QStringLiteral("ben.jpg"), encoded(Qt::blue, "JPEG"), "image/jpeg");
    // A file from an earlier run, in another colour than the service's.
    KRUserCache::writeAvatarData(encoded(Qt::green, "PNG"), url, QStringLiteral("png"));
    const QString path = KRUserCache::existingAvatarCachePathForURL(url);
    ASSERT_FALSE(path.isEmpty());
    // Both instants below are counted from the date the cache itself reads for this file. One
    // second before the limit the file is used, and one second after it is not.
    const QDateTime written = KRUserCache::profileImageDate(path);
    const QString key = QString::fromUtf8(url.toEncoded());

    env().clock().setNow(written.addSecs(KRUserCache::kExpirySeconds - 1));
    EXPECT_EQ(load(url).pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(downloads(url), 0);

    // Just over 3 days: the file goes, the memory copy with it, and the URL is fetched again.
    KRUserCache::removeCachedImage(key);
    env().clock().setNow(written.addSecs(KRUserCache::kExpirySeconds + 1));
    const QColor fresh = load(url).pixelColor(4, 4);
    // JPEG does not keep colours exactly, so the test accepts a strong blue with little green
    // instead of one exact value.
    EXPECT_GT(fresh.blue(), 200) << "the service's blue JPEG";
    EXPECT_LT(fresh.green(), 60);
    EXPECT_EQ(downloads(url), 1);
    // The old file ended in .png and the new one ends in .jpg, so a single entry shows that the
    // expired file was removed and not just joined by another.
    EXPECT_EQ(profileFiles(),
              QStringList{KRUserCache::avatarFilenamePrefixForURL(url) + QStringLiteral(".jpg")});
}

TEST_F(KRUserCacheTest, WhatTheAnswerSaysDecidesTheExtension)
{
    // Every case stores the same PNG bytes, so a different extension can come only from the type
    // or the URL.
    const QByteArray png = encoded(Qt::red, "PNG");
    const struct
    {
        const char* url;
        QByteArray data;
        const char* mime;
        const char* file;
    } cases[] = {
        // No type of the table: the path's extension, lower-cased.
        {"https://Avatars.EXAMPLE.com/u/Me.JPEG", png, "application/octet-stream",
         "avatars.example.com-63a521e80c5c.jpg"},
        {"https://a.example/x", png, "image/jpg", nullptr},
        {"https://b.example/x", png, "image/heif", nullptr},
        // Neither: the content.
        {"https://c.example/avatar", png, "application/octet-stream", nullptr},
    };
    // In the order of the cases. The first has no usable type and takes "JPEG" from its path, the
    // next two follow their type against the content, and the last has neither and is recognised
    // as PNG by its bytes.
    const char* expected[] = {"jpg", "jpg", "heif", "png"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QUrl url(QString::fromLatin1(cases[i].url));
        // An image comes back even where PNG bytes are stored as jpg or heif, so a name that
        // disagrees with the content does not prevent decoding.
        const QImage image =
            KRUserCache::storeDownloadedAvatar(answer(cases[i].data, QLatin1String(cases[i].mime)), url);
        EXPECT_FALSE(image.isNull()) << cases[i].url;
        const QString path = KRUserCache::existingAvatarCachePathForURL(url);
        EXPECT_EQ(QFileInfo(path).suffix(), QLatin1String(expected[i])) << cases[i].url;
        // Just the first case spells out the full name with its hash; a null pointer skips this
        // check.
        if (cases[i].file) {
            EXPECT_EQ(QFileInfo(path).fileName(), QLatin1String(cases[i].file));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), cases[i].data) << "the answer's own bytes are kept";
    }
}

TEST_F(KRUserCacheTest, AnswersThatAreNotImagesStoreNothing)
{
    const QUrl url(QStringLiteral("https://d.example/avatar.png"));
    const QByteArray page = "<html><body>Server error</body></html>";
    // The URL ends in .png, but that does not make a web page an image. The next line covers the
    // reverse, a proper image type with an empty body.
    EXPECT_TRUE(KRUserCache::storeDownloadedAvatar(answer(page, QStringLiteral("text/html")), url).isNull());
    EXPECT_TRUE(KRUserCache::storeDownloadedAvatar(answer({}, QStringLiteral("image/png")), url).isNull());
    // An error status is a failed download, whatever its body.
    HttpResponse failed = answer(encoded(Qt::red, "PNG"), QStringLiteral("image/png"));
    // The body is a valid PNG, so only the failed status can be the reason that nothing is stored.
    failed.statusCode = 404;
    failed.error = HttpError::badStatus(404, {});
    EXPECT_TRUE(KRUserCache::storeDownloadedAvatar(failed, url).isNull());
    EXPECT_TRUE(profileFiles().isEmpty());

    // A real error page of the service, as the download receives it.
    const QUrl served = serve(QStringLiteral("gone.png"), page, "text/html");
    ResponseCatcher catcher;
    // Goes through the real client, so the response has the form that storing meets in use and not
    // the one built by answer().
    HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), served.toString()), catcher.completion());
    ASSERT_TRUE(waitFor([&] { return catcher.done(); }));
    EXPECT_TRUE(KRUserCache::storeDownloadedAvatar(catcher.response(), served).isNull());
    EXPECT_TRUE(profileFiles().isEmpty());
}

TEST_F(KRUserCacheTest, OnlyWebAddressesAreFetched)
{
    for (const QString& url :
         {QStringLiteral("file:///etc/hostname"), QStringLiteral("ftp://127.0.0.1/a.png"),
          QStringLiteral("data:image/png;base64,iVBORw0KGgo="), QString()}) {
        bool called = false;
        EXPECT_TRUE(KRUserCache::avatar(QUrl(url), [&](const QImage&) { called = true; }).isNull())
            << url.toStdString();
        // Neither local files, FTP, embedded data nor an empty URL may lead to a request. The
        // completion stays silent as well, so a caller has to check the URL itself if it needs to
        // know that nothing will come.
        EXPECT_FALSE(KRUserCache::isFetchableURL(QUrl(url))) << url.toStdString();
        QCoreApplication::processEvents();
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(profileFiles().isEmpty());
}

TEST_F(KRUserCacheTest, QuitRemovesOnlyOldAvatarFiles)
{
    const QString folder = KRUserCache::cachedProfileFolder();
    KRUserCache::writeAvatarData(encoded(Qt::red, "PNG"), QUrl(QStringLiteral("https://e.example/a.png")),
                                 QStringLiteral("png"));
    KRAccount(QStringLiteral("ann")).saveProfileImage(QImage::fromData(encoded(Qt::red, "PNG")));
    // What the clean-up must leave: other kinds of files, folders and links.
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // A folder with an image's extension: the clean-up has to look at what an entry is, not just
    // at its name.
    QDir(folder).mkdir(QStringLiteral("old.jpg"));
    QFile outside(env().home() + QStringLiteral("/keep.jpg"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // The link also looks like an image but leads out of the folder. Both it and the file behind
    // it must survive.
    ASSERT_TRUE(QFile::link(outside.fileName(), folder + QStringLiteral("/link.jpg")));

    // The files are written one after another and may differ in date. The oldest marks the last
    // moment at which nothing has expired, the newest the moment from which everything has.
    QDateTime newest, oldest;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QDateTime date = KRUserCache::profileImageDate(info.absoluteFilePath());
        newest = newest.isValid() ? std::max(newest, date) : date;
        oldest = oldest.isValid() ? std::min(oldest, date) : date;
    }
    const QStringList everything =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

    // One second before the oldest file reaches the limit, no file is old enough, so the listing
    // must stay exactly as it was.
    env().clock().setNow(oldest.addSecs(KRUserCache::kCleanupSeconds - 1));
    KRUserCache::cleanupExpiredProfileImages();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              everything);

    // One second after the newest file passes the limit, every avatar is due, and what remains is
    // exactly the three entries that are not the cache's own.
    env().clock().setNow(newest.addSecs(KRUserCache::kCleanupSeconds + 1));
    KRUserCache::cleanupExpiredProfileImages();
    EXPECT_EQ(
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{QStringLiteral("link.jpg"), QStringLiteral("notes.txt"), QStringLiteral("old.jpg")}));
    EXPECT_TRUE(outside.exists());
}

TEST(KRUserCacheMemoryTest, HoldsAtMost200ImagesWhileThreadsShareIt)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    // Four threads store 500 images each, 2000 in total and far above the limit, so entries are
    // evicted while other threads read and remove.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &image, &misses] {
            for (int i = 0; i < 500; ++i) {
                const QString key = QStringLiteral("memory-test-%1-%2").arg(t).arg(i);
                KRUserCache::cacheImage(key, image);
                if (KRUserCache::cachedImage(key).isNull())
                    ++misses;
                // Removes the key stored seven rounds earlier: round 10 removes key 3. In the
                // first seven rounds the number is negative and no such key exists, and later ones
                // may already be evicted, so removing an absent key has to do nothing.
                KRUserCache::removeCachedImage(QStringLiteral("memory-test-%1-%2").arg(t).arg(i - 7));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read after all threads have been joined, so the count can no longer change.
    EXPECT_LE(KRUserCache::cachedImageCount(), KRUserCache::kMemoryCacheLimit);
    // Another thread may evict an entry between the store and the read, but rarely all of them.
    EXPECT_LT(misses.load(), 2000);
}

// Avatar work still running as the program ends is waited for, and no work starts
// after that: the files and image readers it uses are torn down once main() has
// returned. The application object goes in a child process of its own.
TEST(KRUserCacheExitTest, AvatarWorkEndsWithTheApplication)
{
    // Runs the test program anew for the child process instead of just forking, because a fork
    // would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves with 0 only if the work had finished by the time the application object was
    // deleted. It uses _Exit, which skips the normal teardown, so the code reports the state right
    // after the deletion.
    EXPECT_EXIT(
        {
            static std::atomic<bool> finished{false};
            std::atomic<bool> running{false};
            KRUserCache::imageProcessingQueue().start([&running] {
                // Tells the main thread that the work has really begun. Without this wait, the
                // application could be deleted while the work was still in the queue.
                running = true;
                // Keeps the work busy while the application is being deleted. If the deletion did
                // not wait, `finished` would still be false and the exit code 1.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                finished = true;
            });
            while (!running)
                std::this_thread::yield();
            delete QCoreApplication::instance();
            const bool waited = finished;
            std::_Exit(waited ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
