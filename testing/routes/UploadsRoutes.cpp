/*
 * Serves the blog's uploads and photo collections as JSON, and scaled renditions of its files as
 * PNG. The two listings go through forAccount, which checks the token and holds the lock around
 * them. The picture routes ask for no token and take the lock themselves, then pass a path and a
 * width to resized and its bytes to picture, which turns an empty result into a 404.
 */
#include <QBuffer>
#include <QImage>
#include <QUrl>

#include "testing/LocalService.h"
#include "testing/UploadsLibrary.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

// A file of the blog, served by this host, made at most `side` pixels wide, as PNG;
// empty when the host has no such picture.
QByteArray resized(const ServiceState& state, const QString& path, int side)
{
    // The caller must hold the state's lock, since the iterator points into `blogFiles` and is
    // still read when the image is decoded.
    const auto file = state.blogFiles.constFind(path);
    if (file == state.blogFiles.constEnd())
        return {};
    QImage image = QImage::fromData(*file);
    // A file that exists but can't be decoded as an image, such as a video, ends in the same empty
    // result as a missing one.
    if (image.isNull())
        return {};
    // Only the width is limited and the proportions are kept: with `side` 200, a 1200 by 900
    // picture becomes 200 by 150. A narrower one isn't enlarged, though it is still encoded again
    // as PNG.
    if (image.width() > side)
        image = image.scaledToWidth(side, Qt::SmoothTransformation);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which therefore has to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Relies on resized giving empty bytes for whatever it can't deliver.
ScriptedAnswer picture(const QByteArray& bytes)
{
    return bytes.isEmpty() ? ScriptedAnswer::text("Not found", "text/plain", 404)
                           : ScriptedAnswer::text(bytes, "image/png");
}

} // namespace

void installUploadsRoutes(LocalService& service)
{
    // GET /micropub/media?q=source&mp-destination=&limit=&offset=&filter=&quillby-collection=:
    // the blog's uploaded files, newest first.
    service.route(QStringLiteral("GET"), QStringLiteral("/micropub/media"), QStringLiteral("q"),
                  QStringLiteral("source"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      // Called before the listing, so that the listing is built from the state
                      // this call leaves behind.
                      UploadsLibrary::describeListedUploads(state);
                      const QVariantList items = UploadsLibrary::listing(
                          state, request.queryValue(QStringLiteral("filter")),
                          request.queryValue(QStringLiteral("quillby-collection")), request);
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), items}});
                  }));

    // GET /micropub?q=source&mp-channel=collections&mp-destination=: the blog's photo collections.
    service.route(QStringLiteral("GET"), QStringLiteral("/micropub"), QStringLiteral("mp-channel"),
                  QStringLiteral("collections"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString&) {
                      QVariantList items;
                      for (const QVariantMap& collection : std::as_const(state.blogCollections)) {
                          // Name and address are wrapped in one-element lists, the form property
                          // values take in microformats JSON, while the uploads count is a plain
                          // number. A collection without photos gives 0.
                          const QVariantMap properties{
                              {QStringLiteral("name"), QVariantList{collection.value(QStringLiteral("name"))}},
                              {QStringLiteral("url"), QVariantList{collection.value(QStringLiteral("url"))}},
                              {QStringLiteral("quillby-uploads-count"),
                               collection.value(QStringLiteral("photos")).toStringList().size()}};
                          items << QVariantMap{{QStringLiteral("type"), QVariantList{QStringLiteral("h-entry")}},
                                               {QStringLiteral("properties"), properties}};
                      }
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), items}});
                  }));

    // GET /photos/200/<the file's URL as given>: the image resizer, for files of this host.
    service.route(QStringLiteral("GET"), QStringLiteral("/photos/200/.+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      // What follows the prefix is itself a full URL. Only its path is used for
                      // the lookup, so the host named in it plays no part.
                      const QUrl file(request.path.mid(int(qstrlen("/photos/200/"))));
                      std::lock_guard guard(state.mutex);
                      return picture(resized(state, file.path(), 200));
                  });

    // GET /cdn/small/<path>, /cdn/medium/<path>: the CDN's renditions of this host's files.
    service.route(QStringLiteral("GET"), QStringLiteral("/cdn/(small|medium)/.+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      const bool small = request.path.startsWith(QLatin1String("/cdn/small/"));
                      // Cuts one character less than the prefix to keep the slash before the path:
                      // "/cdn/small/a/b.png" becomes "/a/b.png". The lengths 10 and 11 must follow
                      // any change to the two prefixes.
                      const QString path = request.path.mid(small ? 10 : 11);
                      std::lock_guard guard(state.mutex);
                      // The small rendition is at most 240 pixels wide, the medium one 640.
                      return picture(resized(state, path, small ? 240 : 640));
                  });
}

} // namespace ServiceRoutes
