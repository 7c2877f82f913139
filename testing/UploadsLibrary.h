#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class LocalService;
struct RecordedRequest;
struct ServiceState;

// The blog's media library on the local service: what the media endpoint lists
// ("/micropub/media?q=source"), its photo collections, and the files with their
// smaller copies. Kept in ServiceState (blogUploads, blogCollections, blogFiles)
// so that every route of the media endpoint shares one library.
namespace UploadsLibrary {

struct Upload
{
    QString url = {};
    QDateTime published = {};
    qint64 width = 0;
    qint64 height = 0;
    QString alt = {};
    bool isAI = false;
    QString poster = {};
    // "small" and "medium" renditions on the CDN; empty: none listed.
    QString cdnSmall = {};
    QString cdnMedium = {};
};

// The media item the listing answers for an upload: absent fields left out.
QVariantMap item(const Upload& upload);

// Lists an upload, newest first (the service's order). With `bytes`, the file is
// served under the path of its URL by `files` (the blog's host; the service itself
// when null).
void addUpload(LocalService& service, const Upload& upload, const QByteArray& bytes = {},
               LocalService* files = nullptr);
// A collection holding the uploads whose URLs are given; its URL is made from the name.
QString addCollection(LocalService& service, const QString& name, const QStringList& photos = {});

// The CDN renditions the service serves for a file of its own: "<base>/cdn/<size>/<path>".
QString cdnURL(const LocalService& service, const QString& size, const QString& fileURL);

// The listing for a request: "filter" (in the file name or the description,
// without case), "quillby-collection" (its uploads only), then "offset" and "limit".
// Called with the lock held.
QVariantList listing(const ServiceState& state, const QString& filter, const QString& collectionURL,
                     const RecordedRequest& request);

// Counts a listing for every photo not yet described and describes those
// listed often enough (ServiceState::listingsBeforeDescribed). Called with the lock held.
void describeListedUploads(ServiceState& state);

// The demo's library: photos with descriptions, some on the CDN, a video with its
// poster, an audio file, a document, and two collections.
void installDemoUploads(LocalService& service);
// The demo's video: four seconds of H.264 and AAC in an MP4 file.
QByteArray demoMovie();

} // namespace UploadsLibrary
