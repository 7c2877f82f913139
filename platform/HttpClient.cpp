#include "platform/HttpClient.h"

#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QMimeType>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include "platform/FileBodyDevice.h"
#include "platform/HandOverQueue.h"
#include "platform/ImageDecoder.h"
#include "platform/ThreadHandOver.h"
#include "platform/UrlEncoding.h"

Q_LOGGING_CATEGORY(lcHttp, "quillby.http")

namespace {

constexpr qint64 kStreamBufferBytes = 4 * 1024 * 1024;

// One request on its way, owned by the worker's thread except for the task's flag.
struct Transfer
{
    HttpRequest request;
    HttpClient::Completion completion;
    std::shared_ptr<HttpTask> task;
    QString originalUrl;
    QString currentUrl;
    QString method;
    QByteArray body;
    // With a file to send, `body` goes before it and the request's tail after it.
    QString bodyFilePath;
    QList<QPair<QString, QString>> headers;
    QPointer<QNetworkReply> reply;
    int redirects = 0;
    bool completed = false;
    // A download's file while its body arrives, and the bytes of the body so far.
    std::unique_ptr<QSaveFile> file;
    qint64 received = 0;
    // A body with a size limit, taken out of the reply as it arrives.
    QByteArray bounded;
};

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// No running interface other than loopback with an address: the machine is offline.
bool machineIsOffline()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        if (!interface.addressEntries().isEmpty())
            return false;
    }
    return true;
}

// Errors of the network layer, proxies and the protocol: nothing usable arrived.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection and proxy errors; content and protocol errors (400 as
    // ProtocolInvalidOperationError, for one) come with an answer to deliver.
    const int code = static_cast<int>(error);
    return code >= 1 && code < 200;
}

int transportCode(QNetworkReply::NetworkError error, bool cancelledByUs, const QUrl& url)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return HttpError::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return HttpError::NetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        if (!isLoopbackHost(url.host()) && machineIsOffline())
            return HttpError::NotConnectedToInternet;
        return HttpError::CannotFindHost;
    case QNetworkReply::TimeoutError:
        return HttpError::TimedOut;
    case QNetworkReply::OperationCanceledError:
        // Qt ends a transfer that went quiet for too long as "cancelled" too.
        return cancelledByUs ? HttpError::Cancelled : HttpError::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::SecureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return HttpError::NotConnectedToInternet;
    case QNetworkReply::TooManyRedirectsError:
        return HttpError::TooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return HttpError::UnsupportedURL;
    case QNetworkReply::UnknownNetworkError:
        if (!isLoopbackHost(url.host()) && machineIsOffline())
            return HttpError::NotConnectedToInternet;
        return HttpError::Unknown;
    default:
        return HttpError::Unknown;
    }
}

QString describe(int code, const QString& fallback)
{
    switch (code) {
    case HttpError::Cancelled:
        return QStringLiteral("cancelled");
    case HttpError::TimedOut:
        return QStringLiteral("The request timed out.");
    case HttpError::TooManyRedirects:
        return QStringLiteral("Too many redirects.");
    default:
        return fallback;
    }
}

int defaultPort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString mimeTypeOf(const QString& contentType)
{
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

QString charsetOf(const QString& contentType)
{
    const QStringList parts = contentType.split(QLatin1Char(';'));
    for (int i = 1; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        if (part.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            QString value = part.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return QString();
}

// A cookie jar that keeps nothing and gives nothing.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The client whose completion the current thread is running, if any.
thread_local const HttpClient* t_completingFor = nullptr;

// Runs a completion on one of the client's completion threads, handed over
// through `work`; an answer whose body came in `data` is parsed there first, as
// `parseAs` says.
void runCompletion(QThreadPool* completions, HandOverQueue* work, const HttpClient* client,
                   HttpClient::Completion completion, HttpResponse response,
                   const std::optional<QString>& parseAs = std::nullopt)
{
    work->start(completions, [client, completion = std::move(completion), response = std::move(response),
                              parseAs]() mutable {
        if (parseAs) {
            response.parsed = HttpClient::parseBody(response.data, *parseAs);
            if (response.error && response.error->isBadStatus())
                response.error = HttpError::badStatus(response.statusCode, response.parsed);
        }
        t_completingFor = client;
        completion(response);
        t_completingFor = nullptr;
    });
}

HttpResponse cancelledResponse(const QString& url)
{
    HttpResponse response;
    response.url = QUrl(url);
    response.error = HttpError::transport(HttpError::Cancelled, QStringLiteral("cancelled"));
    return response;
}

} // namespace

// What reaches the network thread from other threads goes through here, so that
// nothing is posted to the worker once it is being deleted. Everything goes
// through the worker's inbox (post()), in order.
struct HttpClientGate
{
    std::mutex mutex;
    // New requests complete as cancelled without reaching the worker.
    bool closed = false;
    // Null once the worker is on its way out.
    HttpClientWorker* worker = nullptr;
};

// Lives on the client's network thread: owns the network manager and every
// transfer, and hands finished answers over to the completion threads.
class HttpClientWorker : public QObject
{
public:
    HttpClientWorker(const HttpClient* client, QThreadPool* completions, HandOverQueue* completionWork)
        : m_client(client), m_completions(completions), m_completionWork(completionWork),
          m_inbox(new ThreadHandOver(this))
    {
    }

    // Runs `fn` on the network thread; any thread, while the gate has the worker.
    void post(std::function<void()> fn) { m_inbox->post(std::move(fn)); }

    void start(const std::shared_ptr<Transfer>& transfer)
    {
        if (transfer->task->isCancelled() || m_closed) {
            failTransport(transfer, HttpError::Cancelled, QStringLiteral("cancelled"));
            return;
        }
        m_inFlight.emplace(transfer.get(), transfer);
        send(transfer);
    }

    void clearConnections()
    {
        if (m_manager)
            m_manager->clearConnectionCache();
    }

    // Completes every transfer in flight as cancelled and drops the network
    // manager; a request that comes later ends as cancelled.
    void shutdown()
    {
        m_closed = true;
        const auto inFlight = std::exchange(m_inFlight, {});
        for (const auto& [key, transfer] : inFlight) {
            failTransport(transfer, HttpError::Cancelled, QStringLiteral("cancelled"));
            if (transfer->reply)
                transfer->reply->abort();
        }
        delete m_manager;
        m_manager = nullptr;
    }

private:
    QNetworkAccessManager* manager()
    {
        if (!m_manager) {
            m_manager = new QNetworkAccessManager(this);
            m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            // The service's pages keep their sign-in in the web engine's cookie
            // store; a cookie kept here would ride on every later request, the
            // API's included.
            m_manager->setCookieJar(new NoCookies(m_manager));
        }
        return m_manager;
    }

    void send(const std::shared_ptr<Transfer>& transfer)
    {
        if (m_closed) {
            failTransport(transfer, HttpError::Cancelled, QStringLiteral("cancelled"));
            return;
        }
        const QUrl url(transfer->currentUrl);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
            failTransport(transfer, HttpError::BadURL, QStringLiteral("The address is not valid."));
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(transfer->request.timeoutMs());
        if (!transfer->request.usesCookies()) {
            request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        }
        for (const auto& field : transfer->headers)
            request.setRawHeader(field.first.toUtf8(), field.second.toUtf8());

        QNetworkReply* reply = nullptr;
        const QByteArray method = transfer->method.toLatin1();
        if (method == "GET")
            reply = manager()->get(request);
        else if (method == "HEAD")
            reply = manager()->head(request);
        else if (!transfer->bodyFilePath.isEmpty()) {
            // Read from disk as it goes out, a new device for each try (a redirect sends it again).
            auto* body = new FileBodyDevice(transfer->body, transfer->bodyFilePath, transfer->request.bodyTail());
            if (!body->open(QIODevice::ReadOnly)) {
                const QString problem = body->errorString();
                delete body;
                failTransport(transfer, HttpError::NoPermissionsToReadFile,
                              QStringLiteral("The file %1 could not be read: %2")
                                  .arg(QFileInfo(transfer->bodyFilePath).fileName(), problem));
                return;
            }
            request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
            reply = manager()->sendCustomRequest(request, method, body);
            body->setParent(reply);
        } else
            reply = manager()->sendCustomRequest(request, method, transfer->body);
        transfer->reply = reply;

        if (const auto progress = transfer->request.uploadProgressHandler()) {
            QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [progress](qint64 sent, qint64 total) {
                if (total > 0)
                    progress(sent, total);
            });
        }
        transfer->bounded.clear();
        if (!transfer->request.downloadPath().isEmpty() || transfer->request.bodyHandler()
            || transfer->request.maximumBodySize() > 0) {
            // A streamed or limited body is taken as it comes: a bounded buffer makes
            // the network wait for a slow reader instead of holding the rest in
            // memory, where no limit could see it.
            reply->setReadBufferSize(kStreamBufferBytes);
        }
        if (transfer->request.maximumBodySize() > 0 || !transfer->request.downloadPath().isEmpty()
            || transfer->request.bodyHandler())
            QObject::connect(reply, &QNetworkReply::readyRead, this, [this, transfer, reply] { receive(transfer, reply); });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, transfer, reply] { finished(transfer, reply); });
        // A cancel that came while the request was being made up.
        if (transfer->task->isCancelled())
            reply->abort();
    }

    bool isDownloading(const std::shared_ptr<Transfer>& transfer, int status) const
    {
        return (!transfer->request.downloadPath().isEmpty() || transfer->request.bodyHandler()) && status >= 200
               && status <= 299;
    }

    // A body to stream into its file, or to stop once it grows beyond its limit.
    void receive(const std::shared_ptr<Transfer>& transfer, QNetworkReply* reply)
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (transfer->completed)
            return;
        if (isRedirectStatus(status) && transfer->request.followsRedirects()) {
            // A redirect's own body is never used; a bounded buffer left full would stall it.
            reply->skip(reply->bytesAvailable());
            return;
        }
        const qint64 limit = transfer->request.maximumBodySize();
        const bool downloading = isDownloading(transfer, status);
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const qint64 size = (downloading ? transfer->received : transfer->bounded.size()) + reply->bytesAvailable();
        if (limit > 0 && (size > limit || announced > limit)) {
            stop(transfer, reply, HttpError::DataLengthExceedsMaximum,
                 QStringLiteral("The answer is larger than %1 bytes.").arg(limit));
            return;
        }
        if (!downloading) {
            if (limit > 0)
                transfer->bounded += reply->readAll();
            return;
        }
        if (const auto& handler = transfer->request.bodyHandler()) {
            const QByteArray chunk = reply->readAll();
            transfer->received += chunk.size();
            if (!chunk.isEmpty() && !handler(chunk))
                stop(transfer, reply, HttpError::CannotWriteToFile, QStringLiteral("The answer's body was refused."));
            return;
        }
        if (!transfer->file) {
            transfer->file = std::make_unique<QSaveFile>(transfer->request.downloadPath());
            if (!transfer->file->open(QIODevice::WriteOnly)) {
                stop(transfer, reply, HttpError::CannotWriteToFile, transfer->file->errorString());
                return;
            }
        }
        const QByteArray chunk = reply->readAll();
        transfer->received += chunk.size();
        if (transfer->file->write(chunk) != chunk.size())
            stop(transfer, reply, HttpError::CannotWriteToFile, transfer->file->errorString());
    }

    void stop(const std::shared_ptr<Transfer>& transfer, QNetworkReply* reply, int code, const QString& description)
    {
        transfer->file.reset();
        transfer->bounded.clear();
        failTransport(transfer, code, description);
        reply->abort();
    }

    // The rest of a download's body, then the file in place of any older one.
    bool finishDownload(const std::shared_ptr<Transfer>& transfer, QNetworkReply* reply)
    {
        receive(transfer, reply);
        if (transfer->completed)
            return false;
        if (transfer->request.bodyHandler())
            return true;
        if (!transfer->file) {
            transfer->file = std::make_unique<QSaveFile>(transfer->request.downloadPath());
            if (!transfer->file->open(QIODevice::WriteOnly)) {
                failTransport(transfer, HttpError::CannotWriteToFile, transfer->file->errorString());
                return false;
            }
        }
        const std::unique_ptr<QSaveFile> file = std::move(transfer->file);
        if (!file->commit()) {
            failTransport(transfer, HttpError::CannotWriteToFile, file->errorString());
            return false;
        }
        return true;
    }

    void finished(const std::shared_ptr<Transfer>& transfer, QNetworkReply* reply)
    {
        reply->deleteLater();
        if (transfer->completed)
            return;
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (error != QNetworkReply::NoError && (!statusAttribute.isValid() || isTransportError(error))) {
            const bool cancelled = transfer->task->isCancelled();
            const int code = transportCode(error, cancelled, reply->url());
            failTransport(transfer, code, describe(code, reply->errorString()));
            return;
        }

        const int status = statusAttribute.toInt();
        if (followRedirect(transfer, reply, status))
            return;

        HttpResponse response;
        response.hasResponse = true;
        response.statusCode = status;
        response.url = reply->url();
        for (const auto& pair : reply->rawHeaderPairs())
            response.headers.append(pair);
        const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
        response.mimeType = mimeTypeOf(contentType);
        // Parsed with the completion: a large body must not hold up the network.
        std::optional<QString> parseAs;
        if (isDownloading(transfer, status)) {
            if (!finishDownload(transfer, reply))
                return;
        } else {
            if (transfer->request.parsesBody())
                parseAs = contentType;
            if (transfer->request.maximumBodySize() > 0) {
                receive(transfer, reply);
                if (transfer->completed)
                    return;
                response.data = std::exchange(transfer->bounded, QByteArray());
            } else {
                response.data = reply->readAll();
            }
        }
        if (status < 200 || status > 299)
            response.error = HttpError::badStatus(status, QVariant());
        complete(transfer, std::move(response), parseAs);
    }

    bool followRedirect(const std::shared_ptr<Transfer>& transfer, QNetworkReply* reply, int status)
    {
        if (!isRedirectStatus(status) || !transfer->request.followsRedirects())
            return false;
        const QByteArray location = reply->rawHeader("Location");
        if (location.isEmpty())
            return false;
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
        if (!target.isValid())
            return false;
        if (++transfer->redirects > HttpClient::kMaxRedirects) {
            failTransport(transfer, HttpError::TooManyRedirects, describe(HttpError::TooManyRedirects, {}));
            return true;
        }
        const QString scheme = target.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            failTransport(transfer, HttpError::UnsupportedURL, QStringLiteral("The redirect leads to an unsupported address."));
            return true;
        }
        // What went over TLS never goes on in the clear: the request may carry a
        // secret, and its answer is trusted as coming from the secure address.
        if (reply->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && scheme == QLatin1String("http")) {
            failTransport(transfer, HttpError::SecureConnectionRequired,
                          QStringLiteral("The redirect leads from a secure address to an insecure one."));
            return true;
        }
        const QString next = QString::fromUtf8(target.toEncoded());
        // The credentials were meant for the origin the request was made for.
        if (!HttpClient::isSameOrigin(next, transfer->originalUrl)) {
            transfer->headers.removeIf([](const QPair<QString, QString>& field) {
                return field.first.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0;
            });
        }
        // As browsers do: 303, and 301 or 302 after a POST, go on as a GET without the body.
        const bool toGet = (status == 303 && transfer->method != QLatin1String("HEAD"))
                           || ((status == 301 || status == 302) && transfer->method == QLatin1String("POST"));
        if (toGet) {
            transfer->method = QStringLiteral("GET");
            transfer->body.clear();
            transfer->bodyFilePath.clear();
            transfer->headers.removeIf([](const QPair<QString, QString>& field) {
                return field.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
            });
        }
        transfer->currentUrl = next;
        send(transfer);
        return true;
    }

    void failTransport(const std::shared_ptr<Transfer>& transfer, int code, const QString& description)
    {
        // A download that fails leaves any older file of that name as it was.
        transfer->file.reset();
        HttpResponse response;
        response.url = QUrl(transfer->currentUrl);
        response.error = HttpError::transport(code, description);
        complete(transfer, response);
    }

    // Completes the transfer once, on a completion thread.
    void complete(const std::shared_ptr<Transfer>& transfer, HttpResponse response,
                  const std::optional<QString>& parseAs = std::nullopt)
    {
        if (transfer->completed)
            return;
        transfer->completed = true;
        m_inFlight.erase(transfer.get());
        auto completion = std::move(transfer->completion);
        transfer->completion = nullptr;
        if (!completion)
            return;
        runCompletion(m_completions, m_completionWork, m_client, std::move(completion), std::move(response),
                      parseAs);
    }

    const HttpClient* m_client;
    QThreadPool* m_completions;
    HandOverQueue* m_completionWork;
    // A child: moves to the network thread with the worker and goes with it.
    ThreadHandOver* m_inbox;
    QNetworkAccessManager* m_manager = nullptr;
    bool m_closed = false;
    // Started and not yet completed.
    std::unordered_map<const Transfer*, std::shared_ptr<Transfer>> m_inFlight;
};

void HttpTask::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    if (m_abort)
        m_abort();
}

namespace {
std::atomic<HttpClient*> g_sharedStarted{nullptr};
}

HttpClient& HttpClient::shared()
{
    static HttpClient client;
    static const bool registered = [] {
        g_sharedStarted.store(&client);
        // The shared client ends with the application object, not among the
        // static objects destroyed after main(): its network thread would then
        // still run while Qt's own statics go, and a request made just before
        // quitting would be built once Qt's network layer is gone. Either
        // crashed the process on its way out.
        qAddPostRoutine([] {
            if (HttpClient* shared = g_sharedStarted.load())
                shared->close();
        });
        return true;
    }();
    Q_UNUSED(registered);
    return client;
}

HttpClient::HttpClient()
{
    m_completions = new QThreadPool;
    m_completions->setObjectName(QStringLiteral("HttpClientCompletions"));
    // Enough for a few large answers at once without taking the machine.
    m_completions->setMaxThreadCount(qBound(2, QThread::idealThreadCount() / 2, 4));
    m_completionWork = new HandOverQueue;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("HttpClient"));
    m_worker = new HttpClientWorker(this, m_completions, m_completionWork);
    m_worker->moveToThread(m_thread);
    m_gate = std::make_shared<HttpClientGate>();
    m_gate->worker = m_worker;
    m_thread->start();
}

HttpClient::~HttpClient()
{
    if (g_sharedStarted.load() == this)
        g_sharedStarted.store(nullptr);
    close();
    m_completions->waitForDone();
    delete m_completions;
    delete m_completionWork;
    delete m_thread;
}

void HttpClient::close()
{
    {
        std::lock_guard guard(m_gate->mutex);
        if (m_gate->closed)
            return;
        m_gate->closed = true;
    }
    // Requests posted before the gate closed are started first, then cancelled with the rest.
    std::promise<void> done;
    m_worker->post([worker = m_worker, &done] {
        worker->shutdown();
        done.set_value();
    });
    done.get_future().wait();
    // The completions still reach a living worker should they cancel something,
    // and those of requests they make now complete as cancelled.
    m_completions->waitForDone();
    {
        std::lock_guard guard(m_gate->mutex);
        m_gate->worker = nullptr;
    }
    // Deleted on its own thread, as the thread's loop ends.
    m_worker->deleteLater();
    m_worker = nullptr;
    m_thread->quit();
    m_thread->wait();
}

std::shared_ptr<HttpTask> HttpClient::execute(const HttpRequest& request, Completion completion)
{
    auto task = std::make_shared<HttpTask>();
    auto transfer = std::make_shared<Transfer>();
    transfer->request = request;
    transfer->completion = std::move(completion);
    transfer->task = task;
    transfer->originalUrl = request.fullUrl();
    transfer->currentUrl = transfer->originalUrl;
    transfer->method = request.method();
    transfer->body = request.body();
    transfer->bodyFilePath = request.bodyFilePath();
    transfer->headers = request.headerFields();

    std::weak_ptr<Transfer> weak = transfer;
    task->m_abort = [gate = m_gate, weak] {
        std::lock_guard guard(gate->mutex);
        if (!gate->worker)
            return;
        gate->worker->post([weak] {
            if (auto t = weak.lock(); t && t->reply)
                t->reply->abort();
        });
    };
    {
        std::lock_guard guard(m_gate->mutex);
        if (!m_gate->closed) {
            m_gate->worker->post([worker = m_gate->worker, transfer] { worker->start(transfer); });
            return task;
        }
    }
    // Closed: never sent. Not run here, where the caller may hold a lock its completion takes.
    runCompletion(m_completions, m_completionWork, this, std::move(transfer->completion),
                  cancelledResponse(transfer->currentUrl));
    return task;
}

void HttpClient::clearConnectionCache()
{
    if (QThread::currentThread() == m_thread) {
        m_worker->clearConnections();
        return;
    }
    // Waits for the worker, or for the worker to be gone (the promise then goes unkept).
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> cleared = done->get_future();
    {
        std::lock_guard guard(m_gate->mutex);
        if (!m_gate->worker)
            return;
        m_gate->worker->post([worker = m_gate->worker, done = std::move(done)] {
            worker->clearConnections();
            done->set_value();
        });
    }
    cleared.wait();
}

void HttpClient::clearSharedConnectionCache()
{
    if (HttpClient* client = g_sharedStarted.load())
        client->clearConnectionCache();
}

bool HttpClient::isClientThread() const
{
    return QThread::currentThread() == m_thread || t_completingFor == this;
}

bool HttpClient::isSameOrigin(const QString& a, const QString& b)
{
    const QUrl first(a);
    const QUrl second(b);
    if (!first.isValid() || !second.isValid() || first.host().isEmpty())
        return false;
    return first.scheme().compare(second.scheme(), Qt::CaseInsensitive) == 0
           && first.host().compare(second.host(), Qt::CaseInsensitive) == 0 && defaultPort(first) == defaultPort(second);
}

bool HttpClient::isImageType(const QString& mimeType)
{
    static const QStringList imageTypes = {
        QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"), QStringLiteral("image/png"),
        QStringLiteral("image/gif"),  QStringLiteral("image/webp"), QStringLiteral("image/tiff"),
        QStringLiteral("image/bmp"),  QStringLiteral("image/x-icon"), QStringLiteral("image/vnd.microsoft.icon"),
    };
    return imageTypes.contains(mimeType);
}

QVariant HttpClient::parseBody(const QByteArray& data, const QString& contentType)
{
    const QString mime = mimeTypeOf(contentType);
    if (mime == QLatin1String("application/json") || mime == QLatin1String("text/json")) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError || document.isNull())
            return QVariant();
        return document.toVariant();
    }
    if (mime == QLatin1String("text/html") || mime == QLatin1String("text/plain")) {
        const QString charset = charsetOf(contentType);
        if (charset.isEmpty())
            return QString::fromUtf8(data);
        QStringDecoder decoder(charset.toLatin1().constData());
        if (!decoder.isValid())
            return QString::fromUtf8(data);
        QString text = decoder.decode(data);
        if (decoder.hasError())
            return QVariant();
        return text;
    }
    if (isImageType(mime)) {
        // Within the decoder's bound: a small body may announce a huge picture.
        const QImage image = ImageDecoder::decode(data);
        if (image.isNull())
            return QVariant();
        return image;
    }
    if (mime == QLatin1String("application/x-www-form-urlencoded"))
        return UrlEncoding::readQueryMap(data);
    if (mime == QLatin1String("application/octet-stream"))
        return data;
    return QVariant();
}
