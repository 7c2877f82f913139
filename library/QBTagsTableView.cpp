/*
 * Resets the selection to row 0 on each focus; empty lists stay unselected.
 */
#include "library/QBTagsTableView.h"

QBTagsTableView::QBTagsTableView(QWidget* parent) : QBRecordsListView(parent)
{
}

void QBTagsTableView::focusInEvent(QFocusEvent* event)
{
    QBRecordsListView::focusInEvent(event);
    selectRow(0);
}
