#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "shell/seams/KRToolWindow.h"

class QLineEdit;
class QStringListModel;
class QBTagsTableView;

namespace Ui {
class AllTags;
}

// The All Tags window: every tag of the account, narrowed by a filter as the
// user types; a double click or Return on a tag shows its bookmarks in the
// Bookmarks pane. The application keeps one for the run, so the list is loaded
// once, when the window is first made.
class QBAllTagsController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    QBAllTagsController();
    ~QBAllTagsController() override;

    QWidget* window() override;

    // Loads every tag.
    void fetchTags();
    const QStringList& allTags() const { return m_allTags; }
    // The list as loaded; the filter typed so far applies to it.
    void setAllTags(const QStringList& tags);
    const QStringList& currentTags() const { return m_currentTags; }
    // Shows the tags that contain `text`, compared case-sensitively; all of them for "".
    void searchTags(const QString& text);
    // Of `tags`, in their order, those containing `text` (all of them when it is empty).
    static QStringList filteredTags(const QStringList& tags, const QString& text);

    // Opens the clicked row, else the selected one.
    void openRow(int clickedRow = -1);
    // Shows the bookmarks of `tag` in the Bookmarks pane.
    void selectTag(const QString& tag);
    // Find: to the filter.
    void performFindPanelAction();

    QLineEdit* searchField() const;
    QBTagsTableView* tableView() const;

private:
    void windowDidLoad();

    std::unique_ptr<Ui::AllTags> m_ui;
    QPointer<QWidget> m_window;
    QStringListModel* m_model = nullptr;
    QStringList m_allTags;
    QStringList m_currentTags;
};
