#include "timeline/QBPlaceholderController.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/NotificationCenter.h"
#include "timeline/KRSections.h"
#include "timeline/TimelineNotifications.h"

QBPlaceholderController::QBPlaceholderController(int sectionKind, QWidget* parent)
    : QWidget(parent), m_sectionKind(sectionKind)
{
    auto* title = new QLabel(KRSections::title(sectionKind), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    title->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    // Nothing to load: whenever the section's row starts its spinner (the pane
    // is shown), it stops again.
    using namespace TimelineNotifications;
    NotificationCenter::defaultCenter().addObserver(this, TimelineDidStartLoading, [this](const Notification& n) {
        // Only the pane shown: one that is leaving may still be alive.
        if (n.userInfo.value(KeyRow).toInt() != m_sectionKind || isHidden())
            return;
        QTimer::singleShot(0, this, [this] {
            NotificationCenter::defaultCenter().post(TimelineDidStopLoading, this, {{KeyRow, m_sectionKind}});
        });
    });
}
