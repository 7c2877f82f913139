#include "shell/helpers/NamedColors.h"

#include <QHash>

#include "shell/helpers/AppearanceExtensions.h"

namespace {

struct NamedColor
{
    QRgb light;
    QRgb dark;
};

const QHash<QString, NamedColor>& namedColors()
{
    static const QHash<QString, NamedColor> colors = {
        {QStringLiteral("color_notification_background"), {qRgb(0xF1, 0xF6, 0xFE), qRgb(0x26, 0x30, 0x3D)}},
        {QStringLiteral("color_notification_background_hover"),
         {qRgb(0xE3, 0xED, 0xFC), qRgb(0x30, 0x3C, 0x4C)}},
        {QStringLiteral("color_notification_border"), {qRgb(0xB7, 0xC8, 0xE0), qRgb(0x48, 0x57, 0x6B)}},
        {QStringLiteral("color_notification_text"), {qRgb(0x1E, 0x4F, 0x92), qRgb(0xAB, 0xC9, 0xF2)}},
    };
    return colors;
}

} // namespace

QColor qb_namedColor(const QString& name, bool dark)
{
    const auto found = namedColors().constFind(name);
    if (found == namedColors().constEnd())
        return {};
    return QColor::fromRgb(dark ? found->dark : found->light);
}

QColor qb_namedColor(const QString& name, const QPalette& palette)
{
    return qb_namedColor(name, kr_isDarkMode(palette));
}
