#pragma once

#include <functional>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include "platform/HttpResponse.h"

class QThreadPool;

// The one store every avatar goes through: a memory cache of at most 200
// images, then the image files of "Profile Images", then a download of the URL.
// Whatever it loads it keeps in both caches. A file is replaced when its URL is
// asked for more than 3 days after it was written, and any avatar file older
// than 14 days goes at quit.
//
// Threads: ask on the main thread. File work runs on one serial background
// queue; completions always run on the main thread.
class KRUserCache
{
public:
    using Completion = std::function<void(const QImage& image)>;

    KRUserCache() = delete;

    static constexpr int kMemoryCacheLimit = 200;
    // A cached file older than this is fetched again when its URL is asked for.
    static constexpr qint64 kExpirySeconds = 259200;
    // At quit, files older than this are removed.
    static constexpr qint64 kCleanupSeconds = 1209600;
    // An answer larger than this is not an avatar.
    static constexpr qint64 kMaximumDownloadBytes = 16 * 1024 * 1024;

    // An image in the memory cache comes back at once and `completion` is never
    // called. Otherwise a null image comes back and the load starts: `completion`
    // runs later on the main thread with the image when the load succeeds, and
    // never when it fails. An empty or invalid URL, or one that is neither http
    // nor https, loads nothing.
    static QImage avatar(const QUrl& url, Completion completion);
    // Whether avatar() would ever fetch this URL: http or https with a host.
    static bool isFetchableURL(const QUrl& url);

    // Removes every avatar file of the folder older than kCleanupSeconds, on the
    // calling thread.
    static void cleanupExpiredProfileImages();

    // "Profile Images" in the program's data folder (the accounts' own avatars
    // live there too), created on every call.
    static QString cachedProfileFolder();
    // The first file of the folder, in listing order, named by the URL's file prefix and a dot.
    static QString existingAvatarCachePathForURL(const QUrl& url);
    static QString avatarCachePathForURL(const QUrl& url, const QString& extension);
    // Writes atomically; nothing for empty data or an empty URL, and failures are ignored.
    static void writeAvatarData(const QByteArray& data, const QUrl& url, const QString& extension);
    // Removes the URL's files older than kExpirySeconds at `now`; whether any went.
    static bool expireAvatarCacheFilesForURL(const QUrl& url, const QDateTime& now);
    // Whether the file's date (below) lies more than `seconds` before `now`.
    static bool profileImageFileAtPath(const QString& path, qint64 seconds, const QDateTime& now);
    // When a file was made: its creation date, else (file systems that keep none)
    // its last modification; invalid when the file is missing.
    static QDateTime profileImageDate(const QString& path);
    // Deletes only an existing regular file inside the folder whose extension is
    // one of the avatar extensions; whether it was deleted.
    static bool safelyDeleteFileAtPath(const QString& path);

    // File names: "<domain>-<hash>.<extension>".
    static QString avatarFilenamePrefixForURL(const QUrl& url);
    static QString sanitizedDomainForURL(const QUrl& url);
    static QString shortHashForURL(const QUrl& url);
    // Extensions by MIME type, by the URL path's extension and by content; empty for none.
    static QString avatarExtensionForMIMEType(const QString& mimeType);
    static QString normalizedImageExtension(const QString& extension);
    static QString avatarExtensionForImageData(const QByteArray& data);
    static const QStringList& avatarExtensions();

    // The image of a download's answer, after writing its file; a null image (and
    // no file) for a failed answer or one that is not an image.
    static QImage storeDownloadedAvatar(const HttpResponse& response, const QUrl& url);

    // The memory cache, shared by every thread.
    static QImage cachedImage(const QString& key);
    static void cacheImage(const QString& key, const QImage& image);
    static void removeCachedImage(const QString& key);
    static int cachedImageCount();

    // The serial queue of file work, "app.quillby.imagequeue".
    static QThreadPool& imageProcessingQueue();

private:
    static void loadOnQueue(const QUrl& url, const QDateTime& now, Completion completion);
};
