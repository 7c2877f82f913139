/*
 * Shows one blog's media library as a grid and carries uploads, deletions, searches and collection
 * filters for it. Listing requests take a number, and an answer reaches the grid only while its
 * number is still the latest, so a slow reply cannot overwrite a newer view. While the pane is
 * shown, a timer polls the first page and triggers a refresh when the top item changes. Dropped
 * videos go up one at a time, then the other files follow as a batch. Network answers are parsed
 * where they arrive, and the interface is touched after a hop to the main thread.
 */
#include "manage/KRAllUploadsController.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "manage/KRDoubleClickCollectionView.h"
#include "manage/KRPhotoCell.h"
#include "manage/KRPhotoCellDelegate.h"
#include "manage/QBUploadDescriptionNotice.h"
#include "manage/UploadsNotifications.h"
#include "editor/KRMediaEndpoint.h"
#include "editor/KRPhoto.h"
#include "editor/QBUploadProgress.h"
#include "platform/OpenPanel.h"
#include "platform/Alerts.h"
#include "platform/DateUtilities.h"
#include "platform/Dispatch.h"
#include "platform/HttpStatus.h"
#include "platform/NotificationCenter.h"
#include "platform/PhotoLibrary.h"
#include "shell/accounts/KRSettings.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/ItemViewExtensions.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/seams/KRCommands.h"
#include "shell/service/KRClient.h"
#include "shell/views/KRBlogsController.h"
#include "shell/views/KRBlogsRefresher.h"
#include "shell/views/KRHostnameButton.h"
#include "timeline/TimelineNotifications.h"
#include "ui_AllUploads.h"

namespace {

// Argument names and the one fixed value shared by the Micropub requests below. The listing, the
// polling check and the collections request all ask with q set to source and differ in path and
// extra arguments.
const QString kQuery = QStringLiteral("q");
const QString kSource = QStringLiteral("source");
const QString kDestination = QStringLiteral("mp-destination");
const QString kLimit = QStringLiteral("limit");
const QString kOffset = QStringLiteral("offset");
const QString kFilter = QStringLiteral("filter");
const QString kCollection = QStringLiteral("quillby-collection");

// Anything that is not a string, a missing key included, becomes a null QString. That matters for
// the alt text, where null means the service sent none and other methods test for it with
// isNull().
QString textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Accepts numbers and numeric strings: "640" gives 640, while "wide" or a missing value gives 0.
// Callers therefore cannot tell an absent dimension from a real zero.
qint64 integerOf(const QVariant& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : 0;
}

} // namespace

KRAllUploadsController::KRAllUploadsController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::AllUploads>()), m_model(new KRUploadsModel(this))
{
    m_ui->setupUi(this);
    // One hidden cell serves the context menus of all rows. It is filled from the clicked row each
    // time by showMenuForRow, so its contents are those of the last menu opened.
    m_menuCell = new KRPhotoCell(this);
    m_menuCell->hide();
    setupCollectionView();
    setupBlogName();
    setupNotifications();
    connect(m_ui->searchField, &QLineEdit::textChanged, this, [this] { searchTextChanged(); });
    // The search goes out once typing pauses, and at once on Return.
    auto* pause = new QTimer(this);
    // Each edit restarts the same single-shot timer, so typing three letters within 400 ms of one
    // another sends one search. It listens to textEdited, which Qt emits for the user's typing but
    // not when code changes the text.
    pause->setSingleShot(true);
    pause->setInterval(400);
    connect(m_ui->searchField, &QLineEdit::textEdited, pause, qOverload<>(&QTimer::start));
    connect(pause, &QTimer::timeout, this, [this] { search(); });
    // Stopping the pause first keeps Return from being followed by a second, identical search when
    // the timer runs out.
    connect(m_ui->searchField, &QLineEdit::returnPressed, this, [this, pause] {
        pause->stop();
        search();
    });
    connect(m_ui->collectionsButton, &QToolButton::clicked, this, [this] { showOrResetCollections(); });
    connect(m_ui->blogNameButton, &QAbstractButton::pressed, this,
            [this] { KRBlogsController::popUpBlogsMenu(m_ui->blogNameButton); });
    new KRBlogsRefresher(this, [this] { setupBlogName(); });
    // Stays hidden until fetchCollections delivers a title; a blog without collections gets an
    // empty title and the button remains out of sight.
    m_ui->collectionsButton->hide();
    connect(m_ui->progressCancelButton, &QToolButton::clicked, this, [this] { cancelUpload(); });
    // The first listing is loaded in two pages, unlike later refreshes. Polling is not started
    // here but in showEvent, so a pane that was built and never shown asks for its listing once
    // and does not poll.
    fetchInitialUploads();
    fetchCollections();
}

// The timer and the notice have callbacks scheduled on the clock that use members of this object,
// so both are stopped before the members go. The uploader is cancelled directly, without the
// widget updates that the cancelUpload method of this class makes.
KRAllUploadsController::~KRAllUploadsController()
{
    invalidateUploadsTimer();
    hideDescriptionReadyNotice();
    if (m_uploader)
        m_uploader->cancelUpload();
}

void KRAllUploadsController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Polling was not stopped for those, so it need not be started again.
    if (!event->spontaneous())
        startUploadsTimer();
}

void KRAllUploadsController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising the window must not count as leaving the section: polling continues and a running
    // video is not cancelled.
    if (event->spontaneous())
        return;
    invalidateUploadsTimer();
    hideDescriptionReadyNotice();
    // Leaving the section stops a video, as its Cancel button does; batches run on.
    cancelUpload();
}

void KRAllUploadsController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutDescriptionNotice();
}

KRDoubleClickCollectionView* KRAllUploadsController::collectionView() const
{
    return m_ui->collectionView;
}

QToolButton* KRAllUploadsController::collectionsButton() const
{
    return m_ui->collectionsButton;
}

QLineEdit* KRAllUploadsController::searchField() const
{
    return m_ui->searchField;
}

KRHostnameButton* KRAllUploadsController::blogNameButton() const
{
    return m_ui->blogNameButton;
}

void KRAllUploadsController::setupCollectionView()
{
    KRDoubleClickCollectionView* grid = m_ui->collectionView;
    grid->setModel(m_model);
    // A view does not take ownership of its delegate, so the grid is given as parent to have it
    // deleted along with the grid.
    grid->setItemDelegate(new KRPhotoCellDelegate(m_model, grid));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &KRDoubleClickCollectionView::openSelectedItem, this, [this] { openSelectedItem(); });
    connect(grid, &KRDoubleClickCollectionView::deleteSelectedItem, this, [this] { delete_(nullptr); });
    // setModel gives the view a new selection model, so this connection has to come after it.
    // Setting another model later would leave this handler attached to the old selection model.
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) { selectionChanged(selected); });
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
        const QModelIndex index = grid->indexAt(pos);
        if (index.isValid())
            showMenuForRow(index.row(), grid->viewport()->mapToGlobal(pos));
    });
    registerPhotoCellIfNeededForSearch(QString());
}

// Events from elsewhere in the program arrive here and are mapped to three kinds of reaction:
// reload with the filter kept, switch to another blog or collection, or act on files and
// selections. The handlers reuse the same methods as the pane's own buttons, so the request
// numbering also covers them.
void KRAllUploadsController::setupNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ShellNotifications::UpdatedBlog, [this](const Notification&) { updatedBlog(); });
    center.addObserver(this, ShellNotifications::ClosePosting,
                       [this](const Notification&) { refreshUploadsForCurrentFilter(); });
    center.addObserver(this, UploadsNotifications::ShowCollection, [this](const Notification& n) {
        // The collection travels inside a QVariant. A notification without one, or with another
        // type, is ignored instead of opening an empty collection.
        const QVariant collection = n.userInfo.value(UploadsNotifications::KeyCollection);
        if (collection.canConvert<QBCollection>())
            showCollection(collection.value<QBCollection>());
    });
    center.addObserver(this, UploadsNotifications::UpdateCollections,
                       [this](const Notification&) { fetchCollections(); });
    center.addObserver(this, UploadsNotifications::UploadDidUpdate,
                       [this](const Notification&) { refreshUploadsForCurrentFilter(); });
    center.addObserver(this, UploadsNotifications::UploadFiles, [this](const Notification& n) {
        // Only files given to this pane: its grid's drops and pastes.
        if (n.sender != this && n.sender != m_ui->collectionView && n.sender != m_ui->collectionView->viewport())
            return;
        uploadFiles(n.userInfo.value(UploadsNotifications::KeyPaths).toList());
    });
    center.addObserver(this, UploadsNotifications::DeleteSelectedPhoto, [this](const Notification&) { delete_(nullptr); });
    center.addObserver(this, UploadsNotifications::RemoveFromCollection, [this](const Notification& n) {
        if (m_selectedCollection)
            removePhotoURLFromCollection(n.userInfo.value(ShellNotifications::KeyURL).toString(), *m_selectedCollection);
    });
}

// Asked afresh for each operation, since the user may switch blogs at any moment. Requests that
// must notice such a switch keep a copy and compare it when the answer comes.
QString KRAllUploadsController::destinationUID()
{
    return KRBlogsController::currentDestinationUID();
}

// Builds the key that tells whether the grid already shows what is being requested. The line
// breaks keep the parts apart: for destination D, a search for "cat" gives "D\n\ncat", while a
// collection whose URL is "cat" gives "D\ncat\n".
QString KRAllUploadsController::uploadsContext(const QString& search, const QString& destinationUID,
                                               const QString& collectionURL)
{
    return destinationUID + QLatin1Char('\n') + collectionURL + QLatin1Char('\n') + search;
}

void KRAllUploadsController::registerPhotoCellIfNeededForSearch(const QString& search)
{
    // Items are made per destination, collection and search state, never reused across them.
    m_photoCellIdentifier = QStringLiteral("PhotoCell-%1-%2-%3")
                                .arg(destinationUID(), m_selectedCollection ? m_selectedCollection->url : QString(),
                                     search.isEmpty() ? QStringLiteral("all") : QStringLiteral("search"));
}

// MARK: - Listing

std::optional<QList<KRAllUploadsController::Upload>> KRAllUploadsController::uploadsFromResponse(
    const HttpResponse& response)
{
    // No value means the listing failed, an empty list means the blog has no matching files.
    // showListing depends on the difference: the first asks for a retry, the second empties the
    // grid.
    if (!responseWasSuccessful(response) || response.parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant items = response.parsed.toMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<Upload> uploads;
    for (const QVariant& element : items.toList()) {
        // One malformed element is skipped and the rest of the listing is still used.
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap item = element.toMap();
        auto upload = std::make_shared<KRUpload>();
        upload->setUrl(textOf(item.value(QStringLiteral("url"))));
        upload->setPoster_url(textOf(item.value(QStringLiteral("poster"))));
        upload->setAlt(textOf(item.value(QStringLiteral("alt"))));
        upload->setIsAI(item.value(QStringLiteral("quillby-ai")).toBool());
        const QVariant cdn = item.value(QStringLiteral("cdn"));
        // The small rendition is preferred, then the medium one. With neither, no thumbnail
        // address is set. The choice rests on the key being present, so a small entry that is not
        // a string gives an empty address and does not fall through to medium.
        if (cdn.typeId() == QMetaType::QVariantMap) {
            const QVariantMap renditions = cdn.toMap();
            if (renditions.contains(QStringLiteral("small")))
                upload->setThumbnail_url(textOf(renditions.value(QStringLiteral("small"))));
            else if (renditions.contains(QStringLiteral("medium")))
                upload->setThumbnail_url(textOf(renditions.value(QStringLiteral("medium"))));
        }
        upload->setWidth(integerOf(item.value(QStringLiteral("width"))));
        upload->setHeight(integerOf(item.value(QStringLiteral("height"))));
        upload->setCreatedAt(DateUtilities::dateFromRFC3339(textOf(item.value(QStringLiteral("published")))));
        uploads << upload;
    }
    return uploads;
}

// Both conditions are needed: the exchange itself has to succeed and the status has to lie in the
// 200 range, so a 302 or a 404 counts as a failure.
bool KRAllUploadsController::responseWasSuccessful(const HttpResponse& response)
{
    return response.succeeded() && response.statusCode >= 200 && response.statusCode <= 299;
}

// The most specific cause wins: a network error first, then the HTTP status, and the caller's own
// text only when neither is known. Call it only after a failure, since a 200 passed here would
// also be reported as an HTTP message.
QString KRAllUploadsController::errorMessageForResponse(const HttpResponse& response, const QString& fallback)
{
    if (response.error)
        return qb_networkMessageWithResponse(*response.error, &response);
    if (response.statusCode > 0)
        return QStringLiteral("The server returned HTTP %1 (%2).")
            .arg(response.statusCode)
            .arg(HttpStatus::phrase(response.statusCode));
    return fallback;
}

void KRAllUploadsController::fetchUploads()
{
    fetchUploadsForSearch(QString());
}

// Common path of the listing requests. The caller draws requestID from m_uploadsRequests
// beforehand, and the handler is called with no value when the listing failed. If a newer request
// was made meanwhile the handler is not called at all, so whatever it would have reset is then up
// to the newer request.
void KRAllUploadsController::requestListing(const QVariantMap& arguments, quint64 requestID, ListingHandler handle)
{
    QPointer<KRAllUploadsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub/media"))
        .getWithQueryArguments(arguments, [self, requestID, handle](const HttpResponse& response) {
            // Parsed here, off the main thread; applied only while no newer request was made.
            const auto uploads = uploadsFromResponse(response);
            Dispatch::main(self, [self, requestID, handle, uploads] {
                if (self->m_uploadsRequests.isLatest(requestID))
                    handle(uploads);
            });
        });
}

void KRAllUploadsController::showListing(const std::optional<QList<Upload>>& uploads, const QString& context)
{
    // The context is recorded only on success. After a failure for a new context it stays unset,
    // so the next attempt is again treated as a change of listing; after a failed refresh of the
    // same context the old items remain in the grid.
    if (uploads) {
        m_loadedUploadsContext = context;
        m_needsUploadsRetry = false;
        replaceUploads(*uploads);
    } else {
        m_needsUploadsRetry = true;
    }
    // Runs after a failure too, because the grid may have been made transparent when the request
    // began.
    finishFetchingUploads();
}

// Loads a short first page so that the grid fills quickly, then the rest. Both pages carry the
// same request number: a search or blog switch made between them makes the second page stale as
// well, and it cannot be appended to a different listing.
void KRAllUploadsController::fetchInitialUploads()
{
    const quint64 requestID = m_uploadsRequests.next();
    const QString destination = destinationUID();
    const QString context = uploadsContext(QString(), destination, QString());
    registerPhotoCellIfNeededForSearch(QString());
    beginFetchingUploadsForContext(context);
    const QVariantMap arguments{{kQuery, kSource}, {kDestination, destination}, {kLimit, kInitialPageSize}};
    requestListing(arguments, requestID, [this, requestID, destination, context](const auto& uploads) {
        showListing(uploads, context);
        // A full first page: the rest of the first 200 follows.
        if (uploads && uploads->size() == kInitialPageSize)
            fetchRemainingInitialUploads(destination, requestID);
        else
            m_isFetchingUploads = false;
    });
}

void KRAllUploadsController::fetchRemainingInitialUploads(const QString& destinationUID, quint64 requestID)
{
    // The offset equals the size of the first page, so the second page starts right after the last
    // item already shown. The destination is the one the first page used, not whatever is current
    // now.
    const QVariantMap arguments{{kQuery, kSource},
                                {kDestination, destinationUID},
                                {kLimit, kRestOfInitialListing},
                                {kOffset, kInitialPageSize}};
    requestListing(arguments, requestID, [this](const auto& uploads) {
        m_isFetchingUploads = false;
        // A failure keeps the first page.
        m_needsUploadsRetry = !uploads;
        if (uploads)
            appendUploads(*uploads);
    });
}

// Reloads the listing as a single request, for the whole library, a search or the selected
// collection. The destination, collection and context are read once at the start, so the recorded
// context describes what was asked for even if the filter changes before the answer.
void KRAllUploadsController::fetchUploadsForSearch(const QString& search)
{
    const quint64 requestID = m_uploadsRequests.next();
    const QString destination = destinationUID();
    const QString collectionURL = m_selectedCollection ? m_selectedCollection->url : QString();
    const QString context = uploadsContext(search, destination, collectionURL);
    registerPhotoCellIfNeededForSearch(search);
    beginFetchingUploadsForContext(context);
    QVariantMap arguments{{kQuery, kSource}, {kDestination, destination}, {kLimit, kLibraryLimit}};
    // A search is sent without a limit, so how many matches come back is left to the service. The
    // plain library and a collection ask for at most kLibraryLimit items.
    if (!search.isEmpty()) {
        arguments.insert(kFilter, search);
        arguments.remove(kLimit);
    }
    if (!collectionURL.isEmpty())
        arguments.insert(kCollection, collectionURL);
    requestListing(arguments, requestID, [this, context](const auto& uploads) {
        m_isFetchingUploads = false;
        showListing(uploads, context);
    });
}

// Entry point for reloading whatever the pane currently stands for. A selected collection takes
// precedence and is listed without a search; otherwise the last search that was run applies, and
// an empty one means the whole library.
void KRAllUploadsController::refreshUploadsForCurrentFilter()
{
    if (m_selectedCollection) {
        fetchUploadsForSearch(QString());
        return;
    }
    if (m_currentSearch.isEmpty() || m_currentSearch.size() >= kMinimumSearchLength) {
        fetchUploadsForSearch(m_currentSearch);
        return;
    }
    // Too short to search: nothing is shown, and any answer still out is dropped.
    m_uploadsRequests.next();
    m_isFetchingUploads = false;
    m_needsUploadsRetry = false;
    m_loadedUploadsContext.reset();
    registerPhotoCellIfNeededForSearch(QString());
    replaceUploads({});
    finishFetchingUploads();
}

// Call before sending a listing request. When the grid already holds this context its items stay
// visible and are swapped on arrival, so a refresh does not flicker. For a different context the
// grid is emptied and hidden until finishFetchingUploads shows it again.
void KRAllUploadsController::beginFetchingUploadsForContext(const QString& context)
{
    m_isFetchingUploads = true;
    m_needsUploadsRetry = false;
    // An unset context equals no string, so the first load and a load after a failed switch both
    // take the clearing path.
    if (m_loadedUploadsContext == context)
        return;
    // Another library, collection or search never shows the previous one's items.
    m_loadedUploadsContext.reset();
    replaceUploads({});
    setGridAlpha(0);
}

// Ends the visible part of a load. For the initial listing this happens after the first page,
// while the second may still be on its way, so m_isFetchingUploads is left to the callers.
void KRAllUploadsController::finishFetchingUploads()
{
    setupBlogName();
    stopLoadingSidebarRow();
    setGridAlpha(1);
}

void KRAllUploadsController::stopLoadingSidebarRow()
{
    NotificationCenter::defaultCenter().post(TimelineNotifications::TimelineDidStopLoading, this, {});
}

void KRAllUploadsController::setGridAlpha(qreal alpha)
{
    // Hidden while a different listing loads.
    m_gridAlpha = alpha;
    kr_setViewAlpha(m_ui->collectionView, alpha);
}

void KRAllUploadsController::replaceUploads(const QList<Upload>& uploads)
{
    // Cleared before the rows change, so that a selection made in the old listing cannot point to
    // a different file at the same row.
    m_ui->collectionView->clearSelection();
    m_model->replaceUploads(uploads);
    m_ui->collectionView->doItemsLayout();
}

void KRAllUploadsController::appendUploads(const QList<Upload>& uploads)
{
    // Unlike replaceUploads, this leaves the selection alone: the user may already have picked
    // something from the first page when the second arrives.
    m_model->appendUploads(uploads);
}

// MARK: - Search

QString KRAllUploadsController::currentSearchFieldString() const
{
    return m_ui->searchField->text();
}

// The field's text becomes the active search only here. Until then refreshes and polling go on
// using the previous one, so half-typed words do not affect them.
void KRAllUploadsController::search()
{
    m_currentSearch = currentSearchFieldString();
    refreshUploadsForCurrentFilter();
}

void KRAllUploadsController::searchTextChanged()
{
    // Emptying the field drops the active search at once, without waiting for the typing pause.
    // Other changes wait for search(), which also does the reloading.
    if (currentSearchFieldString().isEmpty())
        m_currentSearch = QString();
}

void KRAllUploadsController::focusSearch()
{
    m_ui->searchField->setFocus(Qt::ShortcutFocusReason);
    m_ui->searchField->selectAll();
}

void KRAllUploadsController::setSearchFieldEnabled(bool enabled, bool clear)
{
    // Without the blocker, clearing would emit textChanged and run searchTextChanged. Callers that
    // clear the field set m_currentSearch themselves.
    const QSignalBlocker blocker(m_ui->searchField);
    if (clear)
        m_ui->searchField->clear();
    m_ui->searchField->setEnabled(enabled);
}

// MARK: - Collections

QString KRAllUploadsController::collectionsTitle(qsizetype count)
{
    // The empty title for a count of zero is what hides the button in setCollectionsTitle.
    // Otherwise 1 gives "1 collection" and 3 gives "3 collections".
    if (count == 0)
        return QString();
    if (count == 1)
        return QStringLiteral("1 collection");
    return QStringLiteral("%1 collections").arg(count);
}

// Refreshes the button's count and checks that the selected collection still exists. It has its
// own request counter, so reloading the collections does not invalidate a listing under way. A
// failed answer changes nothing on screen.
void KRAllUploadsController::fetchCollections()
{
    const quint64 requestID = m_collectionsRequests.next();
    const QString destination = destinationUID();
    const QVariantMap arguments{
        {kQuery, kSource}, {QStringLiteral("mp-channel"), QStringLiteral("collections")}, {kDestination, destination}};
    QPointer<KRAllUploadsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(arguments, [self, requestID, destination](const HttpResponse& response) {
            const std::optional<QList<QBCollection>> collections = QBCollection::collectionsFromResponse(response);
            if (!collections)
                return;
            const QString title = collectionsTitle(collections->size());
            QHash<QString, QString> names;
            for (const QBCollection& collection : *collections) {
                // The URL identifies a collection here, so an entry without one cannot be matched
                // against the selection. It still counts towards the title.
                if (!collection.url.isEmpty())
                    names.insert(collection.url, collection.name);
            }
            Dispatch::main(self, [self, requestID, destination, title, names] {
                // The number catches a newer collections request, the destination a blog switch.
                // Either one makes this answer describe something no longer shown.
                if (!self->m_collectionsRequests.isLatest(requestID) || destinationUID() != destination)
                    return;
                if (!self->m_selectedCollection) {
                    self->setCollectionsTitle(title, false);
                } else if (names.contains(self->m_selectedCollection->url)) {
                    // The selected collection may have been renamed elsewhere. Its URL is the
                    // fixed part, so the new name is taken over and the filter stays as it is.
                    self->m_selectedCollection->name = names.value(self->m_selectedCollection->url);
                    self->setCollectionsTitle(self->m_selectedCollection->name, true);
                } else {
                    // The collection was deleted elsewhere: back to the whole library.
                    self->m_selectedCollection.reset();
                    self->setSearchFieldEnabled(true, false);
                    self->setCollectionsTitle(title, false);
                    self->refreshUploadsForCurrentFilter();
                }
            });
        });
}

// The button has two faces: a plain count that opens the list of collections, or the selected
// collection's name with a clear icon. The leading space separates the name from the icon, and it
// also keeps the text non-empty for a nameless collection, so showOrResetCollections still accepts
// the click.
void KRAllUploadsController::setCollectionsTitle(const QString& title, bool includeCancel)
{
    QToolButton* button = m_ui->collectionsButton;
    button->setText(includeCancel ? QStringLiteral(" %1").arg(title) : title);
    button->setIcon(includeCancel ? kr_imageWithSystemSymbolName(QStringLiteral("xmark.circle.fill"), tr("Clear"))
                                  : QIcon());
    button->setIconSize(QSize(16, 16));
    button->setToolTip(includeCancel ? tr("Show all uploads") : QString());
    button->setVisible(!title.isEmpty() || includeCancel);
}

void KRAllUploadsController::showOrResetCollections()
{
    if (m_ui->collectionsButton->text().isEmpty())
        return;
    // With a collection selected, a click clears the filter. The selection and the search are
    // reset before fetchUploads, which reads the selection to decide what to request.
    // fetchCollections then replaces the collection's name on the button with the count.
    if (m_selectedCollection) {
        m_selectedCollection.reset();
        m_currentSearch = QString();
        setSearchFieldEnabled(true, true);
        fetchUploads();
        fetchCollections();
        return;
    }
    if (KRCommandRouter* router = KRCommandRouter::shared())
        router->perform(KRCommands::showCollections, this);
}

// The selection must be stored before fetchUploads, since the request takes its collection URL
// from there. The search field is emptied and disabled because a collection is listed without a
// search; leaving the collection enables it again.
void KRAllUploadsController::showCollection(const QBCollection& collection)
{
    m_selectedCollection = collection;
    m_currentSearch = QString();
    setCollectionsTitle(collection.name, true);
    setSearchFieldEnabled(false, true);
    fetchUploads();
}

void KRAllUploadsController::updatedBlog()
{
    hideDescriptionReadyNotice();
    setupBlogName();
    // Another blog: the fast pace after our last upload does not carry over.
    m_lastUploadFinishedAt = QDateTime();
    // A timer exists only while the pane is shown. Starting one unconditionally would make a
    // hidden pane poll.
    if (m_uploadsTimer)
        startUploadsTimer();
    m_selectedCollection.reset();
    m_currentSearch = QString();
    setSearchFieldEnabled(true, true);
    fetchUploads();
    fetchCollections();
}

void KRAllUploadsController::setupBlogName()
{
    m_ui->blogNameButton->setTitle(KRBlogsController::currentDestinationName());
    m_ui->blogNameButton->setShowsChevron(KRBlogsController::hasMultipleCachedDestinations());
}

// MARK: - Items

void KRAllUploadsController::configureCell(KRPhotoCell& cell, int row) const
{
    // Copies a row into a cell. A row without an upload blanks the fields, so that a reused cell
    // does not keep the address, text or size of the file it held before.
    const Upload upload = m_model->uploadAt(row);
    if (!upload) {
        cell.url.clear();
        cell.poster_url.clear();
        cell.alt.clear();
        cell.isAI = false;
        cell.width = 0;
        cell.height = 0;
        cell.setTile(KRPhotoTile());
        return;
    }
    cell.setTile(KRUploadsModel::tileFor(*upload));
    cell.url = upload->url();
    cell.poster_url = upload->poster_url();
    cell.alt = upload->alt();
    cell.isAI = upload->isAI();
    cell.width = upload->width();
    cell.height = upload->height();
    // Both setup calls come after the fields are filled, so that they find the new row's values. A
    // null collection tells the cell that no collection filter is active.
    cell.setupForURL();
    cell.setupForCollection(m_selectedCollection ? &*m_selectedCollection : nullptr);
}

void KRAllUploadsController::selectRowOnly(int row)
{
    QItemSelectionModel* selection = m_ui->collectionView->selectionModel();
    selection->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    // Moves the keyboard position to the row as well. NoUpdate leaves the selection just made
    // untouched.
    selection->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
}

void KRAllUploadsController::showMenuForRow(int row, const QPoint& globalPos)
{
    if (!m_model->uploadAt(row))
        return;
    // The cell is filled, its row selected and the cell announced before its menu is requested.
    // Keep this order: the menu's commands work from the selection, and observers of
    // SelectPhotoCell receive this cell with its new contents.
    configureCell(*m_menuCell, row);
    // The menu's commands act on the clicked file: it alone is selected.
    selectRowOnly(row);
    NotificationCenter::defaultCenter().post(UploadsNotifications::SelectPhotoCell, m_menuCell,
                                             {{UploadsNotifications::KeyCell, QVariant::fromValue<QObject*>(m_menuCell)}});
    if (QMenu* menu = m_menuCell->menu())
        menu->popup(globalPos);
}


// MARK: - Commands

KRAllUploadsController::Upload KRAllUploadsController::selectedUpload() const
{
    // Commands act on one file: with several rows selected, the first that has an upload is used.
    // Null means nothing usable is selected, and the callers below test for it.
    const QModelIndexList selected = m_ui->collectionView->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : selected) {
        if (Upload upload = m_model->uploadAt(index.row()))
            return upload;
    }
    return nullptr;
}

// Receives the rows newly added to the selection, so clearing a selection posts nothing. The first
// row with an upload decides, and the loop ends there even if that upload has no URL.
void KRAllUploadsController::selectionChanged(const QItemSelection& selected)
{
    // An open info window follows the selection.
    for (const QModelIndex& index : selected.indexes()) {
        const Upload upload = m_model->uploadAt(index.row());
        if (!upload)
            continue;
        if (!upload->url().isEmpty()) {
            NotificationCenter::defaultCenter().post(
                UploadsNotifications::UpdateInfo, this,
                {{ShellNotifications::KeyURL, upload->url()},
                 {ShellNotifications::KeyText, upload->alt().isNull() ? QStringLiteral("") : upload->alt()},
                 {ShellNotifications::KeyAI, upload->isAI()}});
        }
        return;
    }
}

void KRAllUploadsController::openSelectedItem()
{
    const Upload upload = selectedUpload();
    if (!upload || upload->url().isEmpty())
        return;
    // Viewers get the address as a QUrl under KeyURL, while the info notifications put a plain
    // string under the same key. Keep the two apart when adding observers or posts.
    const QUrl url(upload->url());
    if (!url.isValid())
        return;
    if (upload->isPhoto()) {
        QVariantMap info{{ShellNotifications::KeyURL, url}, {ShellNotifications::KeyAllowCopy, true}};
        // A missing alt text leaves the key out altogether, so an observer can tell no description
        // from an empty one.
        if (!upload->alt().isNull())
            info.insert(ShellNotifications::KeyAlt, upload->alt());
        NotificationCenter::defaultCenter().post(ShellNotifications::OpenPhotoURL, this, info);
    } else {
        NotificationCenter::defaultCenter().post(ShellNotifications::OpenVideoURL, this,
                                                 {{ShellNotifications::KeyURL, url}});
    }
}

void KRAllUploadsController::showInfo(QObject* sender)
{
    const Upload upload = selectedUpload();
    if (!upload || upload->url().isEmpty()) {
        // Nothing selected here: the window menu's command opens the info window as elsewhere.
        if (KRCommandRouter* router = KRCommandRouter::shared())
            router->passOn(this, KRCommands::showInfo, sender);
        return;
    }
    NotificationCenter::defaultCenter().post(
        ShellNotifications::ShowInfo, this,
        {{ShellNotifications::KeyURL, upload->url()},
         {ShellNotifications::KeyText, upload->alt().isNull() ? QStringLiteral("") : upload->alt()},
         {ShellNotifications::KeyAI, upload->isAI()}});
}

void KRAllUploadsController::copyLinkOrHTML(QObject*)
{
    const Upload upload = selectedUpload();
    if (!upload)
        return;
    // The tag is built once the dimensions are there, so the clipboard changes inside the callback
    // and possibly not at once. The shared pointer keeps the upload alive even if the grid has
    // been reloaded by then.
    upload->ensureDimensions([upload] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(upload->htmlTag());
    });
}

void KRAllUploadsController::validateMenuItem(KRMenuItemState& item) const
{
    if (item.action == KRCommands::copyLinkOrHTML) {
        item.title = QStringLiteral("Copy HTML");
        item.enabled = m_ui->collectionView->selectionModel()->hasSelection();
    } else {
        item.enabled = true;
    }
}

// The trailing underscore is there because delete is a C++ keyword. The upload is captured when
// the question is asked, so confirming deletes the file named in the alert even if the selection
// has changed since.
void KRAllUploadsController::delete_(QObject*)
{
    const Upload upload = selectedUpload();
    if (!upload)
        return;
    Alerts::Request request;
    request.title = QStringLiteral("Delete \"%1\"?").arg(upload->filename());
    request.message = QStringLiteral("This upload will be removed from your blog.");
    request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    request.window = window();
    QPointer<KRAllUploadsController> self(this);
    Alerts::show(request, [self, upload](int response) {
        if (self && response == Alerts::kFirstButton)
            self->deleteUpload(upload);
    });
}

// The spinner takes the blog name's place while the request runs. The answer is reduced to a
// single string before the hop to the main thread: empty means deleted, anything else is the text
// for the alert.
void KRAllUploadsController::deleteUpload(const Upload& upload)
{
    m_ui->blogNameButton->hide();
    m_ui->progressSpinner->show();
    m_ui->progressSpinner->startAnimation();
    QPointer<KRAllUploadsController> self(this);
    KRMediaEndpoint::deleteUpload(upload->url(), destinationUID(), [self](const HttpResponse& response) {
        const bool succeeded = responseWasSuccessful(response);
        const QVariantMap body = response.parsed.typeId() == QMetaType::QVariantMap ? response.parsedMap() : QVariantMap();
        const QString fallback = QStringLiteral("The upload could not be deleted.");
        QString failure;
        if (!succeeded) {
            failure = errorMessageForResponse(response, fallback);
        } else if (body.contains(QStringLiteral("error"))) {
            // Accepted, yet the service says no: the file is still there.
            failure = textOf(body.value(QStringLiteral("error_description")));
            if (failure.isEmpty())
                failure = fallback;
        }
        Dispatch::main(self, [self, failure] {
            self->stopDeletionSpinner();
            if (!failure.isEmpty()) {
                kr_showOneButtonAlert(QStringLiteral("Error Deleting Upload"), failure, QStringLiteral("OK"));
                return;
            }
            self->refreshUploadsForCurrentFilter();
        });
    });
}

void KRAllUploadsController::stopDeletionSpinner()
{
    // The uploads share the spinner: it stops only when none runs.
    if (isUploading())
        return;
    m_ui->progressSpinner->stopAnimation();
    m_ui->progressSpinner->hide();
    m_ui->blogNameButton->show();
}

// Sends a Micropub update that deletes one value from the collection's photo property. The file
// itself stays in the library; it only stops belonging to the collection.
void KRAllUploadsController::removePhotoURLFromCollection(const QString& url, const QBCollection& collection)
{
    const QVariantMap update{{QStringLiteral("mp-channel"), QStringLiteral("collections")},
                             {kDestination, destinationUID()},
                             {QStringLiteral("action"), QStringLiteral("update")},
                             {QStringLiteral("url"), collection.url},
                             {QStringLiteral("delete"), QVariantMap{{QStringLiteral("photo"), QVariantList{url}}}}};
    QPointer<KRAllUploadsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithObject(update, [self](const HttpResponse&) {
        // Whatever came back, the grid and the counts show the blog's own state.
        Dispatch::main(self, [self] {
            self->refreshUploadsForCurrentFilter();
            self->notifyCollections();
        });
    });
}

void KRAllUploadsController::notifyCollections()
{
    // This pane observes the same notification, so posting it also reloads its own button through
    // fetchCollections.
    NotificationCenter::defaultCenter().post(UploadsNotifications::UpdateCollections, this);
}

// MARK: - Polling

qint64 KRAllUploadsController::uploadsCheckInterval() const
{
    // Shortly after an upload finishes the polling is quicker, for kFastPollPeriodMsec counted
    // from the last one. Without a finished upload the time is invalid and the slow pace applies.
    if (m_lastUploadFinishedAt.isValid()
        && m_lastUploadFinishedAt.msecsTo(Clock::current().now()) < kFastPollPeriodMsec)
        return kFastPollMsec;
    return kSlowPollMsec;
}

// Replaces any running timer, so it can be called to start, restart or change pace. The growing
// serial marks which timer a tick or a pending answer belongs to; those of an earlier timer
// recognise themselves as stale.
void KRAllUploadsController::startUploadsTimer()
{
    invalidateUploadsTimer();
    m_uploadsTimer = UploadsTimer{uploadsCheckInterval(), ++m_uploadsTimerSerial, 0};
    scheduleUploadsTick();
}

void KRAllUploadsController::scheduleUploadsTick()
{
    // Needs a timer to be set. Each tick is a single scheduled call that arranges the next one,
    // and its handle is stored in the timer so that invalidateUploadsTimer can cancel it.
    const quint64 serial = m_uploadsTimer->serial;
    m_uploadsTimer->tick = Clock::current().schedule(m_uploadsTimer->interval, this, [this, serial] {
        if (!m_uploadsTimer || m_uploadsTimer->serial != serial)
            return;
        // Repeats until stopped; the tick may replace the timer.
        scheduleUploadsTick();
        checkForNewUploads();
    });
}

void KRAllUploadsController::invalidateUploadsTimer()
{
    // The tick's handle lives inside the timer, so it must be cancelled before the timer is reset.
    if (m_uploadsTimer)
        Clock::current().cancel(m_uploadsTimer->tick);
    m_uploadsTimer.reset();
}

// Records the moment first and then restarts the timer, which reads it and picks the fast pace. A
// hidden pane only records it; the pace is worked out when the pane is shown again.
void KRAllUploadsController::didFinishUpload()
{
    m_lastUploadFinishedAt = Clock::current().now();
    if (m_uploadsTimer)
        startUploadsTimer();
}

void KRAllUploadsController::checkForNewUploads()
{
    if (!m_uploadsTimer)
        return;
    // The fast minute is over (or began): the pace changes from this tick on.
    if (m_uploadsTimer->interval != uploadsCheckInterval())
        startUploadsTimer();
    // Polling compares against the top of the whole library, so it pauses while a filter is
    // active. It also waits for a running listing or an earlier check, which keeps slow answers
    // from piling up.
    if (m_selectedCollection || !m_currentSearch.isEmpty() || m_isFetchingUploads || m_isCheckingForNewUploads)
        return;
    // After a failed listing there may be nothing valid to compare with, so this tick repeats the
    // full listing instead of the short check.
    if (m_needsUploadsRetry) {
        refreshUploadsForCurrentFilter();
        return;
    }
    const QString destination = destinationUID();
    // Reads the latest number without drawing a new one. A check therefore never makes a listing
    // stale, while a listing started during the check makes the check's answer stale.
    const quint64 requestID = m_uploadsRequests.latest();
    // Read after the possible restart above. Taken earlier, it would belong to the replaced timer
    // and the answer would be thrown away.
    const quint64 serial = m_uploadsTimer->serial;
    m_isCheckingForNewUploads = true;
    const QVariantMap arguments{{kQuery, kSource}, {kDestination, destination}, {kLimit, kInitialPageSize}};
    QPointer<KRAllUploadsController> self(this);
    KRClient::withPath(QStringLiteral("/micropub/media"))
        .getWithQueryArguments(arguments, [self, requestID, serial, destination](const HttpResponse& response) {
            const auto uploads = uploadsFromResponse(response);
            const QString newest = uploads && !uploads->isEmpty() ? uploads->first()->url() : QString();
            Dispatch::main(self, [self, requestID, serial, destination, uploads, newest] {
                // Reset before any of the conditions below can return; otherwise one discarded
                // answer would block later checks.
                self->m_isCheckingForNewUploads = false;
                // Only for what the grid still shows: same timer, no newer listing, same blog, no filter.
                if (!self->m_uploadsTimer || self->m_uploadsTimer->serial != serial
                    || !self->m_uploadsRequests.isLatest(requestID) || self->m_isFetchingUploads
                    || destinationUID() != destination || self->m_selectedCollection
                    || !self->m_currentSearch.isEmpty() || newest.isEmpty())
                    return;
                // Done before the comparison, so that new descriptions are announced and open info
                // windows updated even when a refresh is about to replace the rows.
                self->updateAccessibilityTextForUploads(*uploads);
                // Only the top item is compared. If the grid starts with A and the answer with B,
                // A, the listing is reloaded; if both start with A, the rows stay and only
                // descriptions may have changed. A failed or empty answer has already been dropped
                // above.
                const Upload first = self->m_model->uploadAt(0);
                if (!first || first->url() != newest)
                    self->refreshUploadsForCurrentFilter();
            });
        });
}

// Brings descriptions and AI flags from a poll into the rows already shown, matched by URL,
// without reloading the grid. Rows outside the polled page find no match and are left alone.
void KRAllUploadsController::updateAccessibilityTextForUploads(const QList<Upload>& uploads)
{
    QHash<QString, Upload> byURL;
    for (const Upload& upload : uploads) {
        if (!upload->url().isEmpty())
            byURL.insert(upload->url(), upload);
    }
    bool generated = false;
    for (int row = 0; row < m_model->uploads().size(); ++row) {
        const Upload shown = m_model->uploadAt(row);
        const Upload polled = byURL.value(shown->url());
        if (!polled)
            continue;
        // A missing description is turned into an empty one, so that the row and the notification
        // receive a non-null text.
        const QString alt = polled->alt().isNull() ? QStringLiteral("") : polled->alt();
        const QString shownAlt = shown->alt().isNull() ? QStringLiteral("") : shown->alt();
        if (shownAlt == alt && shown->isAI() == polled->isAI())
            continue;
        // The notice is for descriptions newly marked as AI. A row going from no text to "A cat"
        // with the flag set raises it; a text edited by hand, with the flag off, updates the row
        // silently.
        if (polled->isAI() && !alt.isEmpty())
            generated = true;
        // The row's own object is changed and the model is then told to reload it. Without that
        // call the grid would go on showing the old state until something else repainted the row.
        shown->setAlt(alt);
        shown->setIsAI(polled->isAI());
        m_model->reloadUploadIfCurrent(shown, row);
        // The background flag lets observers tell this from the UpdateInfo posted for a new
        // selection, which does not carry it.
        NotificationCenter::defaultCenter().post(UploadsNotifications::UpdateInfo, this,
                                                 {{ShellNotifications::KeyURL, shown->url()},
                                                  {ShellNotifications::KeyText, alt},
                                                  {ShellNotifications::KeyAI, polled->isAI()},
                                                  {UploadsNotifications::KeyBackgroundUpdate, true}});
    }
    if (generated)
        showDescriptionReadyNotice();
}

// MARK: - Description notice

void KRAllUploadsController::layoutDescriptionNotice()
{
    if (!m_descriptionNotice)
        return;
    // Top right over the grid, no wider than the pane allows.
    const QRect grid = m_ui->collectionView->geometry();
    const int right = width() - 10;
    const int widest = right - 18;
    const QSize hint = m_descriptionNotice->sizeHint();
    // Keeps 10 pixels free on the right and at least 18 on the left. In a pane 400 wide the right
    // edge is 390 and the limit 372, so a hint of 500 is cut to 372 and starts at 18, while a hint
    // of 200 starts at 190. The lower bound of 0 covers panes too narrow for the margins.
    const int w = std::max(0, std::min(hint.width(), widest));
    m_descriptionNotice->setGeometry(right - w, grid.top() + 10, w, hint.height());
}

// Shows the notice, or prolongs it if it is already there. Each call takes a new generation
// number, and the callbacks that later fade and hide the notice act only if no newer call has come
// since.
void KRAllUploadsController::showDescriptionReadyNotice()
{
    if (!m_descriptionNotice) {
        m_descriptionNotice = new QBUploadDescriptionNotice(this);
        layoutDescriptionNotice();
    }
    if (m_descriptionNoticeTimer)
        Clock::current().cancel(*m_descriptionNoticeTimer);
    const qint64 generation = ++m_descriptionNoticeGeneration;
    // Only a hidden notice starts from transparent. One that is visible or half faded out
    // continues from its present opacity, without a flash.
    if (m_descriptionNotice->isHidden())
        m_descriptionNotice->setOpacity(0);
    layoutDescriptionNotice();
    m_descriptionNotice->show();
    m_descriptionNotice->raise();
    m_descriptionNotice->fadeTo(1.0);
    m_descriptionNoticeTimer = Clock::current().schedule(kNoticeMsec, this, [this, generation] {
        if (m_descriptionNoticeGeneration != generation)
            return;
        m_descriptionNoticeTimer.reset();
        // Checked again when the fade ends, because the notice may have been shown anew during it.
        // Hiding it then would remove the new one.
        m_descriptionNotice->fadeTo(0.0, [this, generation] {
            if (m_descriptionNoticeGeneration == generation)
                m_descriptionNotice->hide();
        });
    });
}

void KRAllUploadsController::hideDescriptionReadyNotice()
{
    if (m_descriptionNoticeTimer)
        Clock::current().cancel(*m_descriptionNoticeTimer);
    m_descriptionNoticeTimer.reset();
    // Raising the generation turns callbacks that are already under way into no-ops, including the
    // end of a fade, which cancelling the clock's timer does not cover.
    ++m_descriptionNoticeGeneration;
    if (m_descriptionNotice) {
        m_descriptionNotice->stopFading();
        m_descriptionNotice->hide();
    }
}

// MARK: - Uploading

namespace {

const QString kErrorUploadingFile = QStringLiteral("Error Uploading File");
const QString kErrorUploadingPhoto = QStringLiteral("Error Uploading Photo");

void showUploadAlert(const QString& title, const QString& message)
{
    kr_showOneButtonAlert(title, message, QStringLiteral("OK"));
}

} // namespace

QProgressBar* KRAllUploadsController::progressBar() const
{
    return m_ui->progressBar;
}

QToolButton* KRAllUploadsController::progressCancelButton() const
{
    return m_ui->progressCancelButton;
}

// Covers both kinds of upload: a video in m_uploader, or at least one running batch of other
// files.
bool KRAllUploadsController::isUploading() const
{
    return m_uploader || !m_photoUploadProgress.isEmpty();
}

void KRAllUploadsController::promptForUpload(QObject*)
{
    OpenPanel::Request request;
    request.message = QStringLiteral("Choose photos or videos to upload");
    request.typesName = QStringLiteral("Photos and videos");
    request.directory = PhotoLibrary::shared().folder();
    request.allowedTypes = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("gif"),
                            QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("tif"),
                            QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("mov"),  QStringLiteral("m4v"),
                            QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"),  QStringLiteral("webm")};
    QPointer<KRAllUploadsController> self(this);
    OpenPanel::current().runForFiles(request, [self](const QStringList& paths) {
        QVariantList files;
        for (const QString& path : paths)
            if (!path.isEmpty())
                files << path;
        // Cancelling the panel or choosing nothing yields an empty list, and no upload is begun.
        if (self && !files.isEmpty())
            self->uploadFiles(files);
    });
}

// Decided by MIME type, which Qt derives from the file name and, where needed, its contents. A
// clip with an unusual extension can therefore still be treated as a video.
bool KRAllUploadsController::isVideoFile(const QString& path)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path).name().startsWith(QLatin1String("video/"));
}

// Only JPEG files count as photos that are scaled and encoded again before sending. "IMG_1.JPG"
// qualifies, since case is ignored, while PNG, GIF or HEIC files go up unchanged through
// uploadFile.
bool KRAllUploadsController::isPhotoFile(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg");
}

void KRAllUploadsController::uploadFiles(const QVariantList& files)
{
    // Too many files refuse the whole drop; it is not cut down to the limit. The count is taken
    // before unusable entries are filtered out, so those count as well.
    if (files.size() > kMaximumFilesAtOnce) {
        showUploadAlert(QStringLiteral("Could Not Upload Files"), QStringLiteral("Only 10 files can be uploaded at once."));
        return;
    }
    QStringList videos;
    QStringList others;
    for (const QVariant& file : files) {
        QString path;
        // Entries may be URLs or plain paths. A remote URL is skipped, and any other type leaves
        // the path empty and is dropped below.
        if (file.typeId() == QMetaType::QUrl) {
            if (!file.toUrl().isLocalFile())
                continue;
            path = file.toUrl().toLocalFile();
        } else if (file.typeId() == QMetaType::QString) {
            path = file.toString();
        }
        if (path.isEmpty())
            continue;
        (isVideoFile(path) ? videos : others) << path;
    }
    if (videos.isEmpty()) {
        uploadFileBatch(others);
        return;
    }
    QPointer<KRAllUploadsController> self(this);
    // The remaining files wait until the videos are through. A cancelled video does not call its
    // continuation, so cancelling also drops the videos still queued and the other files of the
    // same drop.
    uploadNextVideo(videos, [self, others] {
        Dispatch::main(self, [self, others] { self->uploadFileBatch(others); });
    });
}

// MARK: Videos

void KRAllUploadsController::uploadNextVideo(QStringList paths, std::function<void()> completion)
{
    if (paths.isEmpty()) {
        completion();
        return;
    }
    // Taken from the end, so the last file of a drop goes up first and the first one last. The
    // shortened list is passed along by value, and the recursion ends when it is empty.
    const QString path = paths.takeLast();
    QPointer<KRAllUploadsController> self(this);
    // The continuation also runs after a failed video, so one bad clip does not hold up the rest.
    // A batch of other files behaves differently and stops at its first failure.
    uploadVideo(path, [self, paths, completion] {
        if (!self) {
            completion();
            return;
        }
        self->uploadNextVideo(paths, completion);
    });
}

// Sends one video and calls next when it has succeeded or failed, but not when it was cancelled.
// There are two stages: the bytes go out with progress reports, then uploadFinished tells whether
// the video was accepted.
void KRAllUploadsController::uploadVideo(const QString& path, std::function<void()> next)
{
    configureProgressSpinnerForVideoUpload();
    const std::shared_ptr<QBUploadProgress> uploader = QBUploadProgress::create();
    m_uploader = uploader;
    // Progress can be reported as complete more than once. The shared flag makes sure the second
    // stage is started a single time, since each start could end the video and begin the next one
    // again.
    auto finishing = std::make_shared<bool>(false);
    QPointer<KRAllUploadsController> self(this);
    // Ends this video: the bar gives way, and the drop goes on unless it was cancelled.
    const auto done = [self, uploader, next] {
        // Compared by identity, so that ending this video does not release an uploader that has
        // since taken its place.
        if (self->m_uploader == uploader)
            self->m_uploader.reset();
        self->restoreProgressSpinnerAfterVideoUpload();
        if (!uploader->isCancelled())
            next();
    };
    uploader->uploadFileInBackground(
        path, destinationUID(), [self, uploader, finishing, done](const QString& error, double progress) {
            // A cancelled upload, or one whose pane is gone, is over without a word.
            if (!self || uploader->isCancelled())
                return;
            if (!error.isEmpty()) {
                // Called before the alert, so the bar is already restored and the next video under
                // way while the message is shown.
                done();
                showUploadAlert(kErrorUploadingFile, error);
                return;
            }
            if (self->m_uploader == uploader)
                self->m_ui->progressBar->setValue(int(progress * self->m_ui->progressBar->maximum()));
            if (progress < 1.0 || *finishing)
                return;
            *finishing = true;
            uploader->uploadFinished([self, uploader, done](bool finished) {
                if (!self || uploader->isCancelled())
                    return;
                if (finished) {
                    self->didFinishUpload();
                    self->refreshUploadsForCurrentFilter();
                } else {
                    showUploadAlert(kErrorUploadingFile, QStringLiteral("The video upload failed. Please try again."));
                }
                done();
            });
        });
}

// Also called when no video is running, for instance whenever the pane is hidden. The uploader is
// released before the bar is restored, because updatePhotoUploadProgress does nothing while one is
// set, and running batches would otherwise not get their bar back.
void KRAllUploadsController::cancelUpload()
{
    if (m_uploader) {
        m_uploader->cancelUpload();
        m_uploader.reset();
    }
    restoreProgressSpinnerAfterVideoUpload();
}

// MARK: Photos and other files

double KRAllUploadsController::UploadBatch::fractionCompleted() const
{
    if (totalFiles <= 0)
        return 0;
    // The current file counts as the part of it already sent, once its size is known. With 4
    // files, 1 done and 500 of 1000 bytes sent, the result is (1 + 0.5) / 4 = 0.375.
    const double current = bytesExpected > 0 ? double(std::min(bytesSent, bytesExpected)) / double(bytesExpected) : 0;
    return std::min(1.0, (filesDone + current) / totalFiles);
}

// Each call gets a batch of its own, so a second drop runs alongside the first and both share the
// bar. An empty list, as after a drop of videos alone, starts nothing.
void KRAllUploadsController::uploadFileBatch(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    auto batch = std::make_shared<UploadBatch>();
    batch->totalFiles = int(paths.size());
    showUploadProgress(batch);
    uploadNextPhoto(paths, batch);
}

// Sends the files of a batch one after another, each step starting the next from its result. When
// none are left, the batch leaves the bar and the grid is reloaded once for all of them.
void KRAllUploadsController::uploadNextPhoto(QStringList paths, const Batch& batch)
{
    if (paths.isEmpty()) {
        hideUploadProgress(batch);
        refreshUploadsForCurrentFilter();
        return;
    }
    const QString path = paths.takeLast();
    // The byte counts belong to one file. Clearing them, and the waiting flag, keeps the previous
    // file's state from showing while this one is being prepared.
    batch->bytesSent = 0;
    batch->bytesExpected = 0;
    batch->waitingForResponse = false;
    updatePhotoUploadProgress();
    QPointer<KRAllUploadsController> self(this);
    const UploadResult result = [self, paths, batch, path](bool arrived) {
        if (!self)
            return;
        if (!arrived) {
            // The files still waiting in this batch stay where they are.
            self->hideUploadProgress(batch);
            return;
        }
        // The finished file moves from the byte count into filesDone, and both must change
        // together. With 2 files, counting the first one in both places would give (1 + 1) / 2 and
        // a full bar at half the work.
        ++batch->filesDone;
        batch->bytesSent = batch->bytesExpected = 0;
        self->updatePhotoUploadProgress();
        self->finishUpload(path);
        self->uploadNextPhoto(paths, batch);
    };
    if (isPhotoFile(path))
        uploadPhoto(path, batch, result);
    else
        uploadFile(path, batch, result);
}

// Runs on a background thread and works only with its arguments. Empty data means failure, and
// error then holds the text for the alert, so the pointer must not be null.
QByteArray KRAllUploadsController::preparePhoto(const QString& path, int limit, QString* error)
{
    QImageReader reader(path);
    // The camera's orientation is applied to the pixels: the JPEG we send carries none.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = QStringLiteral("The photo file could not be read.");
        return {};
    }
    const QByteArray data = KRPhoto::initWithThumbnail(kr_scaleToSmallestDimension(image, limit))->jpegData();
    if (data.isEmpty())
        *error = QStringLiteral("The photo file could not be prepared for upload.");
    return data;
}

void KRAllUploadsController::uploadPhoto(const QString& path, const Batch& batch, UploadResult result)
{
    // The scale limit is read before the hop, so the background work uses a copied number.
    const int limit = KRPhoto::photoScaleLimit();
    QPointer<KRAllUploadsController> self(this);
    Dispatch::background([self, path, limit, batch, result] {
        QString error;
        const QByteArray data = preparePhoto(path, limit, &error);
        // Not bound to the pane: a photo that could not be prepared is reported even if the pane
        // has gone. The result callback tests self on its own, so it may be called in either case.
        Dispatch::main([self, path, batch, result, data, error] {
            if (data.isEmpty()) {
                showUploadAlert(kErrorUploadingPhoto, error);
                result(false);
                return;
            }
            if (!self) {
                result(false);
                return;
            }
            self->sendUpload(data, path, QString(), true, batch, result);
        });
    });
}

void KRAllUploadsController::uploadFile(const QString& path, const Batch& batch, UploadResult result)
{
    QPointer<KRAllUploadsController> self(this);
    // Only whether the file opens is learnt here: its bytes go out from disk a
    // piece at a time as the request is sent, so that a file of any size costs
    // no more memory than a small one.
    Dispatch::background([self, path, batch, result] {
        QFile file(path);
        // A folder is refused explicitly, so the check does not depend on whether the platform
        // lets a directory be opened.
        const bool readable = file.open(QIODevice::ReadOnly) && !QFileInfo(path).isDir();
        file.close();
        Dispatch::main([self, path, batch, result, readable] {
            if (!readable) {
                showUploadAlert(kErrorUploadingFile, QStringLiteral("The file could not be read."));
                result(false);
                return;
            }
            if (!self) {
                result(false);
                return;
            }
            self->sendUpload(QByteArray(), path, qb_contentType(path), false, batch, result);
        });
    });
}

// Shared last step for photos and other files: photos pass their prepared bytes, other files pass
// empty data and are read from the path. The result callback is called on the main thread, after
// any alert has been requested.
void KRAllUploadsController::sendUpload(const QByteArray& photoData, const QString& path, const QString& contentType,
                                        bool isPhoto, const Batch& batch, UploadResult result)
{
    KRClient client = KRClient::withPath(QStringLiteral("/micropub/media"));
    // Byte reports come often from an HTTP thread: the latest waits here, and one
    // hand-over to the main thread at a time carries it.
    struct Bytes
    {
        std::atomic<qint64> sent = 0;
        std::atomic<qint64> expected = 0;
        std::atomic<bool> handingOver = false;
    };
    auto bytes = std::make_shared<Bytes>();
    QPointer<KRAllUploadsController> self(this);
    client.setUploadProgressHandler([self, bytes, batch](qint64 sent, qint64 expected) {
        bytes->sent = sent;
        bytes->expected = expected;
        // If a hand-over is already waiting, storing the numbers is enough, since it will read the
        // latest ones when it runs.
        if (bytes->handingOver.exchange(true))
            return;
        Dispatch::main(self, [self, bytes, batch] {
            // Cleared before the numbers are read. A report that arrives in between then starts
            // another hand-over; cleared afterwards, the last report could be stored without ever
            // being shown.
            bytes->handingOver = false;
            // A report may arrive after its batch has ended. Being in this list is what marks a
            // batch as running, so late ones are ignored.
            if (!self->m_photoUploadProgress.contains(batch))
                return;
            batch->bytesExpected = bytes->expected;
            // Sent and expected are stored separately, so a pair read here may come from two
            // different reports. The limit keeps the sent count from exceeding the expected one.
            batch->bytesSent = std::min<qint64>(bytes->sent, bytes->expected);
            // With all bytes out there is nothing left to measure until the server answers, which
            // updatePhotoUploadProgress shows as a busy bar.
            batch->waitingForResponse = bytes->sent >= bytes->expected;
            self->updatePhotoUploadProgress();
        });
    });
    const QVariantMap fields{{kDestination, destinationUID()}};
    // A successful status is not enough: a Micropub media endpoint returns the new file's address
    // in the Location header, so an answer without one is reported as a failure and ends the
    // batch.
    const auto judge = [isPhoto, result](const HttpResponse& response) {
        const QString title = isPhoto ? kErrorUploadingPhoto : kErrorUploadingFile;
        QString failure;
        if (!responseWasSuccessful(response))
            failure = errorMessageForResponse(response, isPhoto ? QStringLiteral("The photo could not be uploaded.")
                                                                : QStringLiteral("The file could not be uploaded."));
        else if (response.header("Location").isEmpty())
            failure = isPhoto ? QStringLiteral("Photo URL was blank.") : QStringLiteral("Uploaded URL was blank.");
        Dispatch::main([title, failure, result] {
            if (!failure.isEmpty())
                showUploadAlert(title, failure);
            result(failure.isEmpty());
        });
    };
    const QString filename = QFileInfo(path).fileName();
    if (isPhoto)
        client.uploadImageData(photoData, QStringLiteral("file"), filename, QStringLiteral("POST"), fields, false, false,
                               false, judge);
    else
        client.uploadFileAtPath(path, QStringLiteral("file"), filename, contentType, QStringLiteral("POST"), fields,
                                judge);
}

void KRAllUploadsController::finishUpload(const QString& path)
{
    // Runs for each file that arrived, not once per batch, so the fast polling period is counted
    // from the latest of them.
    didFinishUpload();
    // Only an image this grid wrote for a paste goes once it is on the blog;
    // whatever the user chose stays, wherever it lies.
    m_ui->collectionView->removePastedFile(path);
}

// MARK: Progress

void KRAllUploadsController::showUploadProgress(const Batch& batch)
{
    m_photoUploadProgress.append(batch);
    updatePhotoUploadProgress();
}

void KRAllUploadsController::hideUploadProgress(const Batch& batch)
{
    // Batches are shared pointers and compared by identity, so another batch with the same numbers
    // is not affected.
    m_photoUploadProgress.removeAll(batch);
    updatePhotoUploadProgress();
}

void KRAllUploadsController::updatePhotoUploadProgress()
{
    // A running video owns the bar. Batches go on counting underneath, and their progress appears
    // when the video ends.
    if (m_uploader)
        return;
    // This method and restoreProgressSpinnerAfterVideoUpload call each other without looping: this
    // one calls over only when no batch runs, the other only when one does.
    if (m_photoUploadProgress.isEmpty()) {
        restoreProgressSpinnerAfterVideoUpload();
        return;
    }
    double done = 0;
    int total = 0;
    bool allWaiting = true;
    for (const Batch& batch : std::as_const(m_photoUploadProgress)) {
        // Files are weighted equally, whatever their size. A batch of 4 at 0.375 adds 1.5 and a
        // single file at 0.5 adds 0.5, so 2 of 5 files sets the bar to 400.
        done += batch->totalFiles * batch->fractionCompleted();
        total += batch->totalFiles;
        allWaiting = allWaiting && batch->waitingForResponse;
    }
    QProgressBar* bar = m_ui->progressBar;
    // While every batch waits for the server the bar moves without a value.
    if (allWaiting) {
        // In Qt a range of 0 to 0 turns the bar into a busy indicator. The other branch has to set
        // the range again each time, since the next file needs a measurable bar.
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, 1000);
        bar->setValue(total > 0 ? int(done / total * 1000) : 0);
    }
    m_ui->progressSpinner->stopAnimation();
    m_ui->progressSpinner->hide();
    bar->show();
    // The cancel button acts on videos only, so it is not offered while the bar belongs to
    // batches.
    m_ui->progressCancelButton->hide();
    m_ui->blogNameButton->hide();
}

void KRAllUploadsController::configureProgressSpinnerForVideoUpload()
{
    m_ui->progressSpinner->stopAnimation();
    m_ui->progressSpinner->hide();
    // Sets the range again because a batch may have left the bar in its busy state, whose maximum
    // of 0 would turn all video progress into 0.
    m_ui->progressBar->setRange(0, 1000);
    m_ui->progressBar->setValue(0);
    m_ui->progressBar->show();
    m_ui->progressCancelButton->show();
    m_ui->blogNameButton->hide();
}

// Hands the bar back after a video. With batches still running the name stays hidden and the bar
// is shown again with their progress; otherwise the blog name returns. m_uploader must already be
// released, as both callers in the video path do.
void KRAllUploadsController::restoreProgressSpinnerAfterVideoUpload()
{
    m_ui->progressBar->setValue(0);
    m_ui->progressBar->hide();
    m_ui->progressCancelButton->hide();
    m_ui->blogNameButton->setHidden(!m_photoUploadProgress.isEmpty());
    if (!m_photoUploadProgress.isEmpty())
        updatePhotoUploadProgress();
}
