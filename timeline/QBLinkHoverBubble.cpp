/*
 * Shows a text in a filled rounded box whose size follows the text. Setting a text shortens it in
 * the middle to fit, keeps the full string in a property of the label and resizes the widget.
 * Reading the text back therefore gives the full string, not the shortened one on screen. The
 * bubble starts hidden.
 */
#include "timeline/QBLinkHoverBubble.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "shell/helpers/AppearanceExtensions.h"

QBLinkHoverBubble::QBLinkHoverBubble(QWidget* parent) : QWidget(parent), m_textField(new QLabel(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMaximumWidth(kMaximumWidth);
    QFont font = m_textField->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    m_textField->setFont(font);
    m_textField->setForegroundRole(QPalette::PlaceholderText);
    m_textField->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addWidget(m_textField);
    hide();
}

void QBLinkHoverBubble::setText(const QString& text)
{
    m_textField->setToolTip(QString());
    // The 24 is the layout's two side margins of 12, so 450 - 24 leaves 426 pixels for the text;
    // change them together.
    const int room = kMaximumWidth - 24;
    m_textField->setText(m_textField->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    m_textField->setProperty("fullText", text);
    adjustSize();
}

QString QBLinkHoverBubble::text() const
{
    return m_textField->property("fullText").toString();
}

void QBLinkHoverBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal level = kr_isDarkMode(palette()) ? 0.1 : 0.952;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(path, QColor::fromRgbF(level, level, level, 1.0));
}
