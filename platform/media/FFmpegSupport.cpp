/*
 * Closes and frees output contexts, and turns FFmpeg's error codes into text.
 */
#include "platform/media/FFmpegSupport.h"

namespace FFmpeg {

void OutputDeleter::operator()(AVFormatContext* context) const
{
    if (!context)
        return;
    // avformat_free_context doesn't close pb, so an open file is closed first.
    if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&context->pb);
    avformat_free_context(context);
}

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace FFmpeg
