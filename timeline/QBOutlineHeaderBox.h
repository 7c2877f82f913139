#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>

#include "timeline/KRHeaderBox.h"

// A header box that paints its own fill and its top and bottom rules.
class QBOutlineHeaderBox : public KRHeaderBox
{
    Q_OBJECT

public:
    explicit QBOutlineHeaderBox(QWidget* parent = nullptr);

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);

    // The rules along the edges of `bounds` for a pen `width` wide: the top one
    // only when the box is more than one point high (so a one-point box is a
    // single line), the bottom one always.
    static QList<QLineF> rulesForBounds(const QRectF& bounds, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor;
    QColor m_borderColor;
    qreal m_borderWidth = 1.0;
};
