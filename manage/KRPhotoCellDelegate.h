#pragma once

#include <QStyledItemDelegate>

class KRUploadsModel;

// Draws the uploads grid's items as KRPhotoCell shows them, and asks the model
// for an item's picture the first time the item is drawn.
class KRPhotoCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    KRPhotoCellDelegate(KRUploadsModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    KRUploadsModel* m_model;
};
