/*
 * Scales and clips images by painting them onto a fresh transparent canvas. The functions that
 * take one side only work out a target size and leave the drawing to kr_scaleToSize. An image that
 * is already small enough comes back as it is, in its own pixel format, so RGBA8888 is certain
 * only after real scaling.
 */
#include "shell/helpers/ImageExtensions.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "shell/helpers/SymbolIcons.h"

QImage kr_scaleToSmallestDimension(const QImage& image, qreal side)
{
    if (image.isNull())
        return QImage();
    if (side > image.width() && side > image.height())
        return image;
    // The longer side is brought to `side`: 4000 by 3000 with a side of 1800 has the factor 0.45
    // and becomes 1800 by 1350. A square goes by its height.
    if (image.width() > image.height())
        return kr_scaleToWidth(image, side);
    return kr_scaleToHeight(image, side);
}

QImage kr_scaleToWidth(const QImage& image, qreal width)
{
    if (image.isNull())
        return QImage();
    if (width >= image.width())
        return image;
    const qreal factor = width / image.width();
    return kr_scaleToSize(image, QSizeF(width, image.height() * factor));
}

QImage kr_scaleToHeight(const QImage& image, qreal height)
{
    if (image.isNull())
        return QImage();
    if (height >= image.height())
        return image;
    const qreal factor = height / image.height();
    return kr_scaleToSize(image, QSizeF(image.width() * factor, height));
}

QImage kr_scaleToSize(const QImage& image, const QSizeF& size)
{
    const int width = static_cast<int>(std::trunc(size.width()));
    const int height = static_cast<int>(std::trunc(size.height()));
    // A very thin image can lose its short side: 3000 by 1 at width 1800 has a height of 0.6, cut
    // to 0, which gives a null image.
    if (image.isNull() || width <= 0 || height <= 0)
        return QImage();
    QImage scaled(width, height, QImage::Format_RGBA8888);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode writes the pixels with their alpha as they are, without blending them into the
    // canvas.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(0, 0, width, height), image, QRectF(image.rect()));
    painter.end();
    return scaled;
}

QImage kr_roundImage(const QImage& image)
{
    if (image.isNull())
        return QImage();
    QImage round(image.size(), QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    const QRectF bounds(round.rect());
    const qreal radius = bounds.width() / 2;
    QPainterPath clip;
    clip.setFillRule(Qt::OddEvenFill);
    // A 200 by 100 image gets the radii 100 and 50, an ellipse; 100 by 200 gets 50 and 50, a
    // capsule.
    clip.addRoundedRect(bounds, qMin(radius, bounds.width() / 2), qMin(radius, bounds.height() / 2));
    QPainter painter(&round);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(clip);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return round;
}

QIcon kr_imageWithSystemSymbolName(const QString& name, const QString& accessibilityDescription)
{
    // A QIcon carries no description: callers give their view its accessible name.
    Q_UNUSED(accessibilityDescription);
    return SymbolIcons::icon(name);
}
