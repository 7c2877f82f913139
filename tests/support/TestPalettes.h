#pragma once

#include <functional>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

// Light and dark application palettes with distinct, known colours, for tests that
// look at what is drawn; the offscreen platform has no dark look of its own.
namespace TestPalettes {

inline QPalette make(const QColor& window, const QColor& text, const QColor& highlight, const QColor& highlightedText)
{
    QPalette palette(window, window);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    return palette;
}

inline QPalette light()
{
    return make(QColor(0xf6, 0xf6, 0xf6), QColor(0x1d, 0x1d, 0x1f), QColor(0x0a, 0x5c, 0xd8), QColor(0xff, 0xff, 0xfe));
}

inline QPalette dark()
{
    return make(QColor(0x1e, 0x1e, 0x20), QColor(0xe5, 0xe5, 0xe7), QColor(0x2b, 0x5f, 0xb8), QColor(0xff, 0xff, 0xff));
}

// Sets the application's palette for a scope and puts the previous one back.
// Widgets get a new application palette through posted events: both ends
// deliver them, so widgets show the palette as soon as the scope begins.
class Scope
{
public:
    explicit Scope(const QPalette& palette) : m_saved(QApplication::palette()) { apply(palette); }
    ~Scope() { apply(m_saved); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    static void apply(const QPalette& palette)
    {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }

    QPalette m_saved;
};

// The pixels of `rect` (the whole image when empty) that `match` accepts.
inline int countPixels(const QImage& image, QRect rect, const std::function<bool(QRgb)>& match)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    rect = rect.isEmpty() ? argb.rect() : rect.intersected(argb.rect());
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += match(argb.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

} // namespace TestPalettes
