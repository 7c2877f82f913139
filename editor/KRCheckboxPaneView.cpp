/*
 * Places checkbox cells in wrapping rows and reports the height those rows need. The static
 * itemFrames does all the geometry from bare widths, so a height can be worked out from titles
 * before a cell exists, and the same rule then positions the real cells. Replacing the cells or
 * resizing the view runs the layout again.
 */
#include "editor/KRCheckboxPaneView.h"

#include "editor/KRPostingCheckboxCell.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kSpacing = 4;
constexpr int kDefaultWidth = 400;

} // namespace

KRCheckboxPaneView::KRCheckboxPaneView(QWidget* parent) : QWidget(parent) {}

void KRCheckboxPaneView::setCells(const QList<KRPostingCheckboxCell*>& cells)
{
    // An item may be the one whose checkbox is being clicked: it goes once the event is over.
    for (KRPostingCheckboxCell* cell : std::as_const(m_cells)) {
        // Hidden at once because the deletion waits for the event loop. The new list must not
        // contain a cell of the old one, which would be deleted all the same.
        cell->hide();
        cell->deleteLater();
    }
    m_cells = cells;
    for (KRPostingCheckboxCell* cell : cells) {
        cell->setParent(this);
        cell->show();
    }
    layoutCells();
    updateGeometry();
}

// Widths 100, 150 and 200 within 400 start at 0, at 104 and, since 258 + 200 passes 400, at 0 of
// the second row, y 30.
QList<QRect> KRCheckboxPaneView::itemFrames(const QList<int>& widths, int width)
{
    if (width <= 0)
        width = kDefaultWidth;
    QList<QRect> frames;
    int x = 0;
    int row = 0;
    for (int itemWidth : widths) {
        int start = x == 0 ? 0 : x + kSpacing;
        // An item wider than the view stays in the row it opens, so no empty row comes before it.
        if (x > 0 && start + itemWidth > width) {
            ++row;
            start = 0;
        }
        frames << QRect(start, row * kRowHeight, itemWidth, kRowHeight);
        x = start + itemWidth;
    }
    return frames;
}

int KRCheckboxPaneView::calculatedHeightForTitles(const QStringList& titles, int width)
{
    QList<int> widths;
    for (const QString& title : titles)
        widths << KRPostingCheckboxCell::widthForCheckboxTitle(title);
    const QList<QRect> frames = itemFrames(widths, width);
    // QRect::bottom() is the last row of pixels inside the frame, hence the 1: two rows end at 59
    // and give 60.
    return frames.isEmpty() ? kRowHeight : frames.last().bottom() + 1;
}

QList<int> KRCheckboxPaneView::itemWidths() const
{
    QList<int> widths;
    for (const KRPostingCheckboxCell* cell : m_cells)
        widths << cell->width();
    return widths;
}

int KRCheckboxPaneView::heightForWidth(int width) const
{
    const QList<QRect> frames = itemFrames(itemWidths(), width);
    return frames.isEmpty() ? kRowHeight : frames.last().bottom() + 1;
}

QSize KRCheckboxPaneView::sizeHint() const
{
    return {kDefaultWidth, heightForWidth(width())};
}

void KRCheckboxPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void KRCheckboxPaneView::layoutCells()
{
    // Cells keep their own widths when placed, so laying out again gives the same result.
    const QList<QRect> frames = itemFrames(itemWidths(), width());
    for (qsizetype index = 0; index < m_cells.size(); ++index)
        m_cells.at(index)->setGeometry(frames.at(index));
    setMinimumHeight(frames.isEmpty() ? kRowHeight : frames.last().bottom() + 1);
}
