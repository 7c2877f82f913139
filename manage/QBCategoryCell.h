#pragma once

#include <QStyledItemDelegate>

#include "manage/QBCategory.h"

// The row of a category: its name on the left and its number of posts on the
// right. While the name is edited in place the row's edit field covers it and
// the row draws neither.
class QBCategoryCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 34;
    static constexpr int kNameLeft = 18;
    static constexpr int kCountRight = 18;
    static constexpr int kEditFieldLeft = 14;
    static constexpr int kEditFieldRight = 80;
    static constexpr int kEditFieldHeight = 24;

    explicit QBCategoryCell(QObject* parent = nullptr);

    // The count as the row shows it: its decimal text, "" when unknown.
    static QString countText(const QBCategory& category);
    // Where the edit field of a row goes.
    static QRect editFieldRect(const QRect& row);

    // The row whose name is being edited draws nothing under its field; -1 for none.
    void setEditingRow(int row) { m_editingRow = row; }
    int editingRow() const { return m_editingRow; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_editingRow = -1;
};
