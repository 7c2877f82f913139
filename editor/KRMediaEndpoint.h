#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include "platform/HttpResponse.h"
#include "shell/service/KRClient.h"

// The hosted blog's media endpoint ("/micropub/media"): uploading one file and
// reading where it went, and deleting a file again.
namespace KRMediaEndpoint {

// What an upload answer means: the file's address, or why there is none.
struct UploadResult
{
    bool succeeded = false;
    QString url;
    // The network message of a failed request, or "Photo URL was blank." for an
    // answer without a "Location".
    QString message;
};

// A transport or HTTP failure, else the answer's "Location" (none: a failure).
UploadResult resultOfUpload(const HttpResponse& response);

// The multipart image upload with "mp-destination" as its only field; the
// content type and default name follow the flags and the file name. The
// completion runs on an HTTP thread.
KRClient::Task uploadImage(const QByteArray& data, const QString& filename, const QString& destinationUID,
                           bool isVideo, bool isGIF, bool isPNG, std::function<void(const UploadResult&)> completion);

// Deletes the file at `url` from the blog of `destinationUID`; the completion
// runs on an HTTP thread with whatever came back.
KRClient::Task deleteUpload(const QString& url, const QString& destinationUID,
                            std::function<void(const HttpResponse&)> completion);

// Gives the file at `url` the description `alt`, sent exactly as given; the
// completion runs on an HTTP thread with whatever came back.
KRClient::Task updateDescription(const QString& url, const QString& alt, const QString& destinationUID,
                                 std::function<void(const HttpResponse&)> completion);

// The media listing of a blog ("q" "source").
KRClient::Task fetchSource(const QString& destinationUID, std::function<void(const HttpResponse&)> completion);
// The address of a listing item: "url" as text, or the first text of an array.
QString urlOfItem(const QVariant& item);

} // namespace KRMediaEndpoint
