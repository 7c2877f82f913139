/*
 * Fills and queries the media library held in the service's ServiceState. Uploads enter as variant
 * maps built by item() and go to the front of one list, while their bytes go to a map keyed by URL
 * path, possibly on another service. addUpload() and addCollection() take the state's mutex
 * themselves, whereas listing() and describeListedUploads() rely on the caller to hold it.
 * installDemoUploads() builds its library through the same functions and stores whole URLs, so the
 * service's base URL must be settled before it runs.
 */
#include "testing/UploadsLibrary.h"

#include <QColor>
#include <QUrl>

#include "platform/DateUtilities.h"
#include "testing/BlogFixtures.h"
#include "testing/LocalService.h"
#include "testing/RecordedRequest.h"
#include "testing/VideoFixtures.h"
#include "testing/routes/ServiceRoutes.h"

namespace UploadsLibrary {

QVariantMap item(const Upload& upload)
{
    QVariantMap item{{QStringLiteral("url"), upload.url}};
    // A default QDateTime is invalid, so an upload without a date gets no key at all instead of an
    // empty one.
    if (upload.published.isValid())
        item.insert(QStringLiteral("published"), DateUtilities::rfc3339String(upload.published));
    // Zero stands for an unknown size: the demo's video, audio file and document leave both sides
    // at 0 and list neither.
    if (upload.width > 0)
        item.insert(QStringLiteral("width"), upload.width);
    if (upload.height > 0)
        item.insert(QStringLiteral("height"), upload.height);
    if (!upload.alt.isEmpty())
        item.insert(QStringLiteral("alt"), upload.alt);
    if (upload.isAI)
        item.insert(QStringLiteral("quillby-ai"), true);
    if (!upload.poster.isEmpty())
        item.insert(QStringLiteral("poster"), upload.poster);
    // Filled first and attached only when it holds something, so an upload without renditions has
    // no "cdn" key, and one with a single rendition lists just that one.
    QVariantMap cdn;
    if (!upload.cdnSmall.isEmpty())
        cdn.insert(QStringLiteral("small"), upload.cdnSmall);
    if (!upload.cdnMedium.isEmpty())
        cdn.insert(QStringLiteral("medium"), upload.cdnMedium);
    if (!cdn.isEmpty())
        item.insert(QStringLiteral("cdn"), cdn);
    return item;
}

void addUpload(LocalService& service, const Upload& upload, const QByteArray& bytes, LocalService* files)
{
    {
        // The inner block releases this mutex before the second lock below. When `files` is null
        // both locks are on the same service, and holding the first would lock its mutex twice in
        // one thread.
        std::lock_guard guard(service.state().mutex);
        service.state().blogUploads.prepend(item(upload));
    }
    // Without bytes the upload is listed but no file is stored for it.
    if (bytes.isEmpty())
        return;
    LocalService& host = files ? *files : service;
    std::lock_guard guard(host.state().mutex);
    // The key is the path alone, without scheme, host or query: a demo photo is stored under
    // "/uploads/2024/market.png".
    host.state().blogFiles.insert(QUrl(upload.url).path(), bytes);
}

QString addCollection(LocalService& service, const QString& name, const QStringList& photos)
{
    // "My Trip" ends as "my%20trip". Names that differ only in case get the same URL, and
    // listing() then uses the collection added last.
    const QString url =
        service.baseUrl() + QStringLiteral("/collections/") + QString::fromLatin1(QUrl::toPercentEncoding(name.toLower()));
    std::lock_guard guard(service.state().mutex);
    service.state().blogCollections.append({{QStringLiteral("url"), url},
                                            {QStringLiteral("name"), name},
                                            {QStringLiteral("photos"), photos}});
    return url;
}

QString cdnURL(const LocalService& service, const QString& size, const QString& fileURL)
{
    // The path brings its own leading slash, so none is added after the size: "small" gives
    // "/cdn/small/uploads/2024/market.png".
    return service.baseUrl() + QStringLiteral("/cdn/") + size + QUrl(fileURL).path();
}

QVariantList listing(const ServiceState& state, const QString& filter, const QString& collectionURL,
                     const RecordedRequest& request)
{
    // Stays empty when the collection URL is unknown, and the loop below then drops every upload:
    // the answer is an empty page, not the whole library.
    QStringList inCollection;
    if (!collectionURL.isEmpty()) {
        for (const QVariantMap& collection : state.blogCollections)
            if (collection.value(QStringLiteral("url")).toString() == collectionURL)
                inCollection = collection.value(QStringLiteral("photos")).toStringList();
    }
    QList<QVariantMap> matching;
    for (const QVariantMap& upload : state.blogUploads) {
        const QString url = upload.value(QStringLiteral("url")).toString();
        if (!collectionURL.isEmpty() && !inCollection.contains(url))
            continue;
        if (!filter.isEmpty()) {
            // Only the part after the last slash is searched, so "2024" in the folder does not
            // match. Without a slash lastIndexOf() gives -1, and the whole URL is taken.
            const QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
            const QString alt = upload.value(QStringLiteral("alt")).toString();
            if (!name.contains(filter, Qt::CaseInsensitive) && !alt.contains(filter, Qt::CaseInsensitive))
                continue;
        }
        matching << upload;
    }
    // Paging comes after filtering, so the request's offset counts matching uploads.
    return ServiceRoutes::page(matching, request);
}

void describeListedUploads(ServiceState& state)
{
    // Zero or less switches the generated descriptions off, and nothing is counted.
    if (state.listingsBeforeDescribed <= 0)
        return;
    // The reference changes the stored maps themselves, so later listings keep the description.
    for (QVariantMap& upload : state.blogUploads) {
        const QString url = upload.value(QStringLiteral("url")).toString();
        // Playlists are the only kind left out by type; the demo's audio file and document have no
        // description and are counted like photos.
        if (!upload.value(QStringLiteral("alt")).toString().isEmpty() || url.endsWith(QLatin1String(".m3u8")))
            continue;
        // A URL seen for the first time starts from 0. With a threshold of 2, the first listing
        // makes it 1 and changes nothing, and the second makes it 2 and adds the description.
        const int listed = ++state.listingsOfUndescribed[url];
        if (listed >= state.listingsBeforeDescribed) {
            upload.insert(QStringLiteral("alt"), state.generatedDescription);
            upload.insert(QStringLiteral("quillby-ai"), true);
            state.listingsOfUndescribed.remove(url);
        }
    }
}

QByteArray demoMovie()
{
    VideoFixtures::Movie movie;
    movie.size = {640, 360};
    movie.framesPerSecond = 25;
    // 100 pictures at 25 a second last four seconds, the same as the sound; change them together.
    movie.frames = 4 * 25;
    movie.withAudio = true;
    movie.audioSeconds = 4;
    movie.left = QColor(30, 90, 160);
    movie.right = QColor(220, 235, 245);
    QString error;
    const QByteArray bytes = VideoFixtures::movieBytes(movie, &error);
    // A failure is only logged: the empty bytes make addUpload() list the video without a file.
    if (bytes.isEmpty())
        qWarning("The demo's movie could not be written: %s", qPrintable(error));
    return bytes;
}

void installDemoUploads(LocalService& service)
{
    const QString base = service.baseUrl();
    // A fixed start keeps the library the same on each run. Photos follow three days apart, on
    // days 0 to 21, then the video on day 24, the audio on 25 and the document on 26. Adding them
    // in rising order leaves the list newest first, as each one is prepended.
    const QDateTime start(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
    struct Photo
    {
        const char* name;
        const char* alt;
        bool ai;
        bool cdn;
    };
    const Photo photos[] = {
        {"lighthouse", "A white lighthouse on a rocky point", false, true},
        {"market", "Crates of lemons at the Saturday market", true, true},
        {"bridge", "", false, false},
        {"snow-fields", "Fields under the first snow", false, true},
        {"window-cat", "A grey cat asleep in a sunny window", true, false},
        {"tide-pools", "", false, true},
        {"orchard", "Rows of apple trees in bloom", false, false},
        {"night-train", "Lights of a night train crossing a valley", false, true},
    };
    QStringList favourites;
    int seed = 11;
    QDateTime published = start;
    for (const Photo& photo : photos) {
        const QString url = base + QStringLiteral("/uploads/2024/%1.png").arg(QString::fromLatin1(photo.name));
        Upload upload{url, published, 960, 640, QString::fromUtf8(photo.alt), photo.ai};
        if (photo.cdn) {
            upload.cdnSmall = cdnURL(service, QStringLiteral("small"), url);
            upload.cdnMedium = cdnURL(service, QStringLiteral("medium"), url);
        }
        addUpload(service, upload, BlogFixtures::samplePNG(seed++, 960, 640));
        // Takes the first three photos of the table: lighthouse, market and bridge. The "Coast"
        // collection reuses the first of them.
        if (favourites.size() < 3)
            favourites << url;
        published = published.addDays(3);
    }
    // A video: its poster reveals its size. The file is a real movie (H.264 and
    // AAC in MP4), written when the service starts, that the video window plays.
    const QString poster = base + QStringLiteral("/uploads/2024/waves-poster.png");
    addUpload(service, {base + QStringLiteral("/uploads/2024/waves.mp4"), published, 0, 0,
                        QStringLiteral("Waves breaking on the shore"), false, poster},
              demoMovie());
    {
        // The poster is stored directly, not through addUpload(), so it has a file but no entry of
        // its own in the listing.
        std::lock_guard guard(service.state().mutex);
        service.state().blogFiles.insert(QUrl(poster).path(), BlogFixtures::samplePNG(41, 1920, 1080));
    }
    // The length 12 is passed because the literal starts with zero bytes, at which a QByteArray
    // made without a length would end.
    addUpload(service, {base + QStringLiteral("/uploads/2024/morning-birds.m4a"), published.addDays(1)},
              QByteArray("\0\0\0\x18" "ftypM4A ", 12));
    addUpload(service, {base + QStringLiteral("/uploads/2024/trail-map.pdf"), published.addDays(2)},
              QByteArray("%PDF-1.4\n%%EOF\n"));
    addCollection(service, QStringLiteral("Favourites"), favourites);
    addCollection(service, QStringLiteral("Coast"), {favourites.first()});
}

} // namespace UploadsLibrary
