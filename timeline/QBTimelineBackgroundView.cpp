/*
 * Fills just the exposed rectangle, with a colour read from the palette at each painting.
 */
#include "timeline/QBTimelineBackgroundView.h"

#include <QPainter>
#include <QPaintEvent>

QBTimelineBackgroundView::QBTimelineBackgroundView(QWidget* parent) : QWidget(parent)
{
}

void QBTimelineBackgroundView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
}
