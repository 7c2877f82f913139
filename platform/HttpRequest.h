#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// A request for the HTTP client: a method, a URL, query arguments, header fields
// and a body. Plain data: build it on any thread, then hand it to HttpClient.
class HttpRequest
{
public:
    using ProgressHandler = std::function<void(qint64 bytesSent, qint64 bytesExpected)>;
    using BodyHandler = std::function<bool(const QByteArray& chunk)>;

    static constexpr int kDefaultTimeoutMs = 60000;

    HttpRequest() = default;
    HttpRequest(const QString& method, const QString& url);

    QString method() const { return m_method; }
    void setMethod(const QString& method) { m_method = method.toUpper(); }
    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }

    // Text and number values only; appended to the URL as the query string.
    QVariantMap queryArguments() const { return m_queryArguments; }
    void setQueryArguments(const QVariantMap& arguments) { m_queryArguments = arguments; }

    // Header fields; names compare without case. Setting replaces an existing field.
    QList<QPair<QString, QString>> headerFields() const { return m_headers; }
    void setHeaderFields(const QList<QPair<QString, QString>>& fields) { m_headers = fields; }
    QString headerField(const QString& name) const;
    bool hasHeaderField(const QString& name) const;
    void setHeaderField(const QString& name, const QString& value);
    void removeHeaderField(const QString& name);

    // The body; with a body file, the bytes that go before the file.
    QByteArray body() const { return m_body; }
    // Sets the body and its "Content-Type" header field.
    void setBody(const QByteArray& body, const QString& contentType);
    // A body read from disk as it goes out: `head`, the bytes of the file at
    // `path`, then `tail`. Replaces a body set before; the file is opened when
    // the request is sent, and one that cannot be read fails the request.
    void setBodyFile(const QString& path, const QByteArray& head, const QByteArray& tail, const QString& contentType);
    QString bodyFilePath() const { return m_bodyFilePath; }
    QByteArray bodyTail() const { return m_bodyTail; }

    // Without activity for this long the request fails as timed out.
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Told on the client's network thread as the body goes out, while the expected total is above 0.
    ProgressHandler uploadProgressHandler() const { return m_progress; }
    void setUploadProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

    // Streams the body of a successful answer into this file, which replaces the
    // file of that name only once the body is complete; the answer's `data` then
    // stays empty. Failed answers keep their body in `data` as usual.
    QString downloadPath() const { return m_downloadPath; }
    void setDownloadPath(const QString& path) { m_downloadPath = path; }
    // Hands the body of a successful answer to this handler as it arrives, on
    // the client's network thread, in place of `data` (a large file written as it
    // comes); returning false stops the request as failed (CannotWriteToFile).
    // Failed answers keep their body in `data` as usual.
    BodyHandler bodyHandler() const { return m_bodyHandler; }
    void setBodyHandler(BodyHandler handler) { m_bodyHandler = std::move(handler); }
    // A body larger than this fails the request as too long; 0 sets no limit.
    qint64 maximumBodySize() const { return m_maximumBodySize; }
    void setMaximumBodySize(qint64 bytes) { m_maximumBodySize = bytes; }
    // Off: a redirect answer is delivered as it is (a 3xx status with its
    // "Location"), for callers that check where each step leads.
    bool followsRedirects() const { return m_followsRedirects; }
    void setFollowsRedirects(bool follows) { m_followsRedirects = follows; }
    // Off: the request neither sends the session's cookies nor keeps those of its
    // answer, as for images fetched from anywhere.
    bool usesCookies() const { return m_usesCookies; }
    void setUsesCookies(bool uses) { m_usesCookies = uses; }
    // Off: the answer's body is left unparsed (`parsed` stays invalid), for
    // callers that read the bytes in their own way, as pictures decoded within
    // a bound of their own.
    bool parsesBody() const { return m_parsesBody; }
    void setParsesBody(bool parses) { m_parsesBody = parses; }

    // The URL with the query string of the arguments appended.
    QString fullUrl() const;

private:
    QString m_method = QStringLiteral("GET");
    QString m_url;
    QVariantMap m_queryArguments;
    QList<QPair<QString, QString>> m_headers;
    // With a body file, the bytes before it.
    QByteArray m_body;
    QString m_bodyFilePath;
    QByteArray m_bodyTail;
    int m_timeoutMs = kDefaultTimeoutMs;
    ProgressHandler m_progress;
    QString m_downloadPath;
    BodyHandler m_bodyHandler;
    qint64 m_maximumBodySize = 0;
    bool m_usesCookies = true;
    bool m_parsesBody = true;
    bool m_followsRedirects = true;
};
