/*
 * Draws a push button through the current style, but with black title text while the interface is
 * dark.
 */
#include "timeline/KRButtonCell.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "shell/helpers/AppearanceExtensions.h"

QColor KRButtonCell::titleColor()
{
    return kr_isDarkMode() ? QColor(Qt::black) : QColor();
}

void KRButtonCell::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor color = titleColor();
    if (color.isValid()) {
        // The style picks the colour group from the button's state, so all three groups need the
        // colour.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            option.palette.setColor(group, QPalette::ButtonText, color);
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}
