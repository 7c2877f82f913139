// Every pane talks to the service through the HTTP client: a request's round trip
// and the parsing of a large answer must stay cheap.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QJsonDocument>

#include "platform/HttpClient.h"
#include "shell/service/KRClient.h"
#include "testing/TestEnvironment.h"

namespace {

// Waits on the calling thread for a number of completions on the client's threads.
class Latch
{
public:
    explicit Latch(int count) : m_count(count) {}
    void countDown()
    {
        std::lock_guard guard(m_mutex);
        if (--m_count == 0)
            m_done.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_count <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_count;
};

// A JSON Feed page of about `bytes` bytes, as the service sends its lists.
QVariantMap feedOfSize(int bytes)
{
    QVariantList items;
    int size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QVariantMap item{
            {QStringLiteral("id"), QString::number(1000000 + i)},
            {QStringLiteral("content_html"), QStringLiteral("<p>Post number %1 with some text to read, a link "
                                                            "<a href=\"https://example.com/%1\">here</a>.</p>")
                                                 .arg(i)},
            {QStringLiteral("url"), QStringLiteral("https://blog.example/2026/01/15/%1.html").arg(i)},
            {QStringLiteral("date_published"), QStringLiteral("2026-01-15T12:00:00+00:00")},
            {QStringLiteral("author"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Ann Example")},
                                                   {QStringLiteral("avatar"), QStringLiteral("https://cdn.example/a.jpg")}}},
            {QStringLiteral("_quillby"), QVariantMap{{QStringLiteral("is_favorite"), false},
                                                     {QStringLiteral("is_deletable"), true},
                                                     {QStringLiteral("date_relative"), QStringLiteral("2 hours ago")}}},
        };
        items << item;
        size += 420;
    }
    return {{QStringLiteral("version"), QStringLiteral("https://jsonfeed.org/version/1.1")},
            {QStringLiteral("title"), QStringLiteral("Timeline")},
            {QStringLiteral("items"), items}};
}

const QByteArray& megabyteFeed()
{
    static const QByteArray json = QJsonDocument::fromVariant(feedOfSize(1 << 20)).toJson(QJsonDocument::Compact);
    return json;
}

} // namespace

static void BM_RequestsPerSecond(benchmark::State& state)
{
    TestEnvironment env;
    LocalService& service = env.service();
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/check"), [](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::json(QVariantMap{{QStringLiteral("count"), 0}, {QStringLiteral("check_seconds"), 120}});
    });
    const int inFlight = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Latch latch(inFlight);
        for (int i = 0; i < inFlight; ++i)
            KRClient::withPath(QStringLiteral("/posts/check")).getWithCompletion([&](const HttpResponse&) { latch.countDown(); });
        latch.wait();
    }
    state.SetItemsProcessed(state.iterations() * inFlight);
    state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations() * inFlight),
                                                      benchmark::Counter::kIsRate);
    service.clearLog();
}
BENCHMARK(BM_RequestsPerSecond)->Arg(1)->Arg(6)->UseRealTime()->Unit(benchmark::kMicrosecond);

static void BM_BuildMegabyteJson(benchmark::State& state)
{
    const QVariantMap feed = feedOfSize(1 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromVariant(feed).toJson(QJsonDocument::Compact));
    state.SetBytesProcessed(state.iterations() * megabyteFeed().size());
}
BENCHMARK(BM_BuildMegabyteJson)->Unit(benchmark::kMillisecond);

static void BM_ParseMegabyteJson(benchmark::State& state)
{
    const QByteArray& json = megabyteFeed();
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpClient::parseBody(json, QStringLiteral("application/json")));
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_ParseMegabyteJson)->Unit(benchmark::kMillisecond);

static void BM_FetchMegabyteJson(benchmark::State& state)
{
    TestEnvironment env;
    LocalService& service = env.service();
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/timeline"), [](const RecordedRequest&, ServiceState&) {
        ScriptedAnswer answer;
        answer.body = megabyteFeed();
        return answer;
    });
    for (auto _ : state) {
        Latch latch(1);
        KRClient::withPath(QStringLiteral("/posts/timeline")).getWithCompletion([&](const HttpResponse& response) {
            benchmark::DoNotOptimize(response.parsed);
            latch.countDown();
        });
        latch.wait();
    }
    state.SetBytesProcessed(state.iterations() * megabyteFeed().size());
    service.clearLog();
}
BENCHMARK(BM_FetchMegabyteJson)->UseRealTime()->Unit(benchmark::kMillisecond);

// A small answer that arrives while a 1 MB answer is being parsed must not wait
// for it (target: under 5 ms, 2 of which the service waits before it answers,
// so that the large answer is already here). With the argument 0 the small
// request runs alone; with 2 the large answer is the same bytes, not parsed.
static void BM_SmallAnswerBehindMegabyteAnswer(benchmark::State& state)
{
    TestEnvironment env;
    LocalService& service = env.service();
    const bool parsedLarge = state.range(0) == 1;
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/timeline"), [parsedLarge](const RecordedRequest&, ServiceState&) {
        ScriptedAnswer answer;
        answer.body = megabyteFeed();
        if (!parsedLarge)
            answer.contentType = "application/octet-stream";
        return answer;
    });
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/check"), [](const RecordedRequest&, ServiceState&) {
        ScriptedAnswer answer = ScriptedAnswer::json(QVariantMap{{QStringLiteral("count"), 0}});
        answer.delayMs = 2;
        return answer;
    });
    // Without the large answer: what the small one takes alone.
    const bool withLarge = state.range(0) != 0;
    double largeSeconds = 0;
    std::vector<double> smallMs;
    // Kept to the end: freeing a large answer is work the next round would share its time with.
    std::mutex keptMutex;
    QVariantList kept;
    for (auto _ : state) {
        Latch both(2);
        QElapsedTimer large;
        QElapsedTimer small;
        std::atomic<qint64> largeNs{0};
        std::atomic<qint64> smallNs{0};
        large.start();
        if (withLarge) {
            KRClient::withPath(QStringLiteral("/posts/timeline")).getWithCompletion([&](const HttpResponse& response) {
                largeNs = large.nsecsElapsed();
                std::lock_guard guard(keptMutex);
                kept.append(response.parsed);
                both.countDown();
            });
        } else {
            both.countDown();
        }
        small.start();
        KRClient::withPath(QStringLiteral("/posts/check")).getWithCompletion([&](const HttpResponse&) {
            smallNs = small.nsecsElapsed();
            both.countDown();
        });
        both.wait();
        state.SetIterationTime(double(smallNs.load()) / 1e9);
        smallMs.push_back(double(smallNs.load()) / 1e6);
        largeSeconds += double(largeNs.load()) / 1e9;
    }
    // The median stands up to a busy machine better than the mean.
    std::nth_element(smallMs.begin(), smallMs.begin() + smallMs.size() / 2, smallMs.end());
    state.counters["small_median_ms"] = benchmark::Counter(smallMs.empty() ? 0 : smallMs[smallMs.size() / 2]);
    state.counters["large_ms"] = benchmark::Counter(largeSeconds * 1000 / double(state.iterations()));
    service.clearLog();
}
BENCHMARK(BM_SmallAnswerBehindMegabyteAnswer)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
