// Uploading ten 4000 × 3000 JPEGs into the library: each photo must be read,
// scaled and encoded in under 400 ms of worker time, and the main thread must
// never stall for more than 16 ms while the batch runs.

#include <benchmark/benchmark.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QTimer>

#include "manage/KRAllUploadsController.h"
#include "manage/KRDoubleClickCollectionView.h"
#include "manage/UploadsNotifications.h"
#include "platform/NotificationCenter.h"
#include "testing/LocalService.h"
#include "testing/TestEnvironment.h"

namespace {

constexpr int kBatchSize = 10;

// A camera-sized photo with enough detail that the encoder has real work.
QString writeCameraPhoto(const QString& folder, int index)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + index * 31) & 0xff, (y * 5 + x / 3) & 0xff, ((x ^ y) + index) & 0xff);
    }
    const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(index));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return path;
}

QStringList cameraPhotos(const QString& folder)
{
    QStringList paths;
    for (int i = 0; i < kBatchSize; ++i)
        paths << writeCameraPhoto(folder, i);
    return paths;
}

} // namespace

// Worker time for one photo: read, turned upright, scaled to the plan's limit, JPEG.
static void BM_UploadsPreparePhoto4000x3000(benchmark::State& state)
{
    TestEnvironment env;
    const QString path = writeCameraPhoto(env.tempFolder(), 0);
    const int limit = int(state.range(0));
    for (auto _ : state) {
        QString error;
        benchmark::DoNotOptimize(KRAllUploadsController::preparePhoto(path, limit, &error));
    }
}
BENCHMARK(BM_UploadsPreparePhoto4000x3000)->Arg(1800)->Arg(3000)->Unit(benchmark::kMillisecond);

// The whole batch against the local service; "main_stall_ms" is the longest the
// main thread went without running its event loop.
static void BM_UploadsBatchOfTenPhotos(benchmark::State& state)
{
    TestEnvironment env;
    env.signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
    const QStringList photos = cameraPhotos(env.tempFolder());
    KRAllUploadsController pane;
    pane.resize(1000, 760);
    pane.show();
    while (pane.isFetchingUploads())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    double worstStall = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer heartbeat;
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        sinceTick.start();
        heartbeat.start();
        NotificationCenter::defaultCenter().post(UploadsNotifications::UploadFiles, pane.collectionView(),
                                                 {{UploadsNotifications::KeyPaths, photos}});
        while (pane.isUploading() || pane.isFetchingUploads())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        heartbeat.stop();
        worstStall = std::max(worstStall, double(longest));
    }
    state.counters["main_stall_ms"] = worstStall;
    state.counters["photos"] = benchmark::Counter(double(kBatchSize) * state.iterations());
}
BENCHMARK(BM_UploadsBatchOfTenPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
