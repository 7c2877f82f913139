// An upload's memory: the file goes out from disk a piece at a time, so sending
// a large file costs no more memory than sending a small one. A sink on the
// loopback address reads the body and throws it away, so that only the
// client's memory is measured.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/HttpClient.h"
#include "shell/service/KRRequestBuilder.h"

namespace {

// The highest resident set since the last reset, in megabytes.
double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Starts the peak over from the current resident set.
void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Accepts one connection at a time on 127.0.0.1, reads a request's header and
// as many body bytes as it announces, and answers 201. Stops by itself when
// nobody connects for ten seconds.
class DiscardingSink
{
public:
    DiscardingSink()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        timeval wait{10, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_thread = std::thread([this] { serve(); });
    }
    ~DiscardingSink()
    {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/micropub/media").arg(m_port); }
    qint64 lastBodySize() const { return m_lastBody; }

private:
    void serve()
    {
        while (!m_stopping) {
            const int connection = ::accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                return;
            timeval wait{10, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            QByteArray header;
            char buffer[64 * 1024];
            qint64 body = 0;
            qint64 announced = -1;
            while (true) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                if (announced < 0) {
                    header.append(buffer, int(got));
                    const int end = header.indexOf("\r\n\r\n");
                    if (end < 0)
                        continue;
                    for (const QByteArray& line : header.left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            announced = line.mid(15).trimmed().toLongLong();
                    }
                    announced = std::max<qint64>(announced, 0);
                    body = header.size() - (end + 4);
                } else {
                    body += got;
                }
                if (body >= announced)
                    break;
            }
            m_lastBody = body;
            const char answer[] = "HTTP/1.1 201 Created\r\nLocation: /uploads/file\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n";
            ::send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    std::atomic<qint64> m_lastBody = 0;
};

} // namespace

namespace {

// Sends the file of `megabytes` to a sink, either from disk or read whole into
// memory first as uploads once were, and reports how much the resident set grew.
void uploadFile(benchmark::State& state, bool fromDisk)
{
    const qint64 megabytes = state.range(0);
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("archive-upload.bin"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray piece(1 << 20, 'u');
        for (qint64 i = 0; i < megabytes; ++i)
            file.write(piece);
    }
    DiscardingSink sink;
    double growth = 0;
    bool complete = true;
    for (auto _ : state) {
        resetPeakResident();
        const double before = peakResidentMegabytes();
        std::atomic<bool> done = false;
        std::atomic<bool> succeeded = false;
        {
            const KRRequestBuilder builder(sink.url());
            HttpRequest request;
            if (fromDisk) {
                request = builder.multipartFile(path, QStringLiteral("file"), QStringLiteral("archive-upload.bin"),
                                                QStringLiteral("application/octet-stream"), QStringLiteral("POST"), {});
            } else {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                request = builder.multipart(file.readAll(), QStringLiteral("file"), QStringLiteral("archive-upload.bin"),
                                            QStringLiteral("application/octet-stream"), QStringLiteral("POST"), {});
            }
            HttpClient::shared().execute(request, [&](const HttpResponse& response) {
                succeeded = !response.error.has_value();
                done = true;
            });
        }
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        growth = std::max(growth, peakResidentMegabytes() - before);
        complete = complete && succeeded && sink.lastBodySize() > megabytes << 20;
    }
    if (!complete)
        state.SkipWithError("The file was not sent whole");
    state.counters["file_mb"] = double(megabytes);
    state.counters["peak_rss_growth_mb"] = growth;
    state.SetBytesProcessed(state.iterations() * (megabytes << 20));
}

} // namespace

static void BM_UploadFileFromDisk(benchmark::State& state)
{
    uploadFile(state, true);
}
BENCHMARK(BM_UploadFileFromDisk)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// For comparison: the same file read whole before it is sent.
static void BM_UploadFileReadWhole(benchmark::State& state)
{
    uploadFile(state, false);
}
BENCHMARK(BM_UploadFileReadWhole)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
