// An attached phone video is re-encoded before it can be sent: a 1080p movie
// held upright by its rotation (stored 1920 × 1080, shown 1080 × 1920), with
// sound, must re-encode faster than it plays (30 frames per second or more).

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "editor/KRPhoto.h"
#include "platform/VideoReencoder.h"
#include "testing/VideoFixtures.h"

namespace {

void BM_ReencodeRotated1080pMovie(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("phone.mov"));
    VideoFixtures::Movie movie;
    movie.size = {1920, 1080};
    movie.frames = 120;
    movie.framesPerSecond = 30;
    movie.rotation = 90;
    movie.withAudio = true;
    QString error;
    if (!VideoFixtures::writeMovie(source, movie, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const VideoSettings video = KRPhoto::videoSettingsForSize(VideoReencoder::displaySize(source));
    int run = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        const QString output = folder.filePath(QStringLiteral("upright-%1.mov").arg(run++));
        const VideoReencoder::Result result = VideoReencoder::reencode(source, output, video, KRPhoto::audioSettings());
        if (!result.succeeded) {
            state.SkipWithError(result.error.toStdString().c_str());
            return;
        }
        frames += result.framesWritten;
        QFile::remove(output);
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReencodeRotated1080pMovie)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
