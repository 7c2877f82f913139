#include "shell/service/KRMicropub.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"

namespace {

// The one item every account shared before tokens were kept per account.
const QString kSharedTokenAccount = QStringLiteral("default");

QUrl withoutQuery(const QString& url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

KRMicropub KRMicropub::withURL(const QString& url)
{
    KRMicropub client;
    client.m_url = url;
    return client;
}

KRMicropub KRMicropub::forTokenRequest(const QString& tokenEndpoint)
{
    KRMicropub client = withURL(tokenEndpoint);
    client.m_tokenRequest = true;
    return client;
}

QByteArray KRMicropub::formEncoded(const QVariantMap& params)
{
    QStringList pairs;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QVariant& value = it.value();
        if (value.typeId() == QMetaType::QString) {
            pairs << it.key() + QLatin1Char('=') + kr_urlEncoded(value.toString());
        } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            for (const QVariant& element : value.toList()) {
                if (element.typeId() == QMetaType::QString)
                    pairs << it.key() + QLatin1Char('=') + kr_urlEncoded(element.toString());
            }
        }
    }
    return pairs.join(QLatin1Char('&')).toUtf8();
}

QString KRMicropub::storedToken()
{
    const auto account = KRSettings::defaultAccount();
    if (!account || account->username().isEmpty())
        return QString();
    const KeychainStore::Result own = KeychainStore::read(KeychainServices::ExternalMicropub, account->username());
    if (own.found())
        return own.value;
    if (own.failed())
        return QString();
    const KeychainStore::Result shared = KeychainStore::read(KeychainServices::ExternalMicropub, kSharedTokenAccount);
    if (!shared.found())
        return QString();
    // Move the old item to this account, so that no other account sends it later.
    if (KeychainStore::write(KeychainServices::ExternalMicropub, account->username(), shared.value))
        KeychainStore::remove(KeychainServices::ExternalMicropub, kSharedTokenAccount);
    return shared.value;
}

void KRMicropub::removeStoredToken(const QString& username, QStringList* failures)
{
    const auto remove = [failures](const QString& account) {
        QString error;
        if (!KeychainStore::remove(KeychainServices::ExternalMicropub, account, &error) && failures)
            failures->append(error);
    };
    if (!username.isEmpty())
        remove(username);
    remove(kSharedTokenAccount);
}

bool KRMicropub::isTokenDestination(const QString& url)
{
    const QUrl target = withoutQuery(url);
    if (!target.isValid() || target.host().isEmpty())
        return false;
    for (const QString& key : {SettingsKeys::ExternalBlogURL, SettingsKeys::ExternalMediaURL}) {
        const QString stored = KRSettings::stringForKey(key);
        if (!stored.isEmpty() && withoutQuery(stored) == target)
            return true;
    }
    return false;
}

void KRMicropub::setupRequest(HttpRequest& request) const
{
    request.setHeaderField(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.removeHeaderField(QStringLiteral("Authorization"));
    if (m_tokenRequest || !isTokenDestination(m_url))
        return;
    const QString token = storedToken();
    if (!token.isEmpty())
        request.setHeaderField(QStringLiteral("Authorization"), QStringLiteral("Bearer %1").arg(token));
}

KRMicropub::Task KRMicropub::send(HttpRequest request, Completion completion) const
{
    setupRequest(request);
    return HttpClient::shared().execute(request, std::move(completion));
}

KRMicropub::Task KRMicropub::getWithQueryArguments(const QVariantMap& queryArguments, Completion completion) const
{
    HttpRequest request(QStringLiteral("GET"), m_url);
    request.setQueryArguments(queryArguments);
    return send(request, std::move(completion));
}

KRMicropub::Task KRMicropub::postWithParams(const QVariantMap& params, Completion completion) const
{
    HttpRequest request(QStringLiteral("POST"), m_url);
    request.setBody(formEncoded(params), QStringLiteral("application/x-www-form-urlencoded"));
    return send(request, std::move(completion));
}

KRMicropub::Task KRMicropub::uploadImageData(const QByteArray& data, const QString& name, const QString& filename,
                                             const QString& httpMethod, const QVariantMap& queryArguments,
                                             bool isVideo, bool isGIF, bool isPNG, Completion completion) const
{
    const KRClient::UploadType type = KRClient::imageUploadType(filename, isVideo, isGIF, isPNG);
    return uploadFileData(data, name, filename.isEmpty() ? type.defaultFilename : filename, type.contentType,
                          httpMethod, queryArguments, std::move(completion));
}

KRMicropub::Task KRMicropub::uploadFileData(const QByteArray& data, const QString& name, const QString& filename,
                                            const QString& contentType, const QString& httpMethod,
                                            const QVariantMap& queryArguments, Completion completion) const
{
    HttpRequest request = KRClient::multipartRequest(m_url, data, name, filename, contentType, httpMethod,
                                                     queryArguments);
    const QString multipartType = request.headerField(QStringLiteral("Content-Type"));
    setupRequest(request);
    request.setHeaderField(QStringLiteral("Content-Type"), multipartType);
    return HttpClient::shared().execute(request, std::move(completion));
}
