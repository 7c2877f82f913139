/*
 * Receives a video in Base64 pieces, joins them into one file and queues it as processing; it also
 * deletes uploads or changes their description. The append route collects decoded bytes in
 * state.videoPieces under the file_id, and the finished route takes them out, so append must come
 * first. Files are stored in state.blogFiles by path, while uploads and processing videos are
 * listed by full address, and QUrl::path() leads from one to the other.
 */
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

ScriptedAnswer mediaError(const QString& description)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                            {QStringLiteral("error_description"), description}},
                                400);
}

bool isFileID(const QString& id)
{
    // Accepts 100000 to 999999: "12345" is too short and "012345" starts with a zero. Being
    // static, the pattern is compiled once.
    static const QRegularExpression sixDigits(QStringLiteral("^[1-9][0-9]{5}$"));
    return sixDigits.match(id).hasMatch();
}

} // namespace

// The POST /micropub/media route calls this for bodies that are not multipart, after checking the
// token and with state.mutex held, so it must not lock again.
ScriptedAnswer mediaActionAnswer(const RecordedRequest& request, ServiceState& state)
{
    const QString action = request.formValue(QStringLiteral("action"));
    const QString url = request.formValue(QStringLiteral("url"));
    const auto at = std::find_if(state.blogUploads.begin(), state.blogUploads.end(), [&](const QVariantMap& item) {
        return item.value(QStringLiteral("url")).toString() == url;
    });
    if (url.isEmpty() || at == state.blogUploads.end())
        return mediaError(QStringLiteral("The upload could not be found."));
    if (action == QLatin1String("delete")) {
        // Erasing ends the life of the iterator; the next line works from the request's own copy
        // of the address.
        state.blogUploads.erase(at);
        state.blogFiles.remove(QUrl(url).path());
        return ScriptedAnswer::json(QVariantMap{});
    }
    if (action == QLatin1String("update")) {
        at->insert(QStringLiteral("alt"), request.formValue(QStringLiteral("alt")));
        // The description is the user's now, no longer the service's.
        at->remove(QStringLiteral("quillby-ai"));
        return ScriptedAnswer::json(QVariantMap{});
    }
    return mediaError(QStringLiteral("This action is not supported."));
}

void installMediaRoutes(LocalService& service)
{
    // POST /micropub/media/append: "file_id" (six digits), "file_data" (Base64 of
    // the next piece) and "mp-destination"; the pieces of one file_id are kept in order.
    service.route(QStringLiteral("POST"), QStringLiteral("/micropub/media/append"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      const QString fileID = request.formValue(QStringLiteral("file_id"));
                      const QByteArray data = request.formValue(QStringLiteral("file_data")).toLatin1();
                      // With this option a stray character makes the whole decoding fail; the
                      // default would skip it and store damaged bytes.
                      const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
                      if (!isFileID(fileID))
                          return mediaError(QStringLiteral("The file_id is missing."));
                      // Empty data decodes without an error, so it needs a test of its own.
                      if (data.isEmpty() || !decoded)
                          return mediaError(QStringLiteral("The file_data is not Base64."));
                      // The first piece creates the entry. Pieces are joined in the order they
                      // arrive, as they carry no number, and each is decoded alone, so padding at
                      // the end of a piece does no harm.
                      state.videoPieces[fileID].append(*decoded);
                      return ScriptedAnswer::json(QVariantMap{});
                  }));

    // POST /micropub/media/finished: "file_id", "file_name", "mp-destination": the
    // pieces become the file /uploads/<year>/<name>; once "/posts/check" has said
    // "is_processing" videoChecksBeforeProcessed times, its stream "<name>.m3u8"
    // is listed first among the blog's uploads, and serves the file as MP4.
    service.route(QStringLiteral("POST"), QStringLiteral("/micropub/media/finished"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      const QString fileID = request.formValue(QStringLiteral("file_id"));
                      // Drops any directories, so "a/b.mov" becomes "b.mov" and the file stays
                      // directly under the year.
                      const QString name = QFileInfo(request.formValue(QStringLiteral("file_name"))).fileName();
                      if (!state.videoPieces.contains(fileID))
                          return mediaError(QStringLiteral("No pieces were sent for this file_id."));
                      if (name.isEmpty())
                          return mediaError(QStringLiteral("The file_name is missing."));
                      const QString base = QStringLiteral("http://%1/uploads/%2/")
                                               .arg(QString::fromUtf8(request.header("host")))
                                               .arg(QDate::currentDate().year());
                      const QString path = QUrl(base + name).path();
                      const QString stream = base + QFileInfo(name).completeBaseName() + QStringLiteral(".m3u8");
                      // Taken only after the checks, so a request without a name leaves the pieces
                      // for another try. Once they are taken, a second "finished" for the same
                      // file_id answers 400.
                      const QByteArray video = state.videoPieces.take(fileID);
                      state.blogFiles.insert(path, video);
                      // The stream's address plays the uploaded file itself, which the
                      // program made H.264 and AAC: the demo has no streaming server.
                      state.blogFiles.insert(QUrl(stream).path(), video);
                      // The video is not among the blog's uploads yet; it waits here under its
                      // stream address, for "clip.mov" the one ending in "clip.m3u8".
                      state.processingVideos.append(
                          QVariantMap{{QStringLiteral("url"), stream},
                                      {QStringLiteral("published"),
                                       QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
                      // There is one counter for all waiting videos, so finishing another video
                      // starts the wait afresh for those before it.
                      state.videoChecksLeft = state.videoChecksBeforeProcessed;
                      return ScriptedAnswer::json(QVariantMap{});
                  }));
}

} // namespace ServiceRoutes
