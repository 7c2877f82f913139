#pragma once

#include <functional>

#include <QColor>
#include <QWidget>

#include "timeline/QBClockAnimation.h"

class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;

// The bubble that shows a blog being published or an uploaded video being
// processed, at the lower right of the content side. A click anywhere on it
// (its labels and progress bar included) asks for the publishing logs.
class QBStatusBubbleView : public QWidget
{
    Q_OBJECT

public:
    explicit QBStatusBubbleView(QWidget* parent = nullptr);

    QLabel* statusMessageTextField() const { return m_message; }
    QLabel* statusDetailTextField() const { return m_detail; }
    QProgressBar* statusProgressIndicator() const { return m_progress; }

    // Publishing state: the detail line and a progress from 0 to 1 (clamped).
    void showPublishingStatus(const QString& status, double progress);
    // Video processing: no detail line, a bar that only shows activity.
    void showProcessingStatus();
    // Fades out over 0.2 s; a show during the fade wins. Not animated: gone at once.
    void hidePublishingStatus(bool animated);

    void setStatusDetail(const QString& text);
    void setProcessing(bool processing);
    void setWindowActive(bool active);
    bool isProcessingVideo() const { return m_isProcessingVideo; }
    bool isWindowActive() const { return m_isWindowActive; }
    bool isProgressIndeterminate() const;
    // The progress shown, from 0 to 1.
    double progress() const;
    QColor fillColor() const { return m_fillColor; }
    double cornerRadius() const { return m_cornerRadius; }
    double alpha() const { return m_alpha; }
    // The bubble's own height (without its shadow): taller with a detail line.
    int bubbleHeight() const { return m_bubbleHeight; }

    // Puts the bubble at the lower right of an area of this size (its parent's).
    void placeInside(const QSize& area);

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 86;
    static constexpr int kCompactHeight = 62;
    static constexpr int kMargin = 8;
    static constexpr int kFadeMs = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setupAppearance();
    void updateMessage();
    void updateColors();
    void setAlpha(double alpha);
    void animateAlpha(double target, std::function<void()> finished);
    void animationStep(quint64 animation, double from, double target, qint64 startMs,
                       std::function<void()> finished);
    QRect bubbleRect() const;

    QLabel* m_message;
    QLabel* m_detail;
    QProgressBar* m_progress;
    QGraphicsOpacityEffect* m_opacity;
    QColor m_fillColor;
    double m_cornerRadius = 7;
    double m_alpha = 0;
    int m_bubbleHeight = kHeight;
    QBClockAnimation m_fade{this};
    bool m_isProcessingVideo = false;
    bool m_isWindowActive = true;
    bool m_isHovered = false;
};
