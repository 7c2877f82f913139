/*
 * Opens an audio file with FFmpeg and copies its stream's figures into plain values, with a
 * failure told through the error text while the other fields keep their defaults.
 */
#pragma once

#include <QFile>
#include <QString>

#include "platform/media/FFmpegSupport.h"

// What FFmpeg reads back from an audio file: its one stream's codec, rate,
// channels and length.
struct AudioProbe
{
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;
    QString error;

    static AudioProbe ofFile(const QString& path)
    {
        AudioProbe result;
        AVFormatContext* raw = nullptr;
        const QByteArray name = QFile::encodeName(path);
        int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr);
        // FFmpeg frees the context itself when opening fails, so there is nothing to close here.
        if (code < 0) {
            result.error = FFmpeg::errorText(code);
            return result;
        }
        FFmpeg::Input input(raw);
        code = avformat_find_stream_info(input.get(), nullptr);
        // A second stream, such as cover art, also ends the probe, so streams[0] below is the only
        // one.
        if (code < 0 || input->nb_streams != 1) {
            result.error = QStringLiteral("not one audio stream");
            return result;
        }
        const AVStream* stream = input->streams[0];
        result.codec = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
        result.sampleRate = stream->codecpar->sample_rate;
        result.channels = stream->codecpar->ch_layout.nb_channels;
        // Ticks times the time base: 88200 at 1/44100 is 2.0 seconds. Without a stream duration
        // the container's is used, in microseconds.
        result.seconds = stream->duration != AV_NOPTS_VALUE ? double(stream->duration) * av_q2d(stream->time_base)
                                                            : double(input->duration) / AV_TIME_BASE;
        return result;
    }
};
