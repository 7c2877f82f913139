#include "timeline/KRPhotoTile.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include "shell/helpers/SymbolIcons.h"

namespace {

// Rendering a symbol is far slower than drawing it: a scrolling grid draws the
// same few symbols over and over.
QPixmap symbolPixmap(const QString& name, int side, qreal ratio, const QColor& color)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(side).arg(ratio).arg(color.rgba());
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const QPixmap pixmap = SymbolIcons::pixmap(name, QSize(side, side), ratio, color);
    if (cache.size() > 64)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

// The picture cut to fill `size` device pixels, made once per picture and size:
// scrolling then only copies pixels instead of scaling every item on every frame.
QPixmap filledPicture(const QImage& image, const QSize& size, qreal ratio)
{
    const QString key = QStringLiteral("KRPhotoTile|%1|%2x%3").arg(image.cacheKey()).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // The middle part of the picture with the item's proportions, scaled once.
    const QSize part = size.scaled(image.size(), Qt::KeepAspectRatio);
    const QRect middle((image.width() - part.width()) / 2, (image.height() - part.height()) / 2, part.width(),
                       part.height());
    pixmap = QPixmap::fromImage(image.copy(middle).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

void KRPhotoTile::paint(QPainter* painter, const QRectF& rect, const QPalette& palette) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Filled shapes rather than a clip path: a grid draws dozens of these a frame.
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter->fillPath(shape, palette.color(QPalette::AlternateBase));
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize device = (rect.size() * ratio).toSize();
    if (!image.isNull() && !device.isEmpty()) {
        // Filled and centred: the part that does not fit is cut off.
        QBrush picture(filledPicture(image, device, ratio));
        picture.setTransform(QTransform::fromTranslate(rect.x(), rect.y()));
        painter->setOpacity(imageOpacity);
        painter->fillPath(shape, picture);
        painter->setOpacity(1.0);
    }
    if (!symbolName.isEmpty()) {
        const int side = int(qMin(rect.width(), rect.height()) / 3);
        const QPixmap symbol = symbolPixmap(symbolName, side, ratio, palette.color(QPalette::Text));
        if (!symbol.isNull())
            painter->drawPixmap(QPointF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0), symbol);
    }
    if (selected) {
        painter->setOpacity(kSelectedOverlayOpacity);
        painter->fillPath(shape, Qt::black);
    }
    painter->restore();
}
