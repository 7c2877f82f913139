/*
 * Writes small test movies, re-encodes them and inspects the result with the re-encoder's own
 * queries and, for the streams, with FFmpeg directly. The first tests call reencode() and have the
 * result on return. The later ones use reencodeInBackground(), whose callback arrives through the
 * event loop, so they run a loop until it comes or a time limit ends the wait. Failed and
 * cancelled runs are judged by what is left on disk.
 */
#include <optional>

#include <gtest/gtest.h>

#include <QColor>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>

#include "platform/media/FFmpegSupport.h"
#include "platform/VideoReencoder.h"
#include "testing/VideoFixtures.h"

namespace {

// Only the size varies between the tests; the codec and the other settings stay the same for all.
VideoSettings videoOf(int width, int height)
{
    return {QStringLiteral("h264"), width, height, 3000000, QStringLiteral("high"), 40};
}

// One channel at 44100 Hz, the two values the first test looks for in the output.
const AudioSettings kMonoAac{QStringLiteral("aac"), 1, 44100, 128000};

// The codecs of a file's streams, with the audio's rate and channels.
struct Streams
{
    QStringList codecs;
    int sampleRate = 0;
    int channels = 0;
};

// Returns an empty list if the file cannot be opened, which no expected list matches. The codecs
// keep the order of the streams in the file.
Streams streamsOf(const QString& path)
{
    Streams streams;
    // Must start as null: avformat_open_input then allocates the context itself.
    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&raw, name.constData(), nullptr, nullptr) < 0)
        return streams;
    // Wrapped only after success, because a failed open has already freed the context and leaves
    // nothing to close.
    FFmpeg::Input input(raw);
    // Reads some packets to fill in what the header may not say, such as the rate and the
    // channels.
    avformat_find_stream_info(input.get(), nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* parameters = input->streams[i]->codecpar;
        streams.codecs << QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        // With several audio streams the last one would set these two values.
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            streams.sampleRate = parameters->sample_rate;
            streams.channels = parameters->ch_layout.nb_channels;
        }
    }
    return streams;
}

// Lossy coding and the change of colour space shift pure colours a little, so each channel may be
// off by up to 39: a red of 216 passes for 255, while 215 does not.
bool near(QRgb pixel, const QColor& expected)
{
    const QColor colour(pixel);
    return std::abs(colour.red() - expected.red()) < 40 && std::abs(colour.green() - expected.green()) < 40 &&
           std::abs(colour.blue() - expected.blue()) < 40;
}

} // namespace

TEST(VideoReencoderTest, PhoneMoviesComeOutUprightAsH264AndMonoAac)
{
    // Stored 64 × 32, red on the left and blue on the right, turned as the player shows them.
    const struct
    {
        // Degrees clockwise. At 90 the stored red point (8, 16) moves to (32 - 16, 8) = (16, 8),
        // so left becomes top; at 270 it moves to (16, 64 - 8) = (16, 56), the bottom.
        int rotation;
        QSize display;
        // Where red and blue show once upright.
        QPoint red, blue;
    } cases[] = {
        {0, {64, 32}, {8, 16}, {56, 16}},
        {90, {32, 64}, {16, 8}, {16, 56}},
        {180, {64, 32}, {56, 16}, {8, 16}},
        {270, {32, 64}, {16, 56}, {16, 8}},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        const QString source = folder.filePath("phone.mov");
        QString error;
        VideoFixtures::Movie movie;
        movie.rotation = c.rotation;
        // Only one case has sound, so the others show that a movie without audio is accepted and
        // gets no audio stream.
        movie.withAudio = c.rotation == 90;
        ASSERT_TRUE(VideoFixtures::writeMovie(source, movie, &error)) << error.toStdString();
        EXPECT_EQ(VideoReencoder::displaySize(source), c.display) << c.rotation;
        EXPECT_EQ(VideoReencoder::rotationDegrees(source), c.rotation);

        const QString output = folder.filePath("upright.mov");
        // The size asked for is the upright one, so at 90 and 270 the width and height are swapped
        // against the stored picture.
        const VideoReencoder::Result result =
            VideoReencoder::reencode(source, output, videoOf(c.display.width(), c.display.height()), kMonoAac);
        ASSERT_TRUE(result.succeeded) << c.rotation << " " << result.error.toStdString();
        EXPECT_EQ(result.framesWritten, 10);
        // Every picture survives a second pass too.
        if (c.rotation == 0) {
            // Reads the file just written, so a frame lost at the start or end of a pass would
            // show as fewer than 10.
            const auto again = VideoReencoder::reencode(output, output + ".2.mov", videoOf(64, 32), kMonoAac);
            EXPECT_EQ(again.framesWritten, 10) << "again";
        }
        // Qt reports the rights of the owner and of the current user separately, so both pairs
        // must be named for an exact match.
        EXPECT_EQ(QFile::permissions(output),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // No rotation is left to apply while the display size is unchanged: the pixels themselves
        // were turned, not just marked.
        EXPECT_EQ(VideoReencoder::rotationDegrees(output), 0);
        EXPECT_EQ(VideoReencoder::displaySize(output), c.display);

        const QImage first = VideoReencoder::firstFrame(output);
        // Must hold before pixels are read, since the points of the case lie outside a picture of
        // the wrong shape.
        ASSERT_EQ(first.size(), c.display) << c.rotation;
        EXPECT_TRUE(near(first.pixel(c.red), Qt::red)) << c.rotation << " " << QColor(first.pixel(c.red)).name().toStdString();
        EXPECT_TRUE(near(first.pixel(c.blue), Qt::blue)) << c.rotation;
        // The source's first frame reads upright too.
        EXPECT_EQ(VideoReencoder::firstFrame(source).size(), c.display);

        const Streams streams = streamsOf(output);
        if (movie.withAudio) {
            // Order counts here: video is the first stream and audio the second.
            EXPECT_EQ(streams.codecs, (QStringList{"h264", "aac"}));
            EXPECT_EQ(streams.sampleRate, 44100);
            EXPECT_EQ(streams.channels, 1);
        } else {
            EXPECT_EQ(streams.codecs, QStringList{"h264"});
        }
    }
}

TEST(VideoReencoderTest, FailuresLeaveNothingBehindAndNeverTouchAnExistingFile)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("movie.mp4");
    ASSERT_TRUE(VideoFixtures::writeMovie(source, {}));

    // Not a movie at all.
    const QString text = folder.filePath("notes.mov");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    const QString output = folder.filePath("out.mov");
    VideoReencoder::Result result = VideoReencoder::reencode(text, output, videoOf(64, 32), kMonoAac);
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.error.isEmpty());
    // The path was free before the call, so a file here could only come from the failed run.
    EXPECT_FALSE(QFile::exists(output));

    // An output already there is neither written nor removed.
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // The source is a good movie this time, which leaves the occupied output path as the reason to
    // fail.
    result = VideoReencoder::reencode(source, output, videoOf(64, 32), kMonoAac);
    EXPECT_FALSE(result.succeeded);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
    existing.close();

    // Cancelled: the half-written file goes.
    const std::atomic<bool> cancelled = true;
    const QString stopped = folder.filePath("stopped.mov");
    result = VideoReencoder::reencode(source, stopped, videoOf(64, 32), kMonoAac, &cancelled);
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(QFile::exists(stopped));
}

TEST(VideoReencoderTest, BackgroundReencodingAnswersOnTheMainThread)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("movie.mp4");
    ASSERT_TRUE(VideoFixtures::writeMovie(source, {}));
    std::optional<VideoReencoder::Result> result;
    bool onMain = false;
    QEventLoop loop;
    VideoReencoder::reencodeInBackground(source, folder.filePath("out.mov"), videoOf(64, 32), kMonoAac,
                                         [&](const VideoReencoder::Result& done) {
                                             // The result is copied out, as the reference is only
                                             // used within the callback.
                                             result = done;
                                             // qApp lives on the main thread, so equality means
                                             // the answer was brought back from the background.
                                             onMain = QThread::currentThread() == qApp->thread();
                                             loop.quit();
                                         });
    // Ends the loop after a minute if no answer comes; the missing result then fails the test
    // instead of hanging it.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->succeeded) << result->error.toStdString();
    EXPECT_TRUE(onMain);
}

TEST(VideoReencoderTest, AQueuedJobProbesOffTheMainThreadAndACancelledOneLeavesNothing)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("movie.mp4");
    VideoFixtures::Movie movie;
    // Stored 64 by 32 and turned by 90, so it is shown as 32 by 64, the size the job must find
    // out.
    movie.size = {64, 32};
    movie.rotation = 90;
    ASSERT_TRUE(VideoFixtures::writeMovie(source, movie));

    VideoReencoder::Job job;
    job.input = source;
    job.output = folder.filePath("out.mov");
    job.audio = kMonoAac;
    job.readFirstFrame = true;
    QSize probed;
    // Starts as true, so the check below also fails if the function is never called.
    bool probedOnMain = true;
    // The job asks for its settings only once it knows the display size, and does so on a
    // background thread; the function must therefore not touch anything bound to the main thread.
    job.videoSettings = [&](const QSize& display) {
        probed = display;
        probedOnMain = QThread::currentThread() == qApp->thread();
        return videoOf(display.width(), display.height());
    };
    std::optional<VideoReencoder::Result> result;
    QEventLoop loop;
    VideoReencoder::reencodeInBackground(job, [&](const VideoReencoder::Result& done) {
        result = done;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->succeeded) << result->error.toStdString();
    EXPECT_EQ(probed, QSize(32, 64));
    // Read after the answer has arrived, when the job no longer writes to these variables.
    EXPECT_FALSE(probedOnMain);
    // Filled because readFirstFrame was set, and already upright.
    EXPECT_EQ(result->firstFrame.size(), QSize(32, 64));

    // Cancelled however far it got: no answer, and no file.
    for (int i = 0; i < 3; ++i) {
        // A path of its own for each round, so a leftover from one cannot be blamed on another.
        job.output = folder.filePath(QStringLiteral("cancelled-%1.mov").arg(i));
        bool answered = false;
        // Cancels at once through the returned handle, when the job may still be waiting or may
        // have begun.
        VideoReencoder::reencodeInBackground(job, [&](const VideoReencoder::Result&) { answered = true; })->cancel();
        QDeadlineTimer deadline(60000);
        // Both counts must reach zero, as a cancelled job may still be tidying up its file. Events
        // are handled meanwhile so that the queue can move on.
        while ((VideoReencoder::queue().runningCount() > 0 || VideoReencoder::queue().waitingCount() > 0) &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more round of events, so an answer already posted would arrive before the check.
        QCoreApplication::processEvents();
        EXPECT_FALSE(answered) << i;
        EXPECT_FALSE(QFile::exists(job.output)) << i;
    }
}
