/*
 * Paints straight from the model's records without creating cell widgets; each paint also requests
 * a missing thumbnail, whose arrival makes the model announce a change and so brings the item back
 * here.
 */
#include "manage/KRPhotoCellDelegate.h"

#include <QPainter>

#include "manage/KRDoubleClickCollectionView.h"
#include "manage/KRUploadsModel.h"

KRPhotoCellDelegate::KRPhotoCellDelegate(KRUploadsModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

void KRPhotoCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto upload = m_model->uploadAt(index.row());
    if (!upload)
        return;
    m_model->loadThumbnailIfNeeded(index.row());
    KRPhotoTile tile = KRUploadsModel::tileFor(*upload);
    tile.selected = option.state.testFlag(QStyle::State_Selected);
    // A 160 by 160 rectangle gives a centred square of 150, a 150 by 120 one a square of 120.
    const int side = qMin(KRDoubleClickCollectionView::kItemSide, qMin(option.rect.width(), option.rect.height()));
    QRectF square(0, 0, side, side);
    square.moveCenter(QRectF(option.rect).center());
    tile.paint(painter, square, option.palette);
}

QSize KRPhotoCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {KRDoubleClickCollectionView::kItemSide, KRDoubleClickCollectionView::kItemSide};
}
