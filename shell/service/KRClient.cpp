/*
 * Turns a URL and a set of arguments into a request to the service. Most verbs have
 * KRRequestBuilder make the request for the stored URL, while sendRequest() takes a ready one;
 * both paths end in send(), which sets the header fields and starts it on the shared HTTP client.
 * The token is looked up at that moment, not when the client is made.
 */
#include "shell/service/KRClient.h"

#include "platform/SystemInfo.h"
#include "shell/helpers/AppInfo.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/service/KRRequestBuilder.h"
#include "shell/service/KRSession.h"

KRClient KRClient::withPath(const QString& path)
{
    KRClient client;
    client.m_path = path;
    client.m_url = ServiceBaseURL() + path;
    return client;
}

// The path stays unset here, so path() is empty for these clients even when the URL lies under the
// service's own address.
KRClient KRClient::withURL(const QString& url)
{
    KRClient client;
    client.m_url = url;
    return client;
}

KRClient KRClient::forAccount(const QString& username) const
{
    // Works on a copy, so the original keeps its account; the copy also takes over the path, the
    // URL and any upload progress handler.
    KRClient client = *this;
    client.m_account = username;
    return client;
}

QString KRClient::userAgentString()
{
    // All three values go into one arg() call, which fills the places in a single pass: a "%2"
    // inside a value is not taken for a place to fill.
    return QStringLiteral("Quillby/%1 (Linux; %2 %3)")
        .arg(AppInfo::shortVersion(), SystemInfo::distributionName(),
             SystemInfo::versionString(SystemInfo::distributionVersion()));
}

KRClient::Task KRClient::send(HttpRequest request, Completion completion) const
{
    request.setHeaderField(QStringLiteral("User-Agent"), userAgentString());
    // Removed first because the field is set again only when there is a token. Without this, a
    // credential already in a request given to sendRequest() would go out even where the session
    // grants none.
    request.removeHeaderField(QStringLiteral("Authorization"));
    const QString token = KRSession::shared().serviceTokenFor(m_url, m_account);
    if (!token.isEmpty())
        request.setHeaderField(QStringLiteral("Authorization"), QStringLiteral("Token %1").arg(token));
    // With no handler set here, one that the request already carries is left alone.
    if (m_uploadProgressHandler)
        request.setUploadProgressHandler(m_uploadProgressHandler);
    return HttpClient::shared().execute(request, std::move(completion));
}

KRClient::Task KRClient::sendRequest(HttpRequest request, Completion completion) const
{
    // send() asks for the token by m_url, not by the request's own address, so the two must be
    // made equal first; otherwise the token could go to a different address from the one it was
    // granted for.
    request.setUrl(m_url);
    return send(std::move(request), std::move(completion));
}

KRClient::Task KRClient::getWithCompletion(Completion completion) const
{
    return getWithQueryArguments({}, std::move(completion));
}

KRClient::Task KRClient::getWithQueryArguments(const QVariantMap& queryArguments, Completion completion) const
{
    return send(KRRequestBuilder(m_url).get(queryArguments), std::move(completion));
}

KRClient::Task KRClient::postWithParams(const QVariantMap& params, Completion completion) const
{
    return send(KRRequestBuilder(m_url).form(params, KRRequestBuilder::Numbers::Sent), std::move(completion));
}

KRClient::Task KRClient::postWithObject(const QVariant& object, Completion completion) const
{
    return postWithObject(object, {}, std::move(completion));
}

KRClient::Task KRClient::postWithObject(const QVariant& object, const QVariantMap& queryArguments,
                                        Completion completion) const
{
    return send(KRRequestBuilder(m_url).json(QStringLiteral("POST"), object, queryArguments), std::move(completion));
}

KRClient::Task KRClient::deleteWithObject(const QVariant& object, Completion completion) const
{
    return deleteWithObject(object, {}, std::move(completion));
}

KRClient::Task KRClient::deleteWithObject(const QVariant& object, const QVariantMap& queryArguments,
                                          Completion completion) const
{
    return send(KRRequestBuilder(m_url).json(QStringLiteral("DELETE"), object, queryArguments),
                std::move(completion));
}

KRClient::Task KRClient::uploadImageData(const QByteArray& data, const QString& name, const QString& filename,
                                         const QString& httpMethod, const QVariantMap& queryArguments, bool isVideo,
                                         bool isGIF, bool isPNG, Completion completion) const
{
    // No content type is passed, unlike in the file uploads; the builder gets the three kind flags
    // instead.
    return send(KRRequestBuilder(m_url).imageUpload(data, name, filename, httpMethod, queryArguments, isVideo,
                                                    isGIF, isPNG),
                std::move(completion));
}

KRClient::Task KRClient::uploadFileData(const QByteArray& data, const QString& name, const QString& filename,
                                        const QString& contentType, const QString& httpMethod,
                                        const QVariantMap& queryArguments, Completion completion) const
{
    return send(KRRequestBuilder(m_url).multipart(data, name, filename, contentType, httpMethod, queryArguments),
                std::move(completion));
}

KRClient::Task KRClient::uploadFileAtPath(const QString& path, const QString& name, const QString& filename,
                                        const QString& contentType, const QString& httpMethod,
                                        const QVariantMap& queryArguments, Completion completion) const
{
    // Only the path is handed on, so the file must stay in place and unchanged until the upload
    // has completed.
    return send(KRRequestBuilder(m_url).multipartFile(path, name, filename, contentType, httpMethod, queryArguments),
                std::move(completion));
}
