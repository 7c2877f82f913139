#pragma once

#include <vector>

#include <QString>

#include "platform/AacEncoder.h"
#include "platform/media/FFmpegSupport.h"

// Writes float PCM as AAC into an MPEG-4 audio file (".m4a"): FFmpeg's own AAC
// encoder, 1024-sample planar frames, the codec set-up in the file's header.
// The file is created for its owner alone (0600) and must not exist yet.
// Not thread-safe: one thread uses an encoder at a time.
class FFmpegAacEncoder : public AacEncoder
{
public:
    FFmpegAacEncoder(QString path, Settings settings);
    ~FFmpegAacEncoder() override;
    FFmpegAacEncoder(const FFmpegAacEncoder&) = delete;
    FFmpegAacEncoder& operator=(const FFmpegAacEncoder&) = delete;

    Status status() const override { return m_status; }
    QString errorText() const override { return m_error; }
    bool start() override;
    bool append(const float* samples, qsizetype frames) override;
    bool finish() override;
    void cancel() override;
    qint64 framesWritten() const override { return m_pts; }

private:
    bool fail(const QString& text);
    bool fail(const QString& step, int code);
    bool encodeFrame(bool flush);
    bool drainPackets();
    size_t available() const;
    void close();

    QString m_path;
    Settings m_settings;
    Status m_status = Status::Unknown;
    QString m_error;
    FFmpeg::Output m_output;
    FFmpeg::CodecContext m_codec;
    FFmpeg::Frame m_frame;
    FFmpeg::Packet m_packet;
    AVStream* m_stream = nullptr;
    // Samples waiting for a whole frame, one vector per channel.
    std::vector<std::vector<float>> m_pending;
    size_t m_offset = 0;
    qint64 m_pts = 0;
};
