/*
 * Prepares an image for the model in two independent steps: read loads a file and brings it to a
 * fixed square, and pixels turns an image into normalised floats at the side length its caller
 * gives. If the image already has that size, it is not resized again.
 */
#include "ai/engine/ImageInput.h"

#include <QFileInfo>
#include <QImageReader>

std::vector<float> ImageInput::pixels(const QImage& image, int64_t side)
{
    const auto size = int(side);
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.width() != size || rgb.height() != size)
        rgb = rgb.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<float> values(size_t(3 * side * side));
    for (int y = 0; y < size; ++y) {
        // Rows are fetched one by one because QImage may pad them to a 4-byte boundary.
        const uchar* line = rgb.constScanLine(y);
        // The source interleaves the colours, while the result holds one full plane for each. With
        // a side of 512, green at x 2, y 1 goes to (1 × 512 + 1) × 512 + 2 = 262658. A byte of 0
        // becomes −1 and 255 becomes 1.
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c)
                values[size_t((c * side + y) * side + x)] = (float(line[3 * x + c]) / 255.0f - 0.5f) / 0.5f;
    }
    return values;
}

std::optional<QImage> ImageInput::read(const QString& path, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<QImage> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return fail(QStringLiteral("there is no image at \"%1\"").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("\"%1\" is not a regular file").arg(path));
    QImageReader reader(path);
    // Has to be set before reading, or the orientation stored in the file is not applied.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("\"%1\" does not read as an image: %2").arg(path, reader.errorString()));
    return image.convertToFormat(QImage::Format_RGB888)
        .scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
