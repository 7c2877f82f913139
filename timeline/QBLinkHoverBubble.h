#pragma once

#include <QWidget>

class QLabel;

// The address of the link under the pointer, in a rounded bubble at the lower
// left of the content area. Clicks go through it to the page.
class QBLinkHoverBubble : public QWidget
{
    Q_OBJECT

public:
    explicit QBLinkHoverBubble(QWidget* parent = nullptr);

    QLabel* textField() const { return m_textField; }
    void setText(const QString& text);
    QString text() const;

    static constexpr int kMaximumWidth = 450;
    static constexpr int kMargin = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_textField;
};
