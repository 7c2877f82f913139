/*
 * Fills the checkbox items of the category and cross-posting panes. Each cell class loads its own
 * form and hands the form's checkbox to the shared setup(), which labels, sizes and connects it.
 */
#include "editor/KRPostingCheckboxCell.h"

#include <cmath>

#include <QCheckBox>
#include <QFontMetricsF>

#include "editor/EditorNotifications.h"
#include "platform/NotificationCenter.h"
#include "ui_CategoryCell.h"
#include "ui_CrosspostCell.h"

int KRPostingCheckboxCell::widthForCheckboxTitle(const QString& title)
{
    QFont font;
    font.setPixelSize(13);
    // Rounded up so the title isn't cut: an advance of 61.2 gives 62 + 40 = 102.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(title))) + 40;
}

void KRPostingCheckboxCell::setup(QCheckBox* checkbox, const QString& title, const QString& value, bool checked)
{
    m_checkbox = checkbox;
    m_title = title;
    m_value = value;
    // "&" in a name is a character, not a mnemonic.
    QString shown = title;
    // R&D is set as R&&D and reads R&D on screen; the tooltip and the width use the unchanged
    // title.
    checkbox->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
    checkbox->setToolTip(title);
    // Set before the signal is connected, so the initial state posts no notification.
    checkbox->setChecked(checked);
    connect(checkbox, &QCheckBox::toggled, this, &KRPostingCheckboxCell::postingCheckboxChanged);
    setFixedSize(widthForCheckboxTitle(title), 30);
}

void KRPostingCheckboxCell::postingCheckboxChanged()
{
    NotificationCenter::defaultCenter().post(EditorNotifications::PostingCheckboxChanged, this);
}

KRCategoryCell::KRCategoryCell(const QString& name, bool checked, QWidget* parent) : KRPostingCheckboxCell(parent)
{
    // The Ui object only holds pointers; the widgets belong to the cell and outlive it.
    Ui::CategoryCell ui;
    ui.setupUi(this);
    setObjectName(QStringLiteral("CategoryCell"));
    setup(ui.categoryCheckbox, name, name, checked);
}

QBCrosspostCell::QBCrosspostCell(const QString& uid, const QString& name, bool checked, QWidget* parent)
    : KRPostingCheckboxCell(parent)
{
    Ui::CrosspostCell ui;
    ui.setupUi(this);
    setObjectName(QStringLiteral("CrosspostCell"));
    setup(ui.nameCheckbox, name, uid, checked);
}
