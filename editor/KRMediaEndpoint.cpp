/*
 * Sends requests to one path: a multipart POST to upload, POSTs that carry an "action" to delete
 * or describe a file, and a GET for the listing. The four requests start from destinationFields,
 * so each one names its blog. An upload's answer goes through resultOfUpload before the caller
 * gets it; the other three hand over the raw HttpResponse, and judging it is up to the caller.
 */
#include "editor/KRMediaEndpoint.h"

#include "shell/helpers/NetworkMessages.h"

namespace {

const QString kMediaPath = QStringLiteral("/micropub/media");

QVariantMap destinationFields(const QString& destinationUID)
{
    // A null id is sent as empty text, so the field is there even when no blog was chosen.
    return {{QStringLiteral("mp-destination"), destinationUID.isNull() ? QStringLiteral("") : destinationUID}};
}

} // namespace

namespace KRMediaEndpoint {

UploadResult resultOfUpload(const HttpResponse& response)
{
    if (!response.succeeded())
        return {false, QString(), qb_networkMessageWithResponse(response)};
    // Trimmed before the test below, so a header of nothing but spaces counts as missing.
    const QString location = QString::fromUtf8(response.header("Location")).trimmed();
    if (location.isEmpty())
        return {false, QString(), QStringLiteral("Photo URL was blank.")};
    return {true, location, QString()};
}

KRClient::Task uploadImage(const QByteArray& data, const QString& filename, const QString& destinationUID,
                           bool isVideo, bool isGIF, bool isPNG, std::function<void(const UploadResult&)> completion)
{
    return KRClient::withPath(kMediaPath)
        .uploadImageData(data, QStringLiteral("file"), filename, QStringLiteral("POST"),
                         destinationFields(destinationUID), isVideo, isGIF, isPNG,
                         [completion = std::move(completion)](const HttpResponse& response) {
                             completion(resultOfUpload(response));
                         });
}

KRClient::Task deleteUpload(const QString& url, const QString& destinationUID,
                            std::function<void(const HttpResponse&)> completion)
{
    QVariantMap params = destinationFields(destinationUID);
    params.insert(QStringLiteral("action"), QStringLiteral("delete"));
    params.insert(QStringLiteral("url"), url);
    return KRClient::withPath(kMediaPath).postWithParams(params, std::move(completion));
}

KRClient::Task updateDescription(const QString& url, const QString& alt, const QString& destinationUID,
                                 std::function<void(const HttpResponse&)> completion)
{
    QVariantMap params = destinationFields(destinationUID);
    params.insert(QStringLiteral("action"), QStringLiteral("update"));
    params.insert(QStringLiteral("url"), url);
    params.insert(QStringLiteral("alt"), alt);
    return KRClient::withPath(kMediaPath).postWithParams(params, std::move(completion));
}

KRClient::Task fetchSource(const QString& destinationUID, std::function<void(const HttpResponse&)> completion)
{
    QVariantMap query = destinationFields(destinationUID);
    query.insert(QStringLiteral("q"), QStringLiteral("source"));
    return KRClient::withPath(kMediaPath).getWithQueryArguments(query, std::move(completion));
}

// Gives a null string when the item is no map, has no "url" or holds another type there. Of an
// array just element 0 counts: ["a", "b"] gives "a", while [5, "b"] gives a null string. An empty
// array is fine too, since value(0) then yields an invalid variant.
QString urlOfItem(const QVariant& item)
{
    const QVariant url = item.toMap().value(QStringLiteral("url"));
    if (url.typeId() == QMetaType::QString)
        return url.toString();
    if (url.typeId() == QMetaType::QVariantList || url.typeId() == QMetaType::QStringList) {
        const QVariant first = url.toList().value(0);
        if (first.typeId() == QMetaType::QString)
            return first.toString();
    }
    return QString();
}

} // namespace KRMediaEndpoint
