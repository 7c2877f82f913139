/*
 * Shows a text in the palette's placeholder colour, with a chevron after it while the pointer is
 * over the field. hostnameRect() works out where the label draws the text and chevronFrame()
 * builds on it, so a change to the text or the field's size has to place the chevron again.
 */
#include "shell/views/KRHostnameField.h"

#include <cmath>

#include <QEnterEvent>
#include <QMouseEvent>

#include "shell/views/KRHostnameButton.h"

KRHostnameField::KRHostnameField(QWidget* parent) : QLabel(parent)
{
    // Markup characters in the text are shown as they are.
    setTextFormat(Qt::PlainText);
    // hostnameRect() counts from the field's edge, so the label must add no margin or indent.
    setMargin(0);
    setIndent(0);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    setPalette(secondary);
    m_displayString = text();
    m_chevronView = KRHostnameButton::makeChevronView(this);
}

void KRHostnameField::setStringValue(const QString& value)
{
    m_displayString = value.isNull() ? QStringLiteral("") : value;
    setText(m_displayString);
    updateChevronVisibility();
}

void KRHostnameField::setShowsChevron(bool shows)
{
    m_showsChevron = shows;
    updateChevronVisibility();
}

QRect KRHostnameField::hostnameRect() const
{
    const QRect b = rect();
    const int w = int(std::ceil(fontMetrics().horizontalAdvance(m_displayString)));
    int x = 0;
    // A text 81 wide in a field 200 wide starts at floor(59.5) = 59 when centred and at 119 when
    // right-aligned.
    if (alignment() & Qt::AlignHCenter)
        x = int(std::floor((b.width() - w) / 2.0));
    else if (alignment() & Qt::AlignRight)
        x = b.width() - w;
    return {x, 0, w, b.height()};
}

QRect KRHostnameField::chevronFrame() const
{
    const QRect b = rect();
    const QRect host = hostnameRect();
    const int y = int(std::floor(b.y() + b.height() / 2.0 - KRHostnameButton::kChevronSide / 2.0));
    return {host.x() + host.width() + KRHostnameButton::kChevronGap, y, KRHostnameButton::kChevronSide,
            KRHostnameButton::kChevronSide};
}

void KRHostnameField::updateChevronVisibility()
{
    m_chevronView->setGeometry(chevronFrame());
    m_chevronView->setVisible(m_showsChevron && m_hovering);
}

void KRHostnameField::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Only the place depends on the size; unlike the button, the field makes no test for room.
    m_chevronView->setGeometry(chevronFrame());
}

void KRHostnameField::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    m_hovering = true;
    updateChevronVisibility();
}

void KRHostnameField::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    m_hovering = false;
    updateChevronVisibility();
}

void KRHostnameField::mousePressEvent(QMouseEvent* event)
{
    if (m_mouseDownHandler) {
        // The handler gets presses of any mouse button, and the label's own handling is skipped.
        m_mouseDownHandler(this, event);
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}
