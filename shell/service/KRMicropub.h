#pragma once

#include <memory>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/HttpClient.h"

// The client of an external weblog's Micropub endpoint, its media endpoint and,
// while signing in, its IndieAuth token endpoint: one object per request. It asks
// for JSON and sends the account's bearer token, but only to the account's own
// Micropub endpoint and the media endpoint that endpoint named (the session's
// rule); it sends no
// "User-Agent" of its own. Completions run once, on one of the HTTP client's threads.
class KRMicropub
{
public:
    using Completion = HttpClient::Completion;
    using Task = std::shared_ptr<HttpTask>;

    static KRMicropub withURL(const QString& url);
    // The code exchange of a sign-in: never carries a stored token.
    static KRMicropub forTokenRequest(const QString& tokenEndpoint);

    QString url() const { return m_url; }

    Task getWithQueryArguments(const QVariantMap& queryArguments, Completion completion) const;
    // Form-encoded: text values, and one pair per element of a list; numbers and
    // anything else are left out.
    Task postWithParams(const QVariantMap& params, Completion completion) const;
    Task uploadImageData(const QByteArray& data, const QString& name, const QString& filename,
                         const QString& httpMethod, const QVariantMap& queryArguments, bool isVideo, bool isGIF,
                         bool isPNG, Completion completion) const;
    Task uploadFileData(const QByteArray& data, const QString& name, const QString& filename,
                        const QString& contentType, const QString& httpMethod, const QVariantMap& queryArguments,
                        Completion completion) const;
    // The same with the file at `path`, read from disk as it goes out rather than held in memory.
    Task uploadFileAtPath(const QString& path, const QString& name, const QString& filename,
                          const QString& contentType, const QString& httpMethod, const QVariantMap& queryArguments,
                          Completion completion) const;

    // The current account's external token, as the session holds it, moving an
    // item of the old shared "default" account to the account on first read.
    // Empty when none is stored.
    static QString storedToken();
    // Removes the account's token and the old shared one (sign-out, account removal);
    // the errors of the removals that failed go to `failures`.
    static void removeStoredToken(const QString& username, QStringList* failures = nullptr);

private:
    KRMicropub() = default;
    // Adds "Accept" and, where the session allows it, "Authorization", then sends.
    Task send(HttpRequest request, Completion completion) const;

    QString m_url;
    bool m_tokenRequest = false;
};
