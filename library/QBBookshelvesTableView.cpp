/*
 * Sets up a flat list with single selection and turns a plain Return or Enter into a signal
 * instead of passing the key to the base class.
 */
#include "library/QBBookshelvesTableView.h"

#include <QKeyEvent>

QBBookshelvesTableView::QBBookshelvesTableView(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Gives -1 when nothing is selected, so test the result before using it as an index.
int QBBookshelvesTableView::selectedRow() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void QBBookshelvesTableView::keyPressEvent(QKeyEvent* event)
{
    // Shift and the keypad flag are left out of the mask, so the keypad's Enter still counts as
    // plain.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit returnPressed();
        return;
    }
    QListWidget::keyPressEvent(event);
}
