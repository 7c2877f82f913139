#pragma once

#include <atomic>
#include <functional>

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/VideoSettings.h"
#include "platform/WorkQueue.h"

// Re-encodes a movie into an MPEG-4 file of the given video and audio settings
// (H.264 and AAC), turned upright: a movie that carries a rotation is written
// with its pictures rotated, so that every player shows it the right way up.
class VideoReencoder
{
public:
    struct Result
    {
        bool succeeded = false;
        // Why it failed; empty when it succeeded.
        QString error;
        QString outputPath;
        qint64 framesWritten = 0;
        // The output's first picture, when the job asked for it and it could be decoded.
        QImage firstFrame;
    };

    // A re-encoding for the background queue. The movie is probed there too, so
    // the caller never opens it on its own thread.
    struct Job
    {
        QString input;
        QString output;
        // The video settings for the movie's display size (empty when it has none).
        std::function<VideoSettings(const QSize& displaySize)> videoSettings;
        AudioSettings audio;
        // Also decode the output's first picture, once it is written.
        bool readFirstFrame = false;
    };

    // The size the movie shows at: its stored size turned by its rotation;
    // empty when it has no video stream or cannot be read.
    static QSize displaySize(const QString& path);
    // Quarter turns, clockwise, that show the stored pictures upright (0, 90, 180 or 270).
    static int rotationDegrees(const QString& path);

    // Re-encodes `input` into `output`, which must not exist yet: it is created
    // for its owner alone (0600) before anything is written to it, and removed
    // again when the re-encoding fails or is cancelled. A movie without audio
    // gives a file without audio.
    static Result reencode(const QString& input, const QString& output, const VideoSettings& video,
                           const AudioSettings& audio, const std::atomic<bool>* cancelled = nullptr);
    // The same on the re-encoding queue; the completion runs on the main thread.
    // Cancelling the ticket stops the job (or keeps it from starting) and removes
    // its output; the completion of a cancelled job never runs.
    static WorkQueue::TicketRef reencodeInBackground(const QString& input, const QString& output,
                                                     const VideoSettings& video, const AudioSettings& audio,
                                                     std::function<void(const Result&)> completion);
    static WorkQueue::TicketRef reencodeInBackground(Job job, std::function<void(const Result&)> completion);
    // Where background re-encodings run: two at a time on threads of their own,
    // so that a long movie never holds the shared background pool.
    static WorkQueue& queue();

    // The movie's first picture, upright; null when none can be decoded.
    static QImage firstFrame(const QString& path);
};
