/*
 * Tells its owner which row is selected and asks for a menu by signal; it builds no menu itself,
 * so the owner decides whether one opens.
 */
#include "library/QBBooksTableView.h"

#include <QContextMenuEvent>

QBBooksTableView::QBBooksTableView(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int QBBooksTableView::selectedRow() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void QBBooksTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // itemAt expects viewport coordinates. Unselectable rows keep the current item unchanged.
    QListWidgetItem* item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (item && (item->flags() & Qt::ItemIsSelectable))
        setCurrentItem(item);
    emit menuRequested(event->globalPos());
}
