#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/media/FFmpegSupport.h"

// Turns interleaved PCM of any common layout into mono float samples at a
// given rate, through libswresample.
class PcmConverter
{
public:
    enum class SampleFormat { UInt8, Int16, Int32, Float };

    PcmConverter(SampleFormat format, int sampleRate, int channels, int outputRate);

    // Whether the converter could be set up; errorText() says why not.
    bool isValid() const { return bool(m_context); }
    QString errorText() const { return m_error; }

    // The converted samples of `bytes` (whole input frames; a partial frame at
    // the end is kept for the next call).
    const std::vector<float>& convert(const QByteArray& bytes);

private:
    FFmpeg::Resampler m_context;
    QString m_error;
    int m_bytesPerFrame = 0;
    QByteArray m_remainder;
    std::vector<float> m_output;
};
