/*
 * Declares a fixed-size spinner that turns itself by a timer; callers start and stop it, which
 * also shows and hides it.
 */
#pragma once

#include <QWidget>

class QTimer;

// A small indeterminate spinner, hidden while stopped.
class QBProgressSpinner : public QWidget
{
    Q_OBJECT

public:
    explicit QBProgressSpinner(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
    bool m_animating = false;
};
