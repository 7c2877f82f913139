/*
 * Lays out a scrolled list from a table of row tops, giving a child widget only to the rows that
 * cross the viewport. reloadData() fills the table from the delegate, sets the scroll range from
 * it and then places the views; a resize repeats the last two steps and a scroll just the last.
 * Views that leave the viewport wait in a spare pool, which is used up before new ones are made.
 * Mouse positions are shifted by the scroll offset, so the delegate works in content coordinates.
 */
#include "library/QBCalendarTableView.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "library/QBCalendarMonthView.h"

QBCalendarTableView::QBCalendarTableView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("calendarTable"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(24);
}

void QBCalendarTableView::reloadData()
{
    const int rows = m_delegate ? m_delegate->numberOfRows() : 0;
    // One entry more than there are rows: heights 100, 120 and 90 give tops 0, 100, 220 and 310.
    // The last is the content's height, and a row's height is the difference of two neighbours.
    m_tops.resize(rows + 1);
    m_tops[0] = 0;
    for (int row = 0; row < rows; ++row)
        m_tops[row + 1] = m_tops[row] + m_delegate->heightOfRow(row);
    // Every view is given its row again.
    for (QBCalendarMonthView* view : std::as_const(m_views)) {
        view->hide();
        m_spareViews.append(view);
    }
    // layoutRows() configures a view only when its row has none in this map, so emptying it is
    // what makes the delegate fill in every visible row again.
    m_views.clear();
    // The range goes first: shorter content can pull the scroll value back, and layoutRows() reads
    // that value.
    updateScrollBar();
    layoutRows();
}

QRect QBCalendarTableView::rectOfRow(int row) const
{
    if (row < 0 || row >= numberOfRows())
        return QRect();
    return QRect(0, m_tops.at(row), viewport()->width(), m_tops.at(row + 1) - m_tops.at(row));
}

int QBCalendarTableView::rowAtPoint(const QPointF& point) const
{
    if (point.y() < 0 || point.y() >= contentHeight())
        return -1;
    // The last top at or above the point.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, int(point.y()));
    // With tops 0, 100, 220 and 310, y = 99 gives row 0 and y = 100 gives row 1. The final entry
    // is left out of the search, as it is no row's top.
    return int(it - m_tops.cbegin()) - 1;
}

int QBCalendarTableView::visibleHeight() const
{
    return viewport()->height();
}

int QBCalendarTableView::contentOffset() const
{
    return verticalScrollBar()->value();
}

void QBCalendarTableView::scrollToOffset(int y)
{
    verticalScrollBar()->setValue(std::max(0, y));
}

void QBCalendarTableView::scrollRectToVisible(const QRect& rect)
{
    const int top = contentOffset();
    const int bottom = top + visibleHeight();
    // A rect taller than the viewport is aligned by its top. Otherwise, at offset 100 with 300
    // visible, a rect from 350 to 450 passes the bottom at 400 and scrolls to 150.
    if (rect.top() < top || rect.height() > visibleHeight())
        scrollToOffset(rect.top());
    else if (rect.top() + rect.height() > bottom)
        scrollToOffset(rect.top() + rect.height() - visibleHeight());
}

void QBCalendarTableView::redrawVisibleViews()
{
    viewport()->update();
    for (QBCalendarMonthView* view : std::as_const(m_views))
        view->update();
}

void QBCalendarTableView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visibleHeight());
    // Content that fits gives the range 0 to 0, which hides the bar under the as-needed policy.
    bar->setRange(0, std::max(0, contentHeight() - visibleHeight()));
}

void QBCalendarTableView::layoutRows()
{
    const int top = contentOffset();
    const int bottom = top + visibleHeight();
    const int rows = numberOfRows();
    int first = rows > 0 ? std::max(0, rowAtPoint(QPointF(0, top))) : 0;
    // Ends one past the last row in sight: offset 50 and height 150 with tops 0, 100 and 220 give
    // rows 0 and 1, so last is 2.
    int last = first;
    while (last < rows && m_tops.at(last) < bottom)
        ++last;
    // Views of rows that left the sight become spare.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (it.key() < first || it.key() >= last) {
            it.value()->hide();
            m_spareViews.append(it.value());
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    const int width = viewport()->width();
    for (int row = first; row < last; ++row) {
        QBCalendarMonthView* view = m_views.value(row);
        if (!view) {
            if (!m_spareViews.isEmpty()) {
                view = m_spareViews.takeLast();
            } else {
                view = new QBCalendarMonthView(viewport());
                // Clicks fall through to the viewport and so reach this class's mouse handlers.
                view->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            m_views.insert(row, view);
            if (m_delegate)
                m_delegate->configureView(view, row);
        }
        // The top is negative for a row partly scrolled off. A view that kept its row is just
        // moved here, not configured again.
        view->setGeometry(0, m_tops.at(row) - top, width, m_tops.at(row + 1) - m_tops.at(row));
        view->show();
    }
}

void QBCalendarTableView::mousePressEvent(QMouseEvent* event)
{
    if (m_delegate)
        m_delegate->calendarMouseDown(event->position() + QPointF(0, contentOffset()), event->modifiers(), 1);
    event->accept();
}

void QBCalendarTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a plain press before the double click, so the delegate gets count 1 and then count
    // 2.
    if (m_delegate)
        m_delegate->calendarMouseDown(event->position() + QPointF(0, contentOffset()), event->modifiers(), 2);
    event->accept();
}

void QBCalendarTableView::keyPressEvent(QKeyEvent* event)
{
    if (m_delegate && m_delegate->calendarKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void QBCalendarTableView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    layoutRows();
}

void QBCalendarTableView::scrollContentsBy(int, int)
{
    // The deltas are not needed, since the scroll bar already holds the new offset.
    layoutRows();
}
