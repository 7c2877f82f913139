/*
 * Translates an item's two data roles into a photo tile, which draws itself; nothing is kept
 * between calls.
 */
#include "editor/KRAttachmentStripDelegate.h"

#include <QPainter>

#include "timeline/KRPhotoTile.h"

void KRAttachmentStripDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    KRPhotoTile tile;
    tile.image = index.data(kImageRole).value<QImage>();
    const bool isVideo = index.data(kIsVideoRole).toBool();
    if (isVideo)
        tile.symbolName = QStringLiteral("film");
    // Waiting for its picture (a video being converted, a photo being fetched).
    if (tile.image.isNull() && !isVideo)
        tile.symbolName = QStringLiteral("photo");
    // A video's own picture is dimmed under the film symbol; without a picture the symbol stands
    // alone.
    if (isVideo && !tile.image.isNull())
        tile.imageOpacity = 0.7;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // One pixel is left free at the right and bottom: a 100 by 100 item gets a 99 by 99 tile.
    const QRectF rect = QRectF(option.rect).adjusted(0, 0, -1, -1);
    tile.paint(painter, QRectF(rect.topLeft(), QSizeF(kItemSide, kItemSide)).intersected(rect), option.palette);
    painter->restore();
}

QSize KRAttachmentStripDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {kItemSide, kItemSide};
}
