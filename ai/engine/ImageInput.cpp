#include "ai/engine/ImageInput.h"

#include <QFileInfo>
#include <QImageReader>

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
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("\"%1\" does not read as an image: %2").arg(path, reader.errorString()));
    return image.convertToFormat(QImage::Format_RGB888)
        .scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
