#pragma once

#include <QColor>
#include <QWidget>

// A header strip that stays light in either look.
class KRHeaderBackgroundView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    static QColor fillColor() { return QColor::fromRgbF(0.973f, 0.973f, 0.973f, 1.0f); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
