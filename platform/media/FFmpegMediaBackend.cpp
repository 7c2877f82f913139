/*
 * Hands each media request to the class that does the work: AAC writing to FFmpegAacEncoder, video
 * questions and conversion to FFmpegVideoReencoder's static functions, microphone listing to Qt's
 * QMediaDevices. The backend keeps no state between calls, so they may come in any order.
 */
#include "platform/media/FFmpegMediaBackend.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include "platform/media/FFmpegAacEncoder.h"
#include "platform/media/FFmpegVideoReencoder.h"
#include "platform/media/QtAudioCapture.h"

std::unique_ptr<AacEncoder> FFmpegMediaBackend::makeAacEncoder(const QString& path, const AacEncoder::Settings& settings)
{
    return std::make_unique<FFmpegAacEncoder>(path, settings);
}

QSize FFmpegMediaBackend::videoDisplaySize(const QString& path)
{
    return FFmpegVideoReencoder::displaySize(path);
}

int FFmpegMediaBackend::videoRotationDegrees(const QString& path)
{
    return FFmpegVideoReencoder::rotationDegrees(path);
}

VideoReencoder::Result FFmpegMediaBackend::reencodeVideo(const QString& input, const QString& output,
                                                         const VideoSettings& video, const AudioSettings& audio,
                                                         const std::atomic<bool>* cancelled)
{
    return FFmpegVideoReencoder::reencode(input, output, video, audio, cancelled);
}

QImage FFmpegMediaBackend::videoFirstFrame(const QString& path)
{
    return FFmpegVideoReencoder::firstFrame(path);
}

QList<AudioInput::Device> FFmpegMediaBackend::audioInputs()
{
    QList<AudioInput::Device> devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        devices.append({device.id(), device.description()});
    return devices;
}

// Gives the same kind of id as audioInputs() puts in its list, so the two can be compared to mark
// the default device.
QByteArray FFmpegMediaBackend::defaultAudioInputID()
{
    return QMediaDevices::defaultAudioInput().id();
}

std::unique_ptr<AudioCapture> FFmpegMediaBackend::makeAudioCapture()
{
    return std::make_unique<QtAudioCapture>();
}

// C linkage keeps the exported name unmangled. The object is built on the first call and shared by
// later ones; callers must not delete it.
extern "C" Q_DECL_EXPORT MediaBackend* quillby_media_backend()
{
    static FFmpegMediaBackend backend;
    return &backend;
}
