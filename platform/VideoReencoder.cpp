/*
 * Passes movie work to the media backend, which each call asks MediaModule for, and answers with
 * an empty value or an error when there is none. The background form runs on its own queue: it
 * probes the size, picks the settings, re-encodes, optionally decodes a picture, then hands the
 * result to the main thread. The ticket's cancellation is checked between these stages.
 */
#include "platform/VideoReencoder.h"

#include <QFile>

#include "platform/Dispatch.h"
#include "platform/MediaBackend.h"
#include "platform/MediaModule.h"

// The work itself is done by the media module, loaded on first use: on the
// re-encoding queue, never on the interface thread, for the background forms.

int VideoReencoder::rotationDegrees(const QString& path)
{
    MediaBackend* backend = MediaModule::backend();
    return backend ? backend->videoRotationDegrees(path) : 0;
}

QSize VideoReencoder::displaySize(const QString& path)
{
    MediaBackend* backend = MediaModule::backend();
    return backend ? backend->videoDisplaySize(path) : QSize();
}

VideoReencoder::Result VideoReencoder::reencode(const QString& input, const QString& output,
                                                const VideoSettings& video, const AudioSettings& audio,
                                                const std::atomic<bool>* cancelled)
{
    QString error;
    MediaBackend* backend = MediaModule::backend(&error);
    if (!backend) {
        Result result;
        result.error = QStringLiteral("The movie cannot be converted: %1").arg(error);
        return result;
    }
    return backend->reencodeVideo(input, output, video, audio, cancelled);
}

WorkQueue& VideoReencoder::queue()
{
    // Made on first use, which the language guards against races between threads, and never
    // deleted.
    static WorkQueue* const queue =
        new WorkQueue(QStringLiteral("Video re-encoding"), 2, WorkQueue::Priority::Utility); // lives as long as the process
    return *queue;
}

WorkQueue::TicketRef VideoReencoder::reencodeInBackground(const QString& input, const QString& output,
                                                          const VideoSettings& video, const AudioSettings& audio,
                                                          std::function<void(const Result&)> completion)
{
    Job job;
    job.input = input;
    job.output = output;
    // Ignores the size, so that fixed settings can go through the same job path as computed ones.
    job.videoSettings = [video](const QSize&) { return video; };
    job.audio = audio;
    return reencodeInBackground(std::move(job), std::move(completion));
}

WorkQueue::TicketRef VideoReencoder::reencodeInBackground(Job job, std::function<void(const Result&)> completion)
{
    return queue().async([job = std::move(job), completion = std::move(completion)](const WorkQueue::TicketRef& ticket) {
        // Starts out as not succeeded, and stays so when the job was cancelled before it began.
        Result result;
        if (!ticket->isCancelled()) {
            const VideoSettings video = job.videoSettings ? job.videoSettings(displaySize(job.input)) : VideoSettings();
            // The ticket's own flag is passed on, so a cancellation can reach the backend while it
            // is encoding.
            result = reencode(job.input, job.output, video, job.audio, ticket->flag());
        }
        if (result.succeeded && job.readFirstFrame && !ticket->isCancelled())
            result.firstFrame = firstFrame(result.outputPath);
        // The ticket is captured to be checked again on the main thread, since a cancellation may
        // arrive while this call waits its turn.
        Dispatch::main([ticket, completion, result] {
            // Cancelled after it was written: nobody wants the file any more.
            if (ticket->isCancelled()) {
                // Only a successful result has a file to remove; a failed re-encoding cleans up
                // its own output.
                if (result.succeeded)
                    QFile::remove(result.outputPath);
                return;
            }
            completion(result);
        });
    });
}

QImage VideoReencoder::firstFrame(const QString& path)
{
    MediaBackend* backend = MediaModule::backend();
    return backend ? backend->videoFirstFrame(path) : QImage();
}
