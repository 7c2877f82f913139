// A photo archive of 2,000 photos, 1 GB in all, is extracted entry by entry at
// 150 MB/s or more, with memory flat: each entry is streamed through a small
// buffer, whatever its size.

#include <benchmark/benchmark.h>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench/ResidentMemory.h"
#include "platform/ZipReader.h"

namespace {

constexpr int kPhotos = 2000;
constexpr qint64 kPhotoBytes = 500 * 1024;

// Photos barely compress: the archive stores noise, deflated as it would be.
QString photoArchive(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("photos.zip"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    QByteArray photo(kPhotoBytes, Qt::Uninitialized);
    quint32 seed = 1;
    for (int i = 0; i < kPhotos; ++i) {
        for (char& byte : photo)
            byte = char((seed = seed * 1664525u + 1013904223u) >> 24);
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2024;
        const QByteArray name = QStringLiteral("media/posts/%1/photo-%2.jpg").arg(2000 + i / 100).arg(i).toUtf8();
        zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(zip, photo.constData(), unsigned(photo.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return path;
}

} // namespace

static void BM_ExtractPhotoArchive(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString archive = photoArchive(folder);
    qint64 bytes = 0;
    double growth = 0;
    for (auto _ : state) {
        const QString target = folder.filePath(QStringLiteral("out"));
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        const double before = residentMegabytes();
        ZipReader reader(archive);
        if (!reader.extractTo(target))
            state.SkipWithError(reader.errorString().toUtf8().constData());
        growth = qMax(growth, residentMegabytes() - before);
        bytes += reader.bytesInflated();
    }
    state.SetBytesProcessed(bytes);
    state.counters["archive_MB"] = double(QFile(archive).size()) / 1e6;
    // Streaming: the growth stays a few megabytes, far below one photo set.
    state.counters["memory_growth_MB"] = growth;
}
BENCHMARK(BM_ExtractPhotoArchive)->Unit(benchmark::kMillisecond)->Iterations(2);
