/*
 * Loads the account's tags and shows them in a window built on first request. The loaded list and
 * the narrowed one are kept apart: an answer replaces the first, and each change of the filter
 * derives the second from it and hands that to the list model. A row number from the view is
 * therefore an index into the narrowed list. Opening a row ends in a posted notification that
 * carries the tag.
 */
#include "library/QBAllTagsController.h"

#include <QAction>
#include <QLineEdit>
#include <QStringListModel>

#include "library/QBBookmarksNotifications.h"
#include "library/QBFeedItems.h"
#include "library/QBTagsTableView.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/service/KRClient.h"
#include "ui_AllTags.h"

QBAllTagsController::QBAllTagsController() = default;

// The window has no parent, so it is deleted here. The guarded pointer is null if the window was
// never made or is already gone, and the delete then does nothing.
QBAllTagsController::~QBAllTagsController()
{
    delete m_window;
}

QWidget* QBAllTagsController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::AllTags>();
        m_ui->setupUi(m_window);
        // Keeps this window out of Qt's count of windows whose last closing ends the application.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        windowDidLoad();
    }
    return m_window;
}

QLineEdit* QBAllTagsController::searchField() const
{
    return m_ui ? m_ui->searchField : nullptr;
}

QBTagsTableView* QBAllTagsController::tableView() const
{
    return m_ui ? m_ui->tableView : nullptr;
}

void QBAllTagsController::windowDidLoad()
{
    m_model = new QStringListModel(m_window);
    m_ui->tableView->setModel(m_model);
    connect(m_ui->tableView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_ui->tableView, &QBRecordsListView::returnPressed, this, [this] { openRow(); });
    connect(m_ui->searchField, &QLineEdit::textChanged, this, &QBAllTagsController::searchTags);
    // Return in the filter goes on to the list, which then selects its first tag.
    connect(m_ui->searchField, &QLineEdit::returnPressed, this, [this] { m_ui->tableView->setFocus(); });
    auto* find = new QAction(m_window);
    find->setShortcut(QKeySequence::Find);
    m_window->addAction(find);
    connect(find, &QAction::triggered, this, &QBAllTagsController::performFindPanelAction);
    fetchTags();
}

void QBAllTagsController::fetchTags()
{
    QPointer<QBAllTagsController> self(this);
    KRClient::withPath(QStringLiteral("/posts/bookmarks/tags")).getWithCompletion([self](const HttpResponse& response) {
        // Anything but a list leaves the window as it is.
        if (const std::optional<QStringList> tags = qb_stringList(response))
            Dispatch::main(self, [self, tags = *tags] { self->setAllTags(tags); });
    });
}

void QBAllTagsController::setAllTags(const QStringList& tags)
{
    m_allTags = tags;
    // A filter typed while the list was on its way still applies.
    searchTags(m_ui ? m_ui->searchField->text() : QString());
}

QStringList QBAllTagsController::filteredTags(const QStringList& tags, const QString& text)
{
    if (text.isEmpty())
        return tags;
    QStringList matching;
    for (const QString& tag : tags) {
        // Order is kept: of "Qt", "qml" and "Qt6", the text "Qt" leaves "Qt" and "Qt6".
        if (tag.contains(text, Qt::CaseSensitive))
            matching.append(tag);
    }
    return matching;
}

void QBAllTagsController::searchTags(const QString& text)
{
    // The narrowed list is kept up to date even before the window and its model exist.
    m_currentTags = filteredTags(m_allTags, text);
    if (m_model)
        m_model->setStringList(m_currentTags);
}

void QBAllTagsController::openRow(int clickedRow)
{
    // Return passes no row, so the selected one counts. Without a window the row is -1, which the
    // range check rejects.
    const int row = clickedRow >= 0 ? clickedRow : (m_ui ? m_ui->tableView->selectedRow() : -1);
    if (row >= 0 && row < m_currentTags.size())
        selectTag(m_currentTags.at(row));
}

void QBAllTagsController::selectTag(const QString& tag)
{
    NotificationCenter::defaultCenter().post(QBBookmarksNotifications::SelectTag, this,
                                             {{QBBookmarksNotifications::KeyName, tag}});
}

void QBAllTagsController::performFindPanelAction()
{
    if (m_ui) {
        m_ui->searchField->setFocus(Qt::ShortcutFocusReason);
        // With the old filter selected, typing replaces it.
        m_ui->searchField->selectAll();
    }
}
