/*
 * Turns parameters, JSON values or file bytes into requests for the one address held in m_url. The
 * methods that return an HttpRequest pick the HTTP method and content type, while the static
 * helpers below them only produce the body bytes, so a body's format can be followed without a
 * request. Both multipart paths assemble their parts from the same head, field and end helpers,
 * which keeps an upload from memory and one read from disk in the same layout. No call depends on
 * an earlier one.
 */
#include "shell/service/KRRequestBuilder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include "platform/UrlEncoding.h"
#include "platform/Uuid.h"
#include "platform/VariantKinds.h"
#include "shell/helpers/StringExtensions.h"

HttpRequest KRRequestBuilder::get(const QVariantMap& queryArguments) const
{
    HttpRequest request(QStringLiteral("GET"), m_url);
    request.setQueryArguments(queryArguments);
    return request;
}

HttpRequest KRRequestBuilder::form(const QVariantMap& params, Numbers numbers) const
{
    HttpRequest request(QStringLiteral("POST"), m_url);
    request.setBody(formEncoded(params, numbers), QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

HttpRequest KRRequestBuilder::json(const QString& method, const QVariant& object,
                                   const QVariantMap& queryArguments) const
{
    HttpRequest request(method, m_url);
    request.setQueryArguments(queryArguments);
    request.setBody(jsonBody(object), QStringLiteral("application/json"));
    return request;
}

// Any method other than PUT, compared without regard to case, goes out as POST. Null data sends
// the fields alone, whereas empty but non-null data still sends a file part of zero bytes.
HttpRequest KRRequestBuilder::multipart(const QByteArray& data, const QString& name, const QString& filename,
                                        const QString& contentType, const QString& httpMethod,
                                        const QVariantMap& fields) const
{
    // The same boundary has to reach both the body and the Content-Type header, since the receiver
    // splits the parts by the header's value.
    const QString boundary = Uuid::newString();
    const bool put = httpMethod.toUpper() == QLatin1String("PUT");
    HttpRequest request(put ? QStringLiteral("PUT") : QStringLiteral("POST"), m_url);
    request.setBody(multipartBody(boundary, fields, name, filename, contentType, data),
                    QStringLiteral("multipart/form-data; boundary=%1").arg(boundary));
    return request;
}

HttpRequest KRRequestBuilder::multipartFile(const QString& path, const QString& name, const QString& filename,
                                            const QString& contentType, const QString& httpMethod,
                                            const QVariantMap& fields) const
{
    const QString boundary = Uuid::newString();
    const bool put = httpMethod.toUpper() == QLatin1String("PUT");
    HttpRequest request(put ? QStringLiteral("PUT") : QStringLiteral("POST"), m_url);
    // The file's bytes go between the prefix and the suffix. The suffix starts with a line break
    // because the closing boundary must stand on its own line, whatever byte the file ends with.
    request.setBodyFile(path, multipartHead(boundary, fields, name, filename, contentType),
                        "\r\n" + multipartEnd(boundary),
                        QStringLiteral("multipart/form-data; boundary=%1").arg(boundary));
    return request;
}

HttpRequest KRRequestBuilder::imageUpload(const QByteArray& data, const QString& name, const QString& filename,
                                          const QString& httpMethod, const QVariantMap& fields, bool isVideo,
                                          bool isGIF, bool isPNG) const
{
    const UploadType type = imageUploadType(filename, isVideo, isGIF, isPNG);
    return multipart(data, name, filename.isEmpty() ? type.defaultFilename : filename, type.contentType, httpMethod,
                     fields);
}

// The video flag wins over everything, then GIF, then PNG, with JPEG as the fallback. A flag or
// the extension is enough, so "cat.PNG" with no flags gives "image/png", but with isGIF set it
// gives "image/gif". The default filename is used by imageUpload only when the caller gave none.
KRRequestBuilder::UploadType KRRequestBuilder::imageUploadType(const QString& filename, bool isVideo, bool isGIF,
                                                               bool isPNG)
{
    const QString extension = QFileInfo(filename).suffix().toLower();
    if (isVideo)
        return {QStringLiteral("video/quicktime"), QStringLiteral("video.mov")};
    if (isGIF || extension == QLatin1String("gif"))
        return {QStringLiteral("image/gif"), QStringLiteral("image.gif")};
    if (isPNG || extension == QLatin1String("png"))
        return {QStringLiteral("image/png"), QStringLiteral("image.png")};
    return {QStringLiteral("image/jpeg"), QStringLiteral("image.jpg")};
}

// Pairs follow the map's key order. A list repeats its key for each element: "tag" with "a" and
// "b" becomes "tag=a&tag=b", and an empty list adds nothing. Keys are written as they stand; only
// text values are encoded.
QByteArray KRRequestBuilder::formEncoded(const QVariantMap& params, Numbers numbers)
{
    const bool sendNumbers = numbers == Numbers::Sent;
    // The text a single value gives, or a null text when it is left out.
    const auto textOf = [sendNumbers](const QVariant& value) {
        if (value.typeId() == QMetaType::QString)
            return value.toString();
        // The null text marks an element to leave out, which differs from an empty string, sent as
        // "key=".
        return sendNumbers && VariantKinds::isNumber(value) ? UrlEncoding::scalarText(value) : QString();
    };
    QStringList pairs;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            for (const QVariant& element : value.toList()) {
                const QString text = textOf(element);
                if (!text.isNull())
                    pairs << it.key() + QLatin1Char('=') + kr_urlEncoded(text);
            }
            continue;
        }
        if (value.typeId() == QMetaType::QString)
            pairs << it.key() + QLatin1Char('=') + kr_urlEncoded(value.toString());
        else if (sendNumbers && VariantKinds::isNumber(value))
            pairs << it.key() + QLatin1Char('=') + UrlEncoding::scalarText(value); // plain decimal
    }
    return pairs.join(QLatin1Char('&')).toUtf8();
}

// Only an object or an array gives a body; a bare string, number or null gives empty bytes.
QByteArray KRRequestBuilder::jsonBody(const QVariant& object)
{
    const QJsonValue value = QJsonValue::fromVariant(object);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QByteArray();
}

QByteArray KRRequestBuilder::multipartBody(const QString& boundary, const QVariantMap& fields, const QString& name,
                                           const QString& filename, const QString& contentType,
                                           const QByteArray& data)
{
    // Tests for null, not for empty, so that an empty file is still sent as a file.
    if (data.isNull())
        return multipartFields(boundary, fields) + multipartEnd(boundary);
    return multipartHead(boundary, fields, name, filename, contentType) + data + "\r\n" + multipartEnd(boundary);
}

QByteArray KRRequestBuilder::multipartFields(const QString& boundary, const QVariantMap& fields)
{
    QByteArray body;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QString text = UrlEncoding::scalarText(it.value());
        // A field without a text form is skipped whole, before its boundary is written; an empty
        // text still makes a part.
        if (text.isNull())
            continue;
        body += QStringLiteral("--%1\r\n").arg(boundary).toUtf8();
        body += QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n\r\n").arg(it.key()).toUtf8();
        body += text.toUtf8() + "\r\n";
    }
    return body;
}

// Ends with the blank line that separates a part's headers from its content, so the file's bytes
// must follow directly.
QByteArray KRRequestBuilder::multipartHead(const QString& boundary, const QVariantMap& fields, const QString& name,
                                           const QString& filename, const QString& contentType)
{
    QByteArray head = multipartFields(boundary, fields);
    head += QStringLiteral("--%1\r\n").arg(boundary).toUtf8();
    head += QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n")
                .arg(name, qb_escapedMultipartFilename(filename))
                .toUtf8();
    head += QStringLiteral("Content-Type: %1\r\n\r\n").arg(contentType).toUtf8();
    return head;
}

// The two trailing dashes mark the end of the whole body; the other boundary lines lack them and
// open another part.
QByteArray KRRequestBuilder::multipartEnd(const QString& boundary)
{
    return QStringLiteral("--%1--\r\n").arg(boundary).toUtf8();
}
