/*
 * Breaks text into at most a given number of lines and either measures or paints them. Both go
 * through the same layout(), so a height measured with the same font, width and line limit fits
 * what is later drawn.
 */
#include "library/QBWrappedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QTextLayout>

namespace QBWrappedText {

namespace {

struct Line
{
    QString text;
    qreal y = 0;
};

// The lines of `text`, each as it is shown; `height` is their total height.
QList<Line> layout(const QString& text, const QFont& font, qreal width, int maxLines, qreal* height)
{
    QList<Line> lines;
    QString oneParagraph = text;
    // QTextLayout lays out a single paragraph, in which a line separator forces a break where a
    // newline would not.
    oneParagraph.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(oneParagraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    qreal y = 0;
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString shown = oneParagraph.mid(line.textStart(), line.textLength());
        // On the last allowed line with text left over, everything from its start is joined into
        // one line and cut with an ellipsis. With two lines allowed, this happens when one line is
        // already stored.
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < oneParagraph.size())
            shown = metrics.elidedText(oneParagraph.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        lines.append({shown.trimmed(), y});
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    if (height)
        *height = y;
    return lines;
}

} // namespace

qreal height(const QString& text, const QFont& font, qreal width, int maxLines)
{
    qreal total = 0;
    layout(text, font, qMax<qreal>(1, width), maxLines, &total);
    return total;
}

void draw(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, int maxLines)
{
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    // drawText() takes the baseline, so the ascent is added to each line's top.
    for (const Line& line : layout(text, font, qMax<qreal>(1, rect.width()), maxLines, nullptr))
        painter.drawText(QPointF(rect.left(), rect.top() + line.y + metrics.ascent()), line.text);
    painter.restore();
}

} // namespace QBWrappedText
