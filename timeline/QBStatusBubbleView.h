#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

// The bubble that shows a post being published or processed, at the lower right
// of the content area.
class QBStatusBubbleView : public QFrame
{
    Q_OBJECT

public:
    explicit QBStatusBubbleView(QWidget* parent = nullptr);

    QLabel* statusMessageTextField() const { return m_message; }
    QLabel* statusDetailTextField() const { return m_detail; }
    QProgressBar* statusProgressIndicator() const { return m_progress; }

    static constexpr int kWidth = 320;
    static constexpr int kHeight = 86;
    static constexpr int kMargin = 8;

private:
    QLabel* m_message;
    QLabel* m_detail;
    QProgressBar* m_progress;
};
