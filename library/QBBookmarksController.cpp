/*
 * Runs the bookmarks pane: a web page of bookmarks that a tag can filter, and two lists,
 * highlights and links, that are made when their tab is first shown. The current tag lives in the
 * text of the header's label, and setupWebView() reads it from there, so the label has to be set
 * before the page is loaded. Tabs, the tags menu and notifications all end in showTab(),
 * setupWebView() or fetchTags(). The loading states of the page and both lists are merged into one
 * notice for the sidebar row.
 */
#include "library/QBBookmarksController.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>

#include "library/QBBookmarksNotifications.h"
#include "library/QBFeedItems.h"
#include "library/QBHighlightsController.h"
#include "library/QBLinksController.h"
#include "library/QBReaderController.h"
#include "library/QBRecordsListView.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/seams/KRCommands.h"
#include "shell/service/KRClient.h"
#include "timeline/KRSections.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/KRTimelineController.h"
#include "ui_Bookmarks.h"

namespace {

using namespace QBBookmarksNotifications;

const QString kAllTags = QStringLiteral("all_tags");
const QKeySequence kAllTagsShortcut(QStringLiteral("Ctrl+Shift+T"));
const QKeySequence kNewBookmarkShortcut(QStringLiteral("Ctrl+Shift+B"));

} // namespace

// The order matters: the tags menu and tabs need the widgets of setupUi(), hideCurrentTag() needs
// them too, and setupWebView() reads the label that hideCurrentTag() has just emptied. The menu is
// first built without tags and again once fetchTags() has its answer.
QBBookmarksController::QBBookmarksController(QWidget* parent)
    : QBSimpleTimelineController(bookmarksURL({}), parent),
      m_ui(std::make_unique<Ui::Bookmarks>()),
      m_headerBox(new QFrame)
{
    setObjectName(QStringLiteral("Bookmarks"));
    m_ui->setupUi(m_headerBox);
    setHeader(m_headerBox);
    m_ui->currentTagCloseButton->setIcon(kr_imageWithSystemSymbolName(QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear Tag")));
    connect(m_ui->currentTagCloseButton, &QToolButton::clicked, this, [this] { clearCurrentTag(); });
    setupTagsMenu();
    setupTabs();
    setupNotifications();
    hideCurrentTag();
    setupWebView();
    fetchTags();
}

QBBookmarksController::~QBBookmarksController() = default;

QUrl QBBookmarksController::bookmarksURL(const QString& tag)
{
    QString address = ServiceBaseURL() + QStringLiteral("/hybrid/bookmarks");
    // Encoded because a raw "&" or "#" in a tag would end the query value early. Without a tag the
    // address has no query and shows the unfiltered page.
    if (!tag.isEmpty())
        address += QStringLiteral("?tag=") + kr_urlEncoded(tag);
    return QUrl(address);
}

QToolButton* QBBookmarksController::tagsButton() const
{
    return m_ui->tagsButton;
}

QLabel* QBBookmarksController::currentTagField() const
{
    return m_ui->currentTagField;
}

QToolButton* QBBookmarksController::currentTagCloseButton() const
{
    return m_ui->currentTagCloseButton;
}

// MARK: - Setting up

void QBBookmarksController::setupTabs()
{
    m_tabsControl = new QTabBar(m_headerBox);
    m_tabsControl->setObjectName(QStringLiteral("tabsControl"));
    m_tabsControl->setDrawBase(false);
    m_tabsControl->setExpanding(false);
    // The order of the labels has to match the tab constants, since the bar's index is used
    // directly as the selected tab.
    for (const char* label : {"Bookmarks", "Highlights", "Links"})
        m_tabsControl->addTab(QString::fromLatin1(label));
    m_tabsControl->setCurrentIndex(BookmarksTab);
    m_tabsControl->setVisible(KRSettings::isPremium());
    m_ui->headerLayout->insertWidget(0, m_tabsControl);
    // Connected last: adding the first tab already emits currentChanged, which would run showTab()
    // in the middle of construction.
    connect(m_tabsControl, &QTabBar::currentChanged, this, [this](int index) { showTab(index); });
}

void QBBookmarksController::setupTagsMenu()
{
    m_ui->tagsButton->setIcon(kr_imageWithSystemSymbolName(QStringLiteral("tag"), QStringLiteral("Tags")));
    m_tagsMenu = new QMenu(m_ui->tagsButton);
    m_ui->tagsButton->setMenu(m_tagsMenu);
    // Stand-ins for the application's own commands, for a pane shown in a window without them.
    m_allTagsItem = new QAction(QStringLiteral("All Tags"), this);
    // A string, like the data of a real tag. selectTag() therefore has to recognise this item
    // before it looks at the data, or it would filter the page by "all_tags".
    m_allTagsItem->setData(kAllTags);
    connect(m_allTagsItem, &QAction::triggered, this,
            [this] { NotificationCenter::defaultCenter().post(ShowTags, this); });
    m_newBookmarkItem = new QAction(QStringLiteral("New Bookmark"), this);
    connect(m_newBookmarkItem, &QAction::triggered, this, [this] {
        if (KRCommandRouter* router = KRCommandRouter::shared())
            router->perform(KRCommands::newBookmark, m_newBookmarkItem);
    });
    // This fires for every item in the menu, including the application's own commands placed
    // there, so selectTag() has to tell them from tags.
    connect(m_tagsMenu, &QMenu::triggered, this, [this](QAction* item) { selectTag(item); });
    rebuildTagsMenu();
}

void QBBookmarksController::setupNotifications()
{
    // The window's key changes are the base class's; these are the pane's own.
    auto& center = NotificationCenter::defaultCenter();
    // A notification without a name gives an empty string, which shows the unfiltered page.
    center.addObserver(this, SelectTag,
                       [this](const Notification& n) { selectTagWithName(n.userInfo.value(KeyName).toString()); });
    // Reloads the page and whichever lists exist, shown or not, unlike refresh(), which reloads
    // only the selected tab.
    center.addObserver(this, RefreshBookmarks, [this](const Notification&) {
        setupWebView();
        if (m_linksController)
            m_linksController->reloadLinks();
        if (m_highlightsController)
            m_highlightsController->fetchHighlights();
        fetchTags();
    });
    // The tags are fetched again as well, as a new bookmark can change which ones are recent. The
    // two lists are left alone.
    center.addObserver(this, BookmarkWasAdded, [this](const Notification&) {
        setupWebView();
        fetchTags();
    });
}

void QBBookmarksController::showEvent(QShowEvent* event)
{
    QBSimpleTimelineController::showEvent(event);
    // Placed in a window: its own commands replace the stand-ins.
    rebuildTagsMenu();
}

// MARK: - The page

void QBBookmarksController::setupWebView()
{
    // Stays set until bookmarksDidFinishLoading() clears it, and counts in isLoading() even while
    // another tab is shown.
    m_loadingBookmarks = true;
    updateLoadingSidebarRow();
    setSelectedPostID(QString());
    if (kr_isDarkMode())
        webView()->setPageBackgroundColor(Qt::transparent);
    // Signed in by the window's own pages: the request carries no token.
    webView()->load(bookmarksURL(currentTag()));
}

void QBBookmarksController::bookmarksDidFinishLoading()
{
    m_loadingBookmarks = false;
    updateLoadingSidebarRow();
}

bool QBBookmarksController::opensLinkInBrowser(const QUrl& url) const
{
    return isShowingPage() && !QBReaderController::bookmarkIDForURL(url).isEmpty();
}

bool QBBookmarksController::isLoading() const
{
    // The row counts as loading until the last of the three is done: a finished page with links
    // still on their way gives true.
    return m_loadingBookmarks || (m_highlightsController && m_highlightsController->loading())
           || (m_linksController && m_linksController->loading());
}

void QBBookmarksController::updateLoadingSidebarRow()
{
    // Only a pane in the window has a row.
    if (window() == this)
        return;
    // Posted on every call, even when the state has not changed, so observers can get the same
    // notice twice in a row.
    NotificationCenter::defaultCenter().post(isLoading() ? TimelineDidStartLoading : TimelineDidStopLoading, this,
                                             {{KeyRow, int(KRSectionKind::Bookmarks)}});
}

void QBBookmarksController::refresh()
{
    // The last branch serves the page, and also a list tab whose controller has not been made.
    if (m_selectedTab == HighlightsTab && m_highlightsController) {
        m_highlightsController->fetchHighlights();
    } else if (m_selectedTab == LinksTab && m_linksController) {
        m_linksController->reloadLinks();
    } else {
        setupWebView();
        fetchTags();
    }
}

// MARK: - Tabs

void QBBookmarksController::showTab(int index)
{
    // The window can be of another class, for instance when the pane is shown on its own; the cast
    // then gives null.
    if (auto* main = qobject_cast<KRTimelineController*>(window()))
        main->hideHoveredLink();
    const bool premium = KRSettings::isPremium();
    m_tabsControl->setVisible(premium);
    // Without premium, or with an index out of range, the page is shown. The test relies on
    // BookmarksTab being the lowest constant and LinksTab the highest.
    if (!premium || index < BookmarksTab || index > LinksTab)
        index = BookmarksTab;

    // The lists keep this callback, so it holds a guarded pointer and does nothing once the pane
    // is gone.
    QPointer<QBBookmarksController> self(this);
    const auto loadingDidChange = [self] {
        if (self)
            self->updateLoadingSidebarRow();
    };
    // Made once and kept, so later visits show the list without loading it again. The callback is
    // set before the first load so that no change of its loading state is missed.
    if (index == LinksTab && !m_linksController) {
        m_linksController = new QBLinksController(this);
        m_linksController->setLoadingDidChange(loadingDidChange);
        addContentController(m_linksController);
        m_linksController->reloadLinks();
    }
    if (index == HighlightsTab && !m_highlightsController) {
        m_highlightsController = new QBHighlightsController(this);
        m_highlightsController->setLoadingDidChange(loadingDidChange);
        addContentController(m_highlightsController);
        m_highlightsController->fetchHighlights();
    }

    // Set before the calls below, because updateTagControls() and focusContent() read it.
    m_selectedTab = index;
    {
        // When the tab is changed from code, moving the bar would emit currentChanged and enter
        // showTab() a second time.
        const QSignalBlocker blocker(m_tabsControl);
        m_tabsControl->setCurrentIndex(index);
    }
    // The page is hidden, not unloaded, so coming back to it needs no new request.
    webView()->setVisible(index == BookmarksTab);
    if (m_highlightsController)
        m_highlightsController->setVisible(index == HighlightsTab);
    if (m_linksController)
        m_linksController->setVisible(index == LinksTab);
    updateTagControls();
    focusContent();
    // Reply and New Post follow the tab.
    KRCommandRouter::setNeedsValidation();
}

void QBBookmarksController::addContentController(QWidget* controller)
{
    // Below the header, over exactly the page's area.
    layout()->addWidget(controller);
    controller->hide();
}

void QBBookmarksController::focusContent()
{
    QWidget* content = webView();
    if (m_selectedTab == HighlightsTab && m_highlightsController)
        content = m_highlightsController->tableView();
    else if (m_selectedTab == LinksTab && m_linksController)
        content = m_linksController->tableView();
    // Focus given to the pane itself from now on goes to the content on show.
    setFocusProxy(content);
    content->setFocus();
}

// MARK: - Tags

QString QBBookmarksController::currentTag() const
{
    return m_ui->currentTagField->text();
}

// Emptying the label drops the filter, but the page keeps showing the old tag until setupWebView()
// runs.
void QBBookmarksController::hideCurrentTag()
{
    m_ui->currentTagField->setText(QString());
    updateTagControls();
}

void QBBookmarksController::updateTagControls()
{
    const bool onPage = m_selectedTab == BookmarksTab;
    // On the other tabs the label is hidden but keeps its text, so the filter is back when the
    // page is.
    const bool filtered = onPage && !currentTag().isEmpty();
    m_ui->currentTagField->setVisible(filtered);
    m_ui->currentTagCloseButton->setVisible(filtered);
    m_ui->tagsButton->setVisible(onPage);
}

// The tab comes first, so that the tag controls are judged for the page, and the label is set
// before setupWebView() builds the address from it.
void QBBookmarksController::selectTagWithName(const QString& name)
{
    showTab(BookmarksTab);
    m_ui->currentTagField->setText(name);
    updateTagControls();
    setupWebView();
}

void QBBookmarksController::clearCurrentTag()
{
    hideCurrentTag();
    setupWebView();
}

void QBBookmarksController::fetchTags()
{
    // The answer can come after the pane is gone, so the callback holds a guarded pointer and not
    // `this`.
    QPointer<QBBookmarksController> self(this);
    KRClient::withPath(QStringLiteral("/posts/bookmarks/tags?recent=1&count=10"))
        .getWithCompletion([self](const HttpResponse& response) {
            // Anything but a list leaves the menu as it is.
            if (const std::optional<QStringList> tags = qb_stringList(response))
                Dispatch::main(self, [self, tags = *tags] { self->setTags(tags); });
        });
}

void QBBookmarksController::setTags(const QStringList& tags)
{
    m_tags = tags;
    rebuildTagsMenu();
}

QAction* QBBookmarksController::commandAction(const QByteArray& command, QAction* standIn) const
{
    if (window() != this) {
        // Two enabled items with one shortcut in a window would cancel each other out.
        const QList<QAction*> actions = window()->findChildren<QAction*>();
        for (QAction* action : actions) {
            if (action != standIn && action->property(KRCommandRouter::kActionProperty).toByteArray() == command)
                return action;
        }
    }
    return standIn;
}

void QBBookmarksController::rebuildTagsMenu()
{
    // The button's own title stays; everything under it is made anew.
    m_tagsMenu->clear();
    if (!m_tags.isEmpty()) {
        // Disabled, so that the heading cannot be triggered and reach selectTag().
        m_tagsMenu->addAction(QStringLiteral("Recent Tags"))->setEnabled(false);
        for (const QString& tag : std::as_const(m_tags)) {
            QAction* item = m_tagsMenu->addAction(qb_menuItemTitle(tag));
            // The tag itself is kept as data, since selectTag() takes the name from there and not
            // from the item's title.
            item->setData(tag);
        }
        m_tagsMenu->addSeparator();
    }
    const struct
    {
        QByteArray command;
        QAction* standIn;
        QKeySequence shortcut;
    } commands[] = {
        {KRCommands::showAllTags, m_allTagsItem, kAllTagsShortcut},
        {KRCommands::newBookmark, m_newBookmarkItem, kNewBookmarkShortcut},
    };
    for (const auto& command : commands) {
        QAction* item = commandAction(command.command, command.standIn);
        const bool isStandIn = item == command.standIn;
        command.standIn->setShortcut(isStandIn ? command.shortcut : QKeySequence());
        // Added to the pane as well as the menu, so that the shortcut belongs to the pane's
        // window. Adding the same action again on the next rebuild still lists it once.
        if (isStandIn)
            addAction(command.standIn);
        else
            removeAction(command.standIn);
        m_tagsMenu->addAction(item);
    }
}

void QBBookmarksController::selectTag(QAction* item)
{
    // Tag items lack this property and give an empty command, so they pass both checks below and
    // are told by their data.
    const QByteArray command = item->property(KRCommandRouter::kActionProperty).toByteArray();
    // New Bookmark leaves the selected tab as it is.
    if (item == m_newBookmarkItem || command == KRCommands::newBookmark)
        return;
    showTab(BookmarksTab);
    // "All Tags" shows its window by itself: the application's command, or the stand-in's notification.
    if (item == m_allTagsItem || command == KRCommands::showAllTags)
        return;
    if (item->data().typeId() == QMetaType::QString)
        selectTagWithName(item->data().toString());
}

// MARK: - Commands

void QBBookmarksController::newDocument(QObject* sender)
{
    // The highlights list gets the command first; when it answers false, the router passes the
    // command on as it does for the other tabs.
    if (m_selectedTab == HighlightsTab && m_highlightsController && m_highlightsController->newDocument())
        return;
    if (KRCommandRouter* router = KRCommandRouter::shared())
        router->passOn(this, KRCommands::newDocument, sender);
}

void QBBookmarksController::validateMenuItem(KRMenuItemState& item) const
{
    item.enabled = true;
    // Follows the same test as newDocument(), so that the title names what the command would do on
    // the selected tab.
    if (item.action == KRCommands::newDocument)
        item.title = m_selectedTab == HighlightsTab && m_highlightsController ? m_highlightsController->newDocumentTitle()
                                                                              : QStringLiteral("New Post");
}
