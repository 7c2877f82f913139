#pragma once

#include <memory>

#include <QPointer>
#include <QStringList>

#include "library/QBHighlightsController.h"
#include "library/QBLinksController.h"
#include "shell/seams/KRMenuItemState.h"
#include "timeline/QBSimpleTimelineController.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTabBar;
class QToolButton;

namespace Ui {
class Bookmarks;
}

// The Bookmarks section: the service's page of the user's bookmarks, filtered
// by one tag when the user picks one from the tags menu, and, for accounts whose
// plan includes them, two more tabs: Highlights and Links. The main window makes
// a new one on each visit; the page is the window's to route, as every service
// page's is, but the pane drives its sidebar row's spinner itself, since any of
// its three contents may be loading.
class QBBookmarksController : public QBSimpleTimelineController, public KRMenuValidator
{
    Q_OBJECT

public:
    enum Tab { BookmarksTab = 0, HighlightsTab = 1, LinksTab = 2 };

    explicit QBBookmarksController(QWidget* parent = nullptr);
    ~QBBookmarksController() override;

    // "/hybrid/bookmarks", with "?tag=" and the tag percent-encoded when there is one.
    static QUrl bookmarksURL(const QString& tag);

    // What the main window asks of the pane.
    bool isShowingPage() const override { return m_selectedTab == BookmarksTab; }
    void focusContent() override;
    bool reportsOwnLoading() const override { return true; }
    void pageDidFinishLoading() override { bookmarksDidFinishLoading(); }
    // Links to a bookmark's own page, while the page shows.
    bool opensLinkInBrowser(const QUrl& url) const override;
    // Refresh: the shown tab's content; on the page's tab also the tags menu.
    Q_INVOKABLE void refresh();
    // New Post: on the Highlights tab with a highlight selected, a post quoting
    // it; otherwise the command goes on to the application.
    Q_INVOKABLE void newDocument(QObject* sender);
    void validateMenuItem(KRMenuItemState& item) const override;

    // The page has finished or failed to load.
    void bookmarksDidFinishLoading();
    bool loadingBookmarks() const { return m_loadingBookmarks; }
    // Whether the page, the highlights or the links are loading.
    bool isLoading() const;

    int selectedTab() const { return m_selectedTab; }
    // Shows a tab; without the plan flag always the page's.
    void showTab(int index);
    // The page filtered by `name`, on its tab.
    void selectTagWithName(const QString& name);
    // The whole page again.
    void clearCurrentTag();
    QString currentTag() const;
    // Loads the recent tags, then rebuilds the tags menu.
    void fetchTags();
    QStringList tags() const { return m_tags; }

    QTabBar* tabsControl() const { return m_tabsControl; }
    QToolButton* tagsButton() const;
    QMenu* tagsMenu() const { return m_tagsMenu; }
    QLabel* currentTagField() const;
    QToolButton* currentTagCloseButton() const;
    QBHighlightsController* highlightsController() const { return m_highlightsController; }
    QBLinksController* linksController() const { return m_linksController; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupTabs();
    void setupTagsMenu();
    void setupNotifications();
    void setupWebView();
    void hideCurrentTag();
    void updateTagControls();
    void updateLoadingSidebarRow();
    void addContentController(QWidget* controller);
    void setTags(const QStringList& tags);
    void rebuildTagsMenu();
    void selectTag(QAction* item);
    // The application's own command in this window's menus, else the pane's stand-in.
    QAction* commandAction(const QByteArray& command, QAction* standIn) const;

    std::unique_ptr<Ui::Bookmarks> m_ui;
    QFrame* m_headerBox;
    QTabBar* m_tabsControl = nullptr;
    QMenu* m_tagsMenu = nullptr;
    QAction* m_allTagsItem = nullptr;
    QAction* m_newBookmarkItem = nullptr;
    QPointer<QBHighlightsController> m_highlightsController;
    QPointer<QBLinksController> m_linksController;
    int m_selectedTab = BookmarksTab;
    bool m_loadingBookmarks = false;
    QStringList m_tags;
};
