/*
 * Runs a window that lists the blog's collections and turns clicks, typing and drops into requests
 * to one Micropub path. A write does not change the shown list itself: its answer, good or bad,
 * posts a notification that this window observes, and the refresh that follows fetches the list
 * again. The controller keeps the list and gives the model a copy; a row being named exists only
 * in this window, first in the list, with a widget laid over it. A model reload removes that
 * widget, so each setCollections on the model is followed by placeEditCell.
 */
#include "manage/QBCollectionsController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>

#include "manage/QBCollectionsModel.h"
#include "manage/QBCollectionsTable.h"
#include "manage/QBEditCollectionCell.h"
#include "manage/UploadsNotifications.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/HtmlTree.h"
#include "platform/NotificationCenter.h"
#include "shell/service/KRClient.h"
#include "shell/views/KRBlogsController.h"
#include "timeline/QBProgressSpinner.h"

#include "ui_Collections.h"

Q_LOGGING_CATEGORY(lcCollections, "quillby.collections")

namespace {

// Listing and writes share this path; the query arguments or the JSON body tell them apart.
const QString kMicropub = QStringLiteral("/micropub");

} // namespace

QBCollectionsController::QBCollectionsController() = default;

QBCollectionsController::~QBCollectionsController()
{
    // The window has no parent, so it is deleted here, and its model, table and menu go with it as
    // children. The pointer is null if the window was never built or is already gone, and deleting
    // null does nothing.
    delete m_window;
}

// Factories form a chain: this one answers for its own kind of window and passes any other kind to
// `next`. The end of the chain is an empty `next`, which gives null.
KRToolWindow::Factory QBCollectionsController::toolWindowFactory(Factory next)
{
    return [next](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::Collections)
            return std::make_unique<QBCollectionsController>();
        return next ? next(kind, arguments) : nullptr;
    };
}

QWidget* QBCollectionsController::window()
{
    // Built at the first call, so a controller can exist without widgets; that is why the other
    // methods test m_ui or m_model first.
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::Collections>();
        m_ui->setupUi(m_window);
        // Leaves this window out of Qt's count of windows that keep the application running, so
        // closing it does not end the application.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        windowDidLoad();
    }
    return m_window;
}

// Null until window() has built the widgets, as are the spinner and, while no row is being named,
// the edit cell.
QBCollectionsTable* QBCollectionsController::tableView() const
{
    return m_ui ? m_ui->tableView : nullptr;
}

QBEditCollectionCell* QBCollectionsController::editCell() const
{
    return m_editCell;
}

QBProgressSpinner* QBCollectionsController::progressSpinner() const
{
    return m_ui ? m_ui->progressSpinner : nullptr;
}

void QBCollectionsController::windowDidLoad()
{
    m_model = new QBCollectionsModel(m_window);
    // The model only works out the row of a drop; these handlers decide whether it is taken and
    // what it does.
    m_model->setDropHandlers([this](const QMimeData* data, int row) { return validateDrop(data, row); },
                             [this](const QMimeData* data, int row) { return acceptDrop(data, row); });
    QBCollectionsTable* table = m_ui->tableView;
    // The model goes in before the columns are sized, because the header has no sections to size
    // until it knows the model's columns.
    table->setModel(m_model);
    table->horizontalHeader()->setSectionResizeMode(QBCollectionsModel::NameColumn, QHeaderView::Stretch);
    table->horizontalHeader()->resizeSection(QBCollectionsModel::CountColumn, 60);
    // Row height follows the font: a font 16 pixels high gives rows of 30.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 14);
    connect(table, &QBCollectionsTable::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(table, &QBCollectionsTable::openRowRequested, this, [this] { openRow(); });

    m_menu = new QMenu(table);
    m_menu->addAction(tr("Copy Shortcode"), this, [this] { copyShortcode(); });
    m_menu->addSeparator();
    m_menu->addAction(tr("Delete..."), this, [this] { deleteCollection(); });
    table->setContextMenu(m_menu);

    connect(m_ui->newButton, &QToolButton::clicked, this, [this] { newCollection(); });
    connect(m_ui->copyButton, &QToolButton::clicked, this, [this] { copyShortcode(); });
    connect(m_ui->deleteButton, &QToolButton::clicked, this, [this] { deleteCollection(); });

    // The writes below end in this notification, so this observer is what brings their results
    // into the table.
    NotificationCenter::defaultCenter().addObserver(this, UploadsNotifications::UpdateCollections,
                                                    [this](const Notification&) { refresh(); });
    refresh();
}

// MARK: - Listing

void QBCollectionsController::refresh()
{
    // With the selection cleared, showCollections finds no row to restore. Calling
    // fetchCollections() alone keeps the selected row.
    if (m_ui)
        m_ui->tableView->clearSelection();
    fetchCollections();
}

void QBCollectionsController::fetchCollections()
{
    if (m_ui)
        m_ui->progressSpinner->startAnimation();
    // Numbers this listing, so that an answer overtaken by a later request can be recognised.
    const quint64 request = m_listRequests.next();
    QPointer<QBCollectionsController> self(this);
    KRClient::withPath(kMicropub)
        .getWithQueryArguments(QBCollection::listArguments(KRBlogsController::currentDestinationUID()),
                               [self, request](const HttpResponse& response) {
                                   // The answer is read here, so only the finished list, or
                                   // nothing for a failure, is handed on to the window.
                                   const auto collections = QBCollection::collectionsFromResponse(response);
                                   Dispatch::main(self, [self, request, collections] {
                                       // A stale answer is dropped whole, spinner included: with
                                       // two listings out, only the second one's answer fills the
                                       // table and stops the animation.
                                       if (!self->m_listRequests.isLatest(request))
                                           return;
                                       // After a failed listing the old rows stay as they are and
                                       // just the spinner stops.
                                       if (collections)
                                           self->showCollections(*collections);
                                       if (self->m_ui)
                                           self->m_ui->progressSpinner->stopAnimation();
                                   });
                               });
}

void QBCollectionsController::showCollections(const QList<QBCollection>& collections)
{
    // Read before the model reloads, since the reset clears the selection. It is restored by row
    // number and not by address: row 2 stays selected whatever collection now stands there, and
    // nothing is selected if the new list has only two rows.
    const int selected = selectedRow();
    m_collections = collections;
    // A row still being named stays: a listing asked for elsewhere does not take
    // the user's typing away. Once sent, the listing stands for it.
    if (m_editCell && !m_isCreatingCollection) {
        QBCollection unsaved;
        unsaved.isNew = true;
        m_collections.prepend(unsaved);
    } else {
        // Either no row was being named or its name was already sent, so the naming state starts
        // afresh and placeEditCell removes the widget.
        m_isCreatingCollection = false;
        m_newCollectionName.clear();
    }
    if (!m_model)
        return;
    m_model->setCollections(m_collections);
    placeEditCell();
    if (selected >= 0 && selected < m_collections.size())
        selectRow(selected);
}

int QBCollectionsController::selectedRow() const
{
    if (!m_ui)
        return -1;
    // The table selects whole rows and one at a time, so the first entry is the only one.
    const QModelIndexList rows = m_ui->tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void QBCollectionsController::selectRow(int row)
{
    if (m_ui)
        m_ui->tableView->selectRow(row);
}

// Points into the model's list, so it holds only until the model's next setCollections; copy the
// collection if it is needed after that. With nothing selected the row is -1, for which the model
// gives null.
const QBCollection* QBCollectionsController::selectedCollection() const
{
    return m_model ? m_model->collectionAt(selectedRow()) : nullptr;
}

// MARK: - New collection

void QBCollectionsController::newCollection()
{
    // Makes sure the widgets and the model exist, as the lines below use them unchecked.
    window();
    // Keeps at most one unsaved row. New rows are put in front, so placeEditCell and
    // cancelNewCollection need to look only at the first.
    for (const QBCollection& collection : std::as_const(m_collections))
        if (collection.isNew)
            return;
    QBCollection unsaved;
    unsaved.isNew = true;
    m_collections.prepend(unsaved);
    m_newCollectionName.clear();
    m_isCreatingCollection = false;
    m_ui->tableView->clearSelection();
    // The reload comes before placeEditCell, which needs the new first row in the model to lay its
    // widget on.
    m_model->setCollections(m_collections);
    placeEditCell();
    selectRow(0);
    if (m_editCell)
        m_editCell->nameField()->setFocus();
}

// Makes the widget of the row being named anew after a model reload, taking its text and its busy
// state from the members, or clears it away when the first row is not new. Call it after the model
// has the same list as m_collections, and only once the window is built.
void QBCollectionsController::placeEditCell()
{
    const bool hasNewRow = !m_collections.isEmpty() && m_collections.first().isNew;
    QBCollectionsTable* table = m_ui->tableView;
    if (!hasNewRow) {
        // A reload of the model takes the row's widget away with the row.
        table->clearSpans();
        if (m_editCell)
            m_editCell->deleteLater();
        m_editCell = nullptr;
        return;
    }
    // The model's reload deleted the previous one.
    auto* cell = new QBEditCollectionCell;
    // Setting the text in code does not emit textEdited, so restoring the name does not come back
    // through the connection below.
    cell->nameField()->setText(m_newCollectionName);
    cell->nameField()->setReadOnly(m_isCreatingCollection);
    if (m_isCreatingCollection)
        cell->progressSpinner()->startAnimation();
    // Each keystroke is stored outside the widget, which is how a half-typed name survives a
    // reload.
    connect(cell->nameField(), &QLineEdit::textEdited, this, [this](const QString& text) { m_newCollectionName = text; });
    connect(cell, &QBEditCollectionCell::renameCollection, this, [this](const QString& name) { updateCollection(name); });
    connect(cell, &QBEditCollectionCell::cancelled, this, [this] { cancelNewCollection(); });
    // One cell across both columns, so that the field also covers the place of the count. The
    // spans are cleared again when the row goes.
    table->setSpan(0, 0, 1, QBCollectionsModel::ColumnCount);
    // From here the table owns the cell and deletes it when the row or the model is reset.
    table->setIndexWidget(m_model->index(0, 0), cell);
    // Asked of the previous cell, so it has to come before m_editCell is replaced.
    const bool hadFocus = m_editCell && m_editCell->nameField()->hasFocus();
    m_editCell = cell;
    if (hadFocus)
        cell->nameField()->setFocus();
}

void QBCollectionsController::updateCollection(const QString& name)
{
    // A second Return while the first is still on its way would create the collection twice.
    if (!m_editCell || m_isCreatingCollection)
        return;
    if (name.trimmed().isEmpty()) {
        // Nothing to make: the row goes, as an unnamed category's does.
        cancelNewCollection();
        return;
    }
    // Set before the request goes out: from now on showCollections no longer keeps the row, and
    // the next listing replaces it.
    m_isCreatingCollection = true;
    m_newCollectionName = name;
    m_editCell->nameField()->setReadOnly(true);
    m_editCell->progressSpinner()->startAnimation();
    QPointer<QBCollectionsController> self(this);
    // A listing may replace the cell before the answer arrives, so it is watched separately from
    // the controller.
    QPointer<QBEditCollectionCell> cell = m_editCell;
    KRClient::withPath(kMicropub)
        .postWithObject(QBCollection::createObject(name, KRBlogsController::currentDestinationUID()),
                        [self, cell](const HttpResponse& response) {
                            // A failure is only logged. The list is fetched again either way, and
                            // shows whether the collection was made.
                            if (QBCollection::writeFailed(response))
                                logFailure(QStringLiteral("Error creating collection: %1"), response);
                            Dispatch::main(self, [self, cell] {
                                if (cell)
                                    cell->progressSpinner()->stopAnimation();
                                self->notifyCollections(cell ? static_cast<QObject*>(cell.data()) : self.data());
                            });
                        });
}

void QBCollectionsController::cancelNewCollection()
{
    // Once the name is sent the row can no longer be cancelled, as the request is already out; it
    // goes with the next listing.
    if (m_collections.isEmpty() || !m_collections.first().isNew || m_isCreatingCollection)
        return;
    m_collections.removeFirst();
    m_newCollectionName.clear();
    m_model->setCollections(m_collections);
    placeEditCell();
}

// MARK: - Commands

void QBCollectionsController::openRow(int row)
{
    if (!m_model)
        return;
    // A double click passes its row; Return passes none, so -1 falls back to the selected row.
    const QBCollection* collection = m_model->collectionAt(row >= 0 ? row : selectedRow());
    if (!collection || collection->isNew)
        return;
    // The collection is copied into the notification, so observers do not depend on this window's
    // list.
    NotificationCenter::defaultCenter().post(UploadsNotifications::ShowCollection, this,
                                             {{UploadsNotifications::KeyCollection, QVariant::fromValue(*collection)}});
}

void QBCollectionsController::copyShortcode()
{
    const QBCollection* collection = selectedCollection();
    if (!collection || collection->isNew)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(collection->shortcode());
}

void QBCollectionsController::deleteCollection()
{
    const QBCollection* selected = selectedCollection();
    // Without an address there is nothing to name in the request.
    if (!selected || selected->isNew || selected->url.isEmpty())
        return;
    // A copy, because a listing may replace the model's list while the question is open, and the
    // pointer would then dangle.
    const QBCollection collection = *selected;
    Alerts::Request request;
    request.title = QStringLiteral("Delete \"%1\"?").arg(collection.name);
    request.message = QStringLiteral("This collection will be removed from your blog. Its uploads are kept.");
    request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    request.window = m_window;
    QPointer<QBCollectionsController> self(this);
    Alerts::show(request, [self, collection](int response) {
        // The first button is Delete, so the order of the button list above matters. The
        // controller may be gone by the time the user answers.
        if (self && response == Alerts::kFirstButton)
            self->sendDelete(collection);
    });
}

void QBCollectionsController::sendDelete(const QBCollection& collection)
{
    // Nothing here stops the spinner: the listing that follows the delete does so when its answer
    // arrives.
    if (m_ui)
        m_ui->progressSpinner->startAnimation();
    QPointer<QBCollectionsController> self(this);
    KRClient::withPath(kMicropub)
        .postWithObject(collection.deleteObject(KRBlogsController::currentDestinationUID()),
                        [self](const HttpResponse& response) {
                            if (QBCollection::writeFailed(response))
                                logFailure(QStringLiteral("Error deleting collection: %1"), response);
                            Dispatch::main(self, [self] { self->notifyCollections(self); });
                        });
}

void QBCollectionsController::notifyCollections(QObject* sender)
{
    // This window and the uploads pane both list again.
    NotificationCenter::defaultCenter().post(UploadsNotifications::UpdateCollections, sender);
}

// MARK: - Drops

bool QBCollectionsController::validateDrop(const QMimeData* data, int row) const
{
    // Asked before a drop and once more by acceptDrop. It looks at the kind of data and not at its
    // content, so plain words pass here and are refused only when dropped.
    const QBCollection* collection = m_model ? m_model->collectionAt(row) : nullptr;
    // Files from the file manager are refused even when they also come as text.
    return collection && !collection->isNew && !collection->url.isEmpty() && data && data->hasText()
           && !data->hasUrls();
}

bool QBCollectionsController::acceptDrop(const QMimeData* data, int row)
{
    if (!validateDrop(data, row))
        return false;
    const QString text = data->text();
    // A quick test, in lower case only, that spares parsing text without an image.
    if (!text.contains(QLatin1String("<img")))
        return false;
    const QString source = parseURLinHTML(text);
    if (source.isEmpty())
        return false;
    // The row is known to have a collection, since validateDrop has just checked it.
    addUploadURL(source, *m_model->collectionAt(row));
    // True means that the drop was taken and the request sent, not that the service added the
    // photo.
    return true;
}

void QBCollectionsController::addUploadURL(const QString& photoURL, const QBCollection& collection)
{
    // Repeats the test of validateDrop, because this method can also be called without a drop.
    if (collection.isNew || collection.url.isEmpty())
        return;
    QPointer<QBCollectionsController> self(this);
    KRClient::withPath(kMicropub)
        .postWithObject(collection.addPhotoObject(photoURL, KRBlogsController::currentDestinationUID()),
                        [self](const HttpResponse& response) {
                            if (QBCollection::writeFailed(response))
                                logFailure(QStringLiteral("Error adding URL: %1"), response);
                            Dispatch::main(self, [self] { self->notifyCollections(self); });
                        });
}

QString QBCollectionsController::parseURLinHTML(const QString& text)
{
    const std::unique_ptr<HtmlTree> tree = HtmlTree::parse(text);
    if (!tree)
        return {};
    // Only the first image counts: text with a.jpg and then b.jpg gives a.jpg. An image without a
    // source gives an empty string, which acceptDrop refuses.
    const QList<HtmlTreeNode> images = tree->body().elementsByTagName(QStringLiteral("img"));
    return images.isEmpty() ? QString() : images.first().attribute(QStringLiteral("src"));
}

void QBCollectionsController::logFailure(const QString& format, const HttpResponse& response)
{
    // The service's own answer is preferred, then the network error's description; with neither,
    // the line is logged with nothing after the colon.
    QString answer = response.hasResponse ? QString::fromUtf8(response.data) : response.error ? response.error->description : QString();
    constexpr int kMostLogged = 2000;
    // Keeps a long error page from filling the log: an answer of 5000 characters is cut to 2000
    // and an ellipsis, one of exactly 2000 stays whole.
    if (answer.size() > kMostLogged)
        answer = answer.left(kMostLogged) + QStringLiteral("…");
    qCWarning(lcCollections).noquote() << format.arg(answer);
}
