/*
 * Fills the labels of one version row and colours its date. The date colour depends on both the
 * selection and the palette, so setSelected() and changeEvent() each lead to updateDateColor(),
 * which works it out afresh from m_selected.
 */
#include "notes/QBVersionCell.h"

#include <QEvent>
#include <QLocale>

#include "shell/helpers/NamedColors.h"
#include "ui_VersionCell.h"

QBVersionCell::QBVersionCell(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::VersionCell>())
{
    m_ui->setupUi(this);
    updateDateColor();
}

QBVersionCell::~QBVersionCell() = default;

QLabel* QBVersionCell::textField() const
{
    return m_ui->textField;
}

QLabel* QBVersionCell::dateField() const
{
    return m_ui->dateField;
}

QString QBVersionCell::unreadableText()
{
    return tr("Encrypted with another key");
}

void QBVersionCell::setupWithVersion(const QBVersion& version)
{
    // An unreadable version shows the notice, never its cipher text, and is greyed out.
    m_ui->textField->setText(version.isUnreadable ? unreadableText() : QBVersion::rowText(version.text));
    m_ui->textField->setEnabled(!version.isUnreadable);
    m_ui->dateField->setText(version.createdAt.isValid()
                                 ? QLocale::system().toString(version.createdAt.toLocalTime(), QLocale::ShortFormat)
                                 : QString());
}

void QBVersionCell::setSelected(bool selected)
{
    m_selected = selected;
    updateDateColor();
}

void QBVersionCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // updateDateColor() sets the palette of the label, not of this widget, so it does not bring
    // this event back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateDateColor();
}

void QBVersionCell::updateDateColor()
{
    const QString name = m_selected ? QStringLiteral("color_date_text_selected") : QStringLiteral("color_date_text");
    // A name that gives no valid colour falls back to the palette's own role for the same state.
    QColor color = qb_namedColor(name, palette());
    if (!color.isValid())
        color = palette().color(m_selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
    // Starts from the label's palette so that its other colours are kept.
    QPalette datePalette = m_ui->dateField->palette();
    datePalette.setColor(QPalette::WindowText, color);
    m_ui->dateField->setPalette(datePalette);
}
