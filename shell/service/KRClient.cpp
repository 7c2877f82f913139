#include "shell/service/KRClient.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include "platform/KeychainStore.h"
#include "platform/SystemInfo.h"
#include "platform/UrlEncoding.h"
#include "platform/Uuid.h"
#include "platform/VariantKinds.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AppInfo.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"

namespace {

const QString kContentType = QStringLiteral("Content-Type");

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

} // namespace

KRClient KRClient::withPath(const QString& path)
{
    KRClient client;
    client.m_path = path;
    client.m_url = ServiceBaseURL() + path;
    return client;
}

KRClient KRClient::withURL(const QString& url)
{
    KRClient client;
    client.m_url = url;
    return client;
}

QString KRClient::userAgentString()
{
    return QStringLiteral("Quillby/%1 (Linux; %2 %3)")
        .arg(AppInfo::shortVersion(), SystemInfo::distributionName(),
             SystemInfo::versionString(SystemInfo::distributionVersion()));
}

bool KRClient::isQuillbyURL(const QString& url)
{
    const QUrl target(url);
    const QUrl service(ServiceBaseURL());
    if (!target.isValid() || target.host().isEmpty() || service.host().isEmpty())
        return false;
    const QString scheme = target.scheme().toLower();
    // Never send the token in the clear, except to a service on this machine.
    const bool secure = scheme == QLatin1String("https")
                        || (scheme == QLatin1String("http") && isLoopbackHost(target.host()));
    return secure && scheme == service.scheme().toLower() && target.host().toLower() == service.host().toLower()
           && effectivePort(target) == effectivePort(service);
}

QByteArray KRClient::formEncoded(const QVariantMap& params)
{
    QStringList pairs;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::QString) {
            pairs << it.key() + QLatin1Char('=') + kr_urlEncoded(value.toString());
        } else if (VariantKinds::isNumber(value)) {
            pairs << it.key() + QLatin1Char('=') + UrlEncoding::scalarText(value);
        } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            for (const QVariant& element : value.toList()) {
                const QString text = UrlEncoding::scalarText(element);
                if (!text.isNull())
                    pairs << it.key() + QLatin1Char('=') + kr_urlEncoded(text);
            }
        }
    }
    return pairs.join(QLatin1Char('&')).toUtf8();
}

QByteArray KRClient::jsonBody(const QVariant& object)
{
    const QJsonValue value = QJsonValue::fromVariant(object);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QByteArray();
}

QByteArray KRClient::multipartBody(const QString& boundary, const QVariantMap& fields, const QString& name,
                                   const QString& filename, const QString& contentType, const QByteArray& data)
{
    QByteArray body;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QString text = UrlEncoding::scalarText(it.value());
        if (text.isNull())
            continue;
        body += QStringLiteral("--%1\r\n").arg(boundary).toUtf8();
        body += QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n\r\n").arg(it.key()).toUtf8();
        body += text.toUtf8() + "\r\n";
    }
    if (!data.isNull()) {
        body += QStringLiteral("--%1\r\n").arg(boundary).toUtf8();
        body += QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n")
                    .arg(name, qb_escapedMultipartFilename(filename))
                    .toUtf8();
        body += QStringLiteral("Content-Type: %1\r\n\r\n").arg(contentType).toUtf8();
        body += data;
        body += "\r\n";
    }
    body += QStringLiteral("--%1--\r\n").arg(boundary).toUtf8();
    return body;
}

HttpRequest KRClient::makeRequest(const QString& method) const
{
    return HttpRequest(method, m_url);
}

void KRClient::setupRequest(HttpRequest& request) const
{
    request.setHeaderField(QStringLiteral("User-Agent"), userAgentString());
    request.removeHeaderField(QStringLiteral("Authorization"));
    if (!isQuillbyURL(m_url))
        return;
    const QString username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
    if (username.isEmpty())
        return;
    const KeychainStore::Result token = KeychainStore::read(KeychainServices::Service, username);
    if (token.found() && !token.value.isEmpty())
        request.setHeaderField(QStringLiteral("Authorization"), QStringLiteral("Token %1").arg(token.value));
}

KRClient::Task KRClient::send(HttpRequest request, Completion completion) const
{
    setupRequest(request);
    return HttpClient::shared().execute(request, std::move(completion));
}

KRClient::Task KRClient::getWithCompletion(Completion completion) const
{
    return send(makeRequest(QStringLiteral("GET")), std::move(completion));
}

KRClient::Task KRClient::getWithQueryArguments(const QVariantMap& queryArguments, Completion completion) const
{
    HttpRequest request = makeRequest(QStringLiteral("GET"));
    request.setQueryArguments(queryArguments);
    return send(request, std::move(completion));
}

KRClient::Task KRClient::postWithParams(const QVariantMap& params, Completion completion) const
{
    HttpRequest request = makeRequest(QStringLiteral("POST"));
    request.setBody(formEncoded(params), QStringLiteral("application/x-www-form-urlencoded"));
    return send(request, std::move(completion));
}

KRClient::Task KRClient::postWithObject(const QVariant& object, Completion completion) const
{
    return postWithObject(object, {}, std::move(completion));
}

KRClient::Task KRClient::postWithObject(const QVariant& object, const QVariantMap& queryArguments,
                                        Completion completion) const
{
    HttpRequest request = makeRequest(QStringLiteral("POST"));
    request.setQueryArguments(queryArguments);
    request.setBody(jsonBody(object), QStringLiteral("application/json"));
    return send(request, std::move(completion));
}

KRClient::Task KRClient::deleteWithObject(const QVariant& object, Completion completion) const
{
    return deleteWithObject(object, {}, std::move(completion));
}

KRClient::Task KRClient::deleteWithObject(const QVariant& object, const QVariantMap& queryArguments,
                                          Completion completion) const
{
    HttpRequest request = makeRequest(QStringLiteral("DELETE"));
    request.setQueryArguments(queryArguments);
    request.setBody(jsonBody(object), QStringLiteral("application/json"));
    return send(request, std::move(completion));
}

KRClient::UploadType KRClient::imageUploadType(const QString& filename, bool isVideo, bool isGIF, bool isPNG)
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

KRClient::Task KRClient::uploadImageData(const QByteArray& data, const QString& name, const QString& filename,
                                         const QString& httpMethod, const QVariantMap& queryArguments, bool isVideo,
                                         bool isGIF, bool isPNG, Completion completion) const
{
    const UploadType type = imageUploadType(filename, isVideo, isGIF, isPNG);
    return upload(data, name, filename.isEmpty() ? type.defaultFilename : filename, type.contentType, httpMethod,
                  queryArguments, std::move(completion));
}

KRClient::Task KRClient::uploadFileData(const QByteArray& data, const QString& name, const QString& filename,
                                        const QString& contentType, const QString& httpMethod,
                                        const QVariantMap& queryArguments, Completion completion) const
{
    return upload(data, name, filename, contentType, httpMethod, queryArguments, std::move(completion));
}

HttpRequest KRClient::multipartRequest(const QString& url, const QByteArray& data, const QString& name,
                                       const QString& filename, const QString& contentType,
                                       const QString& httpMethod, const QVariantMap& fields)
{
    const QString boundary = Uuid::newString();
    const bool put = httpMethod.toUpper() == QLatin1String("PUT");
    HttpRequest request(put ? QStringLiteral("PUT") : QStringLiteral("POST"), url);
    request.setBody(multipartBody(boundary, fields, name, filename, contentType, data),
                    QStringLiteral("multipart/form-data; boundary=%1").arg(boundary));
    return request;
}

KRClient::Task KRClient::upload(const QByteArray& data, const QString& name, const QString& filename,
                                const QString& contentType, const QString& httpMethod, const QVariantMap& fields,
                                Completion completion) const
{
    HttpRequest request = multipartRequest(m_url, data, name, filename, contentType, httpMethod, fields);
    const QString multipartType = request.headerField(kContentType);
    setupRequest(request);
    // The boundary's content type goes on after the other headers, replacing any other.
    request.setHeaderField(kContentType, multipartType);
    if (m_uploadProgressHandler)
        request.setUploadProgressHandler(m_uploadProgressHandler);
    return HttpClient::shared().execute(request, std::move(completion));
}
