#include "timeline/QBDisabledScrollView.h"

#include <QWheelEvent>

QBDisabledScrollView::QBDisabledScrollView(QWidget* parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void QBDisabledScrollView::wheelEvent(QWheelEvent* event)
{
    // Ignored, the event goes on to the parent; without one it ends here.
    event->ignore();
}
