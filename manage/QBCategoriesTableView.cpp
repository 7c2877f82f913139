/*
 * Turns key presses and clicks on the list into signals and leaves the opening, deleting and menu
 * itself to whoever listens. A menu click is first resolved to a row, which is made current and
 * selected before the menu is requested, so a listener can rely on the selection. Input that
 * matches none of the shortcuts goes on to QListView.
 */
#include "manage/QBCategoriesTableView.h"

#include <QKeyEvent>
#include <QMouseEvent>

QBCategoriesTableView::QBCategoriesTableView(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // With this policy Qt delivers right clicks to mousePressEvent, which asks for the menu
    // itself.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFrameShape(QFrame::NoFrame);
}

int QBCategoriesTableView::rowForMenuEvent(const QPoint& pos) const
{
    const QModelIndex hit = indexAt(pos);
    if (hit.isValid())
        return hit.row();
    if (!model() || model()->rowCount() == 0)
        return -1;
    // Just above the first row, where the list's edge makes a click easy to miss.
    const QRect first = visualRect(model()->index(0, 0));
    // A first row spanning y 0 to 33 accepts clicks from y -3 to 36; its left and right edges stay
    // as they are.
    return first.adjusted(0, -kFirstRowMenuSlack, 0, kFirstRowMenuSlack).contains(pos) ? 0 : -1;
}

bool QBCategoriesTableView::selectRowForMenuEvent(const QPoint& pos)
{
    const int row = rowForMenuEvent(pos);
    if (row < 0)
        return false;
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    return true;
}

void QBCategoriesTableView::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries KeypadModifier, which would otherwise fail the comparison
    // with NoModifier below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        emit openRow();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Backspace && modifiers == Qt::ControlModifier)
        || (event->key() == Qt::Key_Delete && modifiers == Qt::NoModifier)) {
        emit deleteRow();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void QBCategoriesTableView::mousePressEvent(QMouseEvent* event)
{
    const bool menuClick = event->button() == Qt::RightButton
                           || (event->button() == Qt::LeftButton && event->modifiers() & Qt::ControlModifier);
    if (menuClick) {
        const QPoint pos = event->position().toPoint();
        if (selectRowForMenuEvent(pos))
            emit menuRequested(viewport()->mapToGlobal(pos));
        // Accepted even when no row was hit; QListView never sees a menu click, so one on empty
        // space leaves the selection alone.
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}
