/*
 * Writes generated tones through AacFileWriter and reads the result back with AudioProbe. The
 * calls go in the order start(), append() and then finish() or cancel(), and status() is checked
 * along the way. The files live in a QTemporaryDir, which removes them when the test ends.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/AacFileWriter.h"
#include "testing/AudioProbe.h"

namespace {

// Makes one channel at 44100 samples a second, peaking at half of full scale. Two seconds give
// 88200 samples.
std::vector<float> tone(double seconds, double hz)
{
    std::vector<float> samples(size_t(seconds * 44100));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * hz * double(i) / 44100));
    return samples;
}

} // namespace

TEST(AacFileWriterTest, WritesAnM4AThatFFmpegReadsBackOnlyForItsOwner)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tone.m4a"));
    AacFileWriter writer(path);
    ASSERT_TRUE(writer.start()) << writer.errorText().toStdString();
    EXPECT_EQ(writer.status(), AacFileWriter::Status::Writing);
    // Qt reports the owner's rights a second time as the current user's, so mode 0600 shows as
    // these four flags. They are checked while writing and again after finish().
    EXPECT_EQ(QFile::permissions(path),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Buffers of a microphone's odd sizes, not whole frames.
    const std::vector<float> samples = tone(2.0, 440);
    // 4410 samples are a tenth of a second: four AAC frames of 1024 and 314 left over, so the
    // writer has to carry samples from one call to the next.
    for (size_t at = 0; at < samples.size(); at += 4410)
        ASSERT_TRUE(writer.append(samples.data() + at, qsizetype(std::min<size_t>(4410, samples.size() - at))));
    ASSERT_TRUE(writer.finish()) << writer.errorText().toStdString();
    EXPECT_EQ(writer.status(), AacFileWriter::Status::Completed);
    // Counts the samples handed in, 88200 here, not the encoder's frames of 1024.
    EXPECT_EQ(writer.framesWritten(), qint64(samples.size()));

    const AudioProbe read = AudioProbe::ofFile(path);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_EQ(read.codec, QStringLiteral("aac"));
    EXPECT_EQ(read.sampleRate, 44100);
    EXPECT_EQ(read.channels, 1);
    // The tolerance leaves room for the padding that comes with encoding in whole frames.
    EXPECT_NEAR(read.seconds, 2.0, 0.1);
    EXPECT_EQ(QFile::permissions(path),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // A finished writer takes nothing more.
    EXPECT_FALSE(writer.append(samples.data(), 100));
}

TEST(AacFileWriterTest, NeverWritesOverAnExistingFileAndCancelsWithoutFinishing)
{
    QTemporaryDir folder;
    const QString taken = folder.filePath(QStringLiteral("taken.m4a"));
    {
        // The inner scope closes the file, so its bytes are on disk before the writer meets it.
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    AacFileWriter refused(taken);
    EXPECT_FALSE(refused.start());
    EXPECT_EQ(refused.status(), AacFileWriter::Status::Failed);
    EXPECT_FALSE(refused.errorText().isEmpty());
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));

    const QString path = folder.filePath(QStringLiteral("cancelled.m4a"));
    AacFileWriter writer(path);
    ASSERT_TRUE(writer.start());
    const std::vector<float> samples = tone(0.5, 440);
    ASSERT_TRUE(writer.append(samples.data(), qsizetype(samples.size())));
    writer.cancel();
    EXPECT_EQ(writer.status(), AacFileWriter::Status::Cancelled);
    // Cancelling is final: a later finish() reports failure.
    EXPECT_FALSE(writer.finish());
}
