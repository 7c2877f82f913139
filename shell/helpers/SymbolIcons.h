#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// Icons for the symbol names the program asks for ("square.and.pencil",
// "bubble.left"...), drawn from SVGs compiled into the program's resources, so
// they never depend on the desktop's icon theme. Each is a template: only its
// shape is kept, painted in one colour taken from the palette when it is drawn,
// so icons follow the light or dark look and the selection.

// Marks a symbol name kept in a constant rather than passed straight to
// kr_imageWithSystemSymbolName: the icon table's test finds every name so marked.
consteval const char* kr_symbolName(const char* name)
{
    return name;
}

namespace SymbolIcons {

// The size icons are designed for: at this size and its multiples their 2-pixel
// strokes fall on whole pixels.
constexpr int kDesignSide = 24;

// Every symbol name of the table, sorted.
QStringList symbolNames();
// The resource holding a name's SVG; empty for a name not in the table.
QString resourcePath(const QString& symbolName);
// A template icon for the name; a null icon for a name not in the table.
QIcon icon(const QString& symbolName);
// The colour a template is painted in: the text colour; the selection's text
// colour for a selected item; the disabled text colour for a disabled one, at
// half opacity when the palette does not dim it by itself.
QColor tintColor(const QPalette& palette, QIcon::Mode mode, QPalette::ColorGroup group = QPalette::Active);
// The name's shape painted in `color`, `size` device-independent pixels drawn
// at `devicePixelRatio` (rendered at that many device pixels, not scaled up); a
// null pixmap for a name not in the table or an empty size.
QPixmap pixmap(const QString& symbolName, const QSize& size, qreal devicePixelRatio, const QColor& color);

} // namespace SymbolIcons
