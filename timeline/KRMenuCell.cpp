/*
 * Shows one sidebar section as an icon, a title and a spinner, all looked up or driven by its row
 * number. Loading notifications start and stop the spinner, while selection, palette, screen and
 * dark mode changes all lead to updateIcon, which renders the pixmap again from the kept icon. The
 * label holds only a finished pixmap, so a new cause for a different look must call updateIcon
 * too.
 */
#include "timeline/KRMenuCell.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "platform/NotificationCenter.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/ShellNotifications.h"
#include "timeline/KRSections.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"

KRMenuCell::KRMenuCell(int sidebarRow, QWidget* parent)
    : QWidget(parent), m_sidebarRow(sidebarRow), m_titleField(new QLabel(KRSections::title(sidebarRow), this)),
      m_iconView(new QLabel(this)), m_progressSpinner(new QBProgressSpinner(this))
{
    const QString title = KRSections::title(sidebarRow);
    m_icon = kr_imageWithSystemSymbolName(KRSections::symbolName(sidebarRow), title);
    m_iconView->setFixedSize(kIconSide, kIconSide);
    m_iconView->setAccessibleName(title);
    // setIconDimmed casts the label's effect to this type without a check, so the effect must stay
    // in place. The label owns it.
    m_iconView->setGraphicsEffect(new QGraphicsOpacityEffect(m_iconView));
    m_titleField->setAttribute(Qt::WA_TranslucentBackground);
    updateIcon();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 8, 0);
    layout->setSpacing(6);
    layout->addWidget(m_iconView);
    layout->addWidget(m_titleField, 1);
    layout->addWidget(m_progressSpinner);
    setupNotifications();
}

void KRMenuCell::setIconDimmed(bool dimmed)
{
    static_cast<QGraphicsOpacityEffect*>(m_iconView->graphicsEffect())->setOpacity(dimmed ? 0.5 : 1.0);
}

void KRMenuCell::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    // Set before updateIcon, which reads it to choose the icon mode.
    m_selected = selected;
    m_titleField->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::WindowText);
    updateIcon();
}

void KRMenuCell::updateIcon()
{
    // Without an icon for the row, the label stays empty but keeps its fixed size.
    if (m_icon.isNull())
        return;
    m_iconView->setPixmap(m_icon.pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF(),
                                        m_selected ? QIcon::Selected : QIcon::Normal));
}

void KRMenuCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcon();
}

bool KRMenuCell::event(QEvent* event)
{
    // Sent when the window moves to a screen of another pixel ratio.
    if (event->type() == QEvent::ScreenChangeInternal)
        updateIcon();
    return QWidget::event(event);
}

void KRMenuCell::setupNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, TimelineNotifications::TimelineDidStartLoading, [this](const Notification& n) {
        const QVariant row = n.userInfo.value(TimelineNotifications::KeyRow);
        // A start must name this row; one without a row starts no spinner.
        if (row.isValid() && row.toInt() == m_sidebarRow)
            m_progressSpinner->startAnimation();
    });
    center.addObserver(this, TimelineNotifications::TimelineDidStopLoading, [this](const Notification& n) {
        const QVariant row = n.userInfo.value(TimelineNotifications::KeyRow);
        // A stop without a row counts for every cell, so one notification can end all the
        // spinners. With row 2 given, only the cell of row 2 stops.
        if (!row.isValid() || row.toInt() == m_sidebarRow)
            m_progressSpinner->stopAnimation();
    });
    center.addObserver(this, ShellNotifications::DarkModeAppearanceDidChange,
                       [this](const Notification&) { updateIcon(); });
}
