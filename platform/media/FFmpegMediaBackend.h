/*
 * Declares the overrides through which a caller holding a MediaBackend reaches the module. The
 * factories pass ownership to the caller as unique_ptr, while the video and device calls return
 * plain values.
 */
#pragma once

#include "platform/MediaBackend.h"

// The media module's backend: FFmpeg for files, Qt Multimedia for microphones.
class FFmpegMediaBackend : public MediaBackend
{
public:
    std::unique_ptr<AacEncoder> makeAacEncoder(const QString& path, const AacEncoder::Settings& settings) override;

    QSize videoDisplaySize(const QString& path) override;
    int videoRotationDegrees(const QString& path) override;
    // `cancelled` may be null, for a conversion that can't be stopped midway.
    VideoReencoder::Result reencodeVideo(const QString& input, const QString& output, const VideoSettings& video,
                                         const AudioSettings& audio, const std::atomic<bool>* cancelled) override;
    QImage videoFirstFrame(const QString& path) override;

    QList<AudioInput::Device> audioInputs() override;
    QByteArray defaultAudioInputID() override;
    std::unique_ptr<AudioCapture> makeAudioCapture() override;
};
