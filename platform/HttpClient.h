#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

class HandOverQueue;
class QThread;
class QThreadPool;
class QObject;
class HttpClientWorker;
struct HttpClientGate;

// A request handed to the HTTP client; keep it only to cancel the request.
class HttpTask
{
public:
    // The completion then reports a cancelled transfer, unless it already ran.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    friend class HttpClient;
    friend class HttpClientWorker;
    std::atomic<bool> m_cancelled{false};
    std::function<void()> m_abort;
};

// The one HTTP session of the program. Its network manager lives on a thread of
// its own that does network work only: each answer's body is parsed, and its
// completion run, on one of the client's completion threads, so a small answer
// never waits behind a large one being parsed or a slow completion. Every
// request completes exactly once with an HttpResponse. Redirects are followed,
// except from https to plain http (SecureConnectionRequired); a redirect that
// leaves the origin of the request drops its "Authorization" field.
//
// A client ends in close() (the shared one as the application object goes, any
// other one when it is destroyed): what is in flight completes as cancelled, the
// network thread ends, and a request made later completes as cancelled at once,
// unsent.
class HttpClient
{
public:
    using Completion = std::function<void(const HttpResponse& response)>;

    static constexpr int kMaxRedirects = 10;

    static HttpClient& shared();

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // May be called on any thread. The completion is required.
    std::shared_ptr<HttpTask> execute(const HttpRequest& request, Completion completion);

    // Cancels what is in flight, waits for its completions and ends the network
    // thread; later requests complete as cancelled. Not on the client's own threads.
    void close();

    // Closes the idle connections of the session (waits until they are closed).
    void clearConnectionCache();
    // The same for the shared client, when it was ever started; used before a
    // local server stops, so that it does not wait for kept-alive connections.
    static void clearSharedConnectionCache();

    // Whether the caller runs on one of the client's own threads (its completions do).
    bool isClientThread() const;

    // The body parsed by MIME type: JSON for "application/json" and "text/json",
    // text for "text/html" and "text/plain", a QImage for the usual image types, a
    // map for "application/x-www-form-urlencoded", the bytes for
    // "application/octet-stream"; an invalid QVariant otherwise or when the body
    // does not parse. `contentType` may carry parameters such as a charset.
    static QVariant parseBody(const QByteArray& data, const QString& contentType);
    // Whether parseBody reads a body of this MIME type (lower case, without
    // parameters) as a picture.
    static bool isImageType(const QString& mimeType);

    // Whether two URLs share scheme, host (without case) and port.
    static bool isSameOrigin(const QString& a, const QString& b);

private:
    QThread* m_thread = nullptr;
    HttpClientWorker* m_worker = nullptr;
    // Whether requests still reach the worker; shared with the tasks, which may outlive the client.
    std::shared_ptr<HttpClientGate> m_gate;
    // Where answers are parsed and completions run, and the queue that hands them over.
    QThreadPool* m_completions = nullptr;
    HandOverQueue* m_completionWork = nullptr;
};
