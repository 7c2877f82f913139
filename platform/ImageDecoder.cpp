/*
 * Decodes pictures from memory or disk through one shared routine, which checks the announced size
 * first, then decodes, then checks the result.
 */
#include "platform/ImageDecoder.h"

#include <QBuffer>
#include <QImageReader>

namespace ImageDecoder {

bool fits(const QSize& size, qint64 maximumBytes)
{
    // Also keeps the division below from dividing by zero. With 128 MiB and a height of 4000, the
    // widest picture that fits is 33554432 / 4000 = 8388 pixels.
    if (size.width() <= 0 || size.height() <= 0 || maximumBytes <= 0)
        return false;
    // Divided rather than multiplied: a header may announce any two 31-bit sides.
    return qint64(size.width()) <= maximumBytes / 4 / qint64(size.height());
}

namespace {

QImage read(QImageReader& reader, const Limits& limits)
{
    const QSize announced = reader.size();
    const int dimension = limits.maximumDimension;
    if (announced.isValid()) {
        if (!fits(announced, limits.maximumBytes))
            return QImage();
        // At a dimension of 1024, a 5000 by 2 picture would scale to 1024 by 0; expandedTo keeps
        // that side at 1.
        if (dimension > 0 && (announced.width() > dimension || announced.height() > dimension))
            reader.setScaledSize(
                announced.scaled(dimension, dimension, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    // A format that announces no size is measured once decoded.
    if (image.isNull() || !fits(image.size(), limits.maximumBytes))
        return QImage();
    // Shrinks a picture whose size was unknown before decoding.
    if (dimension > 0 && (image.width() > dimension || image.height() > dimension))
        image = image.scaled(dimension, dimension, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

QImage decode(const QByteArray& data, const Limits& limits)
{
    if (data.isEmpty())
        return QImage();
    // Declared before the reader, which keeps a pointer to it, so it is destroyed after it.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return read(reader, limits);
}

QImage decodeFile(const QString& path, const Limits& limits)
{
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    return read(reader, limits);
}

} // namespace ImageDecoder
