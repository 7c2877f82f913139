// The account lists and the movie list show many avatars at once: 200 of them
// must come through the cache quickly, from memory and from their files.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include "shell/service/KRUserCache.h"
#include "testing/TestEnvironment.h"

namespace {

constexpr int kAvatars = 200;

QByteArray avatarBytes(int i)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 150, 200));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return data;
}

QList<QUrl> writeAvatarFiles()
{
    QList<QUrl> urls;
    for (int i = 0; i < kAvatars; ++i) {
        const QUrl url(QStringLiteral("https://avatars.example/u/%1.jpg").arg(i));
        KRUserCache::writeAvatarData(avatarBytes(i), url, QStringLiteral("jpg"));
        urls << url;
    }
    return urls;
}

// Asks for every URL and runs the event loop until each has arrived.
bool loadAll(const QList<QUrl>& urls)
{
    int pending = 0;
    for (const QUrl& url : urls) {
        if (KRUserCache::avatar(url, [&pending](const QImage&) { --pending; }).isNull())
            ++pending;
    }
    QDeadlineTimer deadline(60000);
    while (pending > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return pending == 0;
}

} // namespace

// 200 avatars from their files, the memory cache empty: the first screen after a launch.
static void BM_200AvatarsFromFiles(benchmark::State& state)
{
    TestEnvironment env;
    const QList<QUrl> urls = writeAvatarFiles();
    for (auto _ : state) {
        state.PauseTiming();
        for (const QUrl& url : urls)
            KRUserCache::removeCachedImage(QString::fromUtf8(url.toEncoded()));
        state.ResumeTiming();
        if (!loadAll(urls))
            state.SkipWithError("avatars did not arrive");
    }
    state.SetItemsProcessed(state.iterations() * kAvatars);
}
BENCHMARK(BM_200AvatarsFromFiles)->Unit(benchmark::kMillisecond);

// 200 avatars already in memory: scrolling a list back and forth.
static void BM_200AvatarsFromMemory(benchmark::State& state)
{
    TestEnvironment env;
    const QList<QUrl> urls = writeAvatarFiles();
    loadAll(urls);
    for (auto _ : state) {
        for (const QUrl& url : urls)
            benchmark::DoNotOptimize(KRUserCache::avatar(url, {}));
    }
    state.SetItemsProcessed(state.iterations() * kAvatars);
}
BENCHMARK(BM_200AvatarsFromMemory)->Unit(benchmark::kMicrosecond);

// 200 avatars downloaded from the local service, decoded and written.
static void BM_200AvatarsDownloaded(benchmark::State& state)
{
    TestEnvironment env;
    LocalService& service = env.service();
    QList<QByteArray> bodies;
    for (int i = 0; i < kAvatars; ++i)
        bodies << avatarBytes(i);
    service.route(
        QStringLiteral("GET"), QStringLiteral("/a/\\d+\\.jpg"),
        [bodies](const RecordedRequest& request, ServiceState&) {
            const int i =
                request.path.section(QLatin1Char('/'), 2, 2).section(QLatin1Char('.'), 0, 0).toInt();
            return ScriptedAnswer::text(bodies.value(i), "image/jpeg");
        });
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New addresses each round, so that nothing is cached yet.
        QList<QUrl> urls;
        for (int i = 0; i < kAvatars; ++i)
            urls << QUrl(service.baseUrl() + QStringLiteral("/a/%1.jpg?r=%2").arg(i).arg(round));
        ++round;
        state.ResumeTiming();
        if (!loadAll(urls))
            state.SkipWithError("avatars did not arrive");
    }
    state.SetItemsProcessed(state.iterations() * kAvatars);
}
BENCHMARK(BM_200AvatarsDownloaded)->Unit(benchmark::kMillisecond);
