/*
 * Turns a symbol name into a picture in one colour. The name is looked up in a sorted table, its
 * SVG is drawn at device size, the shape is filled with the colour and the result goes into the
 * application-wide QPixmapCache. An icon holds just the name, in a SymbolIconEngine that asks for
 * the colour and the pixmap when it is painted. A name not in the table ends in an empty or null
 * result, not an error.
 */
#include "shell/helpers/SymbolIcons.h"

#include <algorithm>
#include <iterator>

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include "shell/helpers/SymbolIconEngine.h"

namespace {

struct SymbolFile
{
    const char* symbolName;
    const char* file; // in resources/icons
};

// Sorted by symbol name. Each name gets the icon whose meaning matches; two
// names may share one drawing.
constexpr SymbolFile kSymbols[] = {
    {"at", "at.svg"},
    {"books.vertical", "books.svg"},
    {"bubble.left", "message.svg"},
    {"bubble.left.and.bubble.right", "messages.svg"},
    {"chevron.down", "chevron-down.svg"},
    {"chevron.up.chevron.down", "selector.svg"},
    {"doc", "file.svg"},
    {"exclamationmark.triangle", "alert-triangle.svg"},
    {"film", "movie.svg"},
    {"magnifyingglass", "search.svg"},
    {"minus.magnifyingglass", "zoom-out.svg"},
    {"movieclapper", "movie.svg"},
    {"note", "note.svg"},
    {"photo", "photo.svg"},
    {"photo.on.rectangle", "library-photo.svg"},
    {"plus.magnifyingglass", "zoom-in.svg"},
    {"rectangle.stack", "versions.svg"},
    {"square.and.pencil", "edit.svg"},
    {"star", "star.svg"},
    {"tag", "tag.svg"},
    {"waveform", "waveform.svg"},
    {"xmark.circle.fill", "circle-x-filled.svg"},
};

// A binary search, so the table must stay in the byte order of qstrcmp: a row in the wrong place
// may not be found, and can hide others.
const SymbolFile* findSymbol(const QString& symbolName)
{
    // Characters outside Latin-1 turn into a substitute that no table name contains, so such names
    // are simply not found.
    const QByteArray name = symbolName.toLatin1();
    const auto found = std::lower_bound(std::begin(kSymbols), std::end(kSymbols), name,
                                        [](const SymbolFile& entry, const QByteArray& key) {
                                            return qstrcmp(entry.symbolName, key.constData()) < 0;
                                        });
    // The search stops at the first name not less than the one asked for, which need not be equal:
    // "photo.x" lands on "plus.magnifyingglass".
    if (found == std::end(kSymbols) || name != found->symbolName)
        return nullptr;
    return found;
}

} // namespace

namespace SymbolIcons {

QStringList symbolNames()
{
    QStringList names;
    for (const SymbolFile& entry : kSymbols)
        names.append(QString::fromLatin1(entry.symbolName));
    return names;
}

QString resourcePath(const QString& symbolName)
{
    const SymbolFile* entry = findSymbol(symbolName);
    return entry ? QStringLiteral(":/icons/") + QString::fromLatin1(entry->file) : QString();
}

QIcon icon(const QString& symbolName)
{
    if (!findSymbol(symbolName))
        return QIcon();
    // QIcon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new SymbolIconEngine(symbolName));
}

QColor tintColor(const QPalette& palette, QIcon::Mode mode, QPalette::ColorGroup group)
{
    switch (mode) {
    case QIcon::Selected:
        return palette.color(group, QPalette::HighlightedText);
    case QIcon::Disabled: {
        QColor color = palette.color(QPalette::Disabled, QPalette::WindowText);
        // Compared within the group asked for, since that is the text the icon stands beside. An
        // opaque colour goes from alpha 1.0 to 0.5.
        if (color == palette.color(group, QPalette::WindowText))
            color.setAlphaF(color.alphaF() / 2);
        return color;
    }
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(group, QPalette::WindowText);
}

QPixmap pixmap(const QString& symbolName, const QSize& size, qreal devicePixelRatio, const QColor& color)
{
    const QString path = resourcePath(symbolName);
    // Rounded to whole pixels: a side of 24 at ratio 1.5 gives 36, and 25 gives 38. A size that
    // rounds to nothing is caught below, before an image is made.
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    if (path.isEmpty() || pixels.isEmpty())
        return QPixmap();

    // The ratio belongs in the key although the pixels are there: 48 at 1x and 24 at 2x are both
    // 48 pixels wide, but the pixmaps carry different ratios. Using the path lets "film" and
    // "movieclapper" share one entry.
    const QString key = QStringLiteral("kr-symbol:%1:%2x%3:%4:%5")
                            .arg(path)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(devicePixelRatio)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return QPixmap();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content, and the tinting below relies on the alpha outside the
    // shape being zero.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn straight at the device's pixel size, so a 2x screen gets twice the detail.
    const QSizeF box = QSizeF(renderer.defaultSize()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    // Centres the drawing: a box of 48 by 24 in 48 by 48 pixels starts 12 down.
    renderer.render(&painter, QRectF(QPointF((pixels.width() - box.width()) / 2, (pixels.height() - box.height()) / 2), box));
    // Keep the shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn scales the colour by the alpha already there, so smooth edges stay smooth and the
    // background stays clear. The shape must therefore be drawn first.
    painter.fillRect(image.rect(), color);
    // The painter must let go of the image before it is moved from.
    painter.end();

    QPixmap result = QPixmap::fromImage(std::move(image));
    // Set before the insert, so that a cached copy also reports its size in device-independent
    // pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace SymbolIcons
