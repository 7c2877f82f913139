// The editor's photo tray lists the newest 200 pictures of the user's photo
// folder and draws them as small thumbnails. Listing a folder of 20,000 files
// (on a background thread) must take under 0.5 s; a 200-pixel thumbnail of a
// 12-megapixel camera JPEG under 40 ms.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "platform/PhotoLibrary.h"

namespace {

// 20,000 files in 50 folders: pictures of several formats among videos and
// other files, each modified at another time.
QString writeLibrary(QTemporaryDir& root)
{
    const QString folder = root.filePath(QStringLiteral("Pictures"));
    const char* const extensions[] = {"jpg", "JPG", "png", "heic", "mov", "webp", "txt", "jpeg"};
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < 20000; ++i) {
        const QString sub = QStringLiteral("%1/%2").arg(folder).arg(i % 50);
        if (i < 50)
            QDir().mkpath(sub);
        QFile file(QStringLiteral("%1/IMG_%2.%3").arg(sub).arg(i).arg(QLatin1String(extensions[i % 8])));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("x");
        file.flush();
        file.setFileTime(base.addSecs((i * 7919) % 20000), QFileDevice::FileModificationTime);
    }
    return folder;
}

void BM_NewestPicturesOfTwentyThousandFiles(benchmark::State& state)
{
    QTemporaryDir root;
    const QString folder = writeLibrary(root);
    if (folder.isEmpty()) {
        state.SkipWithError("could not write the folder");
        return;
    }
    qsizetype found = 0;
    for (auto _ : state)
        found = PhotoLibrary::newestImages(folder, 200).size();
    state.counters["pictures"] = double(found);
}
BENCHMARK(BM_NewestPicturesOfTwentyThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailOfTwelveMegapixelJpeg(benchmark::State& state)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("camera.jpg"));
    // Gradients and lines, so that the file is as detailed as a photo's.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(230, 180, 60));
    painter.fillRect(photo.rect(), gradient);
    for (int x = 0; x < 4000; x += 7)
        painter.drawLine(x, 0, 4000 - x, 3000);
    painter.end();
    if (!photo.save(path, "JPEG", 90)) {
        state.SkipWithError("could not write the photo");
        return;
    }
    QSize size;
    for (auto _ : state)
        size = PhotoLibrary::thumbnail(path, QSize(200, 200)).size();
    state.counters["height"] = size.height();
}
BENCHMARK(BM_ThumbnailOfTwelveMegapixelJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
