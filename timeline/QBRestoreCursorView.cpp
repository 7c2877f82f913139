/*
 * Sets an arrow cursor, which children without their own inherit.
 */
#include "timeline/QBRestoreCursorView.h"

QBRestoreCursorView::QBRestoreCursorView(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::ArrowCursor);
}
