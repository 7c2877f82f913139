#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

// How a row draws its poster: inside its place less 1 point on every side,
// scaled to fit (never up when `scaleDownOnly`), left-aligned and centred
// vertically, with corners rounded by 4.
class QBMoviePosterImageView
{
public:
    // Where a picture of `imageSize` is drawn in `bounds`; empty when either has no size.
    static QRectF rectForImage(const QSizeF& imageSize, const QRectF& bounds, bool scaleDownOnly);
    static void draw(QPainter& painter, const QImage& image, const QRectF& bounds, bool scaleDownOnly);
};
