/*
 * Resamples and downmixes interleaved PCM into mono float through one libswresample context. The
 * constructor leaves either a ready context or an error text, and without a context convert()
 * gives back an empty vector. Bytes of an unfinished frame wait in m_remainder for the next call.
 * The result is a reference to m_output, which the next call clears and fills again, so a caller
 * must use or copy it before then.
 */
#include "platform/media/PcmConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

AVSampleFormat avFormat(PcmConverter::SampleFormat format)
{
    switch (format) {
    case PcmConverter::SampleFormat::UInt8:
        return AV_SAMPLE_FMT_U8;
    case PcmConverter::SampleFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    case PcmConverter::SampleFormat::Int32:
        return AV_SAMPLE_FMT_S32;
    case PcmConverter::SampleFormat::Float:
        return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

} // namespace

PcmConverter::PcmConverter(SampleFormat format, int sampleRate, int channels, int outputRate)
{
    const AVSampleFormat inFormat = avFormat(format);
    if (channels < 1 || sampleRate < 1 || outputRate < 1) {
        m_error = QStringLiteral("The audio format is not supported.");
        return;
    }
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, channels);
    av_channel_layout_default(&outLayout, 1);
    SwrContext* context = nullptr;
    int result = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_FLT, outputRate, &inLayout, inFormat,
                                     sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (result >= 0)
        result = swr_init(context);
    if (result < 0) {
        swr_free(&context);
        m_error = FFmpeg::errorText(result);
        return;
    }
    m_context.reset(context);
    // A frame is one sample for each channel: Int16 in stereo takes 2 * 2 = 4 bytes.
    m_bytesPerFrame = av_get_bytes_per_sample(inFormat) * channels;
}

const std::vector<float>& PcmConverter::convert(const QByteArray& bytes)
{
    m_output.clear();
    if (!m_context)
        return m_output;
    m_remainder.append(bytes);
    // With 4 bytes a frame, 10 bytes give 2 whole frames and leave 2 bytes behind.
    const int frames = int(m_remainder.size() / m_bytesPerFrame);
    // An upper bound that also counts samples the resampler still holds, so the vector is cut to
    // the real count after converting.
    const int capacity = swr_get_out_samples(m_context.get(), frames);
    if (capacity <= 0)
        return m_output;
    m_output.resize(size_t(capacity));
    const auto* in = reinterpret_cast<const uint8_t*>(m_remainder.constData());
    auto* out = reinterpret_cast<uint8_t*>(m_output.data());
    const int converted = swr_convert(m_context.get(), &out, capacity, &in, frames);
    m_output.resize(size_t(std::max(0, converted)));
    m_remainder.remove(0, qsizetype(frames) * m_bytesPerFrame);
    return m_output;
}
