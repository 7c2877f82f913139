#pragma once

#include <QStyledItemDelegate>

// Draws the items of the editor's attachment strip as photo tiles: the picture
// when there is one, a video under "film", and a faint tile while the picture is
// still on its way.
class KRAttachmentStripDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Item data: the picture (QImage) and whether it is a video.
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kIsVideoRole = Qt::UserRole + 2;
    static constexpr int kItemSide = 100;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
