/*
 * A bar holding a text and a spinner, under a transparent button that covers both. Showing a
 * message sets the text and, if the bar was hidden, starts a slide that moves it down from above
 * its parent's top edge. The fill, border and text colours are named colours looked up for the
 * widget's palette: painting reads the first two afresh, while the label's text colour is set
 * again when the palette changes.
 */
#include "timeline/QBMessageBox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "shell/helpers/NamedColors.h"
#include "timeline/QBProgressSpinner.h"

QBMessageBox::QBMessageBox(QWidget* parent)
    : QFrame(parent), m_messageField(new QLabel(QStringLiteral("1 new post"), this)),
      m_messageSpinner(new QBProgressSpinner(this)), m_button(new QPushButton(this))
{
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(kHeight);
    QFont font = m_messageField->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    m_messageField->setFont(font);
    m_messageField->setTextFormat(Qt::PlainText);
    updateTextColor();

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
    // The button is not in the layout, so its size has to follow the bar's here.
    m_button->setGeometry(rect());
}

void QBMessageBox::showMessage(const QString& text)
{
    m_messageField->setText(text);
    raise();
    // A bar already shown changes its text in place; starting the slide again would make it jump
    // back up.
    if (!isHidden())
        return;
    // The bar's top edge goes from just above the area (hidden) to one point above it (shown).
    const int shown = -1;
    // With a height of 34 this is -35. The slide covers 34 points: t = 0.5 gives -35 + 17 = -18,
    // and t = 1 gives -1.
    const int hidden = -kHeight - 1;
    move(x(), hidden);
    show();
    m_slide.start(kSlideMs,
                  [this, shown, hidden](double t) { move(x(), hidden + int((shown - hidden) * t)); });
}

void QBMessageBox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), qb_namedColor(QStringLiteral("color_notification_background"), palette()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(qb_namedColor(QStringLiteral("color_notification_border"), palette()), 0.5));
    // Half of the 0.5 pen, 0.25, is taken off each side so that the stroke stays inside the
    // widget.
    painter.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
}

void QBMessageBox::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateTextColor();
}

void QBMessageBox::updateTextColor()
{
    QPalette labelPalette = m_messageField->palette();
    labelPalette.setColor(QPalette::WindowText,
                          qb_namedColor(QStringLiteral("color_notification_text"), palette()));
    m_messageField->setPalette(labelPalette);
}
