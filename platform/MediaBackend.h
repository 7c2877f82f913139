#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include "platform/AacEncoder.h"
#include "platform/AudioCapture.h"
#include "platform/AudioInput.h"
#include "platform/VideoReencoder.h"
#include "platform/VideoSettings.h"

// What the media module does for the rest of the program: audio and video files
// through FFmpeg, microphones through Qt Multimedia. Its libraries are the largest
// part of what the program would otherwise load before its first window, and
// most sessions never need them, so the module is loaded on first use
// (MediaModule). Every call may be made from any thread, as the classes that
// forward to it say.
class MediaBackend
{
public:
    virtual ~MediaBackend() = default;

    virtual std::unique_ptr<AacEncoder> makeAacEncoder(const QString& path, const AacEncoder::Settings& settings) = 0;

    virtual QSize videoDisplaySize(const QString& path) = 0;
    virtual int videoRotationDegrees(const QString& path) = 0;
    virtual VideoReencoder::Result reencodeVideo(const QString& input, const QString& output,
                                                 const VideoSettings& video, const AudioSettings& audio,
                                                 const std::atomic<bool>* cancelled) = 0;
    virtual QImage videoFirstFrame(const QString& path) = 0;

    virtual QList<AudioInput::Device> audioInputs() = 0;
    virtual QByteArray defaultAudioInputID() = 0;
    virtual std::unique_ptr<AudioCapture> makeAudioCapture() = 0;
};

// The module's one entry point, looked up by this name: the module's backend,
// which lives as long as the process.
#define QUILLBY_MEDIA_BACKEND_ENTRY "quillby_media_backend"
using MediaBackendEntry = MediaBackend* (*)();
