/*
 * Paints the bar's background in the palette's base colour, with a translucent line one pixel high
 * inside its bottom edge to set it off from what lies below.
 */
#include "library/QBCalendarPublishHeaderView.h"

#include <QPainter>

QBCalendarPublishHeaderView::QBCalendarPublishHeaderView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("publishHeader"));
}

void QBCalendarPublishHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    QColor separator = palette().color(QPalette::WindowText);
    separator.setAlphaF(0.12f);
    painter.fillRect(QRect(0, height() - 1, width(), 1), separator);
}
