/*
 * Converts between hexadecimal text and QColor. Reading gathers the digits into one 32-bit number
 * and splits its low 24 bits into red, green and blue; writing converts to RGB first and scales
 * each component back to a byte.
 */
#include "shell/helpers/ColorExtensions.h"

#include <cmath>

#include <QLoggingCategory>

#include "shell/helpers/StringExtensions.h"

Q_LOGGING_CATEGORY(lcColor, "quillby.color")

QColor qb_colorFromString(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.trimmed();
    int i = 0;
    if (digits.size() >= 2 && digits.at(0) == QLatin1Char('0')
        && (digits.at(1) == QLatin1Char('x') || digits.at(1) == QLatin1Char('X')))
        i = 2;
    // Text that starts with no digit leaves this at 0 and so reads as opaque black, not as an
    // invalid colour.
    quint32 value = 0;
    for (; i < digits.size(); ++i) {
        const int digit = kr_hexDigitValue(digits.at(i));
        if (digit < 0)
            break;
        // Like a scanner, a value too large for 32 bits saturates instead of wrapping.
        value = value > (UINT32_MAX >> 4) ? UINT32_MAX : (value << 4) | static_cast<quint32>(digit);
    }
    // Bits above the low 24 are ignored: "FF102030" gives the same colour as "102030". Short forms
    // are not expanded: "FFF" is 0x000FFF, thus "#000FFF".
    const auto component = [value](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
    return QColor::fromRgbF(component(16), component(8), component(0), 1.0);
}

QString qb_hexString(const QColor& color)
{
    const QColor rgb = color.toRgb();
    if (!color.isValid() || !rgb.isValid()) {
        qCWarning(lcColor) << "Error: Color conversion to RGB failed.";
        return QString();
    }
    // A tiny allowance keeps 8-bit components from falling one short through floating error.
    const auto byte = [](double f) { return static_cast<int>(std::floor(f * 255.0 + 1e-6)); };
    return QStringLiteral("#%1%2%3")
        .arg(byte(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(byte(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}
