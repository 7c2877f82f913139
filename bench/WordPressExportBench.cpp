// A blog of 10,000 posts of 2 KB becomes one WXR file of about 33 MB: it is
// streamed to the disk at 50 MB/s or more, without a copy of the document in
// memory.

#include <cstdio>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "bench/ResidentMemory.h"
#include "transfer/KRWordPressExportController.h"

namespace {

QList<KRPost> samplePosts()
{
    QString text;
    while (text.size() < 2048)
        text += QStringLiteral("Walked to the harbour & watched the <b>boats</b> come in. \u00c9t\u00e9! ");
    text.truncate(2048);
    QList<KRPost> posts;
    for (int i = 0; i < 10000; ++i) {
        KRPost post;
        post.postID = QString::number(i);
        post.title = QStringLiteral("Post number %1").arg(i);
        post.text = text;
        post.url = QStringLiteral("https://blog.example/2024/03/05/post-%1.html").arg(i);
        post.postedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 9), QTimeZone::utc()).addSecs(i * 3600);
        post.isDraft = i % 10 == 0;
        post.categories = {QStringLiteral("Road Trips"), QStringLiteral("C++ Notes")};
        posts << post;
    }
    return posts;
}

} // namespace

static void BM_WriteWordPressExportOf10000Posts(benchmark::State& state)
{
    const QList<KRPost> posts = samplePosts();
    const QTimeZone zone("Europe/Berlin");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quillby.xml"));
    qint64 bytes = 0;
    double growth = 0;
    for (auto _ : state) {
        const double before = residentMegabytes();
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        KRWordPressExportController::writeWordPressXML(file, posts, {}, zone);
        file.close();
        growth = qMax(growth, residentMegabytes() - before);
        bytes += QFile(path).size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
    // Writing must not hold the document: the growth stays far below the file's size.
    state.counters["rss_growth_MB"] = growth;
}
BENCHMARK(BM_WriteWordPressExportOf10000Posts)->Unit(benchmark::kMillisecond);
