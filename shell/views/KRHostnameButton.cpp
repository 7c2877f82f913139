/*
 * Draws a title that shortens to fit, with a chevron after it, and emits pressed on the mouse
 * press. Changes of title, size, hover or showsChevron end in updateChevronVisibility(), which
 * places the chevron and decides whether it shows. The size hint, the chevron's frame and the test
 * for room share textWidth() and the same constants, so they have to change together.
 */
#include "shell/views/KRHostnameButton.h"

#include <cmath>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "shell/helpers/ImageExtensions.h"

KRHostnameButton::KRHostnameButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    m_chevronView = makeChevronView(this);
}

QLabel* KRHostnameButton::makeChevronView(QWidget* parent)
{
    auto* view = new QLabel(parent);
    view->setFixedSize(kChevronSide, kChevronSide);
    view->setAccessibleName(QStringLiteral("Show Blogs"));
    // Lets a press on the chevron reach the widget under it.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QIcon icon =
        kr_imageWithSystemSymbolName(QStringLiteral("chevron.down"), QStringLiteral("Show Blogs"));
    if (!icon.isNull())
        view->setPixmap(
            icon.pixmap(QSize(kChevronSide, kChevronSide), parent ? parent->devicePixelRatioF() : 1.0));
    // A child that is not hidden explicitly would appear together with its parent.
    view->hide();
    return view;
}

void KRHostnameButton::setTitle(const QString& title)
{
    setText(title);
    setToolTip(title);
    // sizeHint() depends on the text, so the layout has to ask again.
    updateGeometry();
    updateChevronVisibility();
}

void KRHostnameButton::setShowsChevron(bool shows)
{
    m_showsChevron = shows;
    updateGeometry();
    updateChevronVisibility();
}

int KRHostnameButton::textWidth() const
{
    // The exact advance rounded up: rounding to the nearest pixel could leave the
    // title a fraction too wide for the button, which then cuts it.
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
}

QRect KRHostnameButton::titleRect() const
{
    return rect().adjusted(kPadding, 0, -kPadding, 0);
}

QRect KRHostnameButton::chevronFrame() const
{
    const QRect b = rect();
    const QRect t = titleRect();
    // With a title 100 wide the chevron starts at 4 + 100 + 6 = 110. In a button 110 wide it is
    // held back to 98, over the title, but hasRoomForChevron() keeps it hidden then.
    const int x = std::min(t.x() + textWidth() + kChevronGap, b.x() + b.width() - kChevronSide);
    const int y = int(std::floor(b.y() + b.height() / 2.0 - kChevronSide / 2.0));
    return {x, y, kChevronSide, kChevronSide};
}

bool KRHostnameButton::hasRoomForChevron() const
{
    const QRect b = rect();
    return titleRect().x() + textWidth() + kChevronGap + kChevronSide <= b.x() + b.width();
}

void KRHostnameButton::updateChevronVisibility()
{
    m_chevronView->setGeometry(chevronFrame());
    m_chevronView->setVisible(m_showsChevron && m_hovering && hasRoomForChevron());
}

QSize KRHostnameButton::sizeHint() const
{
    const QSize size(textWidth() + 2 * kPadding, fontMetrics().height() + 8);
    // The allowance is gap plus side, 6 + 12. A title 100 wide asks for 126, while
    // hasRoomForChevron() needs 122. Hovering plays no part, so the button keeps its size when the
    // pointer enters.
    return m_showsChevron ? size + QSize(kChevronAllowance, 0) : size;
}

QSize KRHostnameButton::minimumSizeHint() const
{
    // Independent of the title, so a layout may squeeze the button and the title is elided.
    return {2 * kPadding, fontMetrics().height() + 8};
}

QString KRHostnameButton::shownTitle() const
{
    return QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, titleRect().width());
}

void KRHostnameButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isDown()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.12f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    // An enabled button takes the active colours even in an inactive window.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

void KRHostnameButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    updateChevronVisibility();
}

void KRHostnameButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    updateChevronVisibility();
}

void KRHostnameButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    updateChevronVisibility();
}

void KRHostnameButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    // The menu opens on the press, like a pop-up button; the release does nothing.
    setDown(true);
    // repaint() draws the pressed look now; update() would wait for the event loop, and
    // setDown(false) could come first.
    repaint();
    emit pressed();
    setDown(false);
    update();
    event->accept();
}
