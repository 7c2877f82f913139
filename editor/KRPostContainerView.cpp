/*
 * Colours the editor's background through the widget's palette and does so again at each
 * notification of a changed appearance. Presses are accepted here, which keeps Qt from passing
 * them on to the parent widget.
 */
#include "editor/KRPostContainerView.h"

#include <QMouseEvent>

#include "platform/NotificationCenter.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/ShellNotifications.h"

KRPostContainerView::KRPostContainerView(QWidget* parent) : QWidget(parent)
{
    // A child widget fills itself with its palette's Window colour only when this is on, so
    // updateBackground() would otherwise show nothing.
    setAutoFillBackground(true);
    updateBackground();
    NotificationCenter::defaultCenter().addObserver(this, ShellNotifications::DarkModeAppearanceDidChange,
                                                    [this](const Notification&) { updateBackground(); });
}

void KRPostContainerView::updateBackground()
{
    QPalette palette = this->palette();
    const QColor color = kr_isDarkMode() ? qb_namedColor(QStringLiteral("color_post_background_darkmode"), true)
                                         : QColor(Qt::white);
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
}

void KRPostContainerView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}
