#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The bar at the top of an overlay page: a back button, which asks the main
// window to take the overlay away, and the page's title.
class KROverlayHeader : public QWidget
{
    Q_OBJECT

public:
    // `owner` is the overlay's controller, the sender of the back request.
    KROverlayHeader(const QString& title, QWidget* owner);

    QToolButton* backButton() const { return m_backButton; }
    QLabel* headerField() const { return m_headerField; }

    static constexpr int kHeight = 38;

private:
    QToolButton* m_backButton;
    QLabel* m_headerField;
};
