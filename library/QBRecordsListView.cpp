/*
 * Turns keys and right clicks on a single-selection list into signals, leaving the action itself
 * to whoever is connected. Selection goes through the selection model, so both selection methods
 * also cope with a list that has no model yet.
 */
#include "library/QBRecordsListView.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>

QBRecordsListView::QBRecordsListView(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
}

int QBRecordsListView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the model is ignored and leaves the selection alone.
void QBRecordsListView::selectRow(int row)
{
    if (!model() || !selectionModel() || row < 0 || row >= model()->rowCount())
        return;
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

void QBRecordsListView::keyPressEvent(QKeyEvent* event)
{
    // Shift and the keypad flag are not tested, so Enter on the keypad counts as plain. With Ctrl,
    // Alt or Meta the key goes on to QListView.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit returnPressed();
        return;
    }
    if (plain && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        emit deletePressed();
        return;
    }
    QListView::keyPressEvent(event);
}

void QBRecordsListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    setFocus(Qt::PopupFocusReason);
    // Selected before the signal goes out, so that receivers reading selectedRow() get this row.
    selectRow(index.row());
    emit menuRequestedForRow(index.row(), event->globalPos());
}
