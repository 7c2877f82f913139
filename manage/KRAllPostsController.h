#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "platform/Clock.h"
#include "shell/helpers/KRRequestCounter.h"
#include "shell/records/KRPost.h"
#include "shell/seams/KRMenuItemState.h"

class KRHostnameButton;
class KRPostCell;
class KRPostListModel;
class KRPostTableView;
class QBProgressSpinner;
class QLineEdit;
class QMenu;
class QTabBar;
struct HttpResponse;

namespace Ui {
class AllPosts;
}

// The Posts and Pages sections: the current blog's posts (or pages), newest
// first, loaded 15 at once and then 100 and 100 more. Fewer than 4 characters
// of search filter what is loaded; 4 or more ask the service. The Posts pane
// also offers its drafts and its scheduled posts as segments, and remembers per
// blog which of them exist so that they show before anything has loaded. Only
// the answers of the newest listing or search are used.
class KRAllPostsController : public QWidget, public KRMenuValidator
{
    Q_OBJECT

public:
    static constexpr int kFirstPageSize = 15;
    static constexpr int kNextPageSize = 100;
    static constexpr int kMinimumServerSearchLength = 4;
    static constexpr int kDeleteNameLength = 20;
    static constexpr qint64 kDraftsWaitMs = 2000;
    static constexpr int kPostsSidebarRow = 5;

    enum SegmentTag { AllPostsSegment = 0, DraftsSegment = 1, ScheduledSegment = 2 };

    explicit KRAllPostsController(bool showingPages = false, QWidget* parent = nullptr);
    ~KRAllPostsController() override;

    // The Posts section's Refresh: the drafts while they are shown, else the listing.
    Q_INVOKABLE void refreshPosts();
    // The Pages section's Refresh; also after a change of blog, a publish or a saved
    // draft. With 4 or more characters of search the search is asked again.
    Q_INVOKABLE void fetchPosts();
    Q_INVOKABLE void focusSearch();
    // The Edit menu's Copy: the selected post's link.
    Q_INVOKABLE void copyLinkOrHTML(QObject* sender);
    void validateMenuItem(KRMenuItemState& item) const override;

    // MARK: Listing

    void fetchPostsForSearch(const QString& search);
    // One request of a chain: "limit" and "offset" go only with a limit above 0.
    void fetchPostsForSearch(const QString& search, int limit, int offset, const QList<KRPostRef>& existingPosts,
                             quint64 requestID, bool fetchMore);
    void fetchDrafts();
    // The drafts again, replacing the row of `postID` in place while Drafts is shown.
    void fetchDraftsQuietlyForPostID(const QVariant& postID);
    // The records of a "source" answer, each with `channel`; none when the request
    // failed, the body is no object or its "items" no list. Safe on any thread.
    static std::optional<QList<KRPostRef>> postsFromResponse(const HttpResponse& response, const QString& channel);

    // MARK: Search

    // The search field's action.
    void search();
    // The loaded posts whose title, else text, holds `search`, ignoring case.
    QList<KRPostRef> postsMatchingSearch(const QString& search) const;
    static QList<KRPostRef> postsMatchingSearch(const QList<KRPostRef>& posts, const QString& search);

    // MARK: Segments

    void segmentChanged();
    void applySegmentsShowingDrafts(bool drafts, bool scheduled);
    void updateSegments();
    void cacheSegmentStateShowingDrafts(bool drafts, bool scheduled);
    void loadCachedSegmentState();
    void updateSegmentedControlVisibility();
    // The lower-cased name of the current blog; "" when none is known.
    static QString currentBlogHostname();
    // The tags of the segments shown, in order.
    QList<int> segmentTags() const;
    bool hasSegmentWithTag(int tag) const;

    // MARK: Scheduled posts

    void updateScheduledPosts();
    void scheduleScheduledPostsUpdateForDate(const QDateTime& date);
    void scheduledPostsTimerFired();
    bool hasScheduledPostsTimer() const { return m_scheduledPostsTimer != 0; }

    // MARK: Actions on a post

    // A double-click (`row`) or Return (-1: the selected row): the post in the editor.
    void openRow(int row = -1);
    void openPost(const KRPostRef& post);
    void openInBrowser();
    void copyLink();
    bool canShowConversation(int row = -1) const;
    void showConversation(int row = -1);
    // Asks whether to delete the selected post.
    void deleteSelectedPost();
    void deletePost(const KRPostRef& post);
    // How the delete question names a post: its title, else its summary, cut at 20.
    static QString deleteName(const KRPost& post);
    // The post id a conversation answer leads to, or the message saying why not.
    struct ConversationResult
    {
        QString postID;
        QString message;
    };
    static ConversationResult conversationResult(const HttpResponse& response);
    // The table's menu, its items set for the selected row.
    QMenu* tableMenu();
    void menuNeedsUpdate();

    // MARK: State, for the view and its tests

    bool isShowingPages() const { return m_isShowingPages; }
    bool isShowingDrafts() const { return m_isShowingDrafts; }
    bool isShowingScheduled() const { return m_isShowingScheduled; }
    bool isSearching() const { return m_isSearching; }
    bool isFindingConversation() const { return m_isFindingConversation; }
    bool hasLoadedPosts() const { return m_hasLoadedPosts; }
    bool hasLoadedDrafts() const { return m_hasLoadedDrafts; }
    const QList<KRPostRef>& allPosts() const { return m_allPosts; }
    const std::optional<QList<KRPostRef>>& draftPosts() const { return m_draftPosts; }
    const QList<KRPostRef>& scheduledPosts() const { return m_scheduledPosts; }
    const QList<KRPostRef>& currentPosts() const { return m_currentPosts; }
    qreal tableAlpha() const { return m_tableAlpha; }
    KRPostRef selectedPost() const;
    KRPostTableView* tableView() const;
    KRPostCell* postCell() const { return m_cell; }
    KRPostListModel* model() const { return m_model; }
    QLineEdit* searchField() const;
    QTabBar* segmentedControl() const;
    QBProgressSpinner* progressSpinner() const;
    KRHostnameButton* blogNameButton() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupTable();
    void setupNotifications();
    void setupTabs();
    void setupBlogName();
    void disableTabs();
    void updatedBlog();
    void applyPage(const QString& search, int limit, int offset, const QList<KRPostRef>& existingPosts,
                   const QList<KRPostRef>& page, quint64 requestID, bool fetchMore);
    void applyFailedPage(const QString& search, quint64 requestID);
    void finishLoading();
    void showPosts(const QList<KRPostRef>& posts);
    void restoreSelectionForPostURL(const QString& url);
    void setTableAlpha(qreal alpha);
    void updateLoadingSidebarRow();
    QString searchText() const;
    // The clicked row when given, else the selected one; -1 when neither.
    int rowActedOn(int row) const;
    void sendDelete(const KRPostRef& post);

    std::unique_ptr<Ui::AllPosts> m_ui;
    QTabBar* m_segments = nullptr;
    KRPostListModel* m_model = nullptr;
    KRPostCell* m_cell = nullptr;
    QMenu* m_menu = nullptr;
    bool m_isShowingPages = false;
    bool m_isShowingDrafts = false;
    bool m_isShowingScheduled = false;
    bool m_isDownloadingDrafts = false;
    bool m_hasLoadedPosts = false;
    bool m_hasLoadedDrafts = false;
    bool m_hasCachedSegmentState = false;
    bool m_isFindingConversation = false;
    bool m_isSearching = false;
    KRRequestCounter m_postsRequests;
    QList<KRPostRef> m_allPosts;
    std::optional<QList<KRPostRef>> m_draftPosts;
    QList<KRPostRef> m_scheduledPosts;
    QList<KRPostRef> m_currentPosts;
    Clock::TimerId m_scheduledPostsTimer = 0;
    qreal m_tableAlpha = 0;
};
