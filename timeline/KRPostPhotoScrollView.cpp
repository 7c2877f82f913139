/*
 * Decides for each wheel movement whether the strip or the item view around it scrolls, and
 * resends mostly vertical ones to that view.
 */
#include "timeline/KRPostPhotoScrollView.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QWheelEvent>

KRPostPhotoScrollView::KRPostPhotoScrollView(QWidget* parent) : QScrollArea(parent)
{
}

QAbstractItemView* KRPostPhotoScrollView::enclosingTableView() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* view = qobject_cast<QAbstractItemView*>(ancestor))
            return view;
    }
    return nullptr;
}

void KRPostPhotoScrollView::wheelEvent(QWheelEvent* event)
{
    // Devices without pixel steps report a null pixelDelta, so the angle is compared instead.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    if (qAbs(delta.y()) > qAbs(delta.x())) {
        if (QAbstractItemView* table = enclosingTableView()) {
            // The position has to be in the table viewport's own coordinates; the global one
            // stays. Accepting the original keeps it from travelling on to the parents as well.
            QWheelEvent forwarded(table->viewport()->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                                  event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                                  event->phase(), event->inverted(), event->source());
            QCoreApplication::sendEvent(table->viewport(), &forwarded);
            event->accept();
            return;
        }
    }
    QScrollArea::wheelEvent(event);
}
