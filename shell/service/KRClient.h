#pragma once

#include <memory>
#include <optional>
#include <type_traits>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

// The client of the Quillby service: one object per request, made from a service
// path or from any URL. Every request carries the program's "User-Agent"; only
// requests the session lets have the account's token carry it (its own origin). Each verb
// completes exactly once, on one of the HTTP client's threads: hop to the main
// thread before touching the interface.
class KRClient
{
public:
    using Completion = HttpClient::Completion;
    using ProgressHandler = HttpRequest::ProgressHandler;
    using Task = std::shared_ptr<HttpTask>;

    // ServiceBaseURL() followed by `path` (which begins with "/"), unchanged:
    // encode outside text in it with kr_urlEncoded first.
    static KRClient withPath(const QString& path);
    // The path made from a format with %1, %2... and its arguments, then as withPath.
    template <typename... Args>
    static KRClient withFormat(const QString& format, const Args&... args)
    {
        return withPath(format.arg(formatArgument(args)...));
    }
    // Any absolute URL.
    static KRClient withURL(const QString& url);

    // The same request with the token of the account `username` instead of the
    // current account's: work begun for one account stays with it after a switch.
    KRClient forAccount(const QString& username) const;

    std::optional<QString> path() const { return m_path; }
    QString url() const { return m_url; }

    // Used by the two multipart uploads: total bytes sent and expected.
    ProgressHandler uploadProgressHandler() const { return m_uploadProgressHandler; }
    void setUploadProgressHandler(ProgressHandler handler) { m_uploadProgressHandler = std::move(handler); }

    Task getWithCompletion(Completion completion) const;
    Task getWithQueryArguments(const QVariantMap& queryArguments, Completion completion) const;
    // Form-encoded: text values encoded, numbers in decimal, one pair per element of
    // a list (callers name list keys with "[]"), anything else left out.
    Task postWithParams(const QVariantMap& params, Completion completion) const;
    // JSON bodies: a map or a list; anything else gives an empty body.
    Task postWithObject(const QVariant& object, Completion completion) const;
    Task postWithObject(const QVariant& object, const QVariantMap& queryArguments, Completion completion) const;
    Task deleteWithObject(const QVariant& object, Completion completion) const;
    Task deleteWithObject(const QVariant& object, const QVariantMap& queryArguments, Completion completion) const;
    // Multipart uploads. `httpMethod` "put" in any case gives PUT, anything else POST;
    // `queryArguments` become form fields of the body, ahead of the file part.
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

    // A request made elsewhere (its own limits, redirects left to the caller),
    // for this client's URL, sent with the client's header fields and token rule.
    Task sendRequest(HttpRequest request, Completion completion) const;

    // "Quillby/<version> (Linux; <distribution> <major.minor[.patch]>)"
    static QString userAgentString();

private:
    KRClient() = default;

    static QString formatArgument(const QString& value) { return value; }
    static QString formatArgument(const char* value) { return QString::fromUtf8(value); }
    template <typename T>
        requires std::is_arithmetic_v<T>
    static QString formatArgument(T value)
    {
        return QString::number(value);
    }

    // Adds "User-Agent" and, where the session allows it, "Authorization", then sends.
    Task send(HttpRequest request, Completion completion) const;

    std::optional<QString> m_path;
    QString m_url;
    std::optional<QString> m_account;
    ProgressHandler m_uploadProgressHandler;
};
