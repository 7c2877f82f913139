/*
 * Encodes interleaved float samples to AAC in an MP4-family file through FFmpeg. start() builds
 * the muxer, encoder and reusable frame; append() splits samples into one pending buffer per
 * channel and sends full frames; finish() sends the rest, empties the encoder and writes the
 * trailer. Encoded packets reach the file through drainPackets(). m_status guards the order:
 * start() works once, append() and finish() only while Writing, and a failure or cancel() ends the
 * encoder's use.
 */
#include "platform/media/FFmpegAacEncoder.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

extern "C" {
#include <libavutil/channel_layout.h>
}

FFmpegAacEncoder::FFmpegAacEncoder(QString path, Settings settings) : m_path(std::move(path)), m_settings(settings)
{
}

FFmpegAacEncoder::~FFmpegAacEncoder()
{
    if (m_status == Status::Writing)
        cancel();
}

// Releases everything at once, the pending samples and the frame included, so a caller that gets
// false must return without touching them. The file stays on the disk.
bool FFmpegAacEncoder::fail(const QString& text)
{
    m_status = Status::Failed;
    m_error = text;
    close();
    return false;
}

bool FFmpegAacEncoder::fail(const QString& step, int code)
{
    return fail(QStringLiteral("%1: %2").arg(step, FFmpeg::errorText(code)));
}

bool FFmpegAacEncoder::start()
{
    if (m_status != Status::Unknown)
        return false;
    if (m_settings.channels < 1 || m_settings.sampleRate < 1)
        return fail(QStringLiteral("The audio format is not supported."));

    // The file is made here, for its owner only, so that FFmpeg never creates it
    // with the process's default permissions.
    const QByteArray nativePath = QFile::encodeName(m_path);
    // O_EXCL makes an existing file at the path a failure instead of overwriting it.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("The audio file could not be created: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);

    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return fail(QStringLiteral("The AAC encoder is not available."));

    AVFormatContext* output = nullptr;
    int result = avformat_alloc_output_context2(&output, nullptr, "ipod", nativePath.constData());
    if (result < 0 || !output)
        return fail(QStringLiteral("Creating the audio file"), result);
    m_output.reset(output);

    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec)
        return fail(QStringLiteral("The audio encoder could not be made."));
    // Planar floats: each channel has its own plane, which is why append() separates the channels.
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = m_settings.sampleRate;
    m_codec->bit_rate = m_settings.bitRate;
    // One tick per sample, so timestamps are plain sample counts.
    m_codec->time_base = AVRational{1, m_settings.sampleRate};
    av_channel_layout_default(&m_codec->ch_layout, m_settings.channels);
    // Such a container keeps the codec's setup data in its header, not in the stream; the encoder
    // has to know this before it is opened.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(m_codec.get(), codec, nullptr);
    if (result < 0)
        return fail(QStringLiteral("Opening the audio encoder"), result);

    m_stream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_stream)
        return fail(QStringLiteral("The audio stream could not be made."));
    m_stream->time_base = m_codec->time_base;
    // Comes after opening the encoder, which is when its setup data is filled in.
    result = avcodec_parameters_from_context(m_stream->codecpar, m_codec.get());
    if (result < 0)
        return fail(QStringLiteral("Setting up the audio stream"), result);

    result = avio_open(&m_output->pb, nativePath.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return fail(QStringLiteral("Opening the audio file"), result);
    // The muxer may change the stream's time base here, so drainPackets() converts timestamps from
    // the codec's.
    result = avformat_write_header(m_output.get(), nullptr);
    if (result < 0)
        return fail(QStringLiteral("Writing the audio file's header"), result);

    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_frame || !m_packet)
        return fail(QStringLiteral("Out of memory."));
    m_frame->format = m_codec->sample_fmt;
    m_frame->sample_rate = m_codec->sample_rate;
    result = av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
    if (result < 0)
        return fail(QStringLiteral("Setting up the audio frames"), result);
    // Sets the capacity of the one frame that is reused throughout; 1024 stands in when the
    // encoder names no frame size.
    m_frame->nb_samples = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    result = av_frame_get_buffer(m_frame.get(), 0);
    if (result < 0)
        return fail(QStringLiteral("Setting up the audio frames"), result);

    // At least one channel was checked above, so available() can rely on a first buffer.
    m_pending.assign(size_t(m_settings.channels), {});
    m_status = Status::Writing;
    return true;
}

bool FFmpegAacEncoder::append(const float* samples, qsizetype frames)
{
    if (m_status != Status::Writing)
        return false;
    const int channels = m_settings.channels;
    // `samples` holds `frames` times `channels` floats. In stereo, channel 0 takes indexes 0, 2, 4
    // and channel 1 takes 1, 3, 5.
    for (int c = 0; c < channels; ++c) {
        std::vector<float>& pending = m_pending[size_t(c)];
        const size_t start = pending.size();
        pending.resize(start + size_t(frames));
        float* out = pending.data() + start;
        const float* in = samples + c;
        for (qsizetype i = 0; i < frames; ++i, in += channels)
            out[i] = *in;
    }
    // With 1024 samples to a frame, 2500 pending ones send two frames and leave 452 for the next
    // call or finish().
    while (available() >= size_t(m_frame->nb_samples)) {
        if (!encodeFrame(false))
            return false;
    }
    // Encoded samples leave in one move, however many frames went.
    for (std::vector<float>& pending : m_pending)
        pending.erase(pending.begin(), pending.begin() + qsizetype(m_offset));
    m_offset = 0;
    return true;
}

size_t FFmpegAacEncoder::available() const
{
    // All channels grow and shrink together, so the first one speaks for them all.
    return m_pending.front().size() - m_offset;
}

bool FFmpegAacEncoder::encodeFrame(bool flush)
{
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    const int count = int(std::min(available(), size_t(frameSize)));
    if (count > 0) {
        // The encoder may still hold a reference to the last frame's data; this gives the frame a
        // buffer of its own before it is overwritten.
        int result = av_frame_make_writable(m_frame.get());
        if (result < 0)
            return fail(QStringLiteral("Encoding audio"), result);
        m_frame->nb_samples = count;
        for (int c = 0; c < m_settings.channels; ++c) {
            std::memcpy(m_frame->data[c], m_pending[size_t(c)].data() + m_offset, size_t(count) * sizeof(float));
        }
        m_offset += size_t(count);
        // The position of the frame's first sample: 0, 1024, 2048 and so on.
        m_frame->pts = m_pts;
        m_pts += count;
        result = avcodec_send_frame(m_codec.get(), m_frame.get());
        // A short last frame lowered this; append() and finish() compare against it as the full
        // frame size, so it is put back before any return.
        m_frame->nb_samples = frameSize;
        if (result < 0)
            return fail(QStringLiteral("Encoding audio"), result);
        if (!drainPackets())
            return false;
    }
    if (flush) {
        // A null frame tells the encoder that no more input comes, so it gives out what it holds;
        // AVERROR_EOF means it was told already.
        const int result = avcodec_send_frame(m_codec.get(), nullptr);
        if (result < 0 && result != AVERROR_EOF)
            return fail(QStringLiteral("Encoding audio"), result);
        return drainPackets();
    }
    return true;
}

bool FFmpegAacEncoder::drainPackets()
{
    for (;;) {
        int result = avcodec_receive_packet(m_codec.get(), m_packet.get());
        // EAGAIN means that the encoder wants more input, EOF that it is empty after a flush; both
        // end the draining normally.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return fail(QStringLiteral("Encoding audio"), result);
        av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round.
        result = av_interleaved_write_frame(m_output.get(), m_packet.get());
        if (result < 0)
            return fail(QStringLiteral("Writing the audio file"), result);
    }
}

bool FFmpegAacEncoder::finish()
{
    if (m_status != Status::Writing)
        return false;
    // What is left of the last frame, then whatever the encoder still holds.
    while (available() >= size_t(m_frame->nb_samples)) {
        if (!encodeFrame(false))
            return false;
    }
    // Sends the remaining samples, fewer than a full frame, and flushes; with none left it only
    // flushes.
    if (!encodeFrame(true))
        return false;
    // Must come before close(), as the muxer still needs its context to complete the file.
    const int result = av_write_trailer(m_output.get());
    if (result < 0)
        return fail(QStringLiteral("Finishing the audio file"), result);
    close();
    m_status = Status::Completed;
    return true;
}

// Before start() this also counts: the status leaves Unknown, so the encoder can no longer be
// started.
void FFmpegAacEncoder::cancel()
{
    if (m_status == Status::Completed || m_status == Status::Failed)
        return;
    close();
    m_status = Status::Cancelled;
}

// Shared by success, failure and cancelling; the status is left to the caller. m_stream belongs to
// the output context and is only cleared.
void FFmpegAacEncoder::close()
{
    m_output.reset();
    m_codec.reset();
    m_frame.reset();
    m_packet.reset();
    m_stream = nullptr;
    m_pending.clear();
    m_offset = 0;
}
