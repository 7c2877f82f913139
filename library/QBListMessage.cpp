/*
 * Lays a label, and a button if a title was given, over the top of a host widget. The label's
 * height depends on both its text and its width, so the layout is repeated by show for a new text
 * and by the event filter when the host is resized.
 */
#include "library/QBListMessage.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kTop = 60;
constexpr int kSide = 20;
constexpr int kButtonGap = 12;

} // namespace

QBListMessage::QBListMessage(QWidget* host, const QString& buttonTitle)
    : QObject(host), m_host(host), m_label(new QLabel(host))
{
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Plain text, so characters that look like markup are shown as they are.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    m_label->hide();
    if (!buttonTitle.isEmpty()) {
        m_button = new QPushButton(buttonTitle, host);
        m_button->hide();
    }
    host->installEventFilter(this);
}

void QBListMessage::show(const QString& text, bool withButton)
{
    m_label->setText(text);
    m_label->show();
    m_label->raise();
    if (m_button) {
        // withButton has no effect when the message was made without a button title.
        m_button->setVisible(withButton);
        m_button->raise();
    }
    place();
}

void QBListMessage::hide()
{
    m_label->hide();
    if (m_button)
        m_button->hide();
}

bool QBListMessage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        place();
    return QObject::eventFilter(watched, event);
}

void QBListMessage::place()
{
    const int width = qMax(0, m_host->width() - 2 * kSide);
    m_label->setGeometry(kSide, kTop, width, m_label->heightForWidth(width));
    if (m_button) {
        const QSize size = m_button->sizeHint();
        // bottom() is the last pixel inside the label, hence the 1. A label 40 high covers 60 to
        // 99, so the button starts at 112.
        m_button->setGeometry((m_host->width() - size.width()) / 2, m_label->geometry().bottom() + 1 + kButtonGap,
                              size.width(), size.height());
    }
}
