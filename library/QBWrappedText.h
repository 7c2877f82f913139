#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QRectF;

// Text wrapped at word boundaries into a few lines, the last one ending in an
// ellipsis when the text goes on: how list rows show titles and passages.
namespace QBWrappedText {

// The height of `text` wrapped to `width` in at most `maxLines` lines.
qreal height(const QString& text, const QFont& font, qreal width, int maxLines);
// Draws it from the top left of `rect` with the painter's pen.
void draw(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, int maxLines);

} // namespace QBWrappedText
