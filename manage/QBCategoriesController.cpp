/*
 * Shows a blog's categories in one list with the selected category's posts below, and creates,
 * renames and deletes them through requests to /micropub. A reply to fetchCategories fills the
 * category model; selecting a row runs fetchPosts, which stores the category in m_selectedCategory
 * and hands its posts to showPosts. Both fetches number their requests, so a late reply is
 * dropped. Name editing keeps its state in m_editingCategory, m_editingCategoryRow,
 * m_isCreatingCategory and m_categoryEditField, which finishEditingCategory clears together.
 * Category records are shared pointers: a write changes the record itself, then reloadCategory
 * redraws its row and refreshes the posts.
 */
#include "manage/QBCategoriesController.h"

#include <cmath>

#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/EditorNotifications.h"
#include "editor/KRPostController.h"
#include "manage/QBCategoriesModel.h"
#include "manage/QBCategoriesTableView.h"
#include "manage/QBCategoryCell.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/HttpResponse.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/ItemViewExtensions.h"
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

using namespace TimelineNotifications;

namespace {

// Creating, renaming or deleting a category sends this key with "categories", which sets those
// writes apart from a post's deletion, where it is left out. The posts query sends it with
// "default".
const QString kChannelKey = QStringLiteral("mp-channel");
const QString kDestinationKey = QStringLiteral("mp-destination");
const QString kCategoriesChannel = QStringLiteral("categories");

const QString kErrorCreating = QStringLiteral("Error Creating Category");
const QString kErrorUpdating = QStringLiteral("Error Updating Category");
const QString kErrorDeleting = QStringLiteral("Error Deleting Category");
const QString kErrorDeletingPost = QStringLiteral("Error Deleting Post");

void showOneButtonAlert(const QString& title, const QString& message)
{
    kr_showOneButtonAlert(title, message, QStringLiteral("OK"));
}

// The name a post goes by in the delete question: its title, or the summary when the title is
// empty, cut by kr_truncatedText with a limit of 20.
QString deleteName(const KRPost& post)
{
    return kr_truncatedText(post.title.isEmpty() ? post.displaySummary() : post.title, 20);
}

} // namespace

// The order matters: setupBlogName writes to a button that setupViews creates, and fetchCategories
// clears the models and starts the spinner right away, so all of these must exist by then.
QBCategoriesController::QBCategoriesController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CategoriesController"));
    setupViews();
    setupBlogName();
    setupMenus();
    setupNotifications();
    fetchCategories();
}

QBCategoriesController::~QBCategoriesController() = default;

// MARK: - Views

void QBCategoriesController::setupViews()
{
    resize(520, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(45);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 5, 18, 8);
    headerLayout->setSpacing(0);
    m_blogNameButton = new KRHostnameButton(header);
    m_blogNameButton->setObjectName(QStringLiteral("blogNameButton"));
    connect(m_blogNameButton, &QAbstractButton::pressed, this,
            [this] { KRBlogsController::popUpBlogsMenu(m_blogNameButton); });
    // The refresher's callback only redraws the button's name and chevron; the lists are not
    // fetched again from here.
    new KRBlogsRefresher(this, [this] { setupBlogName(); });
    m_progressSpinner = new QBProgressSpinner(header);
    m_progressSpinner->setFixedSize(16, 16);
    m_editFiltersButton = new QPushButton(tr("Edit Filters"), header);
    m_editFiltersButton->setObjectName(QStringLiteral("editFiltersButton"));
    connect(m_editFiltersButton, &QPushButton::clicked, this, [this] { editFilters(); });
    headerLayout->addWidget(m_blogNameButton);
    headerLayout->addSpacing(5);
    headerLayout->addWidget(m_progressSpinner);
    headerLayout->addStretch(1);
    headerLayout->addSpacing(12);
    headerLayout->addWidget(m_editFiltersButton);
    layout->addWidget(header);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setFixedHeight(1);
    layout->addWidget(separator);

    m_splitView = new QSplitter(Qt::Vertical, this);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_splitView->setHandleWidth(1);
    m_splitView->setChildrenCollapsible(false);
    layout->addWidget(m_splitView, 1);

    m_categoriesTable = new QBCategoriesTableView(m_splitView);
    m_categoriesModel = new QBCategoriesModel(this);
    m_categoriesTable->setModel(m_categoriesModel);
    m_categoryCell = new QBCategoryCell(m_categoriesTable);
    // The delegate is kept in a member because the edit code tells it later which row to leave
    // blank under the field.
    m_categoriesTable->setItemDelegate(m_categoryCell);
    // The edit field follows its row.
    connect(m_categoriesTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEditField(); });
    m_categoriesTable->setMinimumHeight(kMinimumPaneHeight);
    // The list's own background, a shade off the window's.
    QPalette palette = m_categoriesTable->palette();
    palette.setColor(QPalette::Base, kr_isDarkMode(palette) ? QColor::fromRgbF(0.114f, 0.137f, 0.149f)
                                                             : QColor::fromRgbF(0.975f, 0.975f, 0.975f));
    m_categoriesTable->setPalette(palette);
    // A view gets its selection model from setModel, so this connection has to come after that
    // call; setting another model later would leave it attached to the old selection model.
    connect(m_categoriesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { categorySelectionChanged(); });
    connect(m_categoriesTable, &QAbstractItemView::doubleClicked, this, [this] { openRow(true); });
    connect(m_categoriesTable, &QBCategoriesTableView::openRow, this, [this] { openRow(true); });
    connect(m_categoriesTable, &QBCategoriesTableView::deleteRow, this, [this] { deleteSelectedCategory(); });
    // The items are brought up to date before popup as well as from aboutToShow, so the menu opens
    // with states that fit the current selection.
    connect(m_categoriesTable, &QBCategoriesTableView::menuRequested, this, [this](const QPoint& at) {
        updateMenuItems();
        m_categoryMenu->popup(at);
    });

    m_postsTable = new KRPostTableView(m_splitView);
    m_postsModel = new KRPostListModel(this);
    m_postCell = new KRPostCell(this);
    m_postsTable->setModel(m_postsModel);
    m_postsTable->setItemDelegate(m_postCell);
    m_postsTable->setAlternatingRowColors(true);
    m_postsTable->setMinimumHeight(kMinimumPaneHeight);
    m_postsTable->setFrameShape(QFrame::NoFrame);
    // QWidget::update has several overloads; qOverload<> picks the one without arguments, which
    // repaints the whole viewport once a thumbnail has arrived.
    connect(m_postCell, &KRPostCell::thumbnailLoaded, m_postsTable->viewport(), qOverload<>(&QWidget::update));
    connect(m_postsTable, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // openSelectedPost works from the selection, not from the index of the click, so the
        // clicked row is made the selected one first.
        m_postsTable->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        openRow(false);
    });
    connect(m_postsTable, &KRPostTableView::openRow, this, [this] { openRow(false); });
    connect(m_postsTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // With no post selected the menu would have nothing to act on, so it does not open.
        if (!selectedPost())
            return;
        updateMenuItems();
        m_postMenu->popup(m_postsTable->viewport()->mapToGlobal(at));
    });
    // The filter sits on the table and not on its viewport, because key presses go to the widget
    // that has the focus.
    m_postsTable->installEventFilter(this);

    m_splitView->addWidget(m_categoriesTable);
    m_splitView->addWidget(m_postsTable);
    // Only the posts grow and shrink with the window.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // Both lists start out transparent; fetchCategories shows them when a usable reply arrives.
    setCategoriesAlpha(0);
    setPostsAlpha(0);
}

// Each action's object name is also the key by which updateMenuItems finds it, so a name changed
// here must be changed there too, or the item is no longer enabled and disabled as meant.
void QBCategoriesController::setupMenus()
{
    m_categoryMenu = new QMenu(QStringLiteral("Categories"), this);
    m_categoryMenu->setObjectName(QStringLiteral("categoryContextMenu"));
    m_categoryMenu->addAction(QStringLiteral("New Post..."), this, [this] { newPostWithSelectedCategory(); })
        ->setObjectName(QStringLiteral("newPostWithSelectedCategory"));
    m_categoryMenu->addSeparator();
    m_categoryMenu->addAction(QStringLiteral("Rename"), this, [this] { editSelectedCategory(); })
        ->setObjectName(QStringLiteral("editSelectedCategory"));
    m_categoryMenu->addAction(QStringLiteral("Delete"), this, [this] { deleteSelectedCategory(); })
        ->setObjectName(QStringLiteral("deleteSelectedCategory"));

    m_postMenu = new QMenu(QStringLiteral("Posts"), this);
    m_postMenu->setObjectName(QStringLiteral("postContextMenu"));
    m_postMenu->addAction(QStringLiteral("Edit"), this, [this] { openSelectedPost(); })
        ->setObjectName(QStringLiteral("openSelectedPost"));
    m_postMenu->addAction(QStringLiteral("Delete"), this, [this] { deleteSelectedPost(); })
        ->setObjectName(QStringLiteral("deleteSelectedPost"));
    m_postMenu->addSeparator();
    m_postMenu->addAction(qb_openInBrowserString(), this, [this] { openPostInBrowser(); })
        ->setObjectName(QStringLiteral("openPostInBrowser"));
    m_postMenu->addAction(QStringLiteral("Copy Link"), this, [this] { copyPostLink(); })
        ->setObjectName(QStringLiteral("copyPostLink"));
    for (QMenu* menu : {m_categoryMenu, m_postMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] { updateMenuItems(); });
}

// Handles both menus in one pass. Rename and Delete for a category need a selected row as well as
// a current one, since clearing a selection, as removeDeletedCategory does, leaves the current
// index in place. New Post goes by m_selectedCategory and its name instead, and the post items by
// whether a post is selected.
void QBCategoriesController::updateMenuItems()
{
    const QBCategoryRef category = m_categoriesModel->categoryAt(m_categoriesTable->currentIndex().row());
    const bool hasCategoryRow = !m_categoriesTable->selectionModel()->selectedRows().isEmpty();
    const bool hasPost = bool(selectedPost());
    for (QAction* action : m_categoryMenu->actions() + m_postMenu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("newPostWithSelectedCategory"))
            action->setEnabled(m_selectedCategory && !m_selectedCategory->name.isEmpty());
        else if (name == QLatin1String("editSelectedCategory") || name == QLatin1String("deleteSelectedCategory"))
            action->setEnabled(hasCategoryRow && category);
        else if (!action->isSeparator() && m_postMenu->actions().contains(action))
            action->setEnabled(hasPost);
    }
}

void QBCategoriesController::validateMenuItem(KRMenuItemState& item) const
{
    item.enabled = true;
}

// The two events are treated differently. After UpdatedBlog the list belongs to another state of
// the blog, so it is emptied and loaded anew; after ClosePosting the list stays visible while its
// contents are refreshed, and the selected category's posts are asked for again.
void QBCategoriesController::setupNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, UpdatedBlog, [this](const Notification&) {
        setupBlogName();
        fetchCategories();
    });
    center.addObserver(this, ClosePosting, [this](const Notification&) {
        refreshCategoriesList();
        fetchPosts();
    });
}

void QBCategoriesController::setupBlogName()
{
    m_blogNameButton->setTitle(KRBlogsController::currentDestinationName());
    m_blogNameButton->setShowsChevron(KRBlogsController::hasMultipleCachedDestinations());
}

// The split position depends on the laid out size of the splitter, so the attempt is passed to
// Dispatch::main instead of being made inside the show event. If the size is still too small then,
// resizeEvent tries again.
void QBCategoriesController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QPointer<QBCategoriesController> self(this);
    Dispatch::main(self, [self] { self->setInitialSplitPositionIfReady(); });
}

void QBCategoriesController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setInitialSplitPositionIfReady();
    // A new width changes the row's rectangle, so an open edit field has to be laid over it again.
    placeEditField();
}

bool QBCategoriesController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_postsTable && event->type() == QEvent::KeyPress) {
        // Delete, or Control+Backspace, asks to delete the selected post.
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must match exactly: Shift+Delete, for example, is passed on to the table.
        if ((key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier)
            || (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::ControlModifier)) {
            deleteSelectedPost();
            return true;
        }
    }
    if (watched == m_categoryEditField && event->type() == QEvent::KeyPress) {
        // Both are the field's own: the list under it never sees them.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitCategoryRename();
            return true;
        }
        if (key == Qt::Key_Escape) {
            cancelCategoryRename();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The height of the top pane: three tenths of the whole, kept so that neither pane gets less than
// kMinimumPaneHeight. For a height of 474 and a divider of 1, 142.2 rounds to 142 and leaves 331
// below, provided the minimum is no more than 142. Returns nothing when two minimum panes and the
// divider do not fit.
std::optional<int> QBCategoriesController::initialSplitPosition(int height, int dividerThickness)
{
    if (height < 2 * kMinimumPaneHeight + dividerThickness)
        return std::nullopt;
    const int wanted = int(std::lround(0.3 * height));
    // The check above guarantees that the upper limit is not below kMinimumPaneHeight, so the two
    // bounds cannot contradict each other.
    return qMin(qMax(wanted, kMinimumPaneHeight), height - kMinimumPaneHeight - dividerThickness);
}

// Takes effect once. The flag is set only after a position was found, so calls made while the view
// is too small leave the next resize free to try, and later resizes do not undo a divider the user
// has dragged.
void QBCategoriesController::setInitialSplitPositionIfReady()
{
    if (m_didSetInitialSplitPosition || m_splitView->width() <= 0)
        return;
    const int height = m_splitView->height();
    const int divider = m_splitView->handleWidth();
    const std::optional<int> top = initialSplitPosition(height, divider);
    if (!top)
        return;
    m_didSetInitialSplitPosition = true;
    m_splitView->setSizes({*top, height - *top - divider});
}

// MARK: - Wire form

QString QBCategoriesController::currentDestinationUID()
{
    return KRBlogsController::currentDestinationUID();
}

// The query for a category's posts on the current blog. Without a valid uid the category key is
// left out and the query is no longer limited to one category, which is why fetchPosts returns
// before calling this for such a record.
QVariantMap QBCategoriesController::postQueryArgumentsForCategory(const QBCategory& category)
{
    QVariantMap arguments{{QStringLiteral("q"), QStringLiteral("source")},
                          {kChannelKey, QStringLiteral("default")},
                          {QStringLiteral("limit"), kPostsLimit},
                          {kDestinationKey, currentDestinationUID()}};
    if (category.uid.isValid())
        arguments.insert(QStringLiteral("category"), category.uid.toLongLong());
    return arguments;
}

// A write counts as failed without a response, with a status outside 200 to 299, or when a parsed
// object has an "error" key. So a 200 carrying {"error": ...} fails, while a 204 with an empty
// body passes.
bool QBCategoriesController::responseHasError(const HttpResponse& response)
{
    if (!response.hasResponse || response.statusCode < 200 || response.statusCode > 299)
        return true;
    return response.parsed.typeId() == QMetaType::QVariantMap && response.parsedMap().contains(QStringLiteral("error"));
}

// The text for an alert, most specific first: the server's own error_description if it is a string
// with content, then a fixed sentence when no response came, then the status. A 500 without a
// description gives "The server returned HTTP 500."
QString QBCategoriesController::errorMessage(const HttpResponse& response)
{
    const QVariant description = response.parsedMap().value(QStringLiteral("error_description"));
    if (response.parsed.typeId() == QMetaType::QVariantMap && description.typeId() == QMetaType::QString
        && !description.toString().isEmpty())
        return description.toString();
    if (!response.hasResponse || response.statusCode < 1)
        return QStringLiteral("Could not update the category.");
    return QStringLiteral("The server returned HTTP %1.").arg(response.statusCode);
}

// Writes into the existing record, so the model and other holders of the pointer see the new
// values. An empty name or URL or an invalid uid in the reply does not overwrite what is known; a
// reply that is not an object changes nothing.
void QBCategoriesController::updateCategoryFromResponse(QBCategory& category, const HttpResponse& response)
{
    if (response.parsed.typeId() != QMetaType::QVariantMap)
        return;
    const QBCategoryRef answer = QBCategory::categoryFromObject(response.parsed);
    if (!answer->name.isEmpty())
        category.name = answer->name;
    if (answer->uid.isValid())
        category.uid = answer->uid;
    if (!answer->url.isEmpty())
        category.url = answer->url;
    category.postsCount = answer->postsCount;
}

// Compares by the strongest identity both sides have: uid, then URL, then name. Two valid uids
// settle it alone, so a category with uid 12 is still found after a rename, and equal names with
// uids 12 and 13 do not match. If one side lacks a uid, the URLs decide.
bool QBCategoriesController::categoryMatchesCategory(const QBCategory& a, const QBCategory& b)
{
    if (a.uid.isValid() && b.uid.isValid())
        return a.uid.toLongLong() == b.uid.toLongLong();
    if (!a.url.isEmpty() && !b.url.isEmpty())
        return a.url == b.url;
    return a.name == b.name;
}

QUrl QBCategoriesController::editFiltersURL()
{
    // The name the blog-name button shows, as one path segment.
    const QString name = KRBlogsController::currentDestinationName();
    // The name is percent-encoded before it is joined in, so a slash in it cannot start a new path
    // segment: "a/b" becomes "a%2Fb".
    return QUrl(ServiceBaseURL() + QStringLiteral("/account/categories/")
                + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("/filters"));
}

// MARK: - Lists

const QList<QBCategoryRef>& QBCategoriesController::categories() const
{
    return m_categoriesModel->categories();
}

// Empties both lists and loads the categories of the current destination from scratch. The
// selection is not kept; refreshCategoriesList is the variant that keeps it.
void QBCategoriesController::fetchCategories()
{
    // An open edit has to end while the old list is still in the model, because a new row that was
    // never saved is looked up and removed there.
    cancelCategoryRename();
    const quint64 requestID = m_categoriesRequests.next();
    m_selectedCategory.reset();
    m_categoriesModel->setCategories({});
    showPosts({});
    m_progressSpinner->startAnimation();
    setupBlogName();
    setCategoriesAlpha(0);
    setPostsAlpha(0);
    const QVariantMap arguments{{QStringLiteral("q"), QStringLiteral("category")},
                                {kDestinationKey, currentDestinationUID()}};
    QPointer<QBCategoriesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(arguments, [self, requestID](const HttpResponse& response) {
            const bool isObject = response.parsed.typeId() == QMetaType::QVariantMap;
            const QList<QBCategoryRef> categories =
                isObject ? QBCategory::categoriesFromResponse(response.parsedMap()) : QList<QBCategoryRef>();
            Dispatch::main(self, [self, requestID, isObject, categories] {
                // If a second fetch began in the meantime, this reply may be for another blog. It
                // is dropped whole, and the spinner keeps running for the newer request.
                if (!self->m_categoriesRequests.isLatest(requestID))
                    return;
                // A reply that is not an object leaves the list empty and both panes transparent;
                // the spinner and the sidebar row are stopped in either case.
                if (isObject) {
                    self->m_categoriesModel->setCategories(categories);
                    self->setCategoriesAlpha(1);
                    self->setPostsAlpha(1);
                    self->setupBlogName();
                }
                self->m_progressSpinner->stopAnimation();
                self->stopLoadingSidebarRow();
            });
        });
}

// Fetches the categories again without emptying the list first, so the old rows remain visible
// until the reply is there. A reply that is not an object is ignored and the list stays as it was.
void QBCategoriesController::refreshCategoriesList()
{
    const QBCategoryRef remembered = m_selectedCategory;
    const int row = m_categoriesTable->currentIndex().row();
    const QVariantMap arguments{{QStringLiteral("q"), QStringLiteral("category")},
                                {kDestinationKey, currentDestinationUID()}};
    QPointer<QBCategoriesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(arguments, [self, remembered, row](const HttpResponse& response) {
            if (response.parsed.typeId() != QMetaType::QVariantMap)
                return;
            const QList<QBCategoryRef> categories = QBCategory::categoriesFromResponse(response.parsedMap());
            Dispatch::main(self, [self, categories, remembered, row] {
                // A name being typed keeps its row; the list in place waits for it.
                self->cancelCategoryRename();
                {
                    // Replacing the rows disturbs the selection. With the selection model's
                    // signals blocked, categorySelectionChanged does not run halfway through and
                    // clear or refetch the posts on display.
                    const QSignalBlocker blocker(self->m_categoriesTable->selectionModel());
                    self->m_categoriesModel->setCategories(categories);
                }
                self->restoreSelectedCategory(remembered, row);
                self->setupBlogName();
            });
        });
}

// Selects the given category in a list that has just been replaced. If it is not there, or none is
// given, the former row is used when it still exists: in a list of four, fallback row 2 is taken,
// but row 4 is out of range and the selection is cleared.
void QBCategoriesController::restoreSelectedCategory(const QBCategoryRef& category, int fallbackRow)
{
    const QList<QBCategoryRef>& list = categories();
    int row = -1;
    for (int i = 0; category && i < list.size() && row < 0; ++i) {
        if (categoryMatchesCategory(*list.at(i), *category))
            row = i;
    }
    if (row < 0 && fallbackRow >= 0 && fallbackRow < list.size())
        row = fallbackRow;
    if (row < 0) {
        m_selectedCategory.reset();
        m_categoriesTable->clearSelection();
        return;
    }
    const QSignalBlocker blocker(m_categoriesTable->selectionModel());
    selectCategoryRow(row);
    // The new list holds new records, so the pointer is moved to the one now at the row; the old
    // record is no longer in the model.
    m_selectedCategory = list.at(row);
}

// Sets the current index and the selection together, since other methods read one or the other.
// When the row is already the selected one, no selectionChanged follows and no posts are fetched;
// reloadCategory allows for this.
void QBCategoriesController::selectCategoryRow(int row)
{
    m_categoriesTable->selectionModel()->setCurrentIndex(m_categoriesModel->index(row),
                                                         QItemSelectionModel::ClearAndSelect);
}

// Leaving the row being edited cancels the edit. The row found here is not passed on, because
// dropping an unsaved row moves the others: a click on row 3 with the new row at 0 ends up as row
// 2, and fetchPosts reads the selection afresh.
void QBCategoriesController::categorySelectionChanged()
{
    const int row = m_categoriesTable->selectionModel()->selectedRows().isEmpty()
                        ? -1
                        : m_categoriesTable->selectionModel()->selectedRows().first().row();
    if (m_editingCategoryRow >= 0 && row != m_editingCategoryRow)
        cancelCategoryRename();
    fetchPosts();
}

// Loads the posts of the selected category, or empties the list when there is none. The old posts
// are cleared before the request goes out, so they never stand under a newly selected category.
void QBCategoriesController::fetchPosts()
{
    const QModelIndexList selected = m_categoriesTable->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    const QBCategoryRef category = m_categoriesModel->categoryAt(row);
    // A number is taken before the early returns too, so a reply still under way for the previous
    // category cannot fill the list after the selection is gone.
    const quint64 requestID = m_postsRequests.next();
    if (!category) {
        m_selectedCategory.reset();
        showPosts({});
        return;
    }
    m_selectedCategory = category;
    showPosts({});
    if (!category->uid.isValid()) {
        // Not on the service yet: it holds no posts, and asking without a
        // category would list the blog's newest posts as if they were its own.
        setPostsAlpha(1);
        return;
    }
    setPostsAlpha(0);
    m_progressSpinner->startAnimation();
    QPointer<QBCategoriesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(postQueryArgumentsForCategory(*category), [self, requestID](const HttpResponse& response) {
            const bool isObject = response.parsed.typeId() == QMetaType::QVariantMap;
            QList<KRPostRef> posts;
            for (const QVariant& item : response.parsedMap().value(QStringLiteral("items")).toList()) {
                // An entry that is not an object has no properties to read and is skipped; the
                // rest of the list is still shown.
                if (item.typeId() != QMetaType::QVariantMap)
                    continue;
                auto post = std::make_shared<KRPost>(
                    KRPost::initFromProperties(item.toMap().value(QStringLiteral("properties")).toMap()));
                post->channel = QStringLiteral("default");
                posts << post;
            }
            Dispatch::main(self, [self, requestID, isObject, posts] {
                if (!self->m_postsRequests.isLatest(requestID))
                    return;
                if (isObject) {
                    self->showPosts(posts);
                    self->setPostsAlpha(1);
                }
                self->m_progressSpinner->stopAnimation();
                self->stopLoadingSidebarRow();
            });
        });
}

// The one place where posts are set. selectedPost uses a table row as an index into
// m_currentPosts, so that list and the model must hold the same posts in the same order.
void QBCategoriesController::showPosts(const QList<KRPostRef>& posts)
{
    m_currentPosts = posts;
    m_postsModel->setPosts(posts);
}

void QBCategoriesController::setCategoriesAlpha(qreal alpha)
{
    m_categoriesAlpha = alpha;
    kr_setViewAlpha(m_categoriesTable, alpha);
}

void QBCategoriesController::setPostsAlpha(qreal alpha)
{
    m_postsAlpha = alpha;
    kr_setViewAlpha(m_postsTable, alpha);
}

void QBCategoriesController::stopLoadingSidebarRow()
{
    NotificationCenter::defaultCenter().post(TimelineDidStopLoading, this, {});
}

// MARK: - Editing in place

void QBCategoriesController::newCategory(QObject*)
{
    cancelCategoryRename();
    const QBCategoryRef category = QBCategory::initWithName(QString());
    m_isCreatingCategory = true;
    m_editingCategory = category;
    // Must be set before the row is selected: categorySelectionChanged compares the two, and with
    // another edit row noted it would cancel this edit as it begins. showEditField needs it as
    // well to place the field.
    m_editingCategoryRow = 0;
    m_categoryEditField.clear();
    m_categoriesModel->insertCategory(0, category);
    selectCategoryRow(0);
    m_categoriesTable->scrollTo(m_categoriesModel->index(0));
    showEditField(0);
    QPointer<QBCategoriesController> self(this);
    // The focus is set through Dispatch::main, and the edit may have ended by the time it runs, so
    // focusCategoryRenameField checks again that there is a field.
    Dispatch::main(self, [self] { self->focusCategoryRenameField(); });
}

void QBCategoriesController::editSelectedCategory()
{
    const QModelIndexList selected = m_categoriesTable->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (const QBCategoryRef category = m_categoriesModel->categoryAt(row))
        startEditingCategory(category, row);
}

void QBCategoriesController::startEditingCategory(const QBCategoryRef& category, int row)
{
    if (row < 0 || !category)
        return;
    cancelCategoryRename();
    m_categoriesTable->scrollTo(m_categoriesModel->index(row));
    m_isCreatingCategory = false;
    m_editingCategory = category;
    m_editingCategoryRow = row;
    m_categoryEditField.clear();
    showEditField(row);
    QPointer<QBCategoriesController> self(this);
    Dispatch::main(self, [self] { self->focusCategoryRenameField(); });
}

// Creates the field over the row. The caller has to set m_editingCategoryRow beforehand, or
// placeEditField returns at once and the field is shown without its geometry.
void QBCategoriesController::showEditField(int row)
{
    const QModelIndex index = m_categoriesModel->index(row);
    const QBCategoryRef category = m_categoriesModel->categoryAt(row);
    if (!index.isValid() || !category)
        return;
    // The field sits on the row, as wide as the row leaves it; the row draws nothing under it.
    auto* field = new QLineEdit(m_categoriesTable->viewport());
    field->setObjectName(QStringLiteral("categoryEditField"));
    field->setText(category->name);
    field->installEventFilter(this);
    m_categoryEditField = field;
    m_categoryCell->setEditingRow(row);
    placeEditField();
    field->show();
}

// Runs when the field is created, on every scroll and on every resize, so it has to do nothing
// when no edit is open.
void QBCategoriesController::placeEditField()
{
    if (!m_categoryEditField || m_editingCategoryRow < 0)
        return;
    const QRect row = m_categoriesTable->visualRect(m_categoriesModel->index(m_editingCategoryRow));
    m_categoryEditField->setGeometry(QBCategoryCell::editFieldRect(row));
}

void QBCategoriesController::removeEditField()
{
    // The field may be handling the key that ended the edit: it goes once that is over.
    if (m_categoryEditField) {
        m_categoryEditField->removeEventFilter(this);
        m_categoryEditField->hide();
        m_categoryEditField->deleteLater();
    }
    // The widget lives on until its deferred deletion, but the pointer is emptied now, so the
    // other methods treat the edit as over straight away.
    m_categoryEditField.clear();
    m_categoryCell->setEditingRow(-1);
    m_categoriesTable->viewport()->update();
}

void QBCategoriesController::focusCategoryRenameField()
{
    if (!m_categoryEditField)
        return;
    m_categoryEditField->setFocus(Qt::OtherFocusReason);
    m_categoryEditField->selectAll();
}

// Ends the edit and sends the name if there is something to send. An empty name drops a new row
// and leaves an existing category alone. Spaces at the ends do not count: typing " Photos " over
// "Photos" sends no request.
void QBCategoriesController::commitCategoryRename()
{
    if (!m_categoryEditField || !m_editingCategory)
        return;
    const QString text = m_categoryEditField->text().trimmed();
    // finishEditingCategory resets m_editingCategory, so a reference of its own keeps the record
    // available here.
    const QBCategoryRef category = m_editingCategory;
    if (m_isCreatingCategory) {
        if (text.isEmpty()) {
            removeNewCategoryRow();
            finishEditingCategory();
            return;
        }
        // The name goes into the record before the field is taken away, so the row shows it at
        // once. Ending the edit afterwards clears m_isCreatingCategory, and a later cancel then
        // leaves this row in place while its request is out.
        createCategory(category, text);
        finishEditingCategory(true);
        return;
    }
    if (!text.isEmpty() && text != category->name)
        updateCategory(category, text);
    finishEditingCategory();
}

// Returns at once when nothing is being edited, so callers use it without asking first. The new
// row is removed before finishEditingCategory, which forgets the record it would be looked up by.
void QBCategoriesController::cancelCategoryRename()
{
    if (m_editingCategoryRow < 0 && !m_editingCategory)
        return;
    if (m_isCreatingCategory)
        removeNewCategoryRow();
    finishEditingCategory();
}

void QBCategoriesController::removeNewCategoryRow()
{
    const int row = m_categoriesModel->rowOf(m_editingCategory);
    if (row < 0)
        return;
    {
        // The row goes with the edit; what is selected then is settled by the caller.
        const QSignalBlocker blocker(m_categoriesTable->selectionModel());
        m_categoriesModel->removeCategoryAt(row);
    }
    if (m_selectedCategory == m_editingCategory)
        m_selectedCategory.reset();
}

void QBCategoriesController::finishEditingCategory(bool keepNewRowSelected)
{
    // Both values are read before they are reset. The list is given the focus only if a field was
    // open, as the focus would otherwise be lost with the field.
    const bool hadField = bool(m_categoryEditField);
    const int formerRow = m_editingCategoryRow;
    removeEditField();
    m_editingCategory.reset();
    m_editingCategoryRow = -1;
    m_isCreatingCategory = false;
    removeEditField();
    if (hadField)
        m_categoriesTable->setFocus(Qt::OtherFocusReason);
    if (keepNewRowSelected) {
        if (!categories().isEmpty()) {
            // newCategory inserts at row 0, so that is where the row just committed is found.
            selectCategoryRow(0);
            m_categoriesTable->scrollTo(m_categoriesModel->index(0));
        }
    } else if (formerRow >= 0) {
        m_categoriesTable->viewport()->update();
    }
}

// MARK: - Writes

void QBCategoriesController::showMicropubError(const HttpResponse& response, const QString& title)
{
    showOneButtonAlert(title, errorMessage(response));
}

// Redraws a record's row after a write and loads its posts. For a new category this is the first
// posts request, made with the uid from the reply. If the list was replaced while the write was
// out, the record is no longer in it and nothing happens.
void QBCategoriesController::reloadCategory(const QBCategoryRef& category)
{
    const int row = m_categoriesModel->rowOf(category);
    if (row < 0)
        return;
    m_categoriesModel->categoryChanged(category);
    // Selecting another row starts fetchPosts through the selection signal. On a row already
    // selected that signal does not come, so the posts are fetched directly.
    if (m_categoriesTable->currentIndex().row() != row
        || m_categoriesTable->selectionModel()->selectedRows().isEmpty())
        selectCategoryRow(row);
    else
        fetchPosts();
}

void QBCategoriesController::removeCategory(const QBCategoryRef& category)
{
    const int row = m_categoriesModel->rowOf(category);
    if (row >= 0)
        m_categoriesModel->removeCategoryAt(row);
}

// The row stays visible under its new name while the request runs. On failure it is removed again
// and an alert is shown; on success the record takes over the uid and URL from the reply, and a
// later rename or deletion needs that URL.
void QBCategoriesController::createCategory(const QBCategoryRef& category, const QString& name)
{
    category->name = name;
    m_progressSpinner->startAnimation();
    const QVariantMap params{{kChannelKey, kCategoriesChannel}, {kDestinationKey, currentDestinationUID()},
                             {QStringLiteral("name"), name}};
    QPointer<QBCategoriesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, [self, category](const HttpResponse& response) {
        Dispatch::main(self, [self, category, response] {
            self->m_progressSpinner->stopAnimation();
            if (responseHasError(response)) {
                self->removeCategory(category);
                self->showMicropubError(response, kErrorCreating);
                return;
            }
            updateCategoryFromResponse(*category, response);
            self->reloadCategory(category);
        });
    });
}

// Shows the new name at once and puts the old one back if the server refuses. The URL identifies
// the category to the server, so without one the method stops before the record has been changed.
void QBCategoriesController::updateCategory(const QBCategoryRef& category, const QString& name)
{
    if (category->url.isEmpty()) {
        showOneButtonAlert(kErrorUpdating,
                           QStringLiteral("Could not update the category because it is missing a category URL."));
        return;
    }
    const QString oldName = category->name;
    category->name = name;
    m_categoriesModel->categoryChanged(category);
    // Noted when the request is sent: the user may have switched blogs before the reply, and the
    // rename notification must name the blog it applies to.
    const QString destination = currentDestinationUID();
    m_progressSpinner->startAnimation();
    const QVariantMap params{{kChannelKey, kCategoriesChannel},
                             {kDestinationKey, destination},
                             {QStringLiteral("action"), QStringLiteral("update")},
                             {QStringLiteral("url"), category->url},
                             {QStringLiteral("name"), name}};
    QPointer<QBCategoriesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .postWithParams(params, [self, category, oldName, destination](const HttpResponse& response) {
            Dispatch::main(self, [self, category, oldName, destination, response] {
                self->m_progressSpinner->stopAnimation();
                if (responseHasError(response)) {
                    // The old name is restored before reloadCategory, which redraws the row from
                    // the record.
                    category->name = oldName;
                    self->reloadCategory(category);
                    self->showMicropubError(response, kErrorUpdating);
                    return;
                }
                // The reply may carry a name that differs from the one typed, and it wins. That is
                // why the check below and the notification use category->name and not the name
                // sent.
                updateCategoryFromResponse(*category, response);
                self->reloadCategory(category);
                // Open editors tick the category under its new name.
                if (!oldName.isEmpty() && !category->name.isEmpty() && oldName != category->name)
                    NotificationCenter::defaultCenter().post(EditorNotifications::CategoryWasRenamed, self,
                                                             {{EditorNotifications::KeyOldName, oldName},
                                                              {EditorNotifications::KeyNewName, category->name},
                                                              {EditorNotifications::KeyDestination, destination}});
            });
        });
}

// Asks first. The record is captured with the question, so the answer applies to the category
// named in it even if the selection has moved since.
void QBCategoriesController::deleteSelectedCategory()
{
    const QModelIndexList selected = m_categoriesTable->selectionModel()->selectedRows();
    const QBCategoryRef category = selected.isEmpty() ? QBCategoryRef() : m_categoriesModel->categoryAt(selected.first().row());
    if (!category)
        return;
    Alerts::Request request;
    request.title = QStringLiteral("Delete \"%1\"?").arg(category->name);
    request.message = QStringLiteral("This category will be removed from your blog.");
    // The answer is compared with Alerts::kFirstButton, so "Delete" has to stay at the front of
    // this list.
    request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    request.window = window();
    QPointer<QBCategoriesController> self(this);
    Alerts::show(request, [self, category](int response) {
        if (self && response == Alerts::kFirstButton)
            self->deleteCategory(category);
    });
}

// Unlike a rename, nothing changes on screen until the server has agreed, so a failure needs only
// the alert and no undoing.
void QBCategoriesController::deleteCategory(const QBCategoryRef& category)
{
    if (category->url.isEmpty()) {
        showOneButtonAlert(kErrorDeleting,
                           QStringLiteral("Could not delete the category because it is missing a category URL."));
        return;
    }
    m_progressSpinner->startAnimation();
    const QVariantMap params{{kChannelKey, kCategoriesChannel},
                             {kDestinationKey, currentDestinationUID()},
                             {QStringLiteral("action"), QStringLiteral("delete")},
                             {QStringLiteral("url"), category->url}};
    QPointer<QBCategoriesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, [self, category](const HttpResponse& response) {
        Dispatch::main(self, [self, category, response] {
            self->m_progressSpinner->stopAnimation();
            if (responseHasError(response)) {
                self->showMicropubError(response, kErrorDeleting);
                return;
            }
            self->removeDeletedCategory(category);
        });
    });
}

void QBCategoriesController::removeDeletedCategory(const QBCategoryRef& category)
{
    {
        // Removing the selected row would make the view select a neighbour and fetch its posts.
        // With the signals blocked and the selection cleared nothing is selected afterwards, and
        // what categorySelectionChanged would have reset is done by hand below.
        const QSignalBlocker blocker(m_categoriesTable->selectionModel());
        removeCategory(category);
        m_categoriesTable->clearSelection();
    }
    m_selectedCategory.reset();
    // A posts answer still out is of the category gone.
    m_postsRequests.next();
    showPosts({});
}

// MARK: - Posts and commands

KRPostRef QBCategoriesController::selectedPost() const
{
    const QModelIndexList selected = m_postsTable->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return {};
    const int row = selected.first().row();
    return row < m_currentPosts.size() ? m_currentPosts.at(row) : KRPostRef();
}

void QBCategoriesController::newPostWithSelectedCategory()
{
    if (!m_selectedCategory || m_selectedCategory->name.isEmpty())
        return;
    KRPostController* editor = KRPostController::initWithCategoryName(m_selectedCategory->name);
    // The editor is only created here; the notification carries the pointer to whoever shows it,
    // and this class keeps none.
    NotificationCenter::defaultCenter().post(ShellNotifications::ShowPostController, this,
                                             {{ShellNotifications::KeyController, QVariant::fromValue<QObject*>(editor)}});
}

void QBCategoriesController::editFilters()
{
    UrlOpener::current().openUrl(editFiltersURL());
}

void QBCategoriesController::openSelectedPost()
{
    if (const KRPostRef post = selectedPost())
        NotificationCenter::defaultCenter().post(OpenPosting, this, {{KeyPost, QVariant::fromValue(post)}});
}

void QBCategoriesController::openPostInBrowser()
{
    const KRPostRef post = selectedPost();
    // The menu item is enabled for any selected post, including one without a URL, so the URL is
    // checked here.
    if (post && !post->url.isEmpty())
        qb_openInBrowser(post->url);
}

void QBCategoriesController::copyPostLink()
{
    const KRPostRef post = selectedPost();
    if (post && !post->url.isEmpty())
        QGuiApplication::clipboard()->setText(post->url);
}

// Works like deleting a category: the post is captured with the question, and "Delete" must stay
// the first button.
void QBCategoriesController::deleteSelectedPost()
{
    const KRPostRef post = selectedPost();
    if (!post)
        return;
    Alerts::Request request;
    request.title = QStringLiteral("Delete \"%1\"?").arg(deleteName(*post));
    request.message = QStringLiteral("This post will be removed from your blog and the Quillby timeline.");
    request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    request.window = window();
    QPointer<QBCategoriesController> self(this);
    Alerts::show(request, [self, post](int response) {
        if (self && response == Alerts::kFirstButton)
            self->sendPostDeletion(post);
    });
}

// On success the list is not edited locally; fetchPosts asks for the posts of the category
// selected at that moment, which need not be the one the post was deleted from.
void QBCategoriesController::sendPostDeletion(const KRPostRef& post)
{
    m_progressSpinner->startAnimation();
    const QVariantMap params{{QStringLiteral("action"), QStringLiteral("delete")},
                             {kDestinationKey, currentDestinationUID()},
                             {QStringLiteral("url"), post->url}};
    QPointer<QBCategoriesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, [self](const HttpResponse& response) {
        Dispatch::main(self, [self, response] {
            self->m_progressSpinner->stopAnimation();
            if (responseHasError(response)) {
                self->showMicropubError(response, kErrorDeletingPost);
                return;
            }
            self->fetchPosts();
        });
    });
}

bool QBCategoriesController::categoriesHaveFocus() const
{
    return m_categoriesTable->hasFocus();
}

// Opening a category means renaming it, opening a post means editing it. The categories take
// precedence when they have the focus, even if the call came from the posts table.
void QBCategoriesController::openRow(bool inCategories)
{
    if (inCategories || categoriesHaveFocus())
        editSelectedCategory();
    else
        openSelectedPost();
}
