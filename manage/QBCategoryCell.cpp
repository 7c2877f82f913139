/*
 * Paints one category row and works out where the field for editing its name goes. Painting lays
 * the row out from the right: the count takes its width first, and the name gets what is left,
 * shortened to fit. Whoever places the edit field must also set the editing row, since paint uses
 * it to leave out the texts beneath.
 */
#include "manage/QBCategoryCell.h"

#include <QAbstractItemView>
#include <QPainter>

#include "manage/QBCategoriesModel.h"
#include "platform/VariantKinds.h"

QBCategoryCell::QBCategoryCell(QObject* parent) : QStyledItemDelegate(parent) {}

QString QBCategoryCell::countText(const QBCategory& category)
{
    return category.postsCount.isValid() ? VariantKinds::numberText(category.postsCount) : QString();
}

QRect QBCategoryCell::editFieldRect(const QRect& row)
{
    // A row 400 wide and 34 high at the origin has its center at y 16, so the field starts at x 14
    // and y 5, is 306 wide and leaves 5 pixels above and below.
    return QRect(row.left() + kEditFieldLeft, row.center().y() - kEditFieldHeight / 2 + 1,
                 qMax(0, row.width() - kEditFieldLeft - kEditFieldRight), kEditFieldHeight);
}

QSize QBCategoryCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), kRowHeight};
}

void QBCategoryCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto category = index.data(QBCategoriesModel::CategoryRole).value<QBCategoryRef>();
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool selected = option.state & QStyle::State_Selected;
    // Selected in the list that has the keyboard focus in the active window.
    const bool emphasized = selected && (option.state & QStyle::State_Active) && view && view->hasFocus();
    painter->save();
    // Filled before the editing check, so a selected row keeps its highlight around the edit
    // field.
    if (selected)
        painter->fillRect(option.rect, option.palette.color(emphasized ? QPalette::Active : QPalette::Inactive,
                                                            QPalette::Highlight));
    // The edit field covers the row while the name is edited.
    if (!category || index.row() == m_editingRow) {
        // This early return needs its own restore to balance the save above.
        painter->restore();
        return;
    }
    const QColor text = emphasized ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                   : option.palette.color(QPalette::Text);
    const QColor secondary = emphasized ? text : option.palette.color(QPalette::PlaceholderText);

    QFont countFont = option.font;
    // A font sized in pixels reports a point size of -1, so the count falls back to 9; otherwise
    // 13 points become 12.
    countFont.setPointSizeF(option.font.pointSizeF() > 0 ? option.font.pointSizeF() * 12.0 / 13.0 : 9);
    countFont.setStyleHint(QFont::Monospace);
    const QString count = countText(*category);
    // The minimum of 32 keeps the names' right limit the same across rows with short counts.
    const int countWidth = qMax(32, QFontMetrics(countFont).horizontalAdvance(count));
    // QRect::right() is the last pixel inside, hence the + 1: in a row 400 wide a count of width
    // 32 covers x 350 to 381, leaving 18 pixels free.
    const QRect countRect(option.rect.right() - kCountRight - countWidth + 1, option.rect.top(), countWidth,
                          option.rect.height());
    painter->setFont(countFont);
    painter->setPen(secondary);
    painter->drawText(countRect, Qt::AlignRight | Qt::AlignVCenter, count);

    // Ends 10 pixels before the count: in that same row the name gets 322 pixels from x 18. In a
    // very narrow row the width stops at 0 instead of going negative.
    const QRect nameRect(option.rect.left() + kNameLeft, option.rect.top(),
                         qMax(0, countRect.left() - 10 - option.rect.left() - kNameLeft), option.rect.height());
    painter->setFont(option.font);
    painter->setPen(text);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(option.font).elidedText(category->name, Qt::ElideRight, nameRect.width()));
    painter->restore();
}
