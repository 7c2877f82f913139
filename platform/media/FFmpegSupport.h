#pragma once

#include <memory>

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

// What every user of FFmpeg's libraries here shares: owners that free each
// kind of object the right way, and readable error texts.
namespace FFmpeg {

struct CodecContextDeleter
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter
{
    void operator()(SwrContext* context) const { swr_free(&context); }
};
// An output context together with its file: the file is closed, then the context freed.
struct OutputDeleter
{
    void operator()(AVFormatContext* context) const;
};
// An input context opened with avformat_open_input.
struct InputDeleter
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;
using Output = std::unique_ptr<AVFormatContext, OutputDeleter>;
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;

// FFmpeg's text for an error code ("Invalid argument", ...).
QString errorText(int code);

} // namespace FFmpeg
