#include "timeline/KRMenuCell.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>

#include "platform/NotificationCenter.h"
#include "shell/helpers/ImageExtensions.h"
#include "timeline/KRSections.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"

KRMenuCell::KRMenuCell(int sidebarRow, QWidget* parent)
    : QWidget(parent), m_sidebarRow(sidebarRow), m_titleField(new QLabel(KRSections::title(sidebarRow), this)),
      m_iconView(new QLabel(this)), m_progressSpinner(new QBProgressSpinner(this))
{
    const QString title = KRSections::title(sidebarRow);
    const QIcon icon = kr_imageWithSystemSymbolName(KRSections::symbolName(sidebarRow), title);
    m_iconView->setFixedSize(18, 18);
    if (!icon.isNull())
        m_iconView->setPixmap(icon.pixmap(18, 18));
    m_iconView->setAccessibleName(title);
    m_iconView->setGraphicsEffect(new QGraphicsOpacityEffect(m_iconView));
    m_titleField->setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(m_iconView);
    layout->addWidget(m_titleField, 1);
    layout->addWidget(m_progressSpinner);
    setupNotifications();
}

void KRMenuCell::setIconDimmed(bool dimmed)
{
    static_cast<QGraphicsOpacityEffect*>(m_iconView->graphicsEffect())->setOpacity(dimmed ? 0.5 : 1.0);
}

void KRMenuCell::setupNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, TimelineNotifications::TimelineDidStartLoading, [this](const Notification& n) {
        const QVariant row = n.userInfo.value(TimelineNotifications::KeyRow);
        if (row.isValid() && row.toInt() == m_sidebarRow)
            m_progressSpinner->startAnimation();
    });
    center.addObserver(this, TimelineNotifications::TimelineDidStopLoading, [this](const Notification& n) {
        const QVariant row = n.userInfo.value(TimelineNotifications::KeyRow);
        if (!row.isValid() || row.toInt() == m_sidebarRow)
            m_progressSpinner->stopAnimation();
    });
}
