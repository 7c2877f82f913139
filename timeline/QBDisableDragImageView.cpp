#include "timeline/QBDisableDragImageView.h"

#include <QDragEnterEvent>
#include <QDropEvent>

QBDisableDragImageView::QBDisableDragImageView(QWidget* parent) : QLabel(parent)
{
    // Taking the drag ourselves keeps it from reaching a parent that would accept it.
    setAcceptDrops(true);
}

void QBDisableDragImageView::dragEnterEvent(QDragEnterEvent* event)
{
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void QBDisableDragImageView::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void QBDisableDragImageView::dropEvent(QDropEvent* event)
{
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}
