#pragma once

#include <memory>

#include <QList>
#include <QWidget>

#include "shell/helpers/KRRequestCounter.h"
#include "shell/records/KRPost.h"
#include "shell/seams/KRMenuItemState.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class KRPostCell;
class KRPostListModel;
class KRPostTableView;
class QBProgressSpinner;

namespace Ui {
class Replies;
}

// The Replies section: the replies the account wrote on the service, newest
// first, searchable on the service; a reply can be edited, opened in the
// browser, have its link copied, show its conversation, or be deleted. A new
// one is made each time the section is shown.
class KRRepliesController : public QWidget, public KRMenuValidator
{
    Q_OBJECT

public:
    explicit KRRepliesController(QWidget* parent = nullptr);
    ~KRRepliesController() override;

    // Refresh: the list without search text.
    Q_INVOKABLE void fetchReplies();
    // Find.
    Q_INVOKABLE void focusSearch();
    // The Copy Link command.
    Q_INVOKABLE void copyLinkOrHTML(QObject* sender);
    void validateMenuItem(KRMenuItemState& item) const override;

    // Fetches the replies holding `text` (all of them when it is empty).
    void fetchRepliesWithSearch(const QString& text);
    // The search field's action: a search from three characters, else the whole list.
    void search();

    // The row's commands, on the selected reply; nothing without one.
    void openInBrowser();
    void copyLink();
    void showConversation();
    void deleteSelectedReply();
    // Opens a row (a double-click, Return) in the editor.
    void openRow(int row);
    void openPost(const KRPostRef& post);
    // Asks, then deletes the reply through Micropub.
    void deletePost(const KRPostRef& post);

    KRPostRef selectedReply() const;
    // The replies of the last fetch without search text, and those shown.
    const QList<KRPostRef>& allReplies() const { return m_allReplies; }
    const QList<KRPostRef>& currentReplies() const { return m_currentReplies; }

    // A reply of the service's list (a JSON Feed item).
    static KRPostRef postFromItem(const QVariantMap& item);
    // How the delete question names a post: its title, else its summary, cut at 20.
    static QString deleteName(const KRPost& post);

    // The rows' menu, for the selected reply.
    QMenu* rowMenu();
    KRPostTableView* tableView() const;
    KRPostCell* postCell() const { return m_cell; }
    QLineEdit* searchField() const;
    QBProgressSpinner* progressSpinner() const;
    // Where a failed list says why, in the table's place.
    QLabel* messageField() const;

    static constexpr int kCount = 50;
    static constexpr int kMinimumSearchLength = 3;
    static constexpr int kDeleteNameLength = 20;

private:
    void showReplies(const QList<KRPostRef>& replies);
    void applyAnswer(const QString& text, const std::optional<QList<KRPostRef>>& replies, const QString& failure);
    void sendDelete(const KRPostRef& post);

    std::unique_ptr<Ui::Replies> m_ui;
    KRPostListModel* m_model;
    KRPostCell* m_cell;
    QList<KRPostRef> m_allReplies;
    QList<KRPostRef> m_currentReplies;
    KRRequestCounter m_requests;
    // The list request on its way, if any, and its search text.
    bool m_fetching = false;
    QString m_fetchingText;
};
