#pragma once

#include <functional>

#include <QLabel>

class QMouseEvent;

// The current blog's host name as a text (the editor). While the pointer is over
// it and its host has set showsChevron, a small chevron follows the text, 6
// points after it whatever the field's width. A set mouseDownHandler takes the
// presses in place of the field.
class KRHostnameField : public QLabel
{
    Q_OBJECT

public:
    using MouseDownHandler = std::function<void(KRHostnameField* field, QMouseEvent* event)>;

    explicit KRHostnameField(QWidget* parent = nullptr);

    QString displayString() const { return m_displayString; }
    // Shows the text (a null text as "").
    void setStringValue(const QString& value);

    bool showsChevron() const { return m_showsChevron; }
    void setShowsChevron(bool shows);
    bool isHovering() const { return m_hovering; }
    QLabel* chevronView() const { return m_chevronView; }

    MouseDownHandler mouseDownHandler() const { return m_mouseDownHandler; }
    void setMouseDownHandler(MouseDownHandler handler) { m_mouseDownHandler = std::move(handler); }

    // The shown text's rectangle in the field (hosts pop the "Blogs" menu up at its origin).
    QRect hostnameRect() const;
    QRect chevronFrame() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateChevronVisibility();

    QString m_displayString;
    QLabel* m_chevronView = nullptr;
    bool m_showsChevron = false;
    bool m_hovering = false;
    MouseDownHandler m_mouseDownHandler;
};
