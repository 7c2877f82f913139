#pragma once

#include <QColor>
#include <QString>

// "#RRGGBB", "0xRRGGBB" or bare hexadecimal digits to an opaque colour; every "#"
// is dropped and reading stops at the first character that is not a digit.
QColor qb_colorFromString(const QString& text);
// "#RRGGBB" with upper-case digits, each component times 255 cut toward zero;
// a null text when the colour has no RGB form.
QString qb_hexString(const QColor& color);
