/*
 * Works out where a poster fits within its place and paints it there with rounded corners.
 */
#include "library/QBMoviePosterImageView.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

QRectF QBMoviePosterImageView::rectForImage(const QSizeF& imageSize, const QRectF& bounds, bool scaleDownOnly)
{
    const QRectF place = bounds.adjusted(1, 1, -1, -1);
    if (imageSize.width() <= 0 || imageSize.height() <= 0 || place.width() <= 0 || place.height() <= 0)
        return QRectF();
    // The smaller ratio keeps the whole picture inside. A 100 by 150 picture in 40 by 60 has 38 by
    // 58 to fill: min(0.38, 0.387) gives 38 by 57, with its top at 1.5.
    qreal scale = std::min(place.width() / imageSize.width(), place.height() / imageSize.height());
    if (scaleDownOnly)
        scale = std::min<qreal>(scale, 1);
    const QSizeF drawn = imageSize * scale;
    return QRectF(place.left(), place.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
}

void QBMoviePosterImageView::draw(QPainter& painter, const QImage& image, const QRectF& bounds, bool scaleDownOnly)
{
    if (image.isNull())
        return;
    const QRectF target = rectForImage(image.deviceIndependentSize(), bounds, scaleDownOnly);
    // Without a usable target the picture is stretched over the full bounds, unrounded.
    if (target.isEmpty()) {
        painter.drawImage(bounds, image);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(target, 4, 4);
    // Intersecting keeps the clip the caller had set.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(target, image);
    painter.restore();
}
