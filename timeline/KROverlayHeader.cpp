/*
 * Builds a bar with a back button and a title, and turns a click into a notification that carries
 * the owner, so the bar needs to know nothing of the navigator.
 */
#include "timeline/KROverlayHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "platform/NotificationCenter.h"
#include "timeline/TimelineNotifications.h"

KROverlayHeader::KROverlayHeader(const QString& title, QWidget* owner)
    : QWidget(owner), m_backButton(new QToolButton(this)), m_headerField(new QLabel(this))
{
    setObjectName(QStringLiteral("OverlayHeader"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    m_backButton->setObjectName(QStringLiteral("BackButton"));
    m_backButton->setArrowType(Qt::LeftArrow);
    m_backButton->setAutoRaise(true);
    m_backButton->setToolTip(QStringLiteral("Back"));
    // A click must not take the keyboard focus away from the page.
    m_backButton->setFocusPolicy(Qt::NoFocus);
    // Titles are shown literally, so a "<" in one is not read as markup.
    m_headerField->setTextFormat(Qt::PlainText);
    m_headerField->setText(title);
    QFont font = m_headerField->font();
    font.setBold(true);
    m_headerField->setFont(font);
    layout->addWidget(m_backButton);
    layout->addWidget(m_headerField, 1);
    // Guarded, so a destroyed owner is posted as null and not as a dangling pointer.
    QPointer<QWidget> sender(owner);
    connect(m_backButton, &QToolButton::clicked, this, [sender] {
        NotificationCenter::defaultCenter().post(TimelineNotifications::PopNavigation, sender.data());
    });
}
