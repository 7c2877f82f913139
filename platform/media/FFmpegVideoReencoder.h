#pragma once

#include <atomic>

#include <QImage>
#include <QSize>
#include <QString>

#include "platform/VideoReencoder.h"
#include "platform/VideoSettings.h"

// VideoReencoder's work through FFmpeg: probing, re-encoding into H.264 and AAC
// turned upright, and decoding the first picture.
class FFmpegVideoReencoder
{
public:
    static QSize displaySize(const QString& path);
    static int rotationDegrees(const QString& path);
    static VideoReencoder::Result reencode(const QString& input, const QString& output, const VideoSettings& video,
                                           const AudioSettings& audio, const std::atomic<bool>* cancelled);
    static QImage firstFrame(const QString& path);
};
