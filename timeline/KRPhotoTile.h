#pragma once

#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QString>

class QPainter;

// How a photo item is drawn wherever pictures sit in a grid or a strip (the
// uploads grid, the editor's attachments, the post rows' thumbnails): the
// picture cut to fill the item with rounded corners, optionally faded under a
// kind symbol (a video's poster under "film"), and a dark overlay while selected.
struct KRPhotoTile
{
    static constexpr qreal kCornerRadius = 4;
    static constexpr qreal kSelectedOverlayOpacity = 0.4;

    QImage image;
    qreal imageOpacity = 1.0;
    // The symbol drawn over the middle ("film", "waveform", "doc"); empty: none.
    QString symbolName;
    bool selected = false;
    qreal cornerRadius = kCornerRadius;

    void paint(QPainter* painter, const QRectF& rect, const QPalette& palette) const;
};
