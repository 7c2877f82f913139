/*
 * Paints twelve fading ticks around the centre and turns them with a timer. Starting and stopping
 * set the flag, the timer and the visibility together. The angle is kept on stopping, so a new
 * start goes on from there.
 */
#include "timeline/QBProgressSpinner.h"

#include <QPainter>
#include <QTimer>

QBProgressSpinner::QBProgressSpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(16, 16);
    // Drawing frames only; no decision of the program hangs on this timer.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 80 ms make a turn in 960 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    hide();
}

void QBProgressSpinner::startAnimation()
{
    m_animating = true;
    m_timer->start();
    show();
}

void QBProgressSpinner::stopAnimation()
{
    m_animating = false;
    m_timer->stop();
    hide();
}

void QBProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    const QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        QColor tick = color;
        // Opacity rises from 0.15 at the first tick to 1.0 at the last.
        tick.setAlphaF(0.15 + 0.85 * (i / 11.0));
        painter.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -4), QPointF(0, -7));
        painter.rotate(30);
    }
}
