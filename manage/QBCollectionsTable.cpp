/*
 * Sets up a table without headers that selects single rows and takes drops but starts no drags,
 * and sends Return and the context menu its own way. What opening a row means is left to whoever
 * listens to the signal.
 */
#include "manage/QBCollectionsTable.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

QBCollectionsTable::QBCollectionsTable(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    verticalHeader()->hide();
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    // Applies to all columns; the window later lets the name column stretch, so the count keeps
    // its width.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(true);
    // A drop onto a row, not between rows, is what a collection takes.
    setDragDropOverwriteMode(true);
}

void QBCollectionsTable::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        emit openRowRequested();
        // The key ends here and does not reach the base class.
        return;
    }
    QTableView::keyPressEvent(event);
}

void QBCollectionsTable::contextMenuEvent(QContextMenuEvent* event)
{
    // indexAt expects viewport coordinates, hence the mapping. A click below the rows leaves the
    // selection alone, and the menu still opens.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (index.isValid())
        selectRow(index.row());
    if (m_menu)
        m_menu->popup(event->globalPos());
}
