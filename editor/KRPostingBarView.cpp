#include "editor/KRPostingBarView.h"

#include <QPainter>

KRPostingBarView::KRPostingBarView(QWidget* parent) : QWidget(parent) {}

void KRPostingBarView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(Qt::lightGray));
    // Wider than the bar by a point on each side: only the top and bottom lines show.
    painter.drawRect(rect().adjusted(-1, 0, 0, -1));
}
