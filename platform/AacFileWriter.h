#pragma once

#include <memory>

#include "platform/AacEncoder.h"

// Writes float PCM as AAC into an MPEG-4 audio file (".m4a"): FFmpeg's own AAC
// encoder, 1024-sample planar frames, the codec set-up in the file's header.
// The file is created for its owner alone (0600) and must not exist yet.
// The encoder is in the media module, loaded by the first writer made: make
// writers off the interface thread.
// Not thread-safe: one thread uses a writer at a time.
class AacFileWriter
{
public:
    using Status = AacEncoder::Status;
    using Settings = AacEncoder::Settings;

    explicit AacFileWriter(QString path);
    AacFileWriter(QString path, Settings settings);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    QString path() const { return m_path; }
    Status status() const;
    // Why the writer failed; empty when it did not.
    QString errorText() const;

    // Creates the file and writes its header: Unknown becomes Writing, or Failed.
    bool start();
    // Interleaved samples, `frames` per channel. Only while Writing.
    bool append(const float* samples, qsizetype frames);
    // Encodes what is left, writes the index and closes the file: Completed, or Failed.
    bool finish();
    // Stops without finishing the file (which stays for the caller to remove).
    void cancel();

    // Samples per channel written so far.
    qint64 framesWritten() const;

private:
    QString m_path;
    // Null when the media module could not be loaded.
    std::unique_ptr<AacEncoder> m_encoder;
    Status m_status = Status::Unknown;
    QString m_error;
};
