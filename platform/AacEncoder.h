#pragma once

#include <QString>

// An encoder of float PCM into an AAC audio file, as the media module makes it
// for AacFileWriter.
class AacEncoder
{
public:
    enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

    struct Settings
    {
        int sampleRate = 44100;
        int channels = 1;
        int bitRate = 64000;
    };

    virtual ~AacEncoder() = default;

    virtual Status status() const = 0;
    virtual QString errorText() const = 0;
    virtual bool start() = 0;
    virtual bool append(const float* samples, qsizetype frames) = 0;
    virtual bool finish() = 0;
    virtual void cancel() = 0;
    virtual qint64 framesWritten() const = 0;
};
