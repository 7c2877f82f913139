#include "timeline/QBMessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "timeline/QBProgressSpinner.h"

QBMessageBox::QBMessageBox(QWidget* parent)
    : QFrame(parent), m_messageField(new QLabel(QStringLiteral("1 new post"), this)),
      m_messageSpinner(new QBProgressSpinner(this)), m_button(new QPushButton(this))
{
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setFixedHeight(kHeight);
    QFont font = m_messageField->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    m_messageField->setFont(font);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(m_messageField, 1);
    layout->addWidget(m_messageSpinner);

    // A transparent button over the whole bar takes the click.
    m_button->setFlat(true);
    m_button->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->raise();
    hide();
}

void QBMessageBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    m_button->setGeometry(rect());
}
