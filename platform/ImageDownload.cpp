/*
 * Sends a picture request with a capped body and parsing off, then decodes the answer's bytes
 * before calling the completion.
 */
#include "platform/ImageDownload.h"

HttpRequest ImageDownload::limited(HttpRequest request)
{
    const qint64 current = request.maximumBodySize();
    // 0 means no limit, so it is replaced too: 0 or 20 MiB becomes 16 MiB, while 5 MiB stays.
    if (current <= 0 || current > kMaximumBytes)
        request.setMaximumBodySize(kMaximumBytes);
    return request;
}

std::shared_ptr<HttpTask> ImageDownload::start(HttpRequest request, const ImageDecoder::Limits& limits,
                                               Completion completion)
{
    // Decoded here only, within this download's own bound, never first by the client's.
    request.setParsesBody(false);
    return HttpClient::shared().execute(
        limited(std::move(request)),
        [limits, completion = std::move(completion)](const HttpResponse& response) {
            // A failed answer may still hold a body, but it is not decoded; the completion runs
            // either way, with a null image.
            const QImage image = response.succeeded() ? imageOf(response, limits) : QImage();
            completion(response, image);
        });
}

QImage ImageDownload::imageOf(const HttpResponse& response, const ImageDecoder::Limits& limits)
{
    QImage image;
    // Answers to start() skip this branch, since it turns parsing off. An image already parsed is
    // held to the same limits as one decoded here.
    if (response.parsed.typeId() == QMetaType::QImage) {
        image = response.parsed.value<QImage>();
        if (!ImageDecoder::fits(image.size(), limits.maximumBytes))
            return QImage();
        const int dimension = limits.maximumDimension;
        if (dimension > 0 && (image.width() > dimension || image.height() > dimension))
            image = image.scaled(dimension, dimension, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    // A picture served under another type (or none) is still a picture.
    return ImageDecoder::decode(response.data, limits);
}

bool ImageDownload::isPictureAnswer(const HttpResponse& response)
{
    return HttpClient::isImageType(response.mimeType);
}
