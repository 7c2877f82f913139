/*
 * Builds the small widgets that Preferences panes share: makeSpinner() leaves its bar for the
 * caller to place, while addFolderRow() puts its row into the given layout at once.
 */
#include "shell/preferences/PreferencesLayout.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

namespace PreferencesLayout {

void keepSpaceWhenHidden(QWidget* widget)
{
    // sizePolicy() returns a copy, so the change takes effect only when it is set back.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QProgressBar* makeSpinner(QWidget* parent)
{
    auto* spinner = new QProgressBar(parent);
    // An equal minimum and maximum puts the bar in its busy state, without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(60);
    keepSpaceWhenHidden(spinner);
    spinner->hide();
    return spinner;
}

FolderRow addFolderRow(QBoxLayout* layout, QWidget* parent, const QString& title)
{
    auto* row = new QHBoxLayout;
    FolderRow made;
    made.checkbox = new QCheckBox(title, parent);
    made.showFolderButton = new QPushButton(QStringLiteral("Show Folder"), parent);
    row->addWidget(made.checkbox);
    row->addStretch();
    row->addWidget(made.showFolderButton);
    layout->addLayout(row);
    return made;
}

} // namespace PreferencesLayout
