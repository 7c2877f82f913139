/*
 * Turns a movie into an H.264 and AAC MP4 of a requested size with its pictures upright, and
 * answers smaller questions about a movie: display size, rotation, first picture. A conversion is
 * one Reencoding object: packets are read in file order, decoded, reshaped (pictures scaled and
 * turned, sound resampled and queued) and sent to an encoder, whose packets go to the muxer. At
 * the end of the input the stages are flushed in that same order, since each may still hold data
 * for the next. Helpers report failure with an empty result, Reencoding with the first error text
 * it met.
 */
#include "platform/media/FFmpegVideoReencoder.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QTransform>

#include "platform/media/FFmpegSupport.h"

namespace {

struct ScalerDeleter
{
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

struct FifoDeleter
{
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using AudioFifo = std::unique_ptr<AVAudioFifo, FifoDeleter>;

// Opens a movie and reads far enough into it to learn its streams; empty on failure.
// avformat_open_input frees the context itself when it fails, so ownership is taken only after it
// has succeeded. From there on the owner closes the file on each way out.
FFmpeg::Input openInput(const QString& path)
{
    AVFormatContext* context = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (avformat_open_input(&context, native.constData(), nullptr, nullptr) < 0)
        return nullptr;
    FFmpeg::Input input(context);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

// A movie's container with the index of its main video stream; empty when the
// file cannot be read or holds no video.
struct VideoInput
{
    FFmpeg::Input input;
    int video = -1;

    // av_find_best_stream reports "no such stream" as a negative error code, so testing for >= 0
    // covers both that and the initial -1. stream() may be called only when this is true.
    explicit operator bool() const { return input && video >= 0; }
    AVStream* stream() const { return input->streams[video]; }
};

VideoInput openVideo(const QString& path)
{
    VideoInput movie{openInput(path)};
    if (movie.input)
        movie.video = av_find_best_stream(movie.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return movie;
}

// Clockwise quarter turns that show the stream's pictures upright.
int rotationOf(const AVStream* stream)
{
    // The matrix is optional side data of the stream; a movie without one is shown as stored.
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise))
        return 0;
    // FFmpeg's angle runs counterclockwise, so the sign is flipped, and rounding snaps odd angles
    // to the nearest quarter turn. An angle of -90 gives 1 turn, so 90. An angle of 90 gives -1,
    // which C++'s % leaves negative, so 4 is added: 3 turns, 270.
    long turns = std::lround(-counterClockwise / 90.0) % 4;
    if (turns < 0)
        turns += 4;
    return int(turns) * 90;
}

// Makes a decoder ready for the stream's packets; empty when FFmpeg has no decoder for the codec
// or it won't start. The stream's parameters must be copied in before avcodec_open2, because they
// carry the set-up data that many codecs need to start.
FFmpeg::CodecContext openDecoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    FFmpeg::CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    // Packets carry times in the stream's units; this tells the decoder what those units are.
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// Copies one plane turned clockwise by `degrees`; `width` × `height` is the source's size.
void rotatePlane(const uint8_t* source, int sourceStride, int width, int height, uint8_t* target, int targetStride,
                 int degrees)
{
    // Walks the source row by row and works out where each pixel lands. For a turn of 90 or 270
    // the target is `height` wide and `width` high, so its buffer must have that shape. With a 4 ×
    // 2 source, the top left pixel goes to row 0, column 1 at 90 (top right), to row 1, column 3
    // at 180, and to row 3, column 0 at 270 (bottom left).
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = source + qsizetype(y) * sourceStride;
        switch (degrees) {
        case 90:
            for (int x = 0; x < width; ++x)
                target[qsizetype(x) * targetStride + (height - 1 - y)] = row[x];
            break;
        case 180: {
            uint8_t* out = target + qsizetype(height - 1 - y) * targetStride;
            for (int x = 0; x < width; ++x)
                out[width - 1 - x] = row[x];
            break;
        }
        case 270:
            for (int x = 0; x < width; ++x)
                target[qsizetype(width - 1 - x) * targetStride + y] = row[x];
            break;
        default:
            // Copied row by row, since the two strides may differ and a stride may be wider than
            // the picture.
            std::memcpy(target + qsizetype(y) * targetStride, row, size_t(width));
        }
    }
}

// One re-encoding from start to end; every failure leaves through fail().
class Reencoding
{
public:
    Reencoding(QString input, QString output, VideoSettings video, AudioSettings audio,
               const std::atomic<bool>* cancelled)
        : m_inputPath(std::move(input)), m_outputPath(std::move(output)), m_video(std::move(video)),
          m_audio(std::move(audio)), m_cancelled(cancelled)
    {
    }

    // Runs the steps in order and stops at the first that fails; each relies on what the ones
    // before it set up. Meant to be called once per object, as the streams, times and counters are
    // not reset.
    VideoReencoder::Result run()
    {
        VideoReencoder::Result result;
        result.outputPath = m_outputPath;
        const bool done = createOutputFile() && openSource() && openOutput() && copyAll();
        // Closes the output file before it is removed or reported as finished. The stream pointers
        // belong to this context and are invalid from here on.
        m_output.reset();
        if (!done) {
            // Only what this run created goes: a file that was there already is not ours.
            if (m_createdOutput)
                QFile::remove(m_outputPath);
            result.error = m_error;
            return result;
        }
        result.succeeded = true;
        result.framesWritten = m_framesWritten;
        return result;
    }

private:
    // Keeps the first message, so that a later, more general failure can't hide the cause. Returns
    // false so that callers can write `return fail(...)`.
    bool fail(const QString& text)
    {
        if (m_error.isEmpty())
            m_error = text;
        return false;
    }
    bool fail(const QString& step, int code) { return fail(step + QStringLiteral(": ") + FFmpeg::errorText(code)); }
    bool isCancelled() const { return m_cancelled && m_cancelled->load(); }

    bool createOutputFile()
    {
        // Created before FFmpeg opens it, so that it is never readable by others.
        const QByteArray native = QFile::encodeName(m_outputPath);
        // O_EXCL makes this fail when the path exists already, even as a dangling link. Only the
        // file itself is wanted here: the descriptor is closed at once, and openOutput() opens the
        // path again for FFmpeg, which leaves the 0600 mode as it is.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(QStringLiteral("The video file could not be created: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        m_createdOutput = true;
        return true;
    }

    // Opens the movie and its decoders. Video is required; sound is optional, and m_audioIndex
    // stays -1 without it. The rest of the class relies on this rule: m_audioIndex >= 0 means that
    // m_audioDecoder exists.
    bool openSource()
    {
        m_input = openInput(m_inputPath);
        if (!m_input)
            return fail(QStringLiteral("The movie could not be read."));
        const int video = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0)
            return fail(QStringLiteral("The movie has no video."));
        m_videoIndex = video;
        m_rotation = rotationOf(m_input->streams[video]);
        m_videoDecoder = openDecoder(m_input->streams[video]);
        if (!m_videoDecoder)
            return fail(QStringLiteral("The movie's video cannot be decoded."));
        // Passing the video's index asks for sound that belongs with that video, where the
        // container groups its streams.
        const int audio = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
        if (audio >= 0) {
            m_audioDecoder = openDecoder(m_input->streams[audio]);
            // Sound that cannot be decoded is left out rather than losing the movie.
            if (m_audioDecoder)
                m_audioIndex = audio;
        }
        return true;
    }

    bool openOutput()
    {
        AVFormatContext* context = nullptr;
        const QByteArray native = QFile::encodeName(m_outputPath);
        int code = avformat_alloc_output_context2(&context, nullptr, "mp4", native.constData());
        if (code < 0)
            return fail(QStringLiteral("Setting up the video file"), code);
        m_output.reset(context);
        // The encoders come before the header because starting them adds the file's streams, and
        // the header describes those streams.
        if (!openVideoEncoder() || (m_audioIndex >= 0 && !openAudioEncoder()))
            return false;
        code = avio_open(&m_output->pb, native.constData(), AVIO_FLAG_WRITE);
        if (code < 0)
            return fail(QStringLiteral("Opening the video file"), code);
        code = avformat_write_header(m_output.get(), nullptr);
        if (code < 0)
            return fail(QStringLiteral("Writing the video file's header"), code);
        m_packet.reset(av_packet_alloc());
        m_decoded.reset(av_frame_alloc());
        return m_packet && m_decoded ? true : fail(QStringLiteral("Out of memory."));
    }

    // Starts an encoder and gives the file a stream of what it makes; none after a failure.
    AVStream* openStream(const AVCodec* codec, AVCodecContext* encoder, const QString& name)
    {
        // The encoder is opened before its parameters are copied, because opening it produces the
        // set-up data that the stream's header entry needs.
        int code = avcodec_open2(encoder, codec, nullptr);
        if (code < 0) {
            fail(QStringLiteral("Starting the %1 encoder").arg(name), code);
            return nullptr;
        }
        AVStream* stream = avformat_new_stream(m_output.get(), nullptr);
        if (!stream) {
            fail(QStringLiteral("Out of memory."));
            return nullptr;
        }
        code = avcodec_parameters_from_context(stream->codecpar, encoder);
        if (code < 0) {
            fail(QStringLiteral("Setting up the %1 stream").arg(name), code);
            return nullptr;
        }
        // A wish only: avformat_write_header may choose another time base for the stream. That is
        // why encode() converts the times of each packet.
        stream->time_base = encoder->time_base;
        return stream;
    }

    bool openVideoEncoder()
    {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return fail(QStringLiteral("The H.264 encoder is not available."));
        // In YUV 4:2:0 the colour planes have half the width and height, so both sizes must be
        // even. 640 × 360 gives colour planes of 320 × 180; a width of 641 is refused.
        if (m_video.width < 2 || m_video.height < 2 || m_video.width % 2 || m_video.height % 2)
            return fail(QStringLiteral("The video size is not usable."));
        const AVStream* source = m_input->streams[m_videoIndex];
        m_videoEncoder.reset(avcodec_alloc_context3(codec));
        AVCodecContext* encoder = m_videoEncoder.get();
        encoder->width = m_video.width;
        encoder->height = m_video.height;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->sample_aspect_ratio = AVRational{1, 1};
        // The source's own time units are kept, so that the decoded pictures' timestamps can be
        // used without conversion, whatever the frame rate and even when it varies.
        encoder->time_base = source->time_base;
        if (source->avg_frame_rate.num > 0 && source->avg_frame_rate.den > 0)
            encoder->framerate = source->avg_frame_rate;
        encoder->bit_rate = m_video.averageBitRate;
        encoder->profile = FF_PROFILE_H264_HIGH;
        encoder->level = m_video.level;
        // MP4 keeps the codec's set-up data once in the file's header instead of repeating it in
        // the stream. The flag must be set before the encoder is opened.
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(encoder->priv_data, "profile", m_video.profile.toLatin1().constData(), 0);
        // Short clips for the web: a quicker search is worth more than the last few bytes.
        av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
        m_videoStream = openStream(codec, encoder, QStringLiteral("H.264"));
        if (!m_videoStream)
            return false;
        const AVRational rate = source->avg_frame_rate.num > 0 && source->avg_frame_rate.den > 0
                                    ? source->avg_frame_rate
                                    : AVRational{30, 1};
        // One picture's length in encoder time units, used by encode() for packets without a
        // duration. At 30 pictures a second and a time base of 1/15360 it is 512. At least 1,
        // because a coarse time base could round it down to 0.
        m_frameDuration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), encoder->time_base));

        // Scaled to the size before the turn, then turned into the encoder's frame.
        const bool sideways = m_rotation == 90 || m_rotation == 270;
        // For a 720 × 1280 result from a movie turned by 90, pictures are scaled to 1280 × 720
        // first, and the turn then gives 720 × 1280.
        m_scaledWidth = sideways ? m_video.height : m_video.width;
        m_scaledHeight = sideways ? m_video.width : m_video.height;
        m_scaled.reset(av_frame_alloc());
        m_encoderFrame.reset(av_frame_alloc());
        for (AVFrame* frame : {m_scaled.get(), m_encoderFrame.get()}) {
            if (!frame)
                return fail(QStringLiteral("Out of memory."));
            frame->format = AV_PIX_FMT_YUV420P;
        }
        m_scaled->width = m_scaledWidth;
        m_scaled->height = m_scaledHeight;
        m_encoderFrame->width = m_video.width;
        m_encoderFrame->height = m_video.height;
        // av_frame_get_buffer needs format, width and height to be set already. The two frames are
        // reused for the whole movie.
        if (av_frame_get_buffer(m_scaled.get(), 0) < 0 || av_frame_get_buffer(m_encoderFrame.get(), 0) < 0)
            return fail(QStringLiteral("Out of memory."));
        return true;
    }

    // Sets up the sound's way from decoder to file: resampler, queue and encoder. Needs
    // m_audioDecoder, whose sample format, rate and channel layout are the resampler's input side.
    bool openAudioEncoder()
    {
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec)
            return fail(QStringLiteral("The AAC encoder is not available."));
        m_audioEncoder.reset(avcodec_alloc_context3(codec));
        AVCodecContext* encoder = m_audioEncoder.get();
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = m_audio.sampleRate;
        encoder->bit_rate = m_audio.bitRate;
        av_channel_layout_default(&encoder->ch_layout, m_audio.channels);
        // One time unit per sample, so a frame's timestamp is simply the number of samples before
        // it.
        encoder->time_base = AVRational{1, m_audio.sampleRate};
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        m_audioStream = openStream(codec, encoder, QStringLiteral("AAC"));
        if (!m_audioStream)
            return false;

        SwrContext* resampler = nullptr;
        const int code = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                   &m_audioDecoder->ch_layout, m_audioDecoder->sample_fmt,
                                   m_audioDecoder->sample_rate, 0, nullptr);
        m_resampler.reset(resampler);
        if (code < 0 || swr_init(m_resampler.get()) < 0)
            return fail(QStringLiteral("The movie's sound cannot be converted."));
        // The queue is needed because decoders deliver sound in pieces of their own size, while
        // the encoder wants frames of exactly frame_size samples. It starts with room for four
        // frames, and av_audio_fifo_write enlarges it when more is written.
        m_fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, m_audio.channels, encoder->frame_size * 4));
        m_audioFrame.reset(av_frame_alloc());
        if (!m_fifo || !m_audioFrame)
            return fail(QStringLiteral("Out of memory."));
        return true;
    }

    // The main loop: hands each packet to the decoder of its stream and ignores packets of other
    // streams, such as subtitles. Cancelling is noticed between packets and ends as a failure, so
    // run() removes the unfinished file.
    bool copyAll()
    {
        while (true) {
            if (isCancelled())
                return fail(QStringLiteral("The video conversion was cancelled."));
            const int code = av_read_frame(m_input.get(), m_packet.get());
            if (code == AVERROR_EOF)
                break;
            if (code < 0)
                return fail(QStringLiteral("Reading the movie"), code);
            bool ok = true;
            if (m_packet->stream_index == m_videoIndex) {
                // Decoding leads on to encode(), which reuses m_packet for its output. That works
                // because the decoder keeps its own reference to the data it was sent, and the
                // loop doesn't look at the packet again except to release it.
                ok = decode(m_videoDecoder.get(), m_packet.get(), true);
            }
            else if (m_packet->stream_index == m_audioIndex)
                ok = decode(m_audioDecoder.get(), m_packet.get(), false);
            av_packet_unref(m_packet.get());
            if (!ok)
                return false;
        }
        // A null packet makes the decoder give up the pictures it still holds, and a null frame
        // does the same for the encoder. The decoder must come first, as its last pictures still
        // have to pass through the encoder, which takes no more after its flush.
        if (!decode(m_videoDecoder.get(), nullptr, true) || !encode(m_videoEncoder.get(), nullptr, m_videoStream))
            return false;
        if (m_audioIndex >= 0) {
            // The same order for sound, with the queue in between: its last samples, fewer than a
            // whole frame, are encoded before the encoder is flushed.
            if (!decode(m_audioDecoder.get(), nullptr, false) || !drainAudio(true) ||
                !encode(m_audioEncoder.get(), nullptr, m_audioStream))
                return false;
        }
        if (m_framesWritten == 0)
            return fail(QStringLiteral("The movie has no pictures."));
        // The trailer writes the index that players need to find the samples, so it has to follow
        // the last packet.
        const int code = av_write_trailer(m_output.get());
        return code < 0 ? fail(QStringLiteral("Finishing the video file"), code) : true;
    }

    // Feeds one packet, or null to flush, and passes on each frame that comes out. Taking frames
    // until the decoder asks for more input also keeps it ready to accept the next packet. One
    // packet may yield no frame or several.
    bool decode(AVCodecContext* decoder, const AVPacket* packet, bool isVideo)
    {
        int code = avcodec_send_packet(decoder, packet);
        // A damaged packet is skipped, as players skip it.
        if (code < 0 && code != AVERROR_EOF && code != AVERROR_INVALIDDATA)
            return fail(QStringLiteral("Decoding the movie"), code);
        while (true) {
            code = avcodec_receive_frame(decoder, m_decoded.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code == AVERROR_INVALIDDATA)
                continue;
            if (code < 0)
                return fail(QStringLiteral("Decoding the movie"), code);
            const bool ok = isVideo ? writeVideoFrame(m_decoded.get()) : writeAudioFrame(m_decoded.get());
            av_frame_unref(m_decoded.get());
            if (!ok)
                return false;
        }
    }

    bool writeVideoFrame(const AVFrame* frame)
    {
        // Reuses the scaler while the pictures keep their size and format, and replaces it when
        // they change midway. The call frees the old context itself when it no longer fits, so the
        // owner has to let go of it first.
        m_videoScaler.reset(sws_getCachedContext(m_videoScaler.release(), frame->width, frame->height,
                                                 AVPixelFormat(frame->format), m_scaledWidth, m_scaledHeight,
                                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_videoScaler)
            return fail(QStringLiteral("The movie's pictures cannot be converted."));
        // Without a turn the picture is scaled straight into the encoder's frame, which saves a
        // copy.
        AVFrame* target = m_rotation == 0 ? m_encoderFrame.get() : m_scaled.get();
        // The encoder may still hold a reference to the previous picture's buffer. Writing into it
        // would change a picture not yet encoded, so a shared buffer is replaced by a new one
        // here.
        if (av_frame_make_writable(target) < 0 || av_frame_make_writable(m_encoderFrame.get()) < 0)
            return fail(QStringLiteral("Out of memory."));
        sws_scale(m_videoScaler.get(), frame->data, frame->linesize, 0, frame->height, target->data, target->linesize);
        if (m_rotation != 0) {
            for (int plane = 0; plane < 3; ++plane) {
                // Plane 0 is brightness at full size; planes 1 and 2 are colour at half the size
                // each way.
                const int shift = plane == 0 ? 0 : 1;
                rotatePlane(m_scaled->data[plane], m_scaled->linesize[plane], m_scaledWidth >> shift,
                            m_scaledHeight >> shift, m_encoderFrame->data[plane], m_encoderFrame->linesize[plane],
                            m_rotation);
            }
        }
        // Times start at 0 and always move forward, as the muxer needs.
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = m_lastVideoPts == AV_NOPTS_VALUE ? 0 : m_lastVideoPts + 1;
        // The first picture's time becomes zero: source times 9000 and 12000 are written as 0 and
        // 3000.
        if (m_firstVideoPts == AV_NOPTS_VALUE)
            m_firstVideoPts = pts;
        pts -= m_firstVideoPts;
        // A repeated or backward time is moved to just after the last one: after 3000, another
        // 3000 becomes 3001.
        if (m_lastVideoPts != AV_NOPTS_VALUE && pts <= m_lastVideoPts)
            pts = m_lastVideoPts + 1;
        m_lastVideoPts = pts;
        m_encoderFrame->pts = pts;
        ++m_framesWritten;
        return encode(m_videoEncoder.get(), m_encoderFrame.get(), m_videoStream);
    }

    bool writeAudioFrame(const AVFrame* frame)
    {
        // An upper limit that counts samples the resampler still holds from earlier calls; the
        // real number is what swr_convert returns.
        const int capacity = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
        if (capacity <= 0)
            return true;
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, m_audio.channels, capacity,
                                               m_audioEncoder->sample_fmt, 0) < 0)
            return fail(QStringLiteral("Out of memory."));
        const int count = swr_convert(m_resampler.get(), converted, capacity,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        bool ok = count >= 0;
        if (ok && count > 0)
            ok = av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(converted), count) == count;
        // The samples of all channels lie in one block that starts at converted[0], and the
        // pointer array is a second allocation, so there are two frees, the block first.
        av_freep(&converted[0]);
        av_freep(&converted);
        if (!ok)
            return fail(QStringLiteral("The movie's sound cannot be converted."));
        return drainAudio(false);
    }

    // Encodes whole frames from the queue; at the end, what is left as a shorter last frame.
    bool drainAudio(bool last)
    {
        const int frameSize = m_audioEncoder->frame_size > 0 ? m_audioEncoder->frame_size : 1024;
        // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait for
        // more sound. When `last` is set, they go out as a frame of 452. The encoder accepts a
        // short frame only at the very end, so `last` must not be set earlier.
        while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (last && av_audio_fifo_size(m_fifo.get()) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
            AVFrame* out = m_audioFrame.get();
            // Gives up the old buffer, which the encoder may still be using, and clears the
            // frame's fields, so they are filled in again for each round.
            av_frame_unref(out);
            out->nb_samples = count;
            out->format = m_audioEncoder->sample_fmt;
            out->sample_rate = m_audioEncoder->sample_rate;
            if (av_channel_layout_copy(&out->ch_layout, &m_audioEncoder->ch_layout) < 0 ||
                av_frame_get_buffer(out, 0) < 0)
                return fail(QStringLiteral("Out of memory."));
            if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(out->data), count) != count)
                return fail(QStringLiteral("The movie's sound cannot be converted."));
            out->pts = m_audioSamples;
            m_audioSamples += count;
            if (!encode(m_audioEncoder.get(), out, m_audioStream))
                return false;
        }
        return true;
    }

    // Sends one frame, or null to flush, and writes the packets that are ready. An encoder may
    // hold frames back before its first packet comes out, so a call that writes nothing is normal.
    // Both encoders share this function and m_packet.
    bool encode(AVCodecContext* encoder, const AVFrame* frame, AVStream* stream)
    {
        int code = avcodec_send_frame(encoder, frame);
        if (code < 0 && code != AVERROR_EOF)
            return fail(QStringLiteral("Encoding the video"), code);
        while (true) {
            code = avcodec_receive_packet(encoder, m_packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0)
                return fail(QStringLiteral("Encoding the video"), code);
            // Without a duration the file's edit list ends where the last picture
            // starts, and players drop that picture.
            if (m_packet->duration <= 0 && encoder == m_videoEncoder.get())
                m_packet->duration = m_frameDuration;
            // The muxer reads times in the stream's units, which may differ from the encoder's
            // once the header is written.
            av_packet_rescale_ts(m_packet.get(), encoder->time_base, stream->time_base);
            m_packet->stream_index = stream->index;
            // Holds packets back as needed to put sound and pictures into the file in time order,
            // which is why the two streams can be fed as they come.
            code = av_interleaved_write_frame(m_output.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            if (code < 0)
                return fail(QStringLiteral("Writing the video file"), code);
        }
    }

    QString m_inputPath;
    QString m_outputPath;
    VideoSettings m_video;
    AudioSettings m_audio;
    // Not owned: the flag must outlive run(). It is atomic so that another thread can set it
    // during the conversion; null means that the run can't be cancelled.
    const std::atomic<bool>* m_cancelled;
    QString m_error;
    bool m_createdOutput = false;

    FFmpeg::Input m_input;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    int m_rotation = 0;
    FFmpeg::CodecContext m_videoDecoder;
    FFmpeg::CodecContext m_audioDecoder;

    FFmpeg::Output m_output;
    FFmpeg::CodecContext m_videoEncoder;
    FFmpeg::CodecContext m_audioEncoder;
    // Both streams are owned by m_output and must not be freed separately.
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    FFmpeg::Packet m_packet;
    FFmpeg::Frame m_decoded;
    FFmpeg::Frame m_scaled;
    FFmpeg::Frame m_encoderFrame;
    FFmpeg::Frame m_audioFrame;
    Scaler m_videoScaler;
    FFmpeg::Resampler m_resampler;
    AudioFifo m_fifo;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    // The first is in the source's own times, the second in the output's, which start at 0;
    // AV_NOPTS_VALUE means that no picture has come yet.
    int64_t m_firstVideoPts = AV_NOPTS_VALUE;
    int64_t m_lastVideoPts = AV_NOPTS_VALUE;
    int64_t m_audioSamples = 0;
    int64_t m_frameDuration = 1;
    qint64 m_framesWritten = 0;
};

} // namespace

// Gives 0, 90, 180 or 270; 0 also stands for a file that can't be read or has no video.
int FFmpegVideoReencoder::rotationDegrees(const QString& path)
{
    const VideoInput movie = openVideo(path);
    return movie ? rotationOf(movie.stream()) : 0;
}

QSize FFmpegVideoReencoder::displaySize(const QString& path)
{
    const VideoInput movie = openVideo(path);
    if (!movie)
        return {};
    const AVStream* stream = movie.stream();
    const QSize stored(stream->codecpar->width, stream->codecpar->height);
    const int rotation = rotationOf(stream);
    // A picture stored as 1920 × 1080 with a quarter turn is shown as 1080 × 1920; a half turn
    // leaves the size alone.
    return rotation == 90 || rotation == 270 ? stored.transposed() : stored;
}

VideoReencoder::Result FFmpegVideoReencoder::reencode(const QString& input, const QString& output,
                                                const VideoSettings& video, const AudioSettings& audio,
                                                const std::atomic<bool>* cancelled)
{
    // The encoders' statistics are of no use to anyone reading the program's output.
    if (av_log_get_level() > AV_LOG_WARNING)
        av_log_set_level(AV_LOG_WARNING);
    return Reencoding(input, output, video, audio, cancelled).run();
}

// Decodes until the first picture comes out and returns it upright; a null image on failure. It
// asks for a picture before reading each packet, since a decoder may need several packets before
// it gives one.
QImage FFmpegVideoReencoder::firstFrame(const QString& path)
{
    const VideoInput movie = openVideo(path);
    if (!movie)
        return {};
    AVFormatContext* input = movie.input.get();
    const int video = movie.video;
    const FFmpeg::CodecContext decoder = openDecoder(movie.stream());
    FFmpeg::Packet packet(av_packet_alloc());
    FFmpeg::Frame frame(av_frame_alloc());
    if (!decoder || !packet || !frame)
        return {};
    bool draining = false;
    while (true) {
        const int code = avcodec_receive_frame(decoder.get(), frame.get());
        if (code == 0)
            break;
        if (code != AVERROR(EAGAIN) || draining)
            return {};
        if (av_read_frame(input, packet.get()) < 0) {
            // At the end of the file the decoder is flushed once, as a very short movie's only
            // picture may still be inside it. If none comes out after that, the loop ends with a
            // null image.
            avcodec_send_packet(decoder.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == video)
            avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
    }
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    // Keeps the size and changes only the pixel format: Format_RGB32 lies in memory as blue,
    // green, red, alpha on little-endian machines, which is FFmpeg's BGRA.
    const Scaler scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler || image.isNull())
        return {};
    uint8_t* targets[4] = {image.bits(), nullptr, nullptr, nullptr};
    // QImage may pad its rows, so the scaler is given the image's real row length.
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, targets, strides);
    const int rotation = rotationOf(movie.stream());
    // QTransform turns clockwise in image coordinates, as rotationOf() counts, so the angle is
    // used unchanged.
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}
