#pragma once

#include <functional>
#include <memory>

#include <QImage>

#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/ImageDecoder.h"

// A picture fetched from wherever its address points: photos, link thumbnails,
// posters and covers. An answer larger than kMaximumBytes fails while it
// arrives (it is never held whole), and the picture decodes within the
// decoder's limits on the HTTP client's completion thread.
class ImageDownload
{
public:
    // No picture the program shows is larger; an answer beyond it is no picture.
    static constexpr qint64 kMaximumBytes = 16 * 1024 * 1024;

    // Runs on the HTTP client's completion thread, exactly once; `image` is null
    // when the answer failed or holds no picture within the limits.
    using Completion = std::function<void(const HttpResponse& response, const QImage& image)>;

    ImageDownload() = delete;

    // Sends `request` (its body limit set to kMaximumBytes, or lower when it
    // already has a lower one) and decodes a successful answer within
    // `limits`; the answer is not parsed otherwise.
    static std::shared_ptr<HttpTask> start(HttpRequest request, const ImageDecoder::Limits& limits,
                                           Completion completion);
    // `request` with the body limit of an image download.
    static HttpRequest limited(HttpRequest request);
    // The picture of an answer, whatever its status and type: the one the
    // client parsed, else the body decoded. Null beyond the limits.
    static QImage imageOf(const HttpResponse& response, const ImageDecoder::Limits& limits = {});
    // Whether the answer calls itself a picture (its MIME type is one the
    // client reads as one).
    static bool isPictureAnswer(const HttpResponse& response);
};
