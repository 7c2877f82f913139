/*
 * Loads avatar images by URL through a memory cache, files in the profile folder and an HTTP
 * download, in that order. avatar() answers from memory at once or queues loadOnQueue(), which
 * drops expired files, tries a file that is left and only then downloads. The downloaded answer
 * returns to the same queue to be decoded, written and cached. That queue has one thread, so load
 * jobs never overlap, while the memory cache is shared between threads behind g_memoryMutex.
 * cleanupExpiredProfileImages() sweeps the whole folder by age, independently of any request.
 */
#include "shell/service/KRUserCache.h"

#include <mutex>

#include <QBuffer>
#include <QCoreApplication>
#include <QCache>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QThreadPool>

#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "platform/ImageDecoder.h"
#include "shell/accounts/KRAccount.h"

namespace {

// Needed for lookups as well as changes: QCache reorders its entries when one is read.
QMutex g_memoryMutex;

// Whether the image queue still takes work: it stops as the application goes.
std::mutex g_queueMutex;
bool g_queueClosed = false;

// Queues avatar work, unless the application is going.
void startOnImageQueue(std::function<void()> job)
{
    // The lock covers both the test and the start, so no job can slip in after the queue was
    // closed and cleared.
    std::lock_guard lock(g_queueMutex);
    if (!g_queueClosed)
        KRUserCache::imageProcessingQueue().start(std::move(job));
}

QCache<QString, QImage>& memoryCache()
{
    // Made once and never released: images may still arrive while the program quits.
    static auto* cache = new QCache<QString, QImage>(KRUserCache::kMemoryCacheLimit);
    return *cache;
}

// The percent-encoded form serves both as the memory cache's key and as the address of the
// request, so cache calls for a URL have to use this same form.
QString absoluteString(const QUrl& url)
{
    return QString::fromUtf8(url.toEncoded());
}

// The length is passed in because some signatures contain a zero byte, where a plain C string
// would end.
bool startsWithBytes(const QByteArray& data, int offset, const char* bytes, int length)
{
    return data.size() >= offset + length && data.mid(offset, length) == QByteArray(bytes, length);
}

// The entries of the folder named by the URL's prefix and a dot, in listing order.
QFileInfoList avatarFilesForURL(const QUrl& url)
{
    const QString prefix = KRUserCache::avatarFilenamePrefixForURL(url) + QLatin1Char('.');
    QFileInfoList matches;
    const QFileInfoList entries =
        QDir(KRUserCache::cachedProfileFolder())
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(prefix))
            matches.append(entry);
    }
    return matches;
}

} // namespace

// MARK: - Loading

QImage KRUserCache::avatar(const QUrl& url, Completion completion)
{
    // A null result means that the image may still come through `completion`, or that it never
    // will. `completion` is not called for a memory hit, an address that cannot be fetched or a
    // load that fails, so callers must use the returned image when there is one.
    if (url.isEmpty() || !url.isValid())
        return {};
    const QImage cached = cachedImage(absoluteString(url));
    if (!cached.isNull())
        return cached;
    if (!isFetchableURL(url))
        return {};
    // Ages are measured from the moment the URL is asked for.
    const QDateTime now = Clock::current().now();
    startOnImageQueue([url, now, completion = std::move(completion)] { loadOnQueue(url, now, completion); });
    return {};
}

// Needs a host as well as the scheme, which keeps local "file:" addresses and relative ones away
// from the HTTP client.
bool KRUserCache::isFetchableURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void KRUserCache::loadOnQueue(const QUrl& url, const QDateTime& now, Completion completion)
{
    const QString key = absoluteString(url);
    // The image is cached before the hop to the main thread, so a completion that asks for the
    // same URL again can find it in memory.
    const auto finish = [key, completion](const QImage& image) {
        cacheImage(key, image);
        if (completion)
            Dispatch::main([completion, image] { completion(image); });
    };

    // An earlier job in the queue may have cached this image after avatar() missed it; once the
    // file has expired, that copy has to go too.
    if (expireAvatarCacheFilesForURL(url, now))
        removeCachedImage(key);

    const QString existing = existingAvatarCachePathForURL(url);
    if (!existing.isEmpty()) {
        const QImage image(existing);
        // A file that cannot be decoded is passed over and the image is downloaded again.
        if (!image.isNull()) {
            finish(image);
            return;
        }
    }

    // A plain GET: no query, no header fields of the service client.
    HttpRequest request(QStringLiteral("GET"), key);
    request.setMaximumBodySize(kMaximumDownloadBytes);
    HttpClient::shared().execute(request, [url, finish](const HttpResponse& response) {
        // Decoding and writing stay off the HTTP client's thread, which every request shares.
        startOnImageQueue([url, finish, response] {
            const QImage image = storeDownloadedAvatar(response, url);
            if (!image.isNull())
                finish(image);
        });
    });
}

QImage KRUserCache::storeDownloadedAvatar(const HttpResponse& response, const QUrl& url)
{
    // Every null return from here on means that nothing was written, and the caller then reports
    // nothing.
    if (!response.succeeded() || url.isEmpty())
        return {};
    QImage image;
    // The HTTP client may have decoded the body already; the raw bytes are decoded only when it
    // has not.
    if (response.parsed.typeId() == QMetaType::QImage)
        image = response.parsed.value<QImage>();
    if (image.isNull()) {
        if (response.data.isEmpty())
            return {};
        image = ImageDecoder::decode(response.data);
        if (image.isNull())
            return {};
    }

    // The extension comes from the first source that knows one: the MIME type, the URL's path,
    // then the leading bytes. With an unlisted type and the path "/u/me.JPEG", the suffix
    // normalises to "jpg" and the bytes are not looked at.
    QString extension = avatarExtensionForMIMEType(response.mimeType);
    if (extension.isEmpty())
        extension = normalizedImageExtension(QFileInfo(url.path()).suffix());
    if (extension.isEmpty())
        extension = avatarExtensionForImageData(response.data);

    QByteArray data = response.data;
    // With a decoded image but no bytes there is nothing to store as received, so the image is
    // encoded as TIFF, and the extension found above has to give way to match.
    if (data.isEmpty()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "TIFF");
        extension = QStringLiteral("tif");
    }
    writeAvatarData(data, url, extension.isEmpty() ? QStringLiteral("tif") : extension);
    return image;
}

// MARK: - Memory cache

QImage KRUserCache::cachedImage(const QString& key)
{
    // The copy is made under the lock because the cache owns the object and may delete it on the
    // next insert. Copying a QImage shares its pixels, so this is cheap.
    QMutexLocker locker(&g_memoryMutex);
    const QImage* image = memoryCache().object(key);
    return image ? *image : QImage();
}

void KRUserCache::cacheImage(const QString& key, const QImage& image)
{
    if (image.isNull())
        return;
    QMutexLocker locker(&g_memoryMutex);
    // The cache takes ownership and deletes the image when it is replaced or pushed out. Each one
    // has the default cost of 1, so the limit counts images and not bytes.
    memoryCache().insert(key, new QImage(image));
}

void KRUserCache::removeCachedImage(const QString& key)
{
    QMutexLocker locker(&g_memoryMutex);
    memoryCache().remove(key);
}

int KRUserCache::cachedImageCount()
{
    QMutexLocker locker(&g_memoryMutex);
    return int(memoryCache().count());
}

QThreadPool& KRUserCache::imageProcessingQueue()
{
    // One thread: file work for avatars runs in the order it was asked for.
    static QThreadPool* queue = [] {
        auto* pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("app.quillby.imagequeue"));
        pool->setMaxThreadCount(1);
        // Avatar work reads and writes files and decodes images with what the
        // program has set up: none of it may run while main() has returned and
        // that is being torn down. As the application object goes, queued work is
        // dropped, the running job is waited for, and later work is refused.
        qAddPostRoutine([] {
            {
                // The lock is released before the wait below, so an HTTP answer that arrives
                // meanwhile finds the queue closed and returns instead of blocking. The flag is
                // set before the clear, so nothing can be queued behind it.
                std::lock_guard lock(g_queueMutex);
                g_queueClosed = true;
            }
            queue->clear();
            queue->waitForDone();
        });
        return pool;
    }();
    return *queue;
}

// MARK: - Files

QString KRUserCache::cachedProfileFolder()
{
    return KRAccount::cachedProfileFolder();
}

// Searches by prefix because the extension is not known until an answer has been seen; the first
// match in listing order is taken.
QString KRUserCache::existingAvatarCachePathForURL(const QUrl& url)
{
    const QFileInfoList files = avatarFilesForURL(url);
    return files.isEmpty() ? QString() : files.first().absoluteFilePath();
}

QString KRUserCache::avatarCachePathForURL(const QUrl& url, const QString& extension)
{
    return cachedProfileFolder() + QLatin1Char('/') + avatarFilenamePrefixForURL(url) + QLatin1Char('.') +
           extension;
}

void KRUserCache::writeAvatarData(const QByteArray& data, const QUrl& url, const QString& extension)
{
    if (data.isEmpty() || url.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an
    // interrupted write leaves no half image under the final name. Failures are ignored: the image
    // is still shown, but not kept on disk.
    QSaveFile file(avatarCachePathForURL(url, extension));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(data);
    file.commit();
}

bool KRUserCache::expireAvatarCacheFilesForURL(const QUrl& url, const QDateTime& now)
{
    bool removed = false;
    for (const QFileInfo& file : avatarFilesForURL(url)) {
        // True is returned only for files that were really deleted. An old file that cannot be
        // removed stays, and the load goes on to use it.
        if (profileImageFileAtPath(file.absoluteFilePath(), kExpirySeconds, now) &&
            safelyDeleteFileAtPath(file.absoluteFilePath()))
            removed = true;
    }
    return removed;
}

void KRUserCache::cleanupExpiredProfileImages()
{
    // One moment serves for the whole sweep, so every file is measured against the same time.
    const QDateTime now = Clock::current().now();
    const QFileInfoList entries =
        QDir(cachedProfileFolder())
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (profileImageFileAtPath(entry.absoluteFilePath(), kCleanupSeconds, now))
            safelyDeleteFileAtPath(entry.absoluteFilePath());
    }
}

bool KRUserCache::profileImageFileAtPath(const QString& path, qint64 seconds, const QDateTime& now)
{
    const QDateTime date = profileImageDate(path);
    // The limit itself is not yet too old: with 60 seconds, an age of 60000 ms stays and 60001 ms
    // goes. A missing file has no valid date, and a date in the future gives a negative age;
    // neither counts as expired.
    return date.isValid() && date.msecsTo(now) > seconds * 1000;
}

QDateTime KRUserCache::profileImageDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Not every file system records a creation time; the modification time stands in where it is
    // missing.
    const QDateTime created = info.birthTime();
    return created.isValid() ? created : info.lastModified();
}

bool KRUserCache::safelyDeleteFileAtPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Only the extensions this cache uses may be deleted, compared with case, and only where the
    // folder check agrees. Other files in the folder survive the cleanup.
    const QString suffix = QFileInfo(path).suffix();
    if (!avatarExtensions().contains(suffix))
        return false;
    if (!AppFolders::isSafeFileToDelete(path, cachedProfileFolder(), suffix))
        return false;
    return QFile::remove(path);
}

// MARK: - Names

QString KRUserCache::avatarFilenamePrefixForURL(const QUrl& url)
{
    return sanitizedDomainForURL(url) + QLatin1Char('-') + shortHashForURL(url);
}

QString KRUserCache::sanitizedDomainForURL(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return QStringLiteral("avatar");
    QString domain;
    domain.reserve(host.size());
    // Characters other than letters, digits, dots and dashes become dashes, so the host can be
    // used in a file name: the address "::1" turns into "--1".
    for (const QChar c : host)
        domain +=
            (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) ? c : QLatin1Char('-');
    return domain.isEmpty() ? QStringLiteral("avatar") : domain;
}

QString KRUserCache::shortHashForURL(const QUrl& url)
{
    // The whole encoded URL is hashed, so a different query means a different file. Six bytes make
    // twelve hex digits. Changing this, or the host part, would orphan the files already stored.
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.left(6).toHex());
}

QString KRUserCache::avatarExtensionForMIMEType(const QString& mimeType)
{
    static const QHash<QString, QString> extensions = {
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/heic"), QStringLiteral("heic")},
        {QStringLiteral("image/heif"), QStringLiteral("heif")},
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/jpg"), QStringLiteral("jpg")},
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/tif"), QStringLiteral("tif")},
        {QStringLiteral("image/tiff"), QStringLiteral("tif")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
    };
    // A type that is not listed gives an empty string, which sends the caller on to the next
    // source.
    return extensions.value(mimeType.toLower());
}

QString KRUserCache::normalizedImageExtension(const QString& extension)
{
    QString normalized = extension.toLower();
    // "jpeg" is not in the list of extensions, so it must be mapped before the test or it would be
    // rejected.
    if (normalized == QLatin1String("jpeg"))
        normalized = QStringLiteral("jpg");
    return avatarExtensions().contains(normalized) ? normalized : QString();
}

QString KRUserCache::avatarExtensionForImageData(const QByteArray& data)
{
    if (data.size() < 4)
        return {};
    if (startsWithBytes(data, 0, "GIF8", 4))
        return QStringLiteral("gif");
    if (startsWithBytes(data, 0, "\x89PNG", 4))
        return QStringLiteral("png");
    if (startsWithBytes(data, 0, "\xFF\xD8\xFF", 3))
        return QStringLiteral("jpg");
    // The four bytes between the two marks hold the RIFF size and vary, so they are skipped.
    if (startsWithBytes(data, 0, "RIFF", 4) && startsWithBytes(data, 8, "WEBP", 4))
        return QStringLiteral("webp");
    if (startsWithBytes(data, 0, "MM\x00\x2A", 4) || startsWithBytes(data, 0, "II\x2A\x00", 4))
        return QStringLiteral("tif");
    // The container's brand is at bytes 8 to 11, hence the 12-byte minimum. "heic" and "heix" both
    // match "hei"; a brand that is not matched, such as "avif", falls through to the empty result.
    if (startsWithBytes(data, 4, "ftyp", 4) && data.size() >= 12) {
        const QByteArray brand = data.mid(8, 4);
        if (brand.startsWith("hei") || brand == "mif1")
            return QStringLiteral("heic");
    }
    return {};
}

const QStringList& KRUserCache::avatarExtensions()
{
    // The list decides both which extensions a URL may supply and which files may be deleted, so
    // an extension added for writing has to be added here or its files would never expire.
    static const QStringList extensions = {
        QStringLiteral("jpg"), QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("webp"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("heic"), QStringLiteral("heif"),
    };
    return extensions;
}
