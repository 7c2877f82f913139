// The Uploads section with a large library: a 2,000-item search answer must be
// on screen within 50 ms of arriving (parsed, shown and painted), and scrolling
// the grid end to end with its thumbnails loaded must take under 8 ms a frame.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QScrollBar>

#include "manage/KRAllUploadsController.h"
#include "manage/KRDoubleClickCollectionView.h"
#include "platform/HttpClient.h"
#include "platform/HttpResponse.h"
#include "testing/TestEnvironment.h"

namespace {

constexpr int kLibrarySize = 2000;

QByteArray searchAnswer()
{
    QVariantList items;
    for (int i = 0; i < kLibrarySize; ++i) {
        const QString name = i % 10 == 9 ? QStringLiteral("clip-%1.mp4") : QStringLiteral("photo-%1.jpg");
        const QString url = QStringLiteral("https://blog.example/uploads/2024/") + name.arg(i);
        items << QVariantMap{{"url", url},
                             {"alt", QStringLiteral("Photo number %1 of the harbour").arg(i)},
                             {"width", 1600},
                             {"height", 1200},
                             {"published", "2024-03-05T14:07:09+00:00"},
                             {"cdn", QVariantMap{{"small", url + QStringLiteral("?w=240")}}}};
    }
    return QJsonDocument::fromVariant(QVariantMap{{"items", items}}).toJson(QJsonDocument::Compact);
}

// A pane whose own first requests have been answered (refused: no account).
std::unique_ptr<KRAllUploadsController> settledPane(TestEnvironment& env)
{
    env.service();
    auto pane = std::make_unique<KRAllUploadsController>();
    pane->resize(1000, 760);
    pane->show();
    while (pane->isFetchingUploads())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pane;
}

} // namespace

static void BM_UploadsSearchAnswerToFirstPaint(benchmark::State& state)
{
    TestEnvironment env;
    const auto pane = settledPane(env);
    const QByteArray body = searchAnswer();
    for (auto _ : state) {
        HttpResponse response;
        response.hasResponse = true;
        response.statusCode = 200;
        response.mimeType = QStringLiteral("application/json");
        response.data = body;
        response.parsed = HttpClient::parseBody(body, response.mimeType);
        const auto uploads = KRAllUploadsController::uploadsFromResponse(response);
        pane->replaceUploads(*uploads);
        benchmark::DoNotOptimize(pane->grab());
        state.PauseTiming();
        pane->replaceUploads({});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UploadsSearchAnswerToFirstPaint)->Unit(benchmark::kMillisecond);

static void BM_UploadsScrollFrameWithCachedThumbnails(benchmark::State& state)
{
    TestEnvironment env;
    const auto pane = settledPane(env);
    // Thumbnails as the CDN sends them, distinct for far more items than a screen
    // holds, so that every item scrolled into view is drawn from its own picture.
    QList<QImage> pictures;
    for (int i = 0; i < 600; ++i) {
        QImage picture(240, 180, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i % 360, 140, 210));
        pictures << picture;
    }
    QList<KRAllUploadsController::Upload> uploads;
    for (int i = 0; i < kLibrarySize; ++i) {
        const bool video = i % 10 == 9;
        auto upload = std::make_shared<KRUpload>(
            QStringLiteral("https://blog.example/uploads/2024/file-%1.%2").arg(i).arg(video ? "mp4" : "jpg"));
        if (video)
            upload->setCachedPoster(pictures.at(i % pictures.size()));
        else
            upload->setCachedImage(pictures.at(i % pictures.size()));
        uploads << upload;
    }
    pane->replaceUploads(uploads);
    QScrollBar* bar = pane->collectionView()->verticalScrollBar();
    pane->collectionView()->viewport()->repaint();
    const int step = qMax(1, pane->collectionView()->viewport()->height() / 3);
    for (auto _ : state) {
        // One frame: a third of the view further, drawn at once; back to the top at the end.
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + step);
        pane->collectionView()->viewport()->repaint();
    }
}
BENCHMARK(BM_UploadsScrollFrameWithCachedThumbnails)->Unit(benchmark::kMillisecond);
