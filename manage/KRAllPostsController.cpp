/*
 * Shows a blog's posts or its pages in one table, with drafts, scheduled posts and search as other
 * views of it. Answers are parsed off the main thread and applied on it, and request numbers let a
 * newer listing or search overrule an older one. Scheduled posts are not fetched but picked out of
 * m_allPosts. Whatever list is shown goes into m_currentPosts and the model together, because row
 * numbers from the table are looked up in m_currentPosts. Segment flags can be cleared while the
 * tabs are rebuilt, so callers note them beforehand.
 */
#include "manage/KRAllPostsController.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QUrl>

#include "editor/EditorNotifications.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/HttpResponse.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/ItemViewExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/seams/KRCommands.h"
#include "shell/service/KRClient.h"
#include "shell/views/KRBlogsController.h"
#include "shell/views/KRBlogsRefresher.h"
#include "shell/views/KRHostnameButton.h"
#include "timeline/KRPostCell.h"
#include "timeline/KRPostListModel.h"
#include "timeline/KRPostTableView.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_AllPosts.h"

using namespace TimelineNotifications;

namespace {

// Names and values for the /micropub requests; the listings of posts and of pages differ only in
// their channel.
const QString kQuery = QStringLiteral("q");
const QString kSource = QStringLiteral("source");
const QString kDestination = QStringLiteral("mp-destination");
const QString kChannel = QStringLiteral("mp-channel");
const QString kFilter = QStringLiteral("filter");
const QString kLimit = QStringLiteral("limit");
const QString kOffset = QStringLiteral("offset");
const QString kDefaultChannel = QStringLiteral("default");
const QString kPagesChannel = QStringLiteral("pages");

// The blog every request names: the chosen one, else "" for the account's default.
QString destinationUID()
{
    return KRBlogsController::currentDestinationUID();
}

// Text such as "12" converts as well as a number does. Anything that cannot be converted gives 0,
// which callers treat as no id.
qint64 integerValue(const QVariant& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : 0;
}

bool isAnswered(const HttpResponse& response)
{
    return response.succeeded() && response.statusCode >= 200 && response.statusCode <= 299;
}

// Entries that are not maps are skipped, and a value that is no list gives no posts. The channel
// is taken from the request, not from the answer.
QList<KRPostRef> postsFromItems(const QVariant& items, const QString& channel)
{
    QList<KRPostRef> posts;
    for (const QVariant& item : items.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        auto post = std::make_shared<KRPost>(
            KRPost::initFromProperties(item.toMap().value(QStringLiteral("properties")).toMap()));
        post->channel = channel;
        posts << post;
    }
    return posts;
}

} // namespace

// The order matters: table, notifications and tabs are ready before the first request goes out.
// setupTabs() already puts up the tabs remembered for this blog, so they can show while both
// fetches are still under way.
KRAllPostsController::KRAllPostsController(bool showingPages, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::AllPosts>()), m_model(new KRPostListModel(this)),
      m_cell(new KRPostCell(this)), m_isShowingPages(showingPages)
{
    setObjectName(showingPages ? QStringLiteral("AllPages") : QStringLiteral("AllPosts"));
    m_ui->setupUi(this);
    m_segments = m_ui->segmentedControl;
    // Focus given to the pane as a whole lands in the table.
    setFocusProxy(m_ui->tableView);
    setupTable();
    setupBlogName();
    setupNotifications();
    setupTabs();
    connect(m_ui->searchField, &QLineEdit::textChanged, this, [this] { search(); });
    connect(m_ui->blogNameButton, &QAbstractButton::pressed, this,
            [this] { KRBlogsController::popUpBlogsMenu(m_ui->blogNameButton); });
    new KRBlogsRefresher(this, [this] { setupBlogName(); });
    fetchPosts();
    fetchDrafts();
}

KRAllPostsController::~KRAllPostsController()
{
    // The timer's callback uses this pane, so it must not remain scheduled once the pane is gone.
    Clock::current().cancel(m_scheduledPostsTimer);
}

// MARK: - Set-up

void KRAllPostsController::setupTable()
{
    KRPostTableView* table = m_ui->tableView;
    table->setModel(m_model);
    table->setItemDelegate(m_cell);
    // Hidden until the first page, or its failure, fades it in.
    setTableAlpha(0);
    // A double click names its row; the table's own openRow signal passes -1, which stands for the
    // selected row.
    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(table, &KRPostTableView::openRow, this, [this] { openRow(-1); });
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu's commands act on the selection, so without a selected post no menu opens.
        if (!selectedPost())
            return;
        tableMenu()->popup(m_ui->tableView->viewport()->mapToGlobal(at));
    });
    connect(m_cell, &KRPostCell::thumbnailLoaded, table->viewport(), qOverload<>(&QWidget::update));
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [] { KRCommandRouter::setNeedsValidation(); });
}

// Closing the editor or updating a draft may change either list, so both are fetched again.
// Autosaves touch drafts only: a newly created one fetches all drafts, since the Drafts tab may
// have to appear, while an updated one only has its row replaced. The pages list has no drafts and
// ignores both.
void KRAllPostsController::setupNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, UpdatedBlog, [this](const Notification&) { updatedBlog(); });
    const auto refetch = [this](const Notification&) {
        fetchPosts();
        fetchDrafts();
    };
    center.addObserver(this, ClosePosting, refetch);
    center.addObserver(this, EditorNotifications::DraftDidUpdate, refetch);
    center.addObserver(this, EditorNotifications::AutosavedDraftDidCreate, [this](const Notification&) {
        if (!m_isShowingPages)
            fetchDrafts();
    });
    center.addObserver(this, EditorNotifications::AutosavedDraftDidUpdate, [this](const Notification& n) {
        if (!m_isShowingPages)
            fetchDraftsQuietlyForPostID(n.userInfo.value(EditorNotifications::KeyPostID));
    });
}

void KRAllPostsController::setupTabs()
{
    m_segments->setDrawBase(false);
    m_segments->setExpanding(false);
    m_segments->setUsesScrollButtons(false);
    connect(m_segments, &QTabBar::currentChanged, this, [this] {
        // Segments set by the pane itself change nothing of what is shown.
        if (!m_segments->signalsBlocked())
            segmentChanged();
    });
    loadCachedSegmentState();
}

void KRAllPostsController::setupBlogName()
{
    m_ui->blogNameButton->setTitle(KRBlogsController::currentDestinationName());
    m_ui->blogNameButton->setToolTip(KRBlogsController::currentDestinationName());
    m_ui->blogNameButton->setShowsChevron(KRBlogsController::hasMultipleCachedDestinations());
}


// No timer runs while the pane is hidden, so posts may have come due in the meantime. The flag is
// read first because updateScheduledPosts() clears it when nothing is scheduled any more; the
// table then falls back to all posts.
void KRAllPostsController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const bool wasShowingScheduled = m_isShowingScheduled;
    updateScheduledPosts();
    if (wasShowingScheduled)
        showPosts(m_isShowingScheduled ? m_scheduledPosts : m_allPosts);
}

void KRAllPostsController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Clock::current().cancel(m_scheduledPostsTimer);
    m_scheduledPostsTimer = 0;
}

// The flags are cleared before the tabs are rebuilt, because the rebuild reads them to decide
// which tab stays selected. With both loaded flags false, the new blog's remembered tabs stand
// until its own lists arrive.
void KRAllPostsController::updatedBlog()
{
    m_isShowingDrafts = false;
    m_isShowingScheduled = false;
    m_hasLoadedPosts = false;
    m_hasLoadedDrafts = false;
    m_draftPosts.reset();
    m_scheduledPosts.clear();
    loadCachedSegmentState();
    setupBlogName();
    // The previous blog's rows stay until the first page of this one arrives.
    fetchPosts();
    fetchDrafts();
}

// MARK: - Listing

void KRAllPostsController::refreshPosts()
{
    // Scheduled posts are part of the normal listing, so only the Drafts tab needs the other
    // request.
    if (m_isShowingDrafts)
        fetchDrafts();
    else
        fetchPosts();
}

// With a text long enough for the server in the search field, that search is repeated instead, so
// a refresh does not replace the results with the plain listing. m_allPosts then stays as it was.
void KRAllPostsController::fetchPosts()
{
    if (searchText().size() >= kMinimumServerSearchLength) {
        search();
        return;
    }
    m_hasLoadedPosts = false;
    updateSegmentedControlVisibility();
    fetchPostsForSearch(QString());
}

// Starts a listing or a search under a new request number, which makes answers to earlier ones
// void. The plain listing goes page by page; a search passes limit 0, sends neither limit nor
// offset, and asks for no further page.
void KRAllPostsController::fetchPostsForSearch(const QString& search)
{
    const quint64 requestID = m_postsRequests.next();
    if (search.isEmpty())
        fetchPostsForSearch(search, kFirstPageSize, 0, {}, requestID, true);
    else
        fetchPostsForSearch(search, 0, 0, {}, requestID, false);
}

// Fetches one page. existingPosts holds the pages before it, and requestID is the same for all
// pages of one listing, so that they become outdated together.
void KRAllPostsController::fetchPostsForSearch(const QString& search, int limit, int offset,
                                               const QList<KRPostRef>& existingPosts, quint64 requestID,
                                               bool fetchMore)
{
    const QString channel = m_isShowingPages ? kPagesChannel : kDefaultChannel;
    QVariantMap arguments{{kQuery, kSource}, {kDestination, destinationUID()}, {kChannel, channel}, {kFilter, search}};
    if (limit > 0) {
        arguments.insert(kLimit, limit);
        arguments.insert(kOffset, offset);
    }
    // The answer may come after the pane is gone, so the callback holds a guarded pointer.
    QPointer<KRAllPostsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(arguments, [=](const HttpResponse& response) {
            // Records are built here, off the main thread.
            const auto posts = postsFromResponse(response, channel);
            Dispatch::main(self, [=] {
                if (posts)
                    self->applyPage(search, limit, offset, existingPosts, *posts, requestID, fetchMore);
                else
                    self->applyFailedPage(search, requestID);
            });
        });
}

// Nothing at all means a failed or malformed answer, while an empty list means there are no posts.
// The difference matters: an empty list clears the table, a failure leaves the rows in place.
std::optional<QList<KRPostRef>> KRAllPostsController::postsFromResponse(const HttpResponse& response,
                                                                        const QString& channel)
{
    if (!isAnswered(response) || response.parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant items = response.parsedMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return postsFromItems(items, channel);
}

// Takes in one page in three steps: store it, show it if it still fits the search field and tab,
// and ask for the next page. Storing comes first, because the scheduled posts and the local search
// both read m_allPosts.
void KRAllPostsController::applyPage(const QString& search, int limit, int offset,
                                     const QList<KRPostRef>& existingPosts, const QList<KRPostRef>& page,
                                     quint64 requestID, bool fetchMore)
{
    if (!m_postsRequests.isLatest(requestID))
        return;
    // Noted before the rows change. Refetched posts are new records, so the selection can only be
    // found again by URL.
    const KRPostRef selected = selectedPost();
    const QString selectedURL = selected ? selected->url : QString();
    const QList<KRPostRef> posts = existingPosts + page;
    // A full page suggests that more follow; a shorter one ends the listing.
    const bool wantsMore = fetchMore && limit > 0 && page.size() == limit;
    // Must be read before updateScheduledPosts(), which may close the Scheduled tab.
    const bool wasShowingScheduled = m_isShowingScheduled;
    if (search.isEmpty()) {
        m_allPosts = posts;
        m_hasLoadedPosts = true;
        updateScheduledPosts();
        updateSegmentedControlVisibility();
    }
    const QString field = searchText();
    // A plain listing can arrive while the field holds a text too short for the server, for
    // instance after a refetch. Its posts are then filtered here rather than shown in full.
    const bool shortSearchPage = search.isEmpty() && field.size() >= 1 && field.size() < kMinimumServerSearchLength;
    // The field has moved on to another text, so these rows do not belong in the table.
    if (field != search && !shortSearchPage)
        return;

    // The drafts shown keep the table; the listing still completes behind them.
    if (!m_isShowingDrafts) {
        if (shortSearchPage) {
            showPosts(postsMatchingSearch(field));
        } else {
            // On the Scheduled tab a new page is shown only through the posts it adds to that
            // list.
            const QList<KRPostRef> shown = m_isShowingScheduled ? m_scheduledPosts : posts;
            // Later pages are added below the rows shown, unless the rows shown are another list.
            if (m_isShowingScheduled || wasShowingScheduled || existingPosts.isEmpty()
                || m_model->posts() != existingPosts) {
                showPosts(shown);
            } else {
                // Only the new rows are added, so the rows already in the table are not replaced.
                // This works only while the table holds exactly the earlier pages, which the
                // condition above checks.
                m_currentPosts = shown;
                m_model->appendPosts(page);
            }
        }
        restoreSelectionForPostURL(selectedURL);
    }
    // Runs after each page, so the table appears with the first one while later pages are still
    // loading.
    finishLoading();

    // The last argument limits the listing to three pages. The first page, at offset 0, passes
    // true, so the second may ask again; the second has an offset above 0 and passes false, so the
    // third is the last.
    if (wantsMore)
        fetchPostsForSearch(search, kNextPageSize, offset + limit, posts, requestID, offset == 0);
}

// Only ends the loading state and keeps the rows. A failed plain listing also counts when the
// field holds a short text, because such a text has no server request of its own.
void KRAllPostsController::applyFailedPage(const QString& search, quint64 requestID)
{
    if (!m_postsRequests.isLatest(requestID))
        return;
    const QString field = searchText();
    if (field == search || (search.isEmpty() && field.size() < kMinimumServerSearchLength))
        finishLoading();
}

// The common end of listings and searches. It also ends what deletePost() began, bringing back the
// blog name and stopping the spinner once the list has been fetched again.
void KRAllPostsController::finishLoading()
{
    setupBlogName();
    m_isSearching = false;
    updateLoadingSidebarRow();
    m_ui->progressSpinner->stopAnimation();
    m_ui->blogNameButton->show();
    setTableAlpha(1);
}

// The one place that replaces the whole table. m_currentPosts and the model must hold the same
// posts in the same order, or a selected row would act on another post.
void KRAllPostsController::showPosts(const QList<KRPostRef>& posts)
{
    m_currentPosts = posts;
    m_model->setPosts(posts);
    KRCommandRouter::setNeedsValidation();
}

// Selects the first row with this URL. When the post is no longer listed, or had no URL, nothing
// is selected here.
void KRAllPostsController::restoreSelectionForPostURL(const QString& url)
{
    if (url.isEmpty())
        return;
    for (int row = 0; row < m_currentPosts.size(); ++row) {
        if (m_currentPosts.at(row)->url == url) {
            m_ui->tableView->selectionModel()->setCurrentIndex(m_model->index(row),
                                                               QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
}

void KRAllPostsController::setTableAlpha(qreal alpha)
{
    m_tableAlpha = alpha;
    kr_setViewAlpha(m_ui->tableView, alpha);
}

// A search and a conversation lookup share one loading mark, so it stays on until both are done.
// The pages list has no part in it and only ever posts the stop.
void KRAllPostsController::updateLoadingSidebarRow()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (!m_isShowingPages && (m_isFindingConversation || m_isSearching))
        center.post(TimelineDidStartLoading, this, {{KeyRow, kPostsSidebarRow}});
    else
        center.post(TimelineDidStopLoading, this, {});
}

// MARK: - Drafts

void KRAllPostsController::fetchDrafts()
{
    // Until the answer arrives, the Drafts tab stays as it is, and choosing it waits instead of
    // showing an old list. Both follow from these two flags.
    m_isDownloadingDrafts = true;
    m_hasLoadedDrafts = false;
    updateSegmentedControlVisibility();
    const QVariantMap arguments{{kQuery, kSource},
                                {kDestination, destinationUID()},
                                {kChannel, kDefaultChannel},
                                {QStringLiteral("post-status"), QStringLiteral("draft")}};
    QPointer<KRAllPostsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).getWithQueryArguments(arguments, [self](const HttpResponse& response) {
        // An error told as a JSON object still answers: there are no drafts to show.
        if (response.parsed.typeId() != QMetaType::QVariantMap)
            return;
        const QList<KRPostRef> drafts = postsFromItems(response.parsedMap().value(QStringLiteral("items")), kDefaultChannel);
        Dispatch::main(self, [self, drafts] {
            // updateSegments() closes the Drafts tab when no drafts are left, so the earlier state
            // is kept here. Someone who was on that tab then sees all posts instead.
            const bool wasShowingDrafts = self->m_isShowingDrafts;
            self->m_draftPosts = drafts;
            self->m_isDownloadingDrafts = false;
            self->m_hasLoadedDrafts = true;
            self->updateSegments();
            self->updateSegmentedControlVisibility();
            if (wasShowingDrafts)
                self->showPosts(self->m_isShowingDrafts ? drafts : self->m_allPosts);
        });
    });
}

// Stores the new drafts but exchanges only the row of the given post, so the table is not reset
// while its draft is being autosaved. Ids that are missing, not numeric or not positive are
// ignored.
void KRAllPostsController::fetchDraftsQuietlyForPostID(const QVariant& postID)
{
    const qint64 id = integerValue(postID);
    if (id <= 0)
        return;
    // Kept with the request, so the answer can be checked against the blog chosen by then.
    const QString destination = destinationUID();
    const QVariantMap arguments{{kQuery, kSource},
                                {kDestination, destination},
                                {kChannel, kDefaultChannel},
                                {QStringLiteral("post-status"), QStringLiteral("draft")}};
    QPointer<KRAllPostsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(arguments, [self, id, destination](const HttpResponse& response) {
            if (response.parsed.typeId() != QMetaType::QVariantMap)
                return;
            const QList<KRPostRef> drafts =
                postsFromItems(response.parsedMap().value(QStringLiteral("items")), kDefaultChannel);
            Dispatch::main(self, [self, id, destination, drafts] {
                // An answer about the blog shown before is of no use now.
                if (destinationUID() != destination)
                    return;
                self->m_draftPosts = drafts;
                self->m_hasLoadedDrafts = true;
                if (!self->m_isShowingDrafts)
                    return;
                // A draft absent from the answer leaves its old row standing.
                const auto fresh = std::find_if(drafts.cbegin(), drafts.cend(),
                                                [id](const KRPostRef& p) { return integerValue(p->postID) == id; });
                if (fresh == drafts.cend())
                    return;
                for (int row = 0; row < self->m_currentPosts.size(); ++row) {
                    if (integerValue(self->m_currentPosts.at(row)->postID) != id)
                        continue;
                    if (row < self->m_model->rowCount()) {
                        // List and model are changed together, as in showPosts().
                        self->m_currentPosts[row] = *fresh;
                        self->m_model->replacePost(row, *fresh);
                    }
                    return;
                }
            });
        });
}

// MARK: - Search

QString KRAllPostsController::searchText() const
{
    return m_ui->searchField->text();
}

// Runs on each change of the field and has three outcomes. An empty field restores all posts and
// the tabs, a short text filters the posts already loaded, and a longer one asks the server.
void KRAllPostsController::search()
{
    const QString text = searchText();
    // The cells draw with the search text, so the visible rows are repainted even before any
    // results arrive.
    m_cell->setSearch(text);
    m_ui->tableView->viewport()->update();
    if (text.size() < kMinimumServerSearchLength) {
        // Whatever search is still out is no longer wanted.
        m_postsRequests.next();
        m_isSearching = false;
        updateLoadingSidebarRow();
        setTableAlpha(1);
        if (text.isEmpty()) {
            showPosts(m_allPosts);
            m_segments->setEnabled(true);
        } else {
            showPosts(postsMatchingSearch(text));
            disableTabs();
        }
        return;
    }
    // Set for posts only, because the loading mark belongs to the Posts row of the sidebar.
    m_isSearching = !m_isShowingPages;
    updateLoadingSidebarRow();
    fetchPostsForSearch(text);
    disableTabs();
}

QList<KRPostRef> KRAllPostsController::postsMatchingSearch(const QString& search) const
{
    return postsMatchingSearch(m_allPosts, search);
}

// Keeps the posts whose title or text contains the search, ignoring case, in their original order.
QList<KRPostRef> KRAllPostsController::postsMatchingSearch(const QList<KRPostRef>& posts, const QString& search)
{
    QList<KRPostRef> matching;
    for (const KRPostRef& post : posts) {
        if (post->title.contains(search, Qt::CaseInsensitive) || post->text.contains(search, Qt::CaseInsensitive))
            matching << post;
    }
    return matching;
}

// Search covers all posts rather than one tab, so the first tab is selected and the bar is
// switched off until the field is empty again.
void KRAllPostsController::disableTabs()
{
    m_segments->setEnabled(false);
    {
        // Without the blocker, the change of tab would run segmentChanged() and put all posts over
        // the search results. The flags are therefore reset by hand below.
        const QSignalBlocker blocker(m_segments);
        m_segments->setCurrentIndex(0);
    }
    m_isShowingDrafts = false;
    m_isShowingScheduled = false;
}

void KRAllPostsController::focusSearch()
{
    m_ui->searchField->setFocus(Qt::ShortcutFocusReason);
    m_ui->searchField->selectAll();
}

// MARK: - Segments

QString KRAllPostsController::currentBlogHostname()
{
    // Lower case, so that a change of capitals in the name still finds the same remembered tabs.
    return KRBlogsController::currentDestinationName().toLower();
}

// Tabs are told apart by tag because their positions shift: Scheduled stands at index 2 next to
// Drafts, but at index 1 without it.
QList<int> KRAllPostsController::segmentTags() const
{
    QList<int> tags;
    for (int i = 0; i < m_segments->count(); ++i)
        tags << m_segments->tabData(i).toInt();
    return tags;
}

bool KRAllPostsController::hasSegmentWithTag(int tag) const
{
    return segmentTags().contains(tag);
}

// Rebuilds the tabs and keeps the selected one by its tag. If that tab is gone, its flag is
// cleared and All Posts is selected, but the table is not touched: callers must compare the flag
// and show the right rows themselves.
void KRAllPostsController::applySegmentsShowingDrafts(bool drafts, bool scheduled)
{
    const bool wasShowingDrafts = m_isShowingDrafts;
    const bool wasShowingScheduled = m_isShowingScheduled && !wasShowingDrafts;
    // Removing and adding tabs changes the current index several times; none of these changes may
    // count as a choice by the user.
    const QSignalBlocker blocker(m_segments);
    while (m_segments->count() > 0)
        m_segments->removeTab(0);
    m_segments->setTabData(m_segments->addTab(QStringLiteral("All Posts")), AllPostsSegment);
    if (drafts)
        m_segments->setTabData(m_segments->addTab(QStringLiteral("Drafts")), DraftsSegment);
    else if (wasShowingDrafts)
        m_isShowingDrafts = false;
    if (scheduled)
        m_segments->setTabData(m_segments->addTab(QStringLiteral("Scheduled")), ScheduledSegment);
    else if (wasShowingScheduled)
        m_isShowingScheduled = false;
    int selectedTag = AllPostsSegment;
    if (wasShowingDrafts && drafts)
        selectedTag = DraftsSegment;
    else if (wasShowingScheduled && scheduled)
        selectedTag = ScheduledSegment;
    m_segments->setCurrentIndex(int(segmentTags().indexOf(selectedTag)));
}

// A list that has loaded decides whether its tab exists; until then the tab stays as it is. A
// remembered Scheduled tab, for instance, remains during the fetch and goes once the first page
// holds no future post.
void KRAllPostsController::updateSegments()
{
    if (m_isShowingPages)
        return;
    const bool drafts = m_hasLoadedDrafts ? (m_draftPosts && !m_draftPosts->isEmpty()) : hasSegmentWithTag(DraftsSegment);
    const bool scheduled = m_hasLoadedPosts ? !m_scheduledPosts.isEmpty() : hasSegmentWithTag(ScheduledSegment);
    applySegmentsShowingDrafts(drafts, scheduled);
    cacheSegmentStateShowingDrafts(drafts, scheduled);
    updateSegmentedControlVisibility();
}

// Stores two bits per blog: 1 for drafts and 2 for scheduled posts, so 3 means both tabs. Other
// blogs' entries are read first and written back with it.
void KRAllPostsController::cacheSegmentStateShowingDrafts(bool drafts, bool scheduled)
{
    const QString host = currentBlogHostname();
    if (host.isEmpty())
        return;
    UserDefaults& defaults = UserDefaults::standard();
    QVariantMap states = defaults.dictionaryForKey(SettingsKeys::PostsSegmentStateByHostname);
    states.insert(host, int(drafts) + 2 * int(scheduled));
    defaults.setObject(states, SettingsKeys::PostsSegmentStateByHostname);
    m_hasCachedSegmentState = true;
}

// Puts up the tabs remembered for the current blog: a stored 2 gives Scheduled without Drafts.
// Without a usable entry only All Posts is made, and the bar stays hidden because one tab offers
// no choice.
void KRAllPostsController::loadCachedSegmentState()
{
    m_hasCachedSegmentState = false;
    bool drafts = false;
    bool scheduled = false;
    if (!m_isShowingPages) {
        const QString host = currentBlogHostname();
        const QVariant state =
            host.isEmpty() ? QVariant() : UserDefaults::standard().dictionaryForKey(SettingsKeys::PostsSegmentStateByHostname).value(host);
        bool isNumber = false;
        const qint64 bits = state.toLongLong(&isNumber);
        // A number stored as text would convert too, so the type is checked as well.
        if (state.isValid() && isNumber && state.typeId() != QMetaType::QString) {
            m_hasCachedSegmentState = true;
            drafts = bits & 1;
            scheduled = bits & 2;
        }
    }
    applySegmentsShowingDrafts(drafts, scheduled);
    updateSegmentedControlVisibility();
}

// The bar needs at least two tabs and some knowledge behind them, either remembered or loaded.
// Pages never show it.
void KRAllPostsController::updateSegmentedControlVisibility()
{
    const bool known = m_hasCachedSegmentState || m_hasLoadedPosts || m_hasLoadedDrafts;
    m_segments->setVisible(!m_isShowingPages && known && m_segments->count() >= 2);
}

// Follows the user's choice of tab. The flags are set first, because both the rebuilding of the
// tabs and arriving answers go by them.
void KRAllPostsController::segmentChanged()
{
    const int tag = m_segments->tabData(m_segments->currentIndex()).toInt();
    m_isShowingDrafts = tag == DraftsSegment;
    m_isShowingScheduled = tag == ScheduledSegment;
    if (m_isShowingDrafts) {
        if (m_isDownloadingDrafts) {
            // The drafts on their way show when they come, or after a short wait whatever is there.
            Clock::current().schedule(kDraftsWaitMs, this, [this] {
                // The user may have left the tab during the wait, so the flag is checked again.
                if (m_isShowingDrafts)
                    showPosts(m_draftPosts.value_or(QList<KRPostRef>()));
            });
            return;
        }
        showPosts(m_draftPosts.value_or(QList<KRPostRef>()));
    } else if (m_isShowingScheduled) {
        // Posts may have come due since the list was made. If none is left, this call removes the
        // tab and clears the flag, and all posts are shown.
        updateScheduledPosts();
        showPosts(m_isShowingScheduled ? m_scheduledPosts : m_allPosts);
    } else {
        showPosts(m_allPosts);
    }
}

// MARK: - Scheduled posts

void KRAllPostsController::updateScheduledPosts()
{
    // Collects the posts dated after now. At 12:00, posts dated 11:00, 12:00, 15:00 and 18:00
    // leave the last two, and the timer is set for 15:00. Posts without a valid date are never
    // scheduled.
    const QDateTime now = Clock::current().now();
    m_scheduledPosts.clear();
    QDateTime earliest;
    for (const KRPostRef& post : std::as_const(m_allPosts)) {
        if (!post->postedAt.isValid() || post->postedAt <= now)
            continue;
        m_scheduledPosts << post;
        if (!earliest.isValid() || post->postedAt < earliest)
            earliest = post->postedAt;
    }
    updateSegments();
    scheduleScheduledPostsUpdateForDate(earliest);
}

// Keeps at most one timer, by cancelling the old one first. Without a date, or while the pane is
// hidden, none is set; showEvent() starts it again.
void KRAllPostsController::scheduleScheduledPostsUpdateForDate(const QDateTime& date)
{
    Clock::current().cancel(m_scheduledPostsTimer);
    m_scheduledPostsTimer = 0;
    if (!date.isValid() || !isVisible())
        return;
    // A moment after the time itself, so that the post is no longer ahead of now.
    const qint64 ms = qMax<qint64>(100, Clock::current().now().msecsTo(date) + 100);
    m_scheduledPostsTimer = Clock::current().schedule(ms, this, [this] { scheduledPostsTimerFired(); });
}

// Each run handles the posts now due, and updateScheduledPosts() sets the timer for the next one.
// The rows are replaced only on the Scheduled tab; elsewhere they are just repainted.
void KRAllPostsController::scheduledPostsTimerFired()
{
    m_scheduledPostsTimer = 0;
    const bool wasShowingScheduled = m_isShowingScheduled;
    updateScheduledPosts();
    if (wasShowingScheduled)
        showPosts(m_isShowingScheduled ? m_scheduledPosts : m_allPosts);
    else
        m_ui->tableView->viewport()->update();
}

// MARK: - Actions on a post

KRPostRef KRAllPostsController::selectedPost() const
{
    // Empty when no row is selected or the row lies beyond m_currentPosts, so callers test the
    // result before using it.
    const QModelIndexList selected = m_ui->tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return {};
    const int row = selected.first().row();
    return row < m_currentPosts.size() ? m_currentPosts.at(row) : KRPostRef();
}

// A negative row stands for the selected one; -1 comes back when there is none. The upper bound is
// left to the callers, which check it against m_currentPosts.
int KRAllPostsController::rowActedOn(int row) const
{
    if (row >= 0)
        return row;
    const QModelIndexList selected = m_ui->tableView->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void KRAllPostsController::openRow(int row)
{
    const int acted = rowActedOn(row);
    if (acted >= 0 && acted < m_currentPosts.size())
        openPost(m_currentPosts.at(acted));
}

// The pane only announces the post; whoever observes the notification opens it.
void KRAllPostsController::openPost(const KRPostRef& post)
{
    NotificationCenter::defaultCenter().post(OpenPosting, this, {{KeyPost, QVariant::fromValue(post)}});
}

void KRAllPostsController::openInBrowser()
{
    if (const KRPostRef post = selectedPost())
        qb_openInBrowser(post->url);
}

void KRAllPostsController::copyLink()
{
    if (const KRPostRef post = selectedPost())
        QGuiApplication::clipboard()->setText(post->url);
}

void KRAllPostsController::copyLinkOrHTML(QObject*)
{
    copyLink();
}

// copyLinkOrHTML() copies just the link here, so the command is renamed to say so and needs a
// selected post.
void KRAllPostsController::validateMenuItem(KRMenuItemState& item) const
{
    if (item.action == KRCommands::copyLinkOrHTML) {
        item.title = QStringLiteral("Copy Link");
        item.enabled = bool(selectedPost());
    } else {
        item.enabled = true;
    }
}

// Only a published post with an address qualifies: its date must not lie ahead and it must not be
// a draft. While one lookup runs, no other can be started from the menu.
bool KRAllPostsController::canShowConversation(int row) const
{
    const int acted = rowActedOn(row);
    if (acted < 0 || acted >= m_currentPosts.size() || m_isShowingPages || m_isFindingConversation)
        return false;
    const KRPost& post = *m_currentPosts.at(acted);
    return post.postedAt.isValid() && post.postedAt <= Clock::current().now() && !post.isDraft && !post.url.isEmpty();
}

// Gives either a post id or a message for the user, never both. The id is the last part of the
// path of home_page_url: "/name/12345" gives "12345".
KRAllPostsController::ConversationResult KRAllPostsController::conversationResult(const HttpResponse& response)
{
    if (!response.succeeded()) {
        if (response.statusCode == 404)
            return {{}, QStringLiteral("Quillby could not find a conversation for this post.")};
        return {{}, qb_networkMessageWithResponse(response)};
    }
    if (response.parsed.typeId() != QMetaType::QVariantMap)
        return {{}, QStringLiteral("Quillby returned an unexpected response for this post.")};
    // A value that is not text becomes an empty URL, which fails the checks below.
    const QVariant home = response.parsedMap().value(QStringLiteral("home_page_url"));
    const QUrl url(home.typeId() == QMetaType::QString ? home.toString() : QString());
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString last = components.isEmpty() ? QString() : components.last();
    // toLongLong() would also accept a sign, as in "+5", so the digits are checked separately. The
    // conversion in turn catches 0 and numbers too large for 64 bits.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool ok = false;
    const qint64 id = last.toLongLong(&ok);
    // An id from another host would mean nothing to the service, so the host must match, whatever
    // its capitals.
    const bool sameHost = !url.host().isEmpty() && url.host().toLower() == QUrl(ServiceBaseURL()).host().toLower();
    if (!last.isEmpty() && digits.match(last).hasMatch() && ok && id > 0 && sameHost)
        return {last, {}};
    return {{}, QStringLiteral("Quillby returned an invalid conversation URL for this post.")};
}

void KRAllPostsController::showConversation(int row)
{
    const int acted = rowActedOn(row);
    if (acted < 0 || acted >= m_currentPosts.size() || m_currentPosts.at(acted)->url.isEmpty())
        return;
    // Set until the answer arrives; canShowConversation() refuses while it is set.
    m_isFindingConversation = true;
    updateLoadingSidebarRow();
    const QVariantMap arguments{{QStringLiteral("url"), m_currentPosts.at(acted)->url},
                                {QStringLiteral("format"), QStringLiteral("jsonfeed")}};
    QPointer<KRAllPostsController> self(this);
    KRClient::withPath(QStringLiteral("/conversation.js"))
        .getWithQueryArguments(arguments, [self](const HttpResponse& response) {
            const ConversationResult result = conversationResult(response);
            Dispatch::main(self, [self, result] {
                self->m_isFindingConversation = false;
                self->updateLoadingSidebarRow();
                // When the pane was hidden in the meantime, neither an alert nor a conversation
                // interrupts what the user is doing now. The flag and the loading mark have been
                // reset by then in any case.
                if (!self->isVisible())
                    return;
                if (result.postID.isEmpty()) {
                    kr_showOneButtonAlert(QStringLiteral("Could Not Show Conversation"), result.message,
                                          QStringLiteral("OK"));
                    return;
                }
                NotificationCenter::defaultCenter().post(ShowConversation, self, {{KeyPostID, result.postID}});
            });
        });
}

QMenu* KRAllPostsController::tableMenu()
{
    // Built on first use and then kept. The object name of the conversation item is how
    // menuNeedsUpdate() finds it, so the two must change together.
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("PostsMenu"));
        m_menu->addAction(m_isShowingPages ? QStringLiteral("Edit Page") : QStringLiteral("Edit Post"), this,
                          [this] { openRow(-1); });
        QAction* browser = m_menu->addAction(qb_openInBrowserString(), this, [this] { openInBrowser(); });
        browser->setObjectName(QStringLiteral("browserMenuItem"));
        m_menu->addAction(QStringLiteral("Copy Link"), this, [this] { copyLink(); });
        m_menu->addSeparator();
        QAction* conversation = m_menu->addAction(QStringLiteral("Show Conversation"), this, [this] { showConversation(); });
        conversation->setObjectName(QStringLiteral("showConversation"));
        m_menu->addSeparator();
        m_menu->addAction(QStringLiteral("Delete..."), this, [this] { deleteSelectedPost(); });
        connect(m_menu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    }
    // Done here too, so that the returned menu is up to date even before it is shown.
    menuNeedsUpdate();
    return m_menu;
}

void KRAllPostsController::menuNeedsUpdate()
{
    if (!m_menu)
        return;
    const QList<QAction*> actions = m_menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->objectName() != QLatin1String("showConversation"))
            continue;
        const bool can = canShowConversation();
        actions.at(i)->setVisible(can);
        actions.at(i)->setEnabled(can);
        // The separator after the item is hidden with it, otherwise two separators would follow
        // each other.
        if (i + 1 < actions.size() && actions.at(i + 1)->isSeparator())
            actions.at(i + 1)->setVisible(can);
        return;
    }
}

// MARK: - Deleting

QString KRAllPostsController::deleteName(const KRPost& post)
{
    // Posts without a title are named by their summary in the question.
    const QString name = post.title.isEmpty() ? post.displaySummary() : post.title;
    return kr_truncatedText(name, kDeleteNameLength);
}

void KRAllPostsController::deleteSelectedPost()
{
    if (const KRPostRef post = selectedPost()) {
        Alerts::Request request;
        request.title = QStringLiteral("Delete \"%1\"?").arg(deleteName(*post));
        request.message = QStringLiteral("This post will be removed from your blog and the Quillby timeline.");
        request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
        request.window = window();
        QPointer<KRAllPostsController> self(this);
        // The post is held from the moment of asking, so the one named in the alert is deleted
        // even if the selection changes meanwhile.
        Alerts::show(request, [self, post](int response) {
            if (self && response == Alerts::kFirstButton)
                self->deletePost(post);
        });
    }
}

// The spinner takes the place of the blog name while the request runs. A failure restores both
// here; after a success they wait for finishLoading(), which follows the new listing.
void KRAllPostsController::deletePost(const KRPostRef& post)
{
    m_ui->progressSpinner->startAnimation();
    m_ui->blogNameButton->hide();
    const QVariantMap params{{QStringLiteral("action"), QStringLiteral("delete")},
                             {kDestination, destinationUID()},
                             {QStringLiteral("url"), post->url}};
    QPointer<KRAllPostsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, [self](const HttpResponse& response) {
        // An answer that names an error, a failed transfer and an error status all
        // leave the post where it was: none of them is a deletion.
        const bool namesError =
            response.parsed.typeId() == QMetaType::QVariantMap && response.parsedMap().contains(QStringLiteral("error"));
        const QString failure = namesError || !response.succeeded() ? qb_serviceFailureMessage(response) : QString();
        const bool failed = namesError || !response.succeeded();
        Dispatch::main(self, [self, failed, failure] {
            if (failed) {
                self->m_ui->progressSpinner->stopAnimation();
                self->m_ui->blogNameButton->show();
                kr_showOneButtonAlert(QStringLiteral("Error Deleting Post"),
                                      failure.isEmpty() ? qb_generalFailureMessage() : failure, QStringLiteral("OK"));
                return;
            }
            // No row is removed by hand: the post disappears when the lists come back without it.
            // With a long enough search text, fetchPosts() repeats that search instead.
            self->fetchPosts();
            self->fetchDrafts();
        });
    });
}

// MARK: - Views

KRPostTableView* KRAllPostsController::tableView() const
{
    return m_ui->tableView;
}

QLineEdit* KRAllPostsController::searchField() const
{
    return m_ui->searchField;
}

QTabBar* KRAllPostsController::segmentedControl() const
{
    return m_segments;
}

QBProgressSpinner* KRAllPostsController::progressSpinner() const
{
    return m_ui->progressSpinner;
}

KRHostnameButton* KRAllPostsController::blogNameButton() const
{
    return m_ui->blogNameButton;
}
