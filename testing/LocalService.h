#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>

#include "testing/RecordedRequest.h"
#include "testing/ScriptedAnswer.h"
#include "testing/ServiceState.h"

namespace httplib {
class Server;
}

// A real HTTP server on a loopback address that stands for the Quillby service
// in tests and in the demo. It keeps its state in memory, logs every request
// and lets a test script the next answers of a path.
class LocalService
{
public:
    using Handler = std::function<ScriptedAnswer(const RecordedRequest&, ServiceState&)>;

    // `host` is the loopback address to listen on; 127.0.0.2 stands for "another host".
    explicit LocalService(const QString& host = QStringLiteral("127.0.0.1"));
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Listens on a port the system picks; `port` 0 asks for any.
    bool start(int port = 0);
    // The same over TLS, with a certificate made for the host on the spot: a
    // client trusts it through certificatePem().
    bool startTls(int port = 0);
    void stop();
    // The PEM text of the TLS certificate; empty before startTls().
    QByteArray certificatePem() const { return m_certificatePem; }

    int port() const;
    QString host() const;
    // "http://<host>:<port>" ("https://" over TLS), without a trailing slash.
    QString baseUrl() const;

    // Registers a handler for a method ("GET", "POST"...; "*" for any) and a path
    // matched whole against `pathPattern` (a regular expression). Later routes win.
    void route(const QString& method, const QString& pathPattern, Handler handler);
    // As route(), for the requests whose query argument `queryName` is `queryValue`
    // only, so that areas can share a path told apart by its query (Micropub's "q").
    void route(const QString& method, const QString& pathPattern, const QString& queryName,
               const QString& queryValue, Handler handler);
    // The next request with this method and path gets `answer` instead of its route;
    // several scripted answers are used in order.
    void script(const QString& method, const QString& path, const ScriptedAnswer& answer);
    void clearScripts();

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& method, const QString& path) const;
    int count(const QString& method, const QString& path) const;
    void clearLog();

    ServiceState& state() { return m_state; }

    // The routes of the Quillby service, as subsystems add them.
    void installServiceRoutes();

private:
    struct Route
    {
        QString method;
        QRegularExpression pattern;
        Handler handler;
        QString queryName;  // empty: any query
        QString queryValue;
    };
    struct Script
    {
        QString method;
        QString path;
        ScriptedAnswer answer;
    };

    ScriptedAnswer answer(const RecordedRequest& request);
    ScriptedAnswer routeAnswer(const RecordedRequest& request);

    QString m_host;
    int m_port = 0;
    bool m_tls = false;
    QByteArray m_certificatePem;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    ServiceState m_state;
    // Ends the delays of answers held back when the service stops.
    std::mutex m_stopMutex;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;

    mutable QMutex m_mutex;
    QList<Route> m_routes;
    QList<Script> m_scripts;
    QList<RecordedRequest> m_log;
};
