/*
 * Builds the main window, a sidebar of sections beside one content area, and switches that area
 * between service pages and native panes, with overlays on top. Sections change through
 * showTimelinePage() or showPane(): both clear away overlays and the old section, install the new
 * widget as m_rootController and mark its sidebar row. m_pages is the delegate of the web pages,
 * m_navigator runs overlays and selection, and m_poller looks for new posts once a first page has
 * loaded. Toolbar, refresh and message bar follow m_selectedTimeline. The set-up steps depend on
 * their order, since later ones use what earlier ones made.
 */
#include "timeline/KRTimelineController.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/NativeWindowBackground.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/seams/KRAccountChanges.h"
#include "shell/seams/KRCommands.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRSession.h"
#include "shell/views/KRAccountPopoverBox.h"
#include "shell/views/KRRoundedImageView.h"
#include "timeline/KRDiscoverController.h"
#include "timeline/KRGoToUserController.h"
#include "timeline/KRMenuCell.h"
#include "timeline/KROverlayNavigator.h"
#include "timeline/KRRepliesController.h"
#include "timeline/KRSections.h"
#include "timeline/KRServicePageHost.h"
#include "timeline/KRServicePages.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/KRTimelineCommands.h"
#include "timeline/KRToolbarController.h"
#include "timeline/QBLinkHoverBubble.h"
#include "timeline/QBMessageBox.h"
#include "timeline/QBPageScripts.h"
#include "timeline/QBPostSelection.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/QBRestoreCursorView.h"
#include "timeline/QBSimpleTimelineController.h"
#include "timeline/QBStatusBubbleView.h"
#include "timeline/QBTimelineBackgroundView.h"
#include "timeline/QBTimelineKeyRouter.h"
#include "timeline/TimelineNotifications.h"

namespace {

using namespace TimelineNotifications;

// The saved layout is looked up by these two keys, so renaming one makes the next launch fall back
// to the default size or split.
const QString kWindowFrameKey = QStringLiteral("TimelineWindow");
const QString kSplitViewKey = QStringLiteral("TimelineSplitView");

constexpr int kSeparatorHeight = 10;
constexpr int kRowHeight = 30;
// How long the message bar and its spinner may stay after a refresh before they are put away.
constexpr int kHideMessageFieldDelayMs = 1500;

// The arrow of the account box, drawn for the appearance.
QPixmap switchAccountArrow(bool dark)
{
    // The same size as the label that shows it, which setupToolbarViews() fixes at 16 by 19.
    QPixmap pixmap(16, 19);
    // A new pixmap holds undefined pixels, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dark ? QColor(230, 230, 230) : QColor(60, 60, 60), 1.6, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    QPainterPath path;
    // A chevron pointing down: from (4, 8) to its tip at (8, 12) and up again to (12, 8).
    path.moveTo(4, 8);
    path.lineTo(8, 12);
    path.lineTo(12, 8);
    painter.drawPath(path);
    return pixmap;
}

} // namespace

// The parameter is moved into m_panes, so everything after that, the bookshelf windows included,
// reads the member. In the body, setupWindowViews() comes before setupPages() and
// setupNavigation(), which hand out its widgets; setupSidebar() comes before setupTable(), which
// makes a row for each item; and setupToolbarViews() comes before setupUser(), which fills the
// account box.
KRTimelineController::KRTimelineController(KRSectionPanes panes, QWidget* parent)
    : QMainWindow(parent), m_panes(std::move(panes)), m_bookshelfWindows(new KRBookshelfWindows(m_panes.booksWindows(), this))
{
    // The reading sections of this folder, unless the program's entry provides others.
    if (!m_panes.provides(int(KRSectionKind::Discover)))
        m_panes.provide<KRDiscoverController>(int(KRSectionKind::Discover));
    if (!m_panes.provides(int(KRSectionKind::Replies)))
        m_panes.provide<KRRepliesController>(int(KRSectionKind::Replies));
    setWindowTitle(QStringLiteral("Quillby"));
    setObjectName(QStringLiteral("TimelineWindow"));
    setupSidebar();
    setupWindowViews();
    setupPages();
    setupNavigation();
    setupToolbarViews();
    setupTable();
    setupWindowFrameAutosave();
    setupUser();
    setupNotifications();
    setupPolling();
    // Every run starts in the Timeline. Its page waits for the window's first paint:
    // starting the web engine takes longer than everything else the window does.
    hideMessageField();
    selectSidebarRow(int(KRSectionKind::Timeline));
    // event() looks at this flag on a paint and then opens the Timeline. Opening a section earlier
    // clears it, so a command that arrives before the first paint is not overridden by the
    // Timeline.
    m_initialSectionPending = true;
}

KRTimelineController::~KRTimelineController()
{
    saveWindowFrame();
    // The router's callbacks call m_navigator, so it goes first and can route no key while the
    // rest is taken down.
    delete m_keyRouter;
    // The pages go before the window they report to.
    delete m_rootController;
    // The section just deleted may be a kept pane too; its QPointer is null by now, and deleting
    // null does nothing.
    for (const QPointer<QWidget>& pane : std::as_const(m_keptPanes))
        delete pane;
    // Web pages still under the window, those of overlays for instance, are destroyed only later
    // with its other children. Released here, they do not report to a window that is half gone.
    for (KRServiceWebView* web : findChildren<KRServiceWebView*>())
        m_pages->release(web);
}

// MARK: - Building the window

void KRTimelineController::setupSidebar()
{
    // Row n of the table stands for entry n of this list, separators included; clicks and
    // selectSidebarRow() both rely on that match.
    m_sidebarItems = KRSections::sidebarItems(KRSettings::hasBrindleBlog(), KRSettings::prefersExternalBlog());
}

void KRTimelineController::setupWindowViews()
{
    m_splitView = new QSplitter(Qt::Horizontal, this);
    m_splitView->setObjectName(kSplitViewKey);
    // Dragging the handle stops at the minimum widths set below instead of folding a side away.
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);

    QWidget* sidebar = makeSidebarView();
    sidebar->setMinimumWidth(kSidebarMinimumWidth);
    sidebar->setMaximumWidth(kSidebarMaximumWidth);
    m_splitView->addWidget(sidebar);

    m_contentWrapperView = new QWidget(m_splitView);
    m_contentWrapperView->setMinimumWidth(kContentMinimumWidth);
    auto* wrapperLayout = new QVBoxLayout(m_contentWrapperView);
    wrapperLayout->setContentsMargins(0, 0, 0, 0);
    // Makes m_containerView as a child of the wrapper, so the wrapper must exist first and the
    // container can be added to its layout only afterwards.
    setupContentView();
    wrapperLayout->addWidget(m_containerView);
    m_splitView->addWidget(m_contentWrapperView);
    // When the window grows, the extra width goes to the content and the sidebar keeps its own.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);

    // Both bubbles float over the content outside its layout. layoutFloatingViews() places them,
    // called by the event filter whenever the wrapper is resized.
    m_linkHoverBubble = new QBLinkHoverBubble(m_contentWrapperView);
    m_statusBubble = new QBStatusBubbleView(m_contentWrapperView);
    m_contentWrapperView->installEventFilter(this);
    setCentralWidget(m_splitView);
    // Where the pages are drawn by the graphics card (the web engine shares the
    // application's GL context), they need a window made for them: a window that
    // learns of them only when its first page arrives is made again, and blinks
    // and moves. A hidden GL view makes it that kind of window from its first
    // showing. Platforms without a screen (offscreen, minimal) compose nothing
    // through GL, even where they have a GL context: there the pages draw
    // without it, and a GL view would break the window's painting.
    const QString platform = QGuiApplication::platformName();
    if (QOpenGLContext::globalShareContext() && platform != QLatin1String("offscreen") &&
        platform != QLatin1String("minimal")) {
        auto* gpuSurface = new QOpenGLWidget(this);
        gpuSurface->setObjectName(QStringLiteral("GpuSurface"));
        gpuSurface->hide();
    }
    // The two minimum widths plus the handle between them, so the window cannot get narrower than
    // the splitter can divide.
    setMinimumWidth(kSidebarMinimumWidth + kContentMinimumWidth + m_splitView->handleWidth());
}

QWidget* KRTimelineController::makeSidebarView()
{
    auto* view = new QBRestoreCursorView;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 5, 0, 0);
    m_tableView = new QListWidget(view);
    m_tableView->setObjectName(QStringLiteral("SidebarTable"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The highlighted row is always the section shown: only selectSidebarRow
    // selects, so a drag across the rows cannot move the highlight on its own.
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setSpacing(1);
    layout->addWidget(m_tableView);
    return view;
}

void KRTimelineController::setupContentView()
{
    m_containerView = new QBTimelineBackgroundView(m_contentWrapperView);
    auto* layout = new QVBoxLayout(m_containerView);
    layout->setContentsMargins(0, 0, 0, 0);
    m_containerLayout = layout;
    // The bar is a child of the container but not in its layout: it lies over the page, and
    // makeRoomForMessageBox() moves the page down by setting the layout's top margin.
    m_messageBox = new QBMessageBox(m_containerView);
    connect(m_messageBox->refreshButton(), &QPushButton::clicked, this, [this] { refreshTimeline(); });
    // The filter on the bar follows its moves, shows and hides to adjust the page below it; the
    // one on the container follows its size to place the bar.
    m_messageBox->installEventFilter(this);
    m_containerView->installEventFilter(this);
}

void KRTimelineController::makeRoomForMessageBox()
{
    // While the bar shows, and as it slides in, the page starts below it.
    const int covered = m_messageBox->isHidden() ? 0 : qMax(0, m_messageBox->geometry().bottom() + 1);
    // The margin is set only when it differs, as each setting makes the layout run again and the
    // bar sends many moves while it slides. For a bar 40 high at y = -1, bottom() is 38 and the
    // page starts at 39; for one still wholly above the top edge the margin is 0.
    if (m_containerLayout->contentsMargins().top() != covered)
        m_containerLayout->setContentsMargins(0, covered, 0, 0);
}

void KRTimelineController::setupToolbarViews()
{
    m_commands = new KRTimelineCommands(*this);
    m_toolbar = new QToolBar(QStringLiteral("Toolbar"), this);

    m_profileBox = new KRAccountPopoverBox;
    m_profileBox->setMinimumSize(102, 40);
    auto* boxLayout = new QHBoxLayout(m_profileBox);
    boxLayout->setContentsMargins(4, 0, 5, 0);
    boxLayout->setSpacing(0);
    m_profileImageView = new KRRoundedImageView(m_profileBox);
    m_profileImageView->setFixedSize(20, 20);
    m_usernameField = new QLabel(m_profileBox);
    // A QLabel otherwise guesses whether its text is rich text; the user name is to be shown as
    // written.
    m_usernameField->setTextFormat(Qt::PlainText);
    m_switchAccountView = new QLabel(m_profileBox);
    m_switchAccountView->setFixedSize(16, 19);
    // Presses on the avatar, the name and the arrow belong to the box.
    for (QWidget* part : {static_cast<QWidget*>(m_profileImageView), static_cast<QWidget*>(m_usernameField),
                          static_cast<QWidget*>(m_switchAccountView)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    boxLayout->addWidget(m_profileImageView);
    boxLayout->addSpacing(5);
    boxLayout->addWidget(m_usernameField);
    boxLayout->addSpacing(2);
    boxLayout->addWidget(m_switchAccountView);
    m_profileBox->setTriangleView(m_switchAccountView);
    m_profileBox->setupAccountPopover();

    // The Dictate callback goes through the commands object, so the button and the command share
    // one check that Notes is the section shown.
    m_toolbarController =
        new KRToolbarController(m_toolbar, m_profileBox, [this] { m_commands->recordAudioNote(nullptr); }, this);
    m_toolbarController->setupToolbar();
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

void KRTimelineController::updateToolbarForSidebarSelection()
{
    // Needs the toolbar controller, so no sidebar row may be selected before setupToolbarViews()
    // has run. The AI setting is read at each call, which is how a changed preference reaches the
    // toolbar.
    m_toolbarController->updateToolbarForSidebarSelection(m_selectedTimeline,
                                                          KRSettings::boolForKey(SettingsKeys::IsUsingAI));
}

void KRTimelineController::setupTable()
{
    // Clicking a section leaves the keyboard focus out of the list; showRootController() gives it
    // to the new content.
    m_tableView->setFocusPolicy(Qt::NoFocus);
    for (int kind : std::as_const(m_sidebarItems)) {
        auto* item = new QListWidgetItem(m_tableView);
        if (KRSections::isSeparator(kind)) {
            // A separator still takes an item, to keep rows and m_sidebarItems in step. Without
            // flags it can be neither selected nor clicked, and it gets no cell.
            item->setFlags(Qt::NoItemFlags);
            item->setSizeHint(QSize(0, kSeparatorHeight));
            continue;
        }
        item->setSizeHint(QSize(0, kRowHeight));
        auto* cell = new KRMenuCell(kind);
        // The cell covers its item and would take the mouse presses itself; let through, they
        // reach the list, which reports them as clicks.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_tableView->setItemWidget(item, cell);
    }
    connect(m_tableView, &QListWidget::clicked, this, [this](const QModelIndex& index) { tableRowClicked(index.row()); });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateSidebarIcons(); });
}

void KRTimelineController::tableRowClicked(int row)
{
    // A row outside the list gives -1 and is ignored below, as a separator is.
    const int kind = m_sidebarItems.value(row, -1);
    if (kind < 0 || KRSections::isSeparator(kind))
        return;
    showSection(kind);
}

// Null for a separator, which has no cell, and for a row that does not exist, so callers test the
// result.
KRMenuCell* KRTimelineController::menuCellForRow(int row) const
{
    QListWidgetItem* item = m_tableView->item(row);
    return item ? qobject_cast<KRMenuCell*>(m_tableView->itemWidget(item)) : nullptr;
}

void KRTimelineController::setupWindowFrameAutosave()
{
    UserDefaults& defaults = UserDefaults::standard();
    const QByteArray frame = QByteArray::fromBase64(defaults.stringForKey(kWindowFrameKey).toLatin1());
    // Nothing saved, or data Qt does not accept as a geometry, leads to the default size.
    if (frame.isEmpty() || !restoreGeometry(frame))
        resize(1000, 720);
    const QByteArray split = QByteArray::fromBase64(defaults.stringForKey(kSplitViewKey).toLatin1());
    // The window's geometry is set by now, so width() is the restored or the default one. With the
    // default width of 1000, the content gets 1000 less the sidebar's width, but never less than
    // its minimum.
    if (split.isEmpty() || !m_splitView->restoreState(split))
        m_splitView->setSizes({kSidebarWidth, qMax(kContentMinimumWidth, width() - kSidebarWidth)});
}

void KRTimelineController::saveWindowFrame()
{
    // Quitting closes, hides and destroys the window in turn, and every write
    // rewrites and syncs the whole settings file: write only what moved.
    UserDefaults& defaults = UserDefaults::standard();
    const QString frame = QString::fromLatin1(saveGeometry().toBase64());
    if (defaults.stringForKey(kWindowFrameKey) != frame)
        defaults.setObject(frame, kWindowFrameKey);
    const QString split = QString::fromLatin1(m_splitView->saveState().toBase64());
    if (defaults.stringForKey(kSplitViewKey) != split)
        defaults.setObject(split, kSplitViewKey);
}

// Fills the account box for the current default account. It runs again after a change of account,
// and after a change of appearance too, since the arrow is a pixmap drawn in the colour of one
// appearance.
void KRTimelineController::setupUser()
{
    // refreshAccounts() compares this copy with the stored accounts to find out whether the one
    // shown is still there.
    m_selectedAccount = KRSettings::defaultAccount();
    m_usernameField->setText(QStringLiteral("@%1").arg(KRSettings::stringForKey(SettingsKeys::AccountUsername)));
    m_profileImageView->loadFromURL(KRSettings::stringForKey(SettingsKeys::AccountGravatarURL));
    m_switchAccountView->setPixmap(switchAccountArrow(kr_isDarkMode()));
    m_switchAccountView->setProperty("darkmode", kr_isDarkMode());
    m_switchAccountView->setVisible(KRSettings::accounts().size() >= 2);
}

void KRTimelineController::setupNotifications()
{
    // Other parts of the program reach the window through these notifications without holding a
    // pointer to it. The window uses them as well: goToProfile() posts ShowUserProfile, which
    // comes back here.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ShowConversation, [this](const Notification& n) {
        showConversationWithPostID(n.userInfo.value(KeyPostID).toString());
    });
    center.addObserver(this, ShowUserProfile, [this](const Notification& n) {
        showProfileWithUsername(n.userInfo.value(KeyUsername).toString());
    });
    center.addObserver(this, ShowUserFollowing, [this](const Notification& n) {
        m_navigator->showFollowingWithUsername(n.userInfo.value(KeyUsername).toString());
    });
    center.addObserver(this, PopNavigation, [this](const Notification&) { popViewController(); });
    center.addObserver(this, TagsDidUpdate, [this](const Notification& n) {
        QBPageScripts::run(currentWebView(), QBPageScripts::tags(n.userInfo.value(KeyID).toString(),
                                                                 n.userInfo.value(KeyTags).toString()));
    });
    center.addObserver(this, RefreshTimeline, [this](const Notification&) {
        // Must come before the refresh: showing the Timeline reads the sign-in flag, and set
        // afterwards it would count only for the page after this one.
        m_pages->signInIfTextSizeChanged();
        refreshTimeline();
    });
    center.addObserver(this, SwitchAccount, [this](const Notification& n) {
        switchAccount(n.userInfo.value(KeyUsername).toString());
    });
    center.addObserver(this, RefreshAccounts, [this](const Notification&) { refreshAccounts(); });
    center.addObserver(this, SignOut, [this](const Notification&) { accountDidSignOut(); });
    center.addObserver(this, DarkModeAppearanceDidChange, [this](const Notification&) { darkModeAppearanceDidChange(); });
    // Any state other than active, such as inactive, hidden or suspended, counts as going to the
    // background.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            appDidBecomeActive();
        else
            appDidResignActive();
    });
}

// The callbacks look up m_navigator, m_poller and m_rootController when they run, not now. That
// allows the host to be made before the navigator and the poller, provided none of these callbacks
// runs until the constructor is done.
void KRTimelineController::setupPages()
{
    KRServicePageHost::Window window;
    window.widget = this;
    window.linkHoverBubble = m_linkHoverBubble;
    window.currentWebView = [this] { return currentWebView(); };
    window.rootController = [this] { return m_rootController.data(); };
    window.contentWidth = [this] { return m_containerView->width(); };
    window.stopLoadingSidebarRow = [this] { stopLoadingSidebarRow(); };
    window.layoutFloatingViews = [this] { layoutFloatingViews(); };
    // Polling waits for the first service page, since a check starts from the top post that page
    // shows. The notification tells the rest of the program that the page has loaded.
    window.initialLoadDidComplete = [this] {
        m_poller->start();
        NotificationCenter::defaultCenter().post(InitialHybridLoadDidComplete, this);
    };
    // After a sign-out, polling starts again with the next page of a signed-in account.
    window.laterLoadDidComplete = [this] {
        if (!m_signedOut && !m_poller->hasStarted())
            m_poller->start();
    };
    window.cacheUsername = [this](const QString& username) { m_navigator->cacheUsername(username); };
    window.showTopic = [this](const QString& topic) { showTopicsWithSearch(topic); };
    window.showDiscover = [this] { showDiscover(); };
    window.showConversation = [this](const QString& postID) { showConversationWithPostID(postID); };
    window.showProfile = [this](const QString& username) { showProfileWithUsername(username); };
    m_pages = new KRServicePageHost(std::move(window), this);
}

void KRTimelineController::setupNavigation()
{
    KROverlayNavigator::Host host;
    // As in setupPages(), the root is asked for at each call, because every change of section
    // replaces it.
    host.rootController = [this] { return m_rootController.data(); };
    // Overlay pages get the same delegate as the section's page, so links, loads and hovering are
    // handled alike in both; releasing undoes that when an overlay goes.
    host.setupWebView = [this](KRServiceWebView* web) { setupWebDelegates(web); };
    host.releaseWebView = [this](KRServiceWebView* web) { m_pages->release(web); };
    host.selectedTimeline = [this] { return m_selectedTimeline; };
    host.showTimeline = [this] { showTimeline(); };
    host.hideHoveredLink = [this] { hideHoveredLink(); };
    m_navigator = new KROverlayNavigator(m_containerView, std::move(host), this);
    // Reply follows the selection: the window's own and an overlay page's.
    connect(m_navigator->selection(), &QBPostSelection::selectionChanged, this,
            [] { KRCommandRouter::setNeedsValidation(); });
    connect(m_navigator, &KROverlayNavigator::overlaySelectionChanged, this,
            [] { KRCommandRouter::setNeedsValidation(); });
    // Up and Down move the selection and any other key goes to the navigator's keyDown(). The last
    // callback tells the router whether the navigation stack holds anything.
    m_keyRouter = new QBTimelineKeyRouter(
        this,
        [this](int key) {
            if (key == Qt::Key_Up)
                m_navigator->moveUp();
            else if (key == Qt::Key_Down)
                m_navigator->moveDown();
            else
                m_navigator->keyDown(key);
        },
        [this] { return !m_navigator->navigationStack().isEmpty(); });
}

// To be called before the page starts loading, or the host misses the start of that load and the
// decisions on its first navigations.
void KRTimelineController::setupWebDelegates(KRServiceWebView* webView)
{
    m_pages->attach(webView);
}

// MARK: - Sections

void KRTimelineController::showSection(int kind)
{
    // Timeline and Mentions are service pages made anew at each visit, while other sections come
    // from m_panes through showPane(). A kind that KRSections has no title for is ignored, and the
    // shown section stays.
    if (kind == int(KRSectionKind::Timeline))
        showTimelinePage(false);
    else if (kind == int(KRSectionKind::Mentions))
        showTimelinePage(true);
    else if (!KRSections::title(kind).isEmpty())
        showPane(kind, true);
}

void KRTimelineController::showTimeline()
{
    showSection(int(KRSectionKind::Timeline));
}

void KRTimelineController::showMentions()
{
    showSection(int(KRSectionKind::Mentions));
}

void KRTimelineController::showFavorites()
{
    showSection(int(KRSectionKind::Bookmarks));
}

void KRTimelineController::showDiscover()
{
    showSection(int(KRSectionKind::Discover));
}

void KRTimelineController::showPosts()
{
    showSection(int(KRSectionKind::Posts));
}

void KRTimelineController::showPages()
{
    showSection(int(KRSectionKind::Pages));
}

void KRTimelineController::showUploads()
{
    showSection(int(KRSectionKind::Uploads));
}

void KRTimelineController::showCategories()
{
    showSection(int(KRSectionKind::Categories));
}

void KRTimelineController::showReplies()
{
    showSection(int(KRSectionKind::Replies));
}

void KRTimelineController::showBookshelves()
{
    showSection(int(KRSectionKind::Bookshelves));
}

void KRTimelineController::showMovies()
{
    showSection(int(KRSectionKind::Movies));
}

void KRTimelineController::showNotes()
{
    showNotesWithRefresh(true);
}

void KRTimelineController::showNotesWithRefresh(bool refresh)
{
    showPane(int(KRSectionKind::Notes), refresh);
}

void KRTimelineController::showNotesAndStartNewNote()
{
    // Without the refresh, a kept pane is not told to deselect and reload just before it gets the
    // command for the new note.
    showNotesWithRefresh(false);
    // By now showPane() has made the Notes pane the root, so the command reaches it and not the
    // section that was shown before.
    KRCommands::send(m_rootController, KRCommands::Pane::startNewNote);
}

void KRTimelineController::showNotesAndRecordAudioNote()
{
    showNotesWithRefresh(false);
    KRCommands::send(m_rootController, KRCommands::Pane::recordAudioNote);
}

bool KRTimelineController::isSelectedFavorites() const
{
    return m_selectedTimeline == int(KRSectionKind::Bookmarks);
}

void KRTimelineController::showTimelinePage(bool mentions)
{
    // Cleared even if the signed-out test below ends the call, so the timer queued by the first
    // paint does not try again.
    m_initialSectionPending = false;
    // While signed out no page is made; refreshAccounts() clears the flag once there is an account
    // and calls showTimeline() again.
    if (m_signedOut)
        return;
    const int kind = int(mentions ? KRSectionKind::Mentions : KRSectionKind::Timeline);
    // Set before the row is selected further down, because selectSidebarRow() updates the toolbar
    // from this value.
    m_selectedTimeline = kind;
    closeOverlays();

    // Only the Timeline goes through the sign-in address. Mentions loads its plain address and
    // leaves a pending sign-in for the next Timeline page.
    const bool signIn = !mentions && m_pages->shouldSignInForTimeline();
    const QUrl url = mentions ? KRServicePages::mentionsURL()
                              : (signIn ? m_pages->signedInTimelineURL() : KRServicePages::timelineURL());
    auto* page = new QBSimpleTimelineController(url);
    // The delegate is attached first, then the host hears whether this Timeline load signs in, and
    // only then may loading begin.
    setupWebDelegates(page->webView());
    if (!mentions)
        m_pages->timelineWillLoad(page->webView(), signIn);
    showRootController(page);
    selectSidebarRow(kind);
    startLoadingSidebarRow(kind);
    // Loading comes last, when the page is in the window and its row is marked as loading: a stop
    // reported by this load then follows the start instead of coming before it.
    page->loadURL();
}

// Shows a section from m_panes. Kinds for which keepsPane() is true are made once and shown again
// on later visits; the others are made each time and deleted when left. With refreshKeptPane, a
// second visit to a kept section first sends deselectAll and then the section's refresh command,
// while a pane just made gets neither.
void KRTimelineController::showPane(int kind, bool refreshKeptPane)
{
    m_initialSectionPending = false;
    m_selectedTimeline = kind;
    closeOverlays();
    // Null when the section has no kept pane, either because this is its first visit or because
    // its kind is not kept.
    QWidget* pane = m_keptPanes.value(kind);
    const bool made = !pane;
    if (made) {
        pane = m_panes.make(kind);
        if (KRSections::keepsPane(kind))
            m_keptPanes.insert(kind, pane);
    } else if (refreshKeptPane) {
        KRCommands::send(pane, KRCommands::Pane::deselectAll);
        KRCommands::send(pane, KRSections::refreshCommand(kind));
    }
    // A pane that shows a service page has the window as its page's delegate
    // before it starts loading.
    auto* page = qobject_cast<QBSimpleTimelineController*>(pane);
    if (page)
        setupWebDelegates(page->webView());
    showRootController(pane);
    // Only a pane made in this call starts loading; a kept one still holds its page from the
    // earlier visit. The page is in the window before it starts.
    if (page && made)
        page->viewDidLoad();
    selectSidebarRow(kind);
    startLoadingSidebarRow(kind);
}

// Clears the whole content area: overlays, selection, message bar and the section itself.
// Afterwards m_rootController is null until showRootController() sets the next one, and after a
// sign-out it stays null, so code that uses it between sections must expect that.
void KRTimelineController::closeOverlays()
{
    hideHoveredLink();
    // A widget in the section being left gives up the focus first, so that no key press goes to
    // something about to be hidden or deleted.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    m_navigator->popToRootViewController();
    m_navigator->clearSelection();
    m_messageBox->hide();
    if (m_rootController) {
        // With the overlays popped above, the page in front is the section's own, which is the one
        // the host has to hear about. Called before popping, this would name an overlay's page.
        m_pages->sectionPageWillLeave(currentWebView());
        m_containerLayout->removeWidget(m_rootController);
        m_rootController->hide();
        // A kept pane waits, hidden, for its section's next visit; every other goes,
        // later: this may run inside one of the page's own calls (a clicked link).
        if (!m_keptPanes.values().contains(m_rootController))
            m_rootController->deleteLater();
        // Cleared by hand because a kept pane lives on and a page waiting for deleteLater() still
        // exists; the pointer would go on naming the old section.
        m_rootController = nullptr;
    }
}

void KRTimelineController::showRootController(QWidget* controller)
{
    hideHoveredLink();
    m_rootController = controller;
    controller->setParent(m_containerView);
    m_containerLayout->addWidget(controller);
    // setParent() leaves a widget hidden, and a kept pane was also hidden when its section was
    // left, so it has to be shown explicitly.
    controller->show();
    // A child added later lies above its siblings, so without this the new content would cover the
    // message bar.
    m_messageBox->raise();
    // Reply follows the page's selection.
    if (auto* page = qobject_cast<QBSimpleTimelineController*>(controller))
        connect(page, &QBSimpleTimelineController::selectionChanged, this, [] { KRCommandRouter::setNeedsValidation(); });
    // The focus is given in a dispatched call rather than in the middle of the switch. The lambda
    // holds a plain pointer, good only while the pane exists, so the pane is also passed as a
    // QPointer.
    Dispatch::main(QPointer<QWidget>(controller), [controller] {
        if (auto* page = qobject_cast<QBSimpleTimelineController*>(controller))
            page->focusContent();
        else
            controller->setFocus();
    });
}

// Puts away the bar and also stops the spinner that refreshTimeline() started. closeOverlays()
// only hides the bar and leaves the spinner as it is.
void KRTimelineController::hideMessageField()
{
    m_messageBox->hide();
    m_messageBox->messageSpinner()->stopAnimation();
}

// MARK: - New posts and publishing status

void KRTimelineController::setupPolling()
{
    m_poller = new QBTimelinePoller(this);
    m_poller->isShowingTimeline = [this] { return m_selectedTimeline == int(KRSectionKind::Timeline); };
    // The answer is handed to a callback because the page runs the script asynchronously. `done`
    // is called on both paths, with an empty id when the section has no web page, so the poller
    // gets an answer either way.
    m_poller->fetchTopPostID = [this](std::function<void(const QString&)> done) {
        // The Timeline's own page, even under an overlay: new posts are counted from its top post.
        KRServiceWebView* web = KROverlayNavigator::webViewOf(m_rootController);
        if (!web) {
            done(QString());
            return;
        }
        web->runJavaScript(QBPageScripts::topPostID(), [done](const QVariant& result) { done(result.toString()); });
    };
    m_poller->showAnswer = [this](const QBTimelinePoller::Answer& answer) { showCheckAnswer(answer); };
}

void KRTimelineController::showCheckAnswer(const QBTimelinePoller::Answer& answer)
{
    using Display = QBTimelinePoller::Answer::Display;
    // Unchanged leaves bar and bubble as they are, and the two publishing states touch only the
    // bubble. NewPosts and NothingNew settle the bar one way or the other and both end the
    // publishing status.
    switch (answer.display) {
    case Display::Unchanged:
        break;
    case Display::Processing:
        // The bubble is told whether the window is active before it shows, as changeEvent()
        // reports only later changes.
        m_statusBubble->setWindowActive(isActiveWindow());
        m_statusBubble->showProcessingStatus();
        break;
    case Display::Publishing:
        m_statusBubble->setWindowActive(isActiveWindow());
        m_statusBubble->showPublishingStatus(answer.status, answer.progress);
        break;
    case Display::NewPosts:
        showMessageField(answer.message);
        m_statusBubble->hidePublishingStatus(true);
        break;
    case Display::NothingNew:
        hideMessageField();
        m_statusBubble->hidePublishingStatus(true);
        break;
    }
}

void KRTimelineController::showMessageField(const QString& text)
{
    // New posts are news only in the Timeline.
    if (m_selectedTimeline != int(KRSectionKind::Timeline))
        return;
    m_messageBox->showMessage(text);
}

// Reloads the selected section in the way KRSections::refresh() names for its kind: by making it
// anew, by a command to its pane, or not at all.
void KRTimelineController::refreshTimeline()
{
    const int kind = m_selectedTimeline;
    if (kind != int(KRSectionKind::Bookmarks))
        m_messageBox->messageSpinner()->startAnimation();
    switch (KRSections::refresh(kind)) {
    case KRSections::Refresh::ShowAnew:
        showSection(kind);
        break;
    case KRSections::Refresh::SendToPaneElseShowAnew:
        // send() returns false when the pane does not take the command, and the section is then
        // opened again from the start.
        if (!KRCommands::send(m_rootController, KRSections::refreshCommand(kind)))
            showSection(kind);
        break;
    case KRSections::Refresh::SendToPane:
        // A pane of another kind (a placeholder) has nothing to reload.
        KRCommands::send(m_rootController, KRSections::refreshCommand(kind));
        break;
    case KRSections::Refresh::Nothing:
        break;
    }
    // Scheduled whatever the kind, so the spinner started above stops even if no check reports
    // back. showSection() may have replaced the page by then, which does not matter as the bar
    // belongs to the window.
    Clock::current().schedule(kHideMessageFieldDelayMs, this, [this] { hideMessageField(); });
}

void KRTimelineController::performFindPanelAction()
{
    if (!KRCommands::send(m_rootController, KRCommands::Pane::showSearch))
        KRCommands::send(m_rootController, KRCommands::Pane::focusSearch);
}

// Both menu validation and newCategory() use this test, so an enabled item and a working command
// go together. The section alone is not enough: the pane in it must answer the command too.
bool KRTimelineController::canCreateNewCategory() const
{
    return m_selectedTimeline == int(KRSectionKind::Categories)
           && KRCommands::answers(m_rootController.data(), KRCommands::newCategory);
}

void KRTimelineController::newCategory(QObject* sender)
{
    if (canCreateNewCategory())
        KRCommands::send(m_rootController, KRCommands::newCategory, sender);
}

void KRTimelineController::reply()
{
    // The page in front answers: the top overlay's, else the section's; pages
    // without a controller of their own reply to the window's selection.
    if (auto* page = qobject_cast<QBSimpleTimelineController*>(m_navigator->currentContainerView()))
        page->reply();
    else
        QBSimpleTimelineController::replyToPostID(m_navigator->selectedPostID(), this);
}

QString KRTimelineController::selectedPostID() const
{
    // The selection of the page in front, as reply() sees it.
    if (auto* page = qobject_cast<QBSimpleTimelineController*>(m_navigator->currentContainerView()))
        return page->selectedPostID();
    return m_navigator->selectedPostID();
}

void KRTimelineController::goToProfile()
{
    const auto account = KRSettings::defaultAccount();
    if (!account)
        return;
    // The profile is opened by the window's own observer of this notification, so the command
    // takes the same path as a request from elsewhere in the program.
    NotificationCenter::defaultCenter().post(ShowUserProfile, this, {{KeyUsername, account->username()}});
}

KRGoToUserController* KRTimelineController::goToUserController() const
{
    return m_goToUserController;
}

void KRTimelineController::goToUser()
{
    // A second request brings the open sheet to the front instead of making another.
    if (m_goToUserController) {
        m_goToUserController->raise();
        m_goToUserController->activateWindow();
        return;
    }
    m_goToUserController = new KRGoToUserController(this);
    m_goToUserController->setWindowModality(Qt::WindowModal);
    // Whatever way the sheet ends, it goes.
    connect(m_goToUserController, &QDialog::finished, m_goToUserController, &QObject::deleteLater);
    // Unlike exec(), open() returns at once, so the sheet's end is learned from its finished
    // signal, connected before it opens.
    m_goToUserController->open();
}

void KRTimelineController::toggleBookmarkSummaries()
{
    const bool showing = !KRSettings::boolForKey(SettingsKeys::IsShowingBookmarkSummaries);
    // Stored before the request is sent: the menu and the bookmarks can use the new value at once,
    // whatever becomes of the request.
    KRSettings::setBool(showing, SettingsKeys::IsShowingBookmarkSummaries);
    // The answer changes nothing: the next launch reads the service's value back.
    KRClient::withPath(QStringLiteral("/bookmarks/settings"))
        .postWithParams({{QStringLiteral("summaries"), showing ? 1 : 0}}, [](const HttpResponse&) {});
    // Posted without waiting for the service's answer.
    NotificationCenter::defaultCenter().post(RefreshBookmarks, this);
}

// MARK: - Overlays

void KRTimelineController::showConversationWithPostID(const QString& postID)
{
    m_navigator->showConversationWithPostID(postID);
}

void KRTimelineController::showProfileWithUsername(const QString& username)
{
    // Otherwise the bubble could still show a link of the page that the profile now covers.
    hideHoveredLink();
    m_navigator->showProfileWithUsername(username);
}

void KRTimelineController::showTopicsWithSearch(const QString& topic)
{
    m_navigator->showTopicsWithSearch(topic);
}

void KRTimelineController::popViewController()
{
    m_navigator->popViewController();
}

// MARK: - Service pages

KRServiceWebView* KRTimelineController::currentWebView() const
{
    // The callbacks given to m_pages exist before setupNavigation() makes the navigator, hence the
    // test. A null result means that no web page is in front.
    return m_navigator ? m_navigator->currentWebView() : nullptr;
}

// From here to showURL() the calls pass straight on to m_pages, which holds the sign-in and
// first-load state; the window keeps no copy that could differ.
QUrl KRTimelineController::signedInTimelineURL() const
{
    return m_pages->signedInTimelineURL();
}

void KRTimelineController::completeInitialHybridLoad()
{
    m_pages->completeInitialHybridLoad();
}

bool KRTimelineController::shouldSignInForTimeline() const
{
    return m_pages->shouldSignInForTimeline();
}

bool KRTimelineController::hasCompletedInitialHybridLoad() const
{
    return m_pages->hasCompletedInitialHybridLoad();
}

void KRTimelineController::usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion)
{
    m_pages->usernameOfPostID(postID, std::move(completion));
}

void KRTimelineController::showURL(const QUrl& url)
{
    m_pages->showURL(url);
}

void KRTimelineController::hideHoveredLink()
{
    // Harmless before setupPages() has made the host: there is nothing to hide then.
    if (m_pages)
        m_pages->hideHoveredLink();
}

// MARK: - Application and accounts

void KRTimelineController::appDidBecomeActive()
{
    m_pages->appDidBecomeActive();
}

void KRTimelineController::appDidResignActive()
{
    m_pages->appDidResignActive();
}

void KRTimelineController::switchAccount(const QString& username)
{
    // The account that stops being current may hold work not yet sent: it is
    // asked about first. Another choice while the question is open is dropped.
    if (m_confirmingAccountSwitch)
        return;
    // Choosing the current account again leaves nothing behind, so it needs no question; it still
    // signs in anew and shows the Timeline.
    const bool leaves = username != KRSettings::stringForKey(SettingsKeys::AccountUsername);
    // The question may be answered after the window is gone, and the callback then does nothing.
    const QPointer<KRTimelineController> self(this);
    const auto proceed = [self, username](bool confirmed) {
        if (!self)
            return;
        // Reset for a refusal as well, or no later choice of account would be accepted.
        self->m_confirmingAccountSwitch = false;
        if (!confirmed)
            return;
        // The session switches first: setupUser() reads the new account from the settings, and
        // showTimeline() then builds the sign-in address for it, using the flag set in between.
        KRSession::shared().switchAccount(username);
        self->m_pages->signInAgain();
        self->setupUser();
        self->showTimeline();
    };
    if (!leaves) {
        proceed(true);
        return;
    }
    // Set before asking. If confirm() called `proceed` before returning, setting it afterwards
    // would leave it on and block further switches.
    m_confirmingAccountSwitch = true;
    KRAccountChanges::confirm(KRAccountChange::SwitchAccount, proceed);
}

void KRTimelineController::accountDidSignOut()
{
    // The window stays for the next sign-in, but keeps no page of the account
    // and asks the service nothing until then.
    m_signedOut = true;
    m_poller->stop();
    closeOverlays();
    m_selectedAccount.reset();
    // The next Timeline page belongs to a new sign-in and must not rely on the one that just
    // ended.
    m_pages->signInAgain();
}

void KRTimelineController::refreshAccounts()
{
    const QList<KRAccount> accounts = KRSettings::accounts();
    // Cleared before showTimeline() below, which returns without a page while this flag is set.
    if (!accounts.isEmpty())
        m_signedOut = false;
    // True after a sign-out, which resets m_selectedAccount, and also when the account shown is no
    // longer in the list. Otherwise the page stays, and only the arrow and the toolbar are brought
    // up to date.
    if (!m_selectedAccount || !accounts.contains(*m_selectedAccount)) {
        m_pages->signInAgain();
        setupUser();
        showTimeline();
    }
    m_switchAccountView->setVisible(accounts.size() >= 2);
    // The Preferences post this after the AI setting changed: Dictate follows it.
    updateToolbarForSidebarSelection();
}

void KRTimelineController::darkModeAppearanceDidChange()
{
    // The Timeline page is made again through the sign-in address, and setupUser() redraws the
    // arrow in the new colours. Whatever section was shown before, the window ends up in the
    // Timeline.
    m_pages->signInAgain();
    setupUser();
    showTimeline();
}

// MARK: - Sidebar

void KRTimelineController::selectSidebarRow(int kind)
{
    // Blocks the list's own signals only. The selection model is a separate object, so its
    // selectionChanged still reaches updateSidebarIcons().
    const QSignalBlocker blocker(m_tableView);
    const int row = m_sidebarItems.indexOf(kind);
    // A section that the sidebar does not list leaves no row highlighted.
    if (row < 0) {
        m_tableView->clearSelection();
    } else {
        m_tableView->setCurrentRow(row);
        // In NoSelection mode, setting the current row selects nothing, so the highlight is made
        // through the selection model.
        m_tableView->selectionModel()->select(m_tableView->model()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect);
    }
    updateToolbarForSidebarSelection();
    KRCommandRouter::setNeedsValidation();
}

void KRTimelineController::startLoadingSidebarRow(int kind)
{
    // KeyRow carries the section's kind, not its position in the list.
    NotificationCenter::defaultCenter().post(TimelineDidStartLoading, this, {{KeyRow, kind}});
}

void KRTimelineController::stopLoadingSidebarRow()
{
    NotificationCenter::defaultCenter().post(TimelineDidStopLoading, this);
}

// Runs when the selection changes and when the window becomes active or inactive, and sets both
// states on each cell anew. Separators have no cell and are passed over.
void KRTimelineController::updateSidebarIcons()
{
    const bool dimmed = !isActiveWindow();
    for (int row = 0; row < m_tableView->count(); ++row) {
        if (KRMenuCell* cell = menuCellForRow(row)) {
            cell->setIconDimmed(dimmed);
            cell->setSelected(m_tableView->item(row)->isSelected());
        }
    }
}

// MARK: - Events

void KRTimelineController::layoutFloatingViews()
{
    const QRect wrapper = m_contentWrapperView->rect();
    m_statusBubble->placeInside(wrapper.size());
    const int margin = QBLinkHoverBubble::kMargin;
    const QSize hint = m_linkHoverBubble->sizeHint();
    // The smallest of the text's own width, the maximum, and the room between the margins. The
    // last is negative while the wrapper is narrower than both margins, which is why the width is
    // raised to 0 below.
    const int bubbleWidth = std::min({hint.width(), QBLinkHoverBubble::kMaximumWidth, wrapper.width() - 2 * margin});
    m_linkHoverBubble->setGeometry(margin, wrapper.height() - margin - hint.height(), qMax(0, bubbleWidth),
                                   hint.height());
    // One pixel beyond the container at the left, top and right: for a container 600 wide, the bar
    // starts at -1 and is 602 wide.
    m_messageBox->setGeometry(-1, -1, m_containerView->width() + 2, QBMessageBox::kHeight);
}

bool KRTimelineController::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_contentWrapperView || watched == m_containerView) && event->type() == QEvent::Resize)
        layoutFloatingViews();
    // A sliding bar sends a move for each step, so the page follows it down and up.
    if (watched == m_messageBox
        && (event->type() == QEvent::Move || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        makeRoomForMessageBox();
    // The filter only watches; the events go on to their widgets.
    return QMainWindow::eventFilter(watched, event);
}

bool KRTimelineController::event(QEvent* event)
{
    // Shown before it is mapped: until its first frame, which takes a moment
    // through the graphics card, it appears in its own colour, never black.
    if (event->type() == QEvent::Show)
        NativeWindowBackground::fillWithWindowColor(this);
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && m_initialSectionPending) {
        // The zero timer lets this paint finish before the page is made. The flag is tested again
        // because several paints can each queue a timer, and a section may have been opened in the
        // meantime; only the first call that still finds it set opens the Timeline.
        QTimer::singleShot(0, this, [this] {
            if (m_initialSectionPending)
                showTimeline();
        });
    }
    return handled;
}

void KRTimelineController::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutFloatingViews();
}

void KRTimelineController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        updateSidebarIcons();
        m_statusBubble->setWindowActive(isActiveWindow());
        // Hovered links are shown only while the window is active.
        if (!isActiveWindow())
            hideHoveredLink();
        // The page in front is told of the change by a script, so it can act differently in the
        // foreground and in the background.
        QBPageScripts::run(currentWebView(), isActiveWindow() ? QBPageScripts::foreground() : QBPageScripts::background());
    }
}

void KRTimelineController::closeEvent(QCloseEvent* event)
{
    saveWindowFrame();
    QMainWindow::closeEvent(event);
}

// A window can be hidden without being closed, so the frame is saved here as well as in
// closeEvent().
void KRTimelineController::hideEvent(QHideEvent* event)
{
    saveWindowFrame();
    QMainWindow::hideEvent(event);
}
