/*
 * Encodes a movie of two flat colours, with an optional tone, through FFmpeg into an MP4 file.
 * writeMovie() opens the encoders, adds a stream for each, writes the header, sends all pictures
 * and then all sound through drain(), and closes with the trailer. That order matters: streams
 * must exist before the header, and packets may only follow it. movieBytes() runs the same path in
 * a temporary folder and reads the result back.
 */
#include "testing/VideoFixtures.h"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <QTemporaryDir>

#include "platform/media/FFmpegSupport.h"

namespace VideoFixtures {

namespace {

struct Yuv
{
    uint8_t y, u, v;
};

// Converts to limited-range YUV, where luma runs from 16 to 235 and a grey has both chroma values
// at 128. White gives 235, 128, 128 and pure red gives 82, 90, 240.
Yuv yuvOf(const QColor& color)
{
    const double r = color.red(), g = color.green(), b = color.blue();
    return {uint8_t(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b)),
            uint8_t(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b)),
            uint8_t(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b))};
}

// Returns false so that a caller can set the reason and leave in one statement; `error` may be
// null.
bool failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool drain(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream, AVPacket* packet)
{
    while (true) {
        const int code = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder wants another frame first, and EOF that it is flushed. Both end
        // the loop as success, so one call may write no packet or several.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0)
            return false;
        // One frame or one sound frame long: the file's edit list then keeps the last picture.
        if (packet->duration <= 0)
            packet->duration = encoder->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : encoder->frame_size;
        // The encoder counts in its own time base, but writing the header may have changed the
        // stream's. If the stream counts in 1/12800 of a second, picture 1 at 25 a second becomes
        // 512.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(output, packet);
        av_packet_unref(packet);
        if (written < 0)
            return false;
    }
}

} // namespace

bool writeMovie(const QString& path, const Movie& movie, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "mp4", native.constData()) < 0)
        return failed(error, QStringLiteral("no MP4 muxer"));
    FFmpeg::Output output(context);

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264)
        return failed(error, QStringLiteral("no libx264"));
    FFmpeg::CodecContext video(avcodec_alloc_context3(h264));
    video->width = movie.size.width();
    video->height = movie.size.height();
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so the picture's index serves directly as its timestamp below.
    video->time_base = AVRational{1, movie.framesPerSecond};
    video->framerate = AVRational{movie.framesPerSecond, 1};
    // A key frame at least once a second keeps seeking quick.
    video->gop_size = movie.framesPerSecond;
    // MP4 keeps the codec's headers in the file header, not in the packets. The flag must be set
    // before the encoder opens, as opening it produces them.
    video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video->priv_data, "preset", "ultrafast", 0);
    if (avcodec_open2(video.get(), h264, nullptr) < 0)
        return failed(error, QStringLiteral("libx264 refused the settings"));
    // Made after the encoder is open, because the copied parameters include the headers that
    // opening it produced.
    AVStream* videoStream = avformat_new_stream(output.get(), nullptr);
    avcodec_parameters_from_context(videoStream->codecpar, video.get());
    videoStream->time_base = video->time_base;
    // Only side data is added: the pictures are stored unturned and the frame size is not swapped.
    // The angle is in degrees, so a quarter turn is 90.
    if (movie.rotation != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
        // As a phone writes it: players turn the pictures clockwise by `rotation`.
        av_display_rotation_set(matrix, movie.rotation);
    }

    // Stays empty without sound, which the test after the picture loop relies on.
    FFmpeg::CodecContext audio;
    AVStream* audioStream = nullptr;
    if (movie.withAudio) {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        audio.reset(avcodec_alloc_context3(aac));
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = 48000;
        audio->bit_rate = 96000;
        av_channel_layout_default(&audio->ch_layout, 2);
        // One tick is one sample, so sound timestamps are plain sample counts.
        audio->time_base = AVRational{1, 48000};
        audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(audio.get(), aac, nullptr) < 0)
            return failed(error, QStringLiteral("the AAC encoder refused the settings"));
        audioStream = avformat_new_stream(output.get(), nullptr);
        avcodec_parameters_from_context(audioStream->codecpar, audio.get());
        audioStream->time_base = audio->time_base;
    }

    if (avio_open(&output->pb, native.constData(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(output.get(), nullptr) < 0)
        return failed(error, QStringLiteral("cannot write ") + path);

    FFmpeg::Packet packet(av_packet_alloc());
    FFmpeg::Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = video->width;
    frame->height = video->height;
    av_frame_get_buffer(frame.get(), 0);
    const Yuv left = yuvOf(movie.left);
    const Yuv right = yuvOf(movie.right);
    for (int index = 0; index < movie.frames; ++index) {
        // The encoder may still hold a reference to the last picture's buffer. This gives the
        // frame a buffer of its own in that case, so painting does not alter a queued picture.
        av_frame_make_writable(frame.get());
        for (int plane = 0; plane < 3; ++plane) {
            // In 4:2:0 the chroma planes have half the width and height: a 64x32 movie has 32x16
            // chroma.
            const int shift = plane == 0 ? 0 : 1;
            const int width = video->width >> shift;
            for (int y = 0; y < (video->height >> shift); ++y) {
                // Rows are linesize bytes apart, which can be more than the width because of
                // alignment.
                uint8_t* row = frame->data[plane] + qsizetype(y) * frame->linesize[plane];
                for (int x = 0; x < width; ++x) {
                    // The split is at half of the plane's own width, column 32 in luma and 16 in
                    // chroma for 64 pixels, so the colours meet at the same place.
                    const Yuv& colour = x < width / 2 ? left : right;
                    row[x] = plane == 0 ? colour.y : plane == 1 ? colour.u : colour.v;
                }
            }
        }
        frame->pts = index;
        if (avcodec_send_frame(video.get(), frame.get()) < 0 ||
            !drain(video.get(), output.get(), videoStream, packet.get()))
            return failed(error, QStringLiteral("encoding failed"));
    }
    // A null frame flushes the encoder, so that pictures it still holds are written too.
    avcodec_send_frame(video.get(), nullptr);
    drain(video.get(), output.get(), videoStream, packet.get());

    if (audio) {
        FFmpeg::Frame sound(av_frame_alloc());
        const int frameSize = audio->frame_size;
        const int samples = int(48000 * movie.audioSeconds);
        // The sound is made of whole frames, so its end rounds up: with 1024 samples a frame, one
        // second takes 47 frames, or 48128 samples.
        for (int start = 0; start < samples; start += frameSize) {
            sound->nb_samples = frameSize;
            sound->format = audio->sample_fmt;
            sound->sample_rate = audio->sample_rate;
            av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
            av_frame_get_buffer(sound.get(), 0);
            for (int channel = 0; channel < 2; ++channel) {
                auto* samples = reinterpret_cast<float*>(sound->data[channel]);
                // The phase runs on from `start`, so the 440 Hz tone has no click between frames.
                for (int i = 0; i < frameSize; ++i)
                    samples[i] = 0.2f * float(std::sin(2 * M_PI * 440 * (start + i) / 48000.0));
            }
            sound->pts = start;
            if (avcodec_send_frame(audio.get(), sound.get()) < 0 ||
                !drain(audio.get(), output.get(), audioStream, packet.get()))
                return failed(error, QStringLiteral("encoding the sound failed"));
            // Unreferencing clears the fields as well as the buffer, which is why each round sets
            // the format and allocates again.
            av_frame_unref(sound.get());
        }
        avcodec_send_frame(audio.get(), nullptr);
        drain(audio.get(), output.get(), audioStream, packet.get());
    }
    // The trailer writes the index of the samples, without which players cannot read the MP4.
    if (av_write_trailer(output.get()) < 0)
        return failed(error, QStringLiteral("cannot finish ") + path);
    return true;
}

QByteArray movieBytes(const Movie& movie, QString* error)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("movie.mp4"));
    if (!folder.isValid() || !writeMovie(path, movie, error))
        return {};
    QFile file(path);
    // The bytes are read before the folder goes out of scope, since its destructor deletes the
    // file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace VideoFixtures
