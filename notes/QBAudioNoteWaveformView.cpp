/*
 * Keeps a short history of input levels and paints it as vertically centred bars. Appending a
 * level schedules a repaint, which asks a static function for each bar's rectangle, so the
 * geometry depends on its arguments alone.
 */
#include "notes/QBAudioNoteWaveformView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "shell/helpers/AppearanceExtensions.h"

QBAudioNoteWaveformView::QBAudioNoteWaveformView(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Live microphone waveform"));
    setMinimumHeight(40);
}

void QBAudioNoteWaveformView::appendLevel(float level)
{
    // NaN and infinities become 0 first, since clamping would let NaN through to the square root.
    m_levels.append(std::clamp(std::isfinite(level) ? level : 0.0f, 0.0f, 1.0f));
    if (m_levels.size() > kBarCount)
        m_levels.removeFirst();
    update();
}

QRectF QBAudioNoteWaveformView::barRect(const QList<float>& levels, int index, const QSizeF& size)
{
    const double slot = size.width() / kBarCount;
    const double width = std::max(2.0, slot - 2.0);
    // Aligns the newest level right: with 30 levels, bars 0 to 69 get a negative index and count
    // as silent.
    const qsizetype at = levels.size() - kBarCount + index;
    const double level = at >= 0 && at < levels.size() ? double(levels.at(at)) : 0.0;
    // At height 52, level 0.25 gives 40 * 0.5 = 20; silence still shows 2.
    const double height = std::max(2.0, (size.height() - 12.0) * std::sqrt(level));
    return {index * slot, (size.height() - height) / 2.0, width, height};
}

void QBAudioNoteWaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), 8, 8);
    const QColor background = kr_isDarkMode(palette()) ? QColor::fromRgbF(0.16f, 0.16f, 0.16f)
                                                       : QColor::fromRgbF(247 / 255.0f, 247 / 255.0f, 247 / 255.0f);
    painter.fillPath(shape, background);
    painter.setClipPath(shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    for (int bar = 0; bar < kBarCount; ++bar)
        painter.drawRoundedRect(barRect(m_levels, bar, size()), 1, 1);
}
