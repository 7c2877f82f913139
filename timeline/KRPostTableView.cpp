/*
 * Sets up a single-selection list and takes over two inputs, Return and the right mouse button,
 * leaving the others to QListView.
 */
#include "timeline/KRPostTableView.h"

#include <QKeyEvent>
#include <QMouseEvent>

KRPostTableView::KRPostTableView(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are as tall as their text: they are measured again when the width changes.
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void KRPostTableView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // The current index can be valid without being selected, so both are tested. The key is
        // consumed either way.
        if (currentIndex().isValid() && selectionModel()->isSelected(currentIndex()))
            emit openRow();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void KRPostTableView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        const QModelIndex hit = indexAt(event->position().toPoint());
        // A press on empty space leaves the selection as it was. In single-selection mode, making
        // a row current also selects it.
        if (hit.isValid())
            setCurrentIndex(hit);
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}
