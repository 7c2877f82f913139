/*
 * Measures and paints highlight rows for an item view. Both sizeHint and paint fetch the record by
 * row number through the m_highlightOf callback, and stop early for a row that has none. The
 * height that sizeHint returns is the room paint fills from top to bottom, so the two must use the
 * same text width, line limit, fonts and gap. A change to the layout in one has to be repeated in
 * the other.
 */
#include "library/QBHighlightCell.h"

#include <cmath>

#include <QAbstractItemView>
#include <QPainter>

#include "library/QBHighlight.h"
#include "library/QBWrappedText.h"
#include "shell/helpers/NamedColors.h"

namespace {

constexpr int kLineGap = 6;

QFont smallFont(const QFont& base)
{
    QFont font(base);
    // One point smaller than the base, but never under 8: a base of 13 gives 12, and 8.5 gives 8.
    // A font sized in pixels reports -1 points, which also ends at 8.
    font.setPointSizeF(qMax<qreal>(8, base.pointSizeF() - 1));
    return font;
}

// The width of a row: the list's, whose rows span it.
int rowWidth(const QStyleOptionViewItem& option)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    return view ? view->viewport()->width() : option.rect.width();
}

qreal textWidth(const QStyleOptionViewItem& option)
{
    // Kept at 1 or more so that a very narrow view never asks for text of zero or negative width.
    // A 400 wide list gives 400 - 24 = 376; a 20 wide one gives 1.
    return qMax(1, rowWidth(option) - 2 * QBHighlightCell::kPadding);
}

} // namespace

QBHighlightCell::QBHighlightCell(HighlightOf highlightOf, QObject* parent)
    : QStyledItemDelegate(parent), m_highlightOf(std::move(highlightOf))
{
}

QString QBHighlightCell::dateText(const QBHighlight& highlight)
{
    return highlight.createdAt.isValid() ? highlight.createdAt.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QColor QBHighlightCell::selectionColor(const QStyleOptionViewItem& option)
{
    const auto* table = qobject_cast<const QAbstractItemView*>(option.widget);
    if (table && !(table->isActiveWindow() && table->hasFocus()))
        return qb_namedColor(QStringLiteral("color_row_unfocused_selection"), option.palette);
    // The Active group is named outright, so the result does not depend on the palette's current
    // group. An option without an item view also ends here.
    return option.palette.color(QPalette::Active, QPalette::Highlight);
}

QSize QBHighlightCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QBHighlight* highlight = m_highlightOf(index.row());
    if (!highlight)
        return {};
    const qreal passage = QBWrappedText::height(highlight->selectionText, option.font, textWidth(option), kPassageMaxLines);
    const qreal line = QFontMetricsF(smallFont(option.font)).height();
    // Rounded up so the last line is not cut. A passage 100 high with detail lines of 14 gives 24
    // + 100 + 6 + 28 = 158.
    return {rowWidth(option), int(std::ceil(2 * kPadding + passage + kLineGap + 2 * line))};
}

void QBHighlightCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QBHighlight* highlight = m_highlightOf(index.row());
    if (!highlight)
        return;
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const auto* table = qobject_cast<const QAbstractItemView*>(option.widget);
    // The same focus test as in selectionColor, so text and background change together. A selected
    // row in an unfocused list keeps the ordinary text colours.
    const bool emphasized = selected && (!table || (table->isActiveWindow() && table->hasFocus()));

    painter->save();
    painter->fillRect(option.rect, selected ? selectionColor(option)
                                            : qb_namedColor(QStringLiteral("color_highlight_row_background"), palette));
    const QColor passageColor = emphasized ? qb_namedColor(QStringLiteral("color_date_text_selected"), palette)
                                           : qb_namedColor(QStringLiteral("color_highlight_text"), palette);
    const QColor detailColor = emphasized ? qb_namedColor(QStringLiteral("color_date_text_selected"), palette)
                                          : qb_namedColor(QStringLiteral("color_date_text"), palette);

    const qreal width = textWidth(option);
    const qreal left = option.rect.left() + kPadding;
    qreal top = option.rect.top() + kPadding;
    const qreal passageHeight = QBWrappedText::height(highlight->selectionText, option.font, width, kPassageMaxLines);
    painter->setPen(passageColor);
    QBWrappedText::draw(*painter, QRectF(left, top, width, passageHeight), highlight->selectionText, option.font,
                        kPassageMaxLines);
    // From here top is the upper edge of the title line; the date is drawn one line height below
    // it.
    top += passageHeight + kLineGap;

    const QFont small = smallFont(option.font);
    const QFontMetricsF metrics(small);
    painter->setPen(detailColor);
    painter->setFont(small);
    painter->drawText(QRectF(left, top, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(highlight->titleLine(), Qt::ElideRight, width));
    painter->drawText(QRectF(left, top + metrics.height(), width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      dateText(*highlight));
    painter->restore();
}
