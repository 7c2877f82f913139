#include "timeline/QBOutlineHeaderBox.h"

#include <QPainter>
#include <QPen>

QBOutlineHeaderBox::QBOutlineHeaderBox(QWidget* parent) : KRHeaderBox(parent)
{
    m_fillColor = palette().color(QPalette::Window);
    m_borderColor = palette().color(QPalette::Mid);
}

void QBOutlineHeaderBox::setFillColor(const QColor& color)
{
    m_fillColor = color;
    update();
}

void QBOutlineHeaderBox::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

void QBOutlineHeaderBox::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    update();
}

QList<QLineF> QBOutlineHeaderBox::rulesForBounds(const QRectF& bounds)
{
    QList<QLineF> rules;
    if (bounds.height() > 1.0)
        rules << QLineF(bounds.left(), bounds.top(), bounds.right(), bounds.top());
    rules << QLineF(bounds.left(), bounds.bottom(), bounds.right(), bounds.bottom());
    return rules;
}

void QBOutlineHeaderBox::paintEvent(QPaintEvent* event)
{
    KRHeaderBox::paintEvent(event);
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, m_fillColor);
    painter.setPen(QPen(m_borderColor, m_borderWidth));
    painter.drawLines(rulesForBounds(bounds));
}
