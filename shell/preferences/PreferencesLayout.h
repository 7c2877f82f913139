#pragma once

#include <QString>

class QBoxLayout;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QWidget;

// Pieces that several Preferences panes lay out alike.
namespace PreferencesLayout {

// The widget keeps its place in the layout while hidden, so that showing it
// moves nothing else.
void keepSpaceWhenHidden(QWidget* widget);

// A busy bar standing for a spinner; hidden until something runs.
QProgressBar* makeSpinner(QWidget* parent);

// A switch with a "Show Folder" button at the end of its row.
struct FolderRow
{
    QCheckBox* checkbox = nullptr;
    QPushButton* showFolderButton = nullptr;
};
FolderRow addFolderRow(QBoxLayout* layout, QWidget* parent, const QString& title);

} // namespace PreferencesLayout
