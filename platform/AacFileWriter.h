#pragma once

#include <QString>
#include <vector>

#include "platform/FFmpegSupport.h"

// Writes float PCM as AAC into an MPEG-4 audio file (".m4a"): FFmpeg's own AAC
// encoder, 1024-sample planar frames, the codec set-up in the file's header.
// The file is created for its owner alone (0600) and must not exist yet.
// Not thread-safe: one thread uses a writer at a time.
class AacFileWriter
{
public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

    struct Settings
    {
        int sampleRate = 44100;
        int channels = 1;
        int bitRate = 64000;
    };

    explicit AacFileWriter(QString path);
    AacFileWriter(QString path, Settings settings);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    QString path() const { return m_path; }
    Status status() const { return m_status; }
    // Why the writer failed; empty when it did not.
    QString errorText() const { return m_error; }

    // Creates the file and writes its header: Unknown becomes Writing, or Failed.
    bool start();
    // Interleaved samples, `frames` per channel. Only while Writing.
    bool append(const float* samples, qsizetype frames);
    // Encodes what is left, writes the index and closes the file: Completed, or Failed.
    bool finish();
    // Stops without finishing the file (which stays for the caller to remove).
    void cancel();

    // Samples per channel written so far.
    qint64 framesWritten() const { return m_pts; }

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
