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
        // Rows of lists: a selection in a list without the focus, and highlighted passages.
        {QStringLiteral("color_row_unfocused_selection"), {qRgb(0xDC, 0xDC, 0xDC), qRgb(0x46, 0x46, 0x46)}},
        {QStringLiteral("color_highlight_row_background"), {qRgb(0xFF, 0xFB, 0xEA), qRgb(0x2B, 0x28, 0x1E)}},
        {QStringLiteral("color_highlight_text"), {qRgb(0x1D, 0x1D, 0x1F), qRgb(0xEC, 0xEC, 0xEC)}},
        {QStringLiteral("color_date_text"), {qRgb(0x76, 0x76, 0x7A), qRgb(0x9E, 0x9E, 0xA3)}},
        {QStringLiteral("color_date_text_selected"), {qRgb(0xFF, 0xFF, 0xFF), qRgb(0xFF, 0xFF, 0xFF)}},
        // The reading goals' pop-up.
        {QStringLiteral("color_popup_background"), {qRgb(0xEC, 0xEC, 0xEE), qRgb(0x3A, 0x3A, 0x3C)}},
        // A pressed post in a page.
        {QStringLiteral("color_row_pressed"), {qRgb(0xD4, 0xD4, 0xD8), qRgb(0x4A, 0x4A, 0x4D)}},
        {QStringLiteral("color_profile_hover_background"), {qRgb(0xE4, 0xE4, 0xE7), qRgb(0x3A, 0x3A, 0x3E)}},
        {QStringLiteral("color_post_background_darkmode"), {qRgb(0xFF, 0xFF, 0xFF), qRgb(0x1E, 0x1E, 0x20)}},
        // A finished publish in the publishing log, and the same in a selected row.
        {QStringLiteral("color_logs_publish"), {qRgb(0x1E, 0x7B, 0x3A), qRgb(0x6F, 0xD0, 0x8C)}},
        {QStringLiteral("color_logs_publish_selected"), {qRgb(0xE6, 0xFF, 0xEC), qRgb(0xD2, 0xF7, 0xDC)}},
        // The Markdown and HTML of the editor's text.
        {QStringLiteral("color_syntax_blockquote"), {qRgb(0x5E, 0x7D, 0x5A), qRgb(0x9C, 0xC2, 0x97)}},
        {QStringLiteral("color_syntax_headers"), {qRgb(0x8A, 0x3F, 0x8C), qRgb(0xD6, 0x9B, 0xD8)}},
        {QStringLiteral("color_syntax_tags"), {qRgb(0x2F, 0x5F, 0x9E), qRgb(0x7F, 0xAE, 0xE8)}},
        {QStringLiteral("color_syntax_attr_name"), {qRgb(0xA3, 0x5A, 0x12), qRgb(0xE8, 0xA8, 0x62)}},
        {QStringLiteral("color_syntax_attr_value"), {qRgb(0x2E, 0x7D, 0x4F), qRgb(0x8B, 0xD1, 0xA4)}},
        // Behind the preview's page until it has loaded (the built-in page's own background).
        {QStringLiteral("color_preview_background"), {qRgb(0xFF, 0xFF, 0xFF), qRgb(0x1E, 0x1E, 0x20)}},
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
