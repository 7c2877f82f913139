/*
 * Sends one request per object to an external weblog's Micropub addresses. The public request
 * methods differ in the body KRRequestBuilder makes for them and all end in send(), which sets the
 * headers and decides whether the bearer token goes along. The token comes from storedToken(),
 * which reads the current account's item through the session. An object holds just its address and
 * the token-request flag; the returned task stands for the running request.
 */
#include "shell/service/KRMicropub.h"

#include <QStringList>

#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/KRRequestBuilder.h"
#include "shell/service/KRSession.h"

namespace {

// The one item every account shared before tokens were kept per account.
const QString kSharedTokenAccount = QStringLiteral("default");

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

QString KRMicropub::storedToken()
{
    const auto account = KRSettings::defaultAccount();
    if (!account || account->username().isEmpty())
        return QString();
    KRSession& session = KRSession::shared();
    const KeychainStore::Result own = session.item(KeychainServices::ExternalMicropub, account->username());
    if (own.found())
        return own.value;
    // A failed read is not the same as a missing item. Going on would hand out the shared token,
    // and write it over a token this account may already have.
    if (own.failed())
        return QString();
    const KeychainStore::Result shared = session.item(KeychainServices::ExternalMicropub, kSharedTokenAccount);
    if (!shared.found())
        return QString();
    // Move the old item to this account, so that no other account sends it later.
    if (KeychainStore::write(KeychainServices::ExternalMicropub, account->username(), shared.value))
        KeychainStore::remove(KeychainServices::ExternalMicropub, kSharedTokenAccount);
    // Returned even when the move failed; the shared item is removed only after the write
    // succeeded, so the token is not lost.
    return shared.value;
}

void KRMicropub::removeStoredToken(const QString& username, QStringList* failures)
{
    // Collects an error and goes on, so one failed removal does not keep the other item from being
    // tried.
    const auto remove = [failures](const QString& account) {
        QString error;
        if (!KeychainStore::remove(KeychainServices::ExternalMicropub, account, &error) && failures)
            failures->append(error);
    };
    if (!username.isEmpty())
        remove(username);
    // Removed as well, because storedToken() would otherwise move it to the next account that has
    // no token of its own.
    remove(kSharedTokenAccount);
}

KRMicropub::Task KRMicropub::send(HttpRequest request, Completion completion) const
{
    request.setHeaderField(QStringLiteral("Accept"), QStringLiteral("application/json"));
    // Any value the request already carries is dropped, so the check below is the single way for
    // this header to get in.
    request.removeHeaderField(QStringLiteral("Authorization"));
    // During a code exchange the flag settles it before the session is asked. Elsewhere m_url is
    // tested on every request; without permission or a stored token it goes out with no
    // Authorization at all.
    if (!m_tokenRequest && KRSession::mayReceiveToken(KRSession::Token::Micropub, m_url)) {
        const QString token = storedToken();
        if (!token.isEmpty())
            request.setHeaderField(QStringLiteral("Authorization"), QStringLiteral("Bearer %1").arg(token));
    }
    return HttpClient::shared().execute(request, std::move(completion));
}

KRMicropub::Task KRMicropub::getWithQueryArguments(const QVariantMap& queryArguments, Completion completion) const
{
    return send(KRRequestBuilder(m_url).get(queryArguments), std::move(completion));
}

KRMicropub::Task KRMicropub::postWithParams(const QVariantMap& params, Completion completion) const
{
    return send(KRRequestBuilder(m_url).form(params, KRRequestBuilder::Numbers::LeftOut), std::move(completion));
}

KRMicropub::Task KRMicropub::uploadImageData(const QByteArray& data, const QString& name, const QString& filename,
                                             const QString& httpMethod, const QVariantMap& queryArguments,
                                             bool isVideo, bool isGIF, bool isPNG, Completion completion) const
{
    return send(KRRequestBuilder(m_url).imageUpload(data, name, filename, httpMethod, queryArguments, isVideo,
                                                    isGIF, isPNG),
                std::move(completion));
}

KRMicropub::Task KRMicropub::uploadFileData(const QByteArray& data, const QString& name, const QString& filename,
                                            const QString& contentType, const QString& httpMethod,
                                            const QVariantMap& queryArguments, Completion completion) const
{
    return send(KRRequestBuilder(m_url).multipart(data, name, filename, contentType, httpMethod, queryArguments),
                std::move(completion));
}

KRMicropub::Task KRMicropub::uploadFileAtPath(const QString& path, const QString& name, const QString& filename,
                                        const QString& contentType, const QString& httpMethod,
                                        const QVariantMap& queryArguments, Completion completion) const
{
    return send(KRRequestBuilder(m_url).multipartFile(path, name, filename, contentType, httpMethod, queryArguments),
                std::move(completion));
}
