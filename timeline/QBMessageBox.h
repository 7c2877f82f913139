#pragma once

#include <QFrame>

#include "timeline/QBClockAnimation.h"

class QLabel;
class QPushButton;
class QBProgressSpinner;

// The new-posts bar at the top of the content area. A click anywhere on it
// refreshes the section.
class QBMessageBox : public QFrame
{
    Q_OBJECT

public:
    explicit QBMessageBox(QWidget* parent = nullptr);

    QLabel* messageField() const { return m_messageField; }
    QBProgressSpinner* messageSpinner() const { return m_messageSpinner; }
    QPushButton* refreshButton() const { return m_button; }

    // Shows `text`, sliding the bar down from above the top edge when it was hidden.
    void showMessage(const QString& text);

    static constexpr int kHeight = 34;
    static constexpr int kSlideMs = 200;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTextColor();

    QLabel* m_messageField;
    QBProgressSpinner* m_messageSpinner;
    QPushButton* m_button;
    QBClockAnimation m_slide{this};
};
