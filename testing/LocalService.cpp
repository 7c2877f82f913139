/*
 * Runs a cpp-httplib server on a thread of its own and answers each request from a queued script
 * or, failing that, a registered route. A pre-routing handler renames two headers, record() gives
 * them their names back, and one catch-all handler logs the request, gets the answer and sends it,
 * perhaps after a gate or delay. m_mutex guards the routes, scripts and log; m_stopMutex guards
 * m_stopping, which ends held answers. stop() must release those before it joins the thread, and
 * join before it destroys the server.
 */
#include "testing/LocalService.h"

#include <chrono>

#include <httplib.h>

#include <openssl/pem.h>

#include <QUrl>

#include "testing/SelfSignedCertificate.h"
#include "testing/routes/ServiceRoutes.h"

namespace {

// cpp-httplib takes a multipart body apart and keeps none of its bytes, and
// refuses large form bodies; tests must read the body exactly as sent, so the
// type is hidden until it is read.
const char kHiddenContentType[] = "X-Local-Service-Content-Type";
// cpp-httplib compresses answers for a client that accepts gzip, far slower than
// a real server (seconds for a megabyte of JSON): the service answers uncompressed.
const char kHiddenAcceptEncoding[] = "X-Local-Service-Accept-Encoding";

RecordedRequest record(const httplib::Request& req, const QString& host)
{
    RecordedRequest r;
    r.method = QString::fromStdString(req.method);
    r.path = QString::fromStdString(req.path);
    // rawPath and rawQuery are cut from the target, so tests can check the exact escaping a client
    // sent; without a question mark the whole target is the path.
    const std::string& target = req.target;
    const auto mark = target.find('?');
    r.rawPath = QByteArray::fromStdString(target.substr(0, mark));
    if (mark != std::string::npos)
        r.rawQuery = QByteArray::fromStdString(target.substr(mark + 1));
    // Splitting an empty query still gives one empty part, and so does a doubled ampersand; both
    // are skipped.
    for (const QByteArray& part : r.rawQuery.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        // Only the first equals sign separates: "a=b=c" gives a with "b=c", and a bare "rsd" gives
        // that name with an empty value.
        QByteArray name = eq < 0 ? part : part.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // Plus signs must become spaces before percent-decoding: "a+b%2Bc" turns into "a b%2Bc"
        // and then "a b+c". In the other order the escaped plus would be lost too.
        name.replace('+', ' ');
        value.replace('+', ' ');
        r.query.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    // With a hidden type, the Content-Type present is the one put in by the pre-routing handler.
    // It is dropped here and the hidden header takes its name, so the log shows one type, the
    // client's. Names are compared and kept in lower case.
    const bool hiddenType = req.has_header(kHiddenContentType);
    for (const auto& header : req.headers) {
        QByteArray name = QByteArray::fromStdString(header.first).toLower();
        if (hiddenType && name == "content-type")
            continue;
        if (name == QByteArray(kHiddenContentType).toLower())
            name = "content-type";
        else if (name == QByteArray(kHiddenAcceptEncoding).toLower())
            name = "accept-encoding";
        r.headers.append({name, QByteArray::fromStdString(header.second)});
    }
    r.body = QByteArray::fromStdString(req.body);
    r.remoteAddress = QString::fromStdString(req.remote_addr);
    r.host = host;
    return r;
}

} // namespace

LocalService::LocalService(const QString& host) : m_host(host)
{
    // The service's routes go in first, so a route that a test adds later is found before them.
    installServiceRoutes();
}

namespace {

// The most bytes asked of a stream at a time, which bounds the memory a large body takes.
constexpr qint64 kChunk = 256 * 1024;

// The providers run after the request handler has returned and its reply is gone, so they capture
// the stream function by value.
void streamBody(const ScriptedAnswer& reply, httplib::Response& res)
{
    const auto stream = reply.stream;
    const std::string type = reply.contentType.toStdString();
    httplib::ContentProviderResourceReleaser ended;
    if (const auto told = reply.streamEnded)
        ended = [told](bool success) { told(success); };
    // A length of zero or more is promised to the client up front; a negative one means it is
    // unknown, and the body goes out in chunks.
    if (reply.streamLength >= 0) {
        res.set_content_provider(
            size_t(reply.streamLength), type,
            [stream](size_t offset, size_t length, httplib::DataSink& sink) {
                // The length passed in is what remains. A body of 600 KB whose stream gives all it
                // is asked for goes out as 256, 256 and 88 KB.
                const QByteArray bytes = stream(qint64(offset), std::min<qint64>(qint64(length), kChunk));
                // An empty piece before the promised length is reached counts as failure and
                // breaks off the answer.
                return !bytes.isEmpty() && sink.write(bytes.constData(), size_t(bytes.size()));
            },
            ended);
        return;
    }
    res.set_chunked_content_provider(
        type,
        [stream](size_t offset, httplib::DataSink& sink) {
            const QByteArray bytes = stream(qint64(offset), kChunk);
            // Here an empty piece is the regular end of the body.
            if (bytes.isEmpty()) {
                sink.done();
                return true;
            }
            return sink.write(bytes.constData(), size_t(bytes.size()));
        },
        ended);
}

} // namespace

LocalService::~LocalService()
{
    // The server's thread and handlers use this object, and a std::thread must not be destroyed
    // while joinable.
    stop();
}

void LocalService::installServiceRoutes()
{
    ServiceRoutes::installAll(*this);
}

bool LocalService::startTls(int port)
{
    // An existing server is left as it is: the result only tells whether it speaks TLS, and the
    // port is ignored.
    if (m_server)
        return m_tls;
    const SelfSignedCertificate made = SelfSignedCertificate::make(m_host);
    if (!made.isValid())
        return false;
    // A memory BIO reads the given bytes in place without copying, so the PEM texts in made must
    // outlive it.
    BIO* certificateText = BIO_new_mem_buf(made.certificatePem.constData(), int(made.certificatePem.size()));
    BIO* keyText = BIO_new_mem_buf(made.privateKeyPem.constData(), int(made.privateKeyPem.size()));
    X509* certificate = PEM_read_bio_X509(certificateText, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyText, nullptr, nullptr, nullptr);
    // If either part cannot be read, m_server stays empty and the check below fails; the free
    // functions accept null.
    if (certificate && key)
        m_server = std::make_unique<httplib::SSLServer>(certificate, key);
    // The server's context holds references of its own.
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateText);
    BIO_free(keyText);
    if (!m_server || !m_server->is_valid()) {
        // Without this reset a later start() would find the unusable server and try to listen with
        // it.
        m_server.reset();
        return false;
    }
    m_tls = true;
    m_certificatePem = made.certificatePem;
    // start() finds m_server already set and keeps it; it makes a plain server, and clears m_tls,
    // only when there is none.
    return start(port);
}

bool LocalService::start(int port)
{
    if (m_server && m_server->is_running())
        return true;
    if (!m_server) {
        m_server = std::make_unique<httplib::Server>();
        m_tls = false;
    }
    {
        std::lock_guard lock(m_stopMutex);
        // stop() leaves this set; a restarted service would otherwise cut its gates and delays
        // short.
        m_stopping = false;
    }
    // In seconds: an idle kept-alive connection occupies a worker thread no longer than this.
    m_server->set_keep_alive_timeout(1);
    // Headers and body go out in separate writes: without this every answer on a
    // kept-alive connection waits for the client's delayed acknowledgement (~40 ms).
    m_server->set_tcp_nodelay(true);
    // Runs on the server's worker threads, several at once, so shared members are touched only
    // under their locks.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        const RecordedRequest request = record(req, m_host);
        {
            QMutexLocker locker(&m_mutex);
            // Logged before the answer is worked out, so a test can see a request arrive while its
            // answer is still held back.
            m_log.append(request);
        }
        ScriptedAnswer reply = answer(request);
        if (reply.gate) {
            // Wakes every 50 ms to look at m_stopping, so a gate that nobody opens cannot keep
            // stop() waiting for good.
            while (!reply.gate->waitFor(std::chrono::milliseconds(50))) {
                std::lock_guard lock(m_stopMutex);
                if (m_stopping)
                    break;
            }
            // An answer marked fromRoute serves as the gate alone: the route is asked once the
            // wait is over and so sees the state of that moment. The whole reply is replaced,
            // delay and headers included. Going to routeAnswer() directly uses up no further
            // script.
            if (reply.fromRoute)
                reply = routeAnswer(request);
        }
        if (reply.delayMs > 0) {
            // A stopping service ends the wait, so that a test may hold an answer back for long.
            std::unique_lock lock(m_stopMutex);
            // The condition is checked before sleeping as well, so a service already stopping does
            // not wait at all.
            m_stopCondition.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return m_stopping; });
        }
        res.status = reply.status;
        for (const auto& header : reply.headers)
            res.set_header(header.first.toStdString(), header.second.toStdString());
        if (reply.dropConnection) {
            // A provider that gives up before the promised length makes the server close the socket.
            res.set_content_provider(1024, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        // A stream takes precedence over the body; the status and headers set above apply to
        // either.
        if (reply.stream) {
            streamBody(reply, res);
            return;
        }
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    m_server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // This runs before the server reads the body, which is what lets the renamed headers
        // change how the body and answer are treated.
        auto& request = const_cast<httplib::Request&>(req); // the server's own, non-const request
        // The tests below compare only the beginning, so a type with parameters such as
        // "multipart/form-data; boundary=x" matches too.
        const auto type = request.headers.find("Content-Type");
        // Form bodies too: cpp-httplib refuses those above 8 KB (413), and pieces
        // of a video are sent as forms of about 1.4 MB.
        if (type != request.headers.end() && (type->second.rfind("multipart/form-data", 0) == 0 ||
                                              type->second.rfind("application/x-www-form-urlencoded", 0) == 0)) {
            // Copied first, because erasing the header would leave the iterator and its text
            // dangling.
            const std::string value = type->second;
            request.headers.erase(type);
            request.headers.emplace("Content-Type", "application/octet-stream");
            request.headers.emplace(kHiddenContentType, value);
        }
        const auto encoding = request.headers.find("Accept-Encoding");
        if (encoding != request.headers.end()) {
            const std::string value = encoding->second;
            request.headers.erase(encoding);
            request.headers.emplace(kHiddenAcceptEncoding, value);
        }
        // Unhandled lets the request go on to the catch-all handler.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Each path reaches the same handler; which route fits, or a 404, is settled in routeAnswer().
    const std::string pattern = ".*";
    m_server->Get(pattern, handler);
    m_server->Post(pattern, handler);
    m_server->Put(pattern, handler);
    m_server->Delete(pattern, handler);
    m_server->Patch(pattern, handler);
    m_server->Options(pattern, handler);

    const std::string host = m_host.toStdString();
    // The two calls report differently, one with the port and the other with a bool, so failure is
    // brought to -1 for both.
    if (port == 0)
        m_port = m_server->bind_to_any_port(host);
    else
        m_port = m_server->bind_to_port(host, port) ? port : -1;
    if (m_port <= 0) {
        // Dropping the server lets start() be tried again, perhaps with another port.
        m_server.reset();
        m_port = 0;
        return false;
    }
    // The thread holds a plain pointer, valid because stop() joins it before resetting m_server.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // The socket already listens; wait until the accept loop runs so that stop() can end it.
    while (!m_server->is_running())
        std::this_thread::yield();
    return true;
}

void LocalService::stop()
{
    if (!m_server)
        return;
    {
        std::lock_guard lock(m_stopMutex);
        // Set under the mutex that the delays wait with, so none can miss the notification between
        // its check and its sleep.
        m_stopping = true;
    }
    m_stopCondition.notify_all();
    m_server->stop();
    // The accept loop returns only after its running handlers have finished, hence the release of
    // held answers above.
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

int LocalService::port() const
{
    return m_port;
}

QString LocalService::host() const
{
    return m_host;
}

QString LocalService::baseUrl() const
{
    return QStringLiteral("%1://%2:%3").arg(m_tls ? QLatin1String("https") : QLatin1String("http"), m_host).arg(m_port);
}

void LocalService::route(const QString& method, const QString& pathPattern, Handler handler)
{
    QMutexLocker locker(&m_mutex);
    // An empty query name makes the route fit any query. Prepending puts the newest route where
    // routeAnswer() looks first.
    m_routes.prepend(Route{method.toUpper(), QRegularExpression(QRegularExpression::anchoredPattern(pathPattern)),
                           std::move(handler), QString(), QString()});
}

void LocalService::route(const QString& method, const QString& pathPattern, const QString& queryName,
                         const QString& queryValue, Handler handler)
{
    QMutexLocker locker(&m_mutex);
    m_routes.prepend(Route{method.toUpper(), QRegularExpression(QRegularExpression::anchoredPattern(pathPattern)),
                           std::move(handler), queryName, queryValue});
}

void LocalService::script(const QString& method, const QString& path, const ScriptedAnswer& answer)
{
    QMutexLocker locker(&m_mutex);
    m_scripts.append(Script{method.toUpper(), path, answer});
}

void LocalService::clearScripts()
{
    QMutexLocker locker(&m_mutex);
    m_scripts.clear();
}

// Uses up the oldest script that fits. Unlike a route, a GET script does not answer a HEAD
// request: methods must be equal unless the script has "*". The lock is released before
// routeAnswer(), which takes the same mutex.
ScriptedAnswer LocalService::answer(const RecordedRequest& request)
{
    {
        QMutexLocker locker(&m_mutex);
        for (int i = 0; i < m_scripts.size(); ++i) {
            const Script& s = m_scripts.at(i);
            if (s.path == request.path && (s.method == request.method || s.method == QLatin1String("*"))) {
                // Copied before removeAt(), which destroys the script that s refers to.
                ScriptedAnswer scripted = s.answer;
                m_scripts.removeAt(i);
                return scripted;
            }
        }
    }
    return routeAnswer(request);
}

ScriptedAnswer LocalService::routeAnswer(const RecordedRequest& request)
{
    // The handler is copied out and called without the lock, so it may itself add routes or
    // scripts or read the log, and slow handlers do not hold up other requests.
    Handler handler;
    {
        QMutexLocker locker(&m_mutex);
        for (const Route& route : m_routes) {
            // A HEAD request is answered by the GET route of its path.
            const bool methodMatches = route.method == QLatin1String("*") || route.method == request.method
                                       || (request.method == QLatin1String("HEAD") && route.method == QLatin1String("GET"));
            const bool queryMatches =
                route.queryName.isEmpty() || request.queryValue(route.queryName) == route.queryValue;
            if (methodMatches && queryMatches && route.pattern.match(request.path).hasMatch()) {
                handler = route.handler;
                break;
            }
        }
    }
    if (!handler)
        return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Not found")}}, 404);
    return handler(request, m_state);
}

QList<RecordedRequest> LocalService::requests() const
{
    QMutexLocker locker(&m_mutex);
    // A copy of its own: the service's threads go on appending to the log, and
    // a list still shared with it would be copied or moved there as it grows.
    QList<RecordedRequest> copy = m_log;
    copy.detach();
    return copy;
}

// The path must be equal to the decoded one, not match a pattern; the method may be given in any
// case, or as "*".
QList<RecordedRequest> LocalService::requests(const QString& method, const QString& path) const
{
    QMutexLocker locker(&m_mutex);
    QList<RecordedRequest> matching;
    for (const RecordedRequest& r : m_log) {
        if (r.path == path && (method == QLatin1String("*") || r.method == method.toUpper()))
            matching.append(r);
    }
    return matching;
}

int LocalService::count(const QString& method, const QString& path) const
{
    return static_cast<int>(requests(method, path).size());
}

void LocalService::clearLog()
{
    QMutexLocker locker(&m_mutex);
    m_log.clear();
}
