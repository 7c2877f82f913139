#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include "shell/accounts/KRAccount.h"
#include "timeline/KRBookshelfWindows.h"
#include "timeline/KRSectionPanes.h"
#include "timeline/QBTimelinePoller.h"

class QLabel;
class QLayout;
class QListWidget;
class QSplitter;
class QToolBar;
class KRAccountPopoverBox;
class KRGoToUserController;
class KRMenuCell;
class KROverlayNavigator;
class KRRoundedImageView;
class KRTimelineCommands;
class KRToolbarController;
class KRServicePageHost;
class KRServiceWebView;
class QBLinkHoverBubble;
class QBMessageBox;
class QBStatusBubbleView;
class QBTimelineBackgroundView;
class QBTimelineKeyRouter;

// The main window: the sidebar of sections on the left and, on the right, the
// content area that hosts one section pane at a time, made by the panes it is
// given (a placeholder for a section nobody provides). Its page host is the
// delegate of every service page it shows.
class KRTimelineController : public QMainWindow
{
    Q_OBJECT

public:
    explicit KRTimelineController(KRSectionPanes panes = {}, QWidget* parent = nullptr);
    ~KRTimelineController() override;

    // Sections.
    int selectedTimeline() const { return m_selectedTimeline; }
    QWidget* rootController() const { return m_rootController; }
    // Shows the section with a new pane; Notes keeps its pane and fetches its notes again.
    void showSection(int kind);
    void showTimeline();
    void showMentions();
    void showFavorites();
    void showDiscover();
    void showPosts();
    void showPages();
    void showUploads();
    void showCategories();
    void showReplies();
    void showBookshelves();
    void showMovies();
    void showNotes();
    // Notes with the pane made on the first visit; `refresh` deselects and fetches its notes.
    void showNotesWithRefresh(bool refresh);
    void showNotesAndStartNewNote();
    void showNotesAndRecordAudioNote();
    bool isSelectedFavorites() const;
    // Sends the shown pane its own refresh, or shows the section anew.
    void refreshTimeline();
    // Find: the pane's showSearch, else its focusSearch.
    void performFindPanelAction();
    bool canCreateNewCategory() const;
    void newCategory(QObject* sender);
    void reply();
    // The post selected in the current page; empty when none is.
    QString selectedPostID() const;
    void goToProfile();
    // The Go to User sheet, kept while it is up.
    void goToUser();
    KRGoToUserController* goToUserController() const;
    // Flips whether bookmarks show summaries, here and on the service.
    void toggleBookmarkSummaries();

    // Overlays, slid over the section; the navigator keeps them and the window's own selection.
    void showConversationWithPostID(const QString& postID);
    void showProfileWithUsername(const QString& username);
    void showTopicsWithSearch(const QString& topic);
    void popViewController();
    KROverlayNavigator* navigator() const { return m_navigator; }

    // Service pages.
    KRServicePageHost* pages() const { return m_pages; }
    // The page that selection, scripts and the hovered-link bubble act on.
    KRServiceWebView* currentWebView() const;
    void showURL(const QUrl& url);
    void completeInitialHybridLoad();
    void hideHoveredLink();
    bool shouldSignInForTimeline() const;
    bool hasCompletedInitialHybridLoad() const;
    // The signed-in Timeline address for the current account. Holds the token.
    QUrl signedInTimelineURL() const;
    // Hands the author of a post shown in the current page to `completion`, as
    // the page shows it now; "" when it does not show the post.
    void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion);

    // Application and account events.
    void appDidBecomeActive();
    void appDidResignActive();
    void switchAccount(const QString& username);
    void refreshAccounts();
    void accountDidSignOut();
    void darkModeAppearanceDidChange();
    std::optional<KRAccount> selectedAccount() const { return m_selectedAccount; }

    // Sidebar.
    const QList<int>& sidebarItems() const { return m_sidebarItems; }
    QListWidget* tableView() const { return m_tableView; }
    KRMenuCell* menuCellForRow(int row) const;
    void selectSidebarRow(int kind);
    void startLoadingSidebarRow(int kind);
    void stopLoadingSidebarRow();

    // Toolbar and commands.
    KRToolbarController* toolbarController() const { return m_toolbarController; }
    KRTimelineCommands* commands() const { return m_commands; }
    void updateToolbarForSidebarSelection();

    // Views, for the parts of the window that later steps fill in.
    QWidget* contentWrapperView() const { return m_contentWrapperView; }
    QBTimelineBackgroundView* containerView() const { return m_containerView; }
    QBLinkHoverBubble* linkHoverBubble() const { return m_linkHoverBubble; }
    QBMessageBox* messageBox() const { return m_messageBox; }
    QBStatusBubbleView* statusBubble() const { return m_statusBubble; }
    QBTimelinePoller* poller() const { return m_poller; }

    // New posts and publishing status.
    void showMessageField(const QString& text);
    void showCheckAnswer(const QBTimelinePoller::Answer& answer);
    KRAccountPopoverBox* profileBox() const { return m_profileBox; }
    KRRoundedImageView* profileImageView() const { return m_profileImageView; }
    QLabel* usernameField() const { return m_usernameField; }
    QLabel* switchAccountView() const { return m_switchAccountView; }
    QSplitter* splitView() const { return m_splitView; }

    static constexpr int kSidebarWidth = 230;
    static constexpr int kSidebarMinimumWidth = 150;
    static constexpr int kSidebarMaximumWidth = 320;
    static constexpr int kContentMinimumWidth = 420;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupWindowViews();
    QWidget* makeSidebarView();
    void setupContentView();
    void setupToolbarViews();
    void setupSidebar();
    void setupTable();
    void setupWindowFrameAutosave();
    void saveWindowFrame();
    void setupUser();
    void setupNotifications();
    void setupPages();
    void setupWebDelegates(KRServiceWebView* webView);
    void setupPolling();

    void closeOverlays();
    // The one install path of every section but Timeline and Mentions.
    void showPane(int kind, bool refreshKeptPane);
    void showRootController(QWidget* controller);
    void hideMessageField();
    void layoutFloatingViews();
    void makeRoomForMessageBox();
    void showTimelinePage(bool mentions);
    void tableRowClicked(int row);
    void updateSidebarIcons();
    void setupNavigation();

    // Sections and content.
    int m_selectedTimeline = 0;
    QPointer<QWidget> m_rootController;
    KROverlayNavigator* m_navigator = nullptr;
    QBTimelineKeyRouter* m_keyRouter = nullptr;
    std::optional<KRAccount> m_selectedAccount;
    QList<int> m_sidebarItems;
    KRSectionPanes m_panes;
    // The books windows of shelves, kept for the window's life.
    KRBookshelfWindows* m_bookshelfWindows;
    // Panes made once and kept across switches, by section kind.
    QHash<int, QPointer<QWidget>> m_keptPanes;
    QPointer<KRGoToUserController> m_goToUserController;

    // Pages.
    KRServicePageHost* m_pages = nullptr;
    // The Timeline is shown after the window's first paint, unless a section came first.
    bool m_initialSectionPending = false;
    // Between a sign-out and the next sign-in no service page loads.
    bool m_signedOut = false;
    // An account switch waits for the answer about the current account's unsent work.
    bool m_confirmingAccountSwitch = false;

    // Views.
    QSplitter* m_splitView = nullptr;
    QListWidget* m_tableView = nullptr;
    QWidget* m_contentWrapperView = nullptr;
    QBTimelineBackgroundView* m_containerView = nullptr;
    QBLinkHoverBubble* m_linkHoverBubble = nullptr;
    QBMessageBox* m_messageBox = nullptr;
    QBStatusBubbleView* m_statusBubble = nullptr;
    QBTimelinePoller* m_poller = nullptr;
    QToolBar* m_toolbar = nullptr;
    KRToolbarController* m_toolbarController = nullptr;
    KRTimelineCommands* m_commands = nullptr;
    QLayout* m_containerLayout = nullptr;
    KRAccountPopoverBox* m_profileBox = nullptr;
    KRRoundedImageView* m_profileImageView = nullptr;
    QLabel* m_usernameField = nullptr;
    QLabel* m_switchAccountView = nullptr;
};
