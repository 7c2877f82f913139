#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "platform/HttpRequest.h"

// The requests of the service's and the Micropub client: one way to encode a
// form, a JSON body and a multipart upload for a URL. Header fields beyond the
// body's "Content-Type" are the client's to add. Plain data, any thread.
class KRRequestBuilder
{
public:
    // Form values: text is encoded, lists give one pair per element, anything
    // else is left out; numbers go out in decimal unless left out too.
    enum class Numbers { Sent, LeftOut };

    explicit KRRequestBuilder(QString url) : m_url(std::move(url)) {}

    // GET with the query arguments.
    HttpRequest get(const QVariantMap& queryArguments) const;
    // POST with a form body ("application/x-www-form-urlencoded").
    HttpRequest form(const QVariantMap& params, Numbers numbers) const;
    // `method` with a JSON body (a map or a list; anything else gives an empty body).
    HttpRequest json(const QString& method, const QVariant& object, const QVariantMap& queryArguments) const;
    // Multipart with a fresh boundary: the fields, then the file part. PUT when
    // `httpMethod` is "put" in any case, else POST.
    HttpRequest multipart(const QByteArray& data, const QString& name, const QString& filename,
                          const QString& contentType, const QString& httpMethod, const QVariantMap& fields) const;
    // The same with the bytes of the file at `path`, read from disk as they go out.
    HttpRequest multipartFile(const QString& path, const QString& name, const QString& filename,
                              const QString& contentType, const QString& httpMethod, const QVariantMap& fields) const;
    // An image or video upload: the type follows the flags, then the file name's
    // extension; a missing file name becomes the type's default name.
    HttpRequest imageUpload(const QByteArray& data, const QString& name, const QString& filename,
                            const QString& httpMethod, const QVariantMap& fields, bool isVideo, bool isGIF,
                            bool isPNG) const;

    // The content type and default file name of an image or video upload.
    struct UploadType
    {
        QString contentType;
        QString defaultFilename;
    };
    static UploadType imageUploadType(const QString& filename, bool isVideo, bool isGIF, bool isPNG);

    // Keys go out unencoded, so that "category[]" keeps its brackets.
    static QByteArray formEncoded(const QVariantMap& params, Numbers numbers);
    static QByteArray jsonBody(const QVariant& object);
    static QByteArray multipartBody(const QString& boundary, const QVariantMap& fields, const QString& name,
                                    const QString& filename, const QString& contentType, const QByteArray& data);

private:
    // The parts of a multipart body: the fields, then the file part's head up to its bytes, and the closing line.
    static QByteArray multipartFields(const QString& boundary, const QVariantMap& fields);
    static QByteArray multipartHead(const QString& boundary, const QVariantMap& fields, const QString& name,
                                    const QString& filename, const QString& contentType);
    static QByteArray multipartEnd(const QString& boundary);

    QString m_url;
};
