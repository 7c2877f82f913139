/*
 * Lets the user drag a photo that is larger than its scroll area. A left press starts the drag,
 * each move shifts the scroll bars by the pointer's last step, and the left release ends it;
 * events outside a drag go to the base class.
 */
#include "timeline/KRPhotoCanvasView.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

KRPhotoCanvasView::KRPhotoCanvasView(QWidget* parent) : QWidget(parent)
{
}

QScrollArea* KRPhotoCanvasView::enclosingScrollView() const
{
    // The direct parent of a scrolled widget is the viewport, so the search has to climb further.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor))
            return scroll;
    }
    return nullptr;
}

bool KRPhotoCanvasView::shouldAllowDragScrolling() const
{
    const QScrollArea* scroll = enclosingScrollView();
    if (!scroll)
        return false;
    const QSize clip = scroll->viewport()->size();
    // One extra pixel in either direction is enough: 801 against 800 allows dragging, 800 does
    // not.
    return width() > clip.width() + 0.5 || height() > clip.height() + 0.5;
}

void KRPhotoCanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !shouldAllowDragScrolling()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Global, because the canvas itself moves under the pointer while it scrolls.
    m_previous = event->globalPosition().toPoint();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void KRPhotoCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint current = event->globalPosition().toPoint();
    const QPoint movement = current - m_previous;
    m_previous = current;
    // The scroll bars keep the position between 0 and what is hidden: the photo
    // follows the pointer and stops at its edges.
    if (QScrollArea* scroll = enclosingScrollView()) {
        // Subtracted: a drag 10 pixels to the right lowers the value by 10, which moves the photo
        // right.
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->value() - movement.x());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() - movement.y());
    }
    event->accept();
}

void KRPhotoCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button does not end the drag.
    if (!m_dragging || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    unsetCursor();
    event->accept();
}
