/*
 * Shows the newest pictures of the photo library in one horizontal row and hands a clicked one to
 * the m_selectAsset callback. refreshPhotos() drives it: it settles access, lists the pictures and
 * passes them to setAssets(), which rebuilds the model. updateVisibleItems() then requests
 * thumbnails for the rows in view and drops those far outside. Rows shift between listings, so
 * pictures and running requests are tied to a photo's identifier, not its row. A numbered fetch
 * keeps an outdated listing from replacing a newer one.
 */
#include "editor/KRPhotoLibraryController.h"

#include <algorithm>

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QVBoxLayout>

#include "editor/KRAttachmentStripDelegate.h"

// Builds the views without listing anything; the pictures come with refreshPhotos().
KRPhotoLibraryController::KRPhotoLibraryController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("libraryPicker"));
    m_model = new QStandardItemModel(this);
    m_collectionView = new QListView(this);
    m_collectionView->setObjectName(QStringLiteral("libraryCollectionView"));
    m_collectionView->setModel(m_model);
    // The view does not take ownership of a delegate, so the delegate gets the view as its parent
    // to be deleted with it.
    m_collectionView->setItemDelegate(new KRAttachmentStripDelegate(m_collectionView));
    m_collectionView->setFlow(QListView::LeftToRight);
    m_collectionView->setWrapping(false);
    m_collectionView->setMovement(QListView::Static);
    m_collectionView->setUniformItemSizes(true);
    // Each item draws its 100 × 100 photo at the start of its cell: 10 between photos.
    m_collectionView->setGridSize(QSize(kItemSide + kItemGap, kItemSide));
    m_collectionView->setFrameShape(QFrame::NoFrame);
    m_collectionView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_collectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_collectionView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_collectionView->setFocusPolicy(Qt::NoFocus);
    connect(m_collectionView, &QListView::clicked, this, [this](const QModelIndex& index) { didSelectItemAt(index.row()); });
    // Scrolling brings in rows that have no picture yet, and this is what requests them.
    connect(m_collectionView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateVisibleItems(); });

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("libraryMessage"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setForegroundRole(QPalette::PlaceholderText);
    m_messageLabel->hide();
    m_settingsButton = new QPushButton(kAllowButtonTitle, this);
    m_settingsButton->setObjectName(QStringLiteral("librarySettingsButton"));
    QFont small = m_settingsButton->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_settingsButton->setFont(small);
    m_settingsButton->hide();
    connect(m_settingsButton, &QPushButton::clicked, this, [this] { openPhotoSettings(); });

    auto* message = new QVBoxLayout;
    message->setContentsMargins(20, 0, 20, 28);
    message->setSpacing(10);
    message->addWidget(m_messageLabel);
    message->addWidget(m_settingsButton, 0, Qt::AlignHCenter);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_collectionView, 0, 0);
    // Same grid cell as the list, so the message and its button lie centred over the row instead
    // of taking space below it.
    layout->addLayout(message, 0, 0, Qt::AlignVCenter);

    // The user may have moved pictures about (or chosen another folder) meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // While hidden there is nothing to bring up to date.
        if (state == Qt::ApplicationActive && isVisible())
            refreshPhotos();
    });
}

// One item plus the style's scroll bar, so that the bar does not cover the photos: with a bar of
// 15 the height is 115.
int KRPhotoLibraryController::preferredHeight() const
{
    return kItemSide + m_collectionView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_collectionView);
}

KRPhotoLibraryController::~KRPhotoLibraryController()
{
    // No answer is wanted any more, so the library is spared the work still queued for this strip.
    for (const PhotoLibrary::RequestID id : std::as_const(m_requests))
        PhotoLibrary::shared().cancelImageRequest(id);
}

void KRPhotoLibraryController::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    QPalette palette = m_collectionView->palette();
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Window, color);
    m_collectionView->setPalette(palette);
    m_collectionView->viewport()->setAutoFillBackground(true);
}

void KRPhotoLibraryController::showMessage(const QString& message)
{
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
}

void KRPhotoLibraryController::refreshPhotos()
{
    // Hidden on every pass; only the refused case below brings it back.
    m_settingsButton->hide();
    PhotoLibrary& library = PhotoLibrary::shared();
    switch (PhotoLibrary::authorizationStatus()) {
    case PhotoLibrary::Authorization::NotDetermined: {
        showMessage(kAskingMessage);
        // One question at a time. The flag is shared with openPhotoSettings(), so neither can ask
        // while the other is waiting.
        if (m_requestingAccess)
            return;
        m_requestingAccess = true;
        QPointer<KRPhotoLibraryController> self(this);
        library.requestAuthorization(window(), [self](PhotoLibrary::Authorization status) {
            if (!self)
                return;
            // Lowered whatever the answer, or the strip could never ask again. Refreshing without
            // an answer would put the same question at once, so that case waits.
            self->m_requestingAccess = false;
            // No answer yet: the next opening asks again.
            if (status != PhotoLibrary::Authorization::NotDetermined)
                self->refreshPhotos();
        });
        return;
    }
    case PhotoLibrary::Authorization::Denied:
        // Taking a new number makes a listing still under way outdated, so it cannot refill the
        // row that is emptied here.
        m_fetches.next();
        setAssets({});
        showMessage(kRefusedMessage);
        m_settingsButton->show();
        return;
    case PhotoLibrary::Authorization::Authorized:
        break;
    }
    // Connected once, on the first pass with access. A further connection would refresh several
    // times for each change in the library.
    if (!m_observing) {
        m_observing = true;
        connect(&library, &PhotoLibrary::libraryDidChange, this, [this] { refreshPhotos(); });
    }
    // Said again only once the listing is known to be empty.
    if (m_assets.isEmpty())
        showMessage(QString());
    // If fetch 1 is still running when fetch 2 starts, the answer to 1 is no longer current and is
    // dropped, whichever arrives first. Access is checked again because it may have been withdrawn
    // in between.
    const quint64 fetch = m_fetches.next();
    library.fetchNewestImages(kFetchLimit, this, [this, fetch](const QList<PhotoAsset>& assets) {
        if (!m_fetches.isCurrent(fetch) || PhotoLibrary::authorizationStatus() != PhotoLibrary::Authorization::Authorized)
            return;
        setAssets(assets);
        showMessage(assets.isEmpty() ? kEmptyMessage : QString());
    });
}

void KRPhotoLibraryController::openPhotoSettings()
{
    if (m_requestingAccess)
        return;
    m_requestingAccess = true;
    QPointer<KRPhotoLibraryController> self(this);
    PhotoLibrary::shared().requestAuthorization(window(), [self](PhotoLibrary::Authorization) {
        if (!self)
            return;
        self->m_requestingAccess = false;
        // The answer itself is not looked at: refreshPhotos() reads the status afresh and shows
        // either the pictures or the refusal again.
        self->refreshPhotos();
    });
}

void KRPhotoLibraryController::setAssets(const QList<PhotoAsset>& assets)
{
    // Pictures already made stay with their photos, wherever those now stand.
    QHash<QString, QImage> kept;
    // Collected before the model is cleared, which destroys the items and their pictures. When A,
    // B, C becomes N, A, B, the pictures of A and B are carried over, N starts without one, and a
    // request still running for C is cancelled.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QStandardItem* item = m_model->item(row);
        const QImage image = item->data(KRAttachmentStripDelegate::kImageRole).value<QImage>();
        if (!image.isNull())
            kept.insert(item->data(kIdentifierRole).toString(), image);
    }
    QSet<QString> identifiers;
    for (const PhotoAsset& asset : assets)
        identifiers.insert(asset.localIdentifier);
    // keys() returns a copy, so cancelRequest() may erase entries while this loop runs.
    for (const QString& identifier : m_requests.keys()) {
        if (!identifiers.contains(identifier))
            cancelRequest(identifier);
    }
    // Row n of the model is entry n of m_assets. didSelectItemAt() depends on it, so both must
    // change together and in the same order.
    m_assets = assets;
    m_model->clear();
    for (const PhotoAsset& asset : assets) {
        auto* item = new QStandardItem;
        item->setData(asset.localIdentifier, kIdentifierRole);
        item->setData(QStringLiteral("Attach photo"), Qt::AccessibleTextRole);
        item->setData(QStringLiteral("Attach photo"), Qt::AccessibleDescriptionRole);
        if (const auto found = kept.constFind(asset.localIdentifier); found != kept.constEnd())
            item->setData(*found, KRAttachmentStripDelegate::kImageRole);
        item->setEditable(false);
        // The model owns the item from here on.
        m_model->appendRow(item);
    }
    // Laid out now and not at the next paint, because visibleRows() measures the new rows straight
    // afterwards.
    m_collectionView->doItemsLayout();
    updateVisibleItems();
}

QList<int> KRPhotoLibraryController::visibleRows() const
{
    QList<int> rows;
    const QRect viewport = m_collectionView->viewport()->rect();
    // A hidden or zero-sized list has no visible rows, whatever its layout says.
    if (viewport.isEmpty() || !m_collectionView->isVisible())
        return rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_collectionView->visualRect(m_model->index(row, 0)).intersects(viewport))
            rows << row;
    }
    return rows;
}

void KRPhotoLibraryController::updateVisibleItems()
{
    const QList<int> visible = visibleRows();
    // Rows up to this margin on either side keep a picture they already have. If the margin were 3
    // and rows 4 to 8 visible, that would be rows 1 to 11. With nothing visible both bounds are
    // -1, so every row lies outside and gives up its picture.
    const int first = visible.isEmpty() ? -1 : visible.first() - kKeptItemsBeyondView;
    const int last = visible.isEmpty() ? -1 : visible.last() + kKeptItemsBeyondView;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* item = m_model->item(row);
        const QString identifier = item->data(kIdentifierRole).toString();
        if (visible.contains(row)) {
            // Runs on every scroll step, so a photo that has its picture or is already being
            // waited for must not be requested again.
            if (item->data(KRAttachmentStripDelegate::kImageRole).isNull() && !m_requests.contains(identifier))
                requestThumbnail(row);
            continue;
        }
        // Scrolled past before its picture came: nobody waits for it any more.
        cancelRequest(identifier);
        // Frees memory in a long row. The picture is requested anew when the row comes back into
        // view.
        if (row < first || row > last)
            item->setData(QVariant(), KRAttachmentStripDelegate::kImageRole);
    }
}

void KRPhotoLibraryController::requestThumbnail(int row)
{
    // Captured in place of the row, because a new listing may move the photo before its picture
    // arrives.
    const QString identifier = m_model->item(row)->data(kIdentifierRole).toString();
    const qreal scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 2.0;
    const QSize size(int(kItemSide * scale), 2 * kItemSide);
    const PhotoLibrary::RequestID id = PhotoLibrary::shared().requestThumbnail(
        identifier, size, this, [this, identifier](const QImage& image) {
            // Removed even when no picture came, so that a later update can try this photo again.
            m_requests.remove(identifier);
            if (image.isNull())
                return;
            // Put where that photo stands now, if it still shows at all.
            for (int at = 0; at < m_model->rowCount(); ++at) {
                QStandardItem* item = m_model->item(at);
                if (item->data(kIdentifierRole).toString() == identifier) {
                    item->setData(image, KRAttachmentStripDelegate::kImageRole);
                    break;
                }
            }
        });
    // Entered after the call, which counts on the answer coming only once the call has returned;
    // the answer removes this entry.
    m_requests.insert(identifier, id);
}

// Does nothing for a photo without a running request, so callers need not check first.
void KRPhotoLibraryController::cancelRequest(const QString& identifier)
{
    const auto found = m_requests.constFind(identifier);
    if (found == m_requests.constEnd())
        return;
    PhotoLibrary::shared().cancelImageRequest(*found);
    m_requests.erase(found);
}

void KRPhotoLibraryController::didSelectItemAt(int row)
{
    m_collectionView->clearSelection();
    // A row outside the current list, or a strip without a receiver, makes the click do nothing.
    if (row < 0 || row >= m_assets.size() || !m_selectAsset)
        return;
    m_selectAsset(m_assets.at(row));
}

// A wider strip uncovers rows that were never requested.
void KRPhotoLibraryController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateVisibleItems();
}

// Before this visibleRows() was empty, so the first thumbnails of a strip filled while hidden are
// requested here.
void KRPhotoLibraryController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateVisibleItems();
}
