/*
 * Fills the whole widget with one fixed light grey, ignoring the palette.
 */
#include "timeline/KRHeaderBackgroundView.h"

#include <QPainter>

void KRHeaderBackgroundView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), fillColor());
}
