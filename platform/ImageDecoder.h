#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Images from outside decode only within a memory bound. The size that an
// image's header announces is checked before a single pixel is decoded, so a
// small file that unpacks into gigabytes is refused without the allocation.
namespace ImageDecoder {

// A 32-megapixel photo at four bytes a pixel: as large as the desktop's own
// image loading accepts for a colour picture.
constexpr qint64 kMaximumDecodedBytes = 128LL * 1024 * 1024;

struct Limits
{
    // The decoded picture counted at four bytes a pixel, whatever its format:
    // that is what drawing it costs.
    qint64 maximumBytes = kMaximumDecodedBytes;
    // A picture wider or taller than this is scaled down to fit as it is
    // decoded; 0 keeps every picture at its own size.
    int maximumDimension = 0;
};

// Pictures shown small (link thumbnails, posters, covers): at most 16
// megapixels to decode, and no more pixels kept than this along their longer
// side: enough for a sharp row on a dense screen, a few megabytes each in a
// list of hundreds.
constexpr Limits kSmallPicture{64LL * 1024 * 1024, 1024};

// Whether a picture of `size` fits in `maximumBytes` at four bytes a pixel.
bool fits(const QSize& size, qint64 maximumBytes);

// The picture in `data`; a null image for data that is no picture, or a picture
// beyond the limits.
QImage decode(const QByteArray& data, const Limits& limits = {});
// The same for a picture file, read from disk as it decodes.
QImage decodeFile(const QString& path, const Limits& limits = {});

} // namespace ImageDecoder
