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

QList<QLineF> QBOutlineHeaderBox::rulesForBounds(const QRectF& bounds, qreal width)
{
    // A pen is centred on its line: half its width in from each edge keeps the
    // rule inside the box, where it is painted, rather than half (or, for a
    // one-pixel pen, wholly) outside.
    const qreal inset = width / 2;
    QList<QLineF> rules;
    if (bounds.height() > 1.0)
        rules << QLineF(bounds.left(), bounds.top() + inset, bounds.right(), bounds.top() + inset);
    rules << QLineF(bounds.left(), bounds.bottom() - inset, bounds.right(), bounds.bottom() - inset);
    return rules;
}

void QBOutlineHeaderBox::paintEvent(QPaintEvent* event)
{
    KRHeaderBox::paintEvent(event);
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, m_fillColor);
    // Flat ends: the rules stop at the box's sides.
    painter.setPen(QPen(m_borderColor, m_borderWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(rulesForBounds(bounds, m_borderWidth));
}
