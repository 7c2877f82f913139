#pragma once

#include <QList>
#include <QWidget>

// The live input level of a dictation: the last 100 levels as bars, the newest
// on the right, each as tall as the square root of its level allows.
class QBAudioNoteWaveformView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBarCount = 100;

    explicit QBAudioNoteWaveformView(QWidget* parent = nullptr);

    // A level from 0 to 1 (higher counts as 1); the oldest goes past 100.
    void appendLevel(float level);
    const QList<float>& levels() const { return m_levels; }

    // Bar `index` (0 to 99, left to right) in a view of `size`.
    static QRectF barRect(const QList<float>& levels, int index, const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<float> m_levels;
};
