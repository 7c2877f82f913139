/*
 * Draws the account box's rounded background and turns a press into either an accounts menu or a
 * window move, depending on how many accounts there are. Three colours work together: the fill
 * being painted, the light fill taken at set-up, and the saved fill that returns after hovering or
 * switching. The account list is read from KRSettings at each use, so a change in the number of
 * accounts takes effect at the next event. A chosen menu item travels as a username in a
 * notification.
 */
#include "shell/views/KRAccountPopoverBox.h"

#include <QAction>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/ShellNotifications.h"

namespace {

constexpr qreal kCornerRadius = 6;
constexpr qreal kLiquidGlassCornerRadius = 18;

} // namespace

KRAccountPopoverBox::KRAccountPopoverBox(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_Hover);
}

void KRAccountPopoverBox::setupAccountPopover()
{
    if (m_triangleView && !hasMultipleAccounts())
        m_triangleView->hide();
    // Takes whatever fill is set now, so the light colour must be set before this call. A second
    // call in the dark look would take the transparent fill as the light one.
    m_originalLightColor = m_fillColor;
    m_isSetUp = true;
    updateBackground();
}

// Changes only what is painted. The saved fill stays as it was, so a colour set this way lasts
// until the next leave event or switch.
void KRAccountPopoverBox::setFillColor(const QColor& color)
{
    m_fillColor = color;
    update();
}

void KRAccountPopoverBox::updateBackground()
{
    const QColor fill = kr_isDarkMode(palette()) ? QColor(Qt::transparent) : m_originalLightColor;
    // Saved as well as shown, so leaving the box after a change of look restores the new colour
    // and not the old one.
    m_savedFillColor = fill;
    setFillColor(fill);
}

bool KRAccountPopoverBox::hasMultipleAccounts()
{
    return KRSettings::accounts().size() >= 2;
}

QList<KRAccountPopoverBox::AccountMenuItem> KRAccountPopoverBox::accountMenuItems()
{
    // May be empty; then no item is checked.
    const auto current = KRSettings::defaultAccount();
    QList<AccountMenuItem> items;
    for (const KRAccount& account : KRSettings::accounts()) {
        // A null image skips rounding and scaling and stays null, and the menu item then gets no
        // icon.
        QImage image = account.cachedProfileImage();
        if (!image.isNull())
            image = kr_roundImage(image).scaled(kMenuImageSide, kMenuImageSide, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation);
        items.append({QStringLiteral("@%1").arg(account.username()), account, image,
                      current && current->username() == account.username()});
    }
    return items;
}

void KRAccountPopoverBox::showAccountsMenu()
{
    if (!hasMultipleAccounts())
        return;
    if (m_menu)
        m_menu->close();
    auto* menu = new QMenu(kMenuTitle, this);
    // The menu deletes itself on closing, and m_menu, a QPointer, then becomes null on its own.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const AccountMenuItem& item : accountMenuItems()) {
        QAction* action = menu->addAction(item.title);
        // switchAccount() reads the username from here, since the title has an "@" in front.
        action->setData(item.account.username());
        action->setCheckable(true);
        action->setChecked(item.checked);
        if (!item.image.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(item.image)));
        connect(action, &QAction::triggered, this, [this, action] { switchAccount(action); });
    }
    m_menu = menu;
    menu->popup(mapToGlobal(QPoint(0, height() + kMenuOffset)));
}

void KRAccountPopoverBox::switchAccount(QAction* item)
{
    // An action without data holds an invalid variant, not a string, and posts nothing.
    if (!item || item->data().typeId() != QMetaType::QString)
        return;
    NotificationCenter::defaultCenter().post(ShellNotifications::SwitchAccount, this,
                                             {{ShellNotifications::KeyUsername, item->data().toString()}});
    // Ends the hover colour here, without waiting for a leave event.
    setFillColor(m_savedFillColor);
}

void KRAccountPopoverBox::paintEvent(QPaintEvent* event)
{
    // A fully transparent fill, as in the dark look, paints nothing and lets the parent show
    // through.
    if (m_fillColor.alpha() > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fillColor);
        const qreal radius = qb_isLiquidGlass() ? kLiquidGlassCornerRadius : kCornerRadius;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QFrame::paintEvent(event);
}

void KRAccountPopoverBox::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    if (hasMultipleAccounts())
        setFillColor(qb_namedColor(kHoverColorName, palette()));
}

void KRAccountPopoverBox::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    setFillColor(m_savedFillColor);
}

void KRAccountPopoverBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    // The same count that hides the menu allows the move, so a left press does one or the other.
    if (mouseDownCanMoveWindow()) {
        // With one account the box is part of the title area.
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        return;
    }
    showAccountsMenu();
}

void KRAccountPopoverBox::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Before set-up the light colour is still transparent, so an early palette change would wipe
    // out the fill that set-up is meant to take.
    if (m_isSetUp && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        updateBackground();
}
