/*
 * Shows the saved links and opens, copies or deletes them. A load runs from reloadLinks through a
 * generation check to linksDidLoad, which filters the items before it replaces the model's
 * records. Thumbnails come on demand: the cell's image callback starts a missing download, and
 * imageArrived later marks the matching rows as changed. A delete passes from deleteLink, which
 * asks, to sendDelete, which sends the request, to linkDidDelete, which handles the result;
 * m_deletingIDs holds the links whose request is still out.
 */
#include "library/QBLinksController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/QBBookmarkLinkCell.h"
#include "library/QBFeedItems.h"
#include "library/QBLinkThumbnails.h"
#include "library/QBListMessage.h"
#include "library/QBRecordsListView.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"

QBLinksController::QBLinksController(QWidget* parent)
    : QWidget(parent),
      m_tableView(new QBRecordsListView(this)),
      m_model(new QBRecordsModel<QBBookmarkLink>([](const QBBookmarkLink& link) { return link.displayTitle(); },
                                                 [](const QBBookmarkLink& link) { return link.url.toString(); },
                                                 this)),
      m_thumbnails(new QBLinkThumbnails(this)),
      m_message(new QBListMessage(this, QStringLiteral("Retry"))),
      m_menu(new QMenu(QStringLiteral("Link"), this))
{
    resize(500, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);
    m_tableView->setObjectName(QStringLiteral("LinksTable"));
    m_tableView->setModel(m_model);
    // Both callbacks go by row at the time of the call, so the cell follows the model when its
    // records are replaced.
    m_tableView->setItemDelegate(new QBBookmarkLinkCell([this](int row) { return m_model->record(row); },
                                                        [this](int row) { return thumbnailForRow(row); },
                                                        m_tableView));
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setSpacing(0);

    connect(m_message->button(), &QPushButton::clicked, this, [this] { reloadLinks(); });
    connect(m_tableView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openSelectedLink(index.row()); });
    connect(m_tableView, &QBRecordsListView::returnPressed, this, [this] { openSelectedLink(); });
    // The menu is built for the row in the signal, whatever is selected. A row without a record
    // gives an empty menu, and nothing pops up.
    connect(m_tableView, &QBRecordsListView::menuRequestedForRow, this, [this](int row, const QPoint& at) {
        if (QMenu* menu = menuForRow(row); !menu->isEmpty())
            menu->popup(at);
    });
    connect(m_thumbnails, &QBLinkThumbnails::imageArrived, this, [this](const QString& key) {
        // Only rows that still show a link with that image draw it.
        for (int row = 0; row < m_model->rowCount(); ++row) {
            // Compared through keyOf, the same text the cache uses as its key. The loop goes on
            // after a match because several links may share one image address.
            if (QBLinkThumbnails::keyOf(m_model->record(row)->thumbnailURL) == key)
                m_model->recordDidChange(row);
        }
    });
}

QString QBLinksController::loadFailedMessage()
{
    return QStringLiteral("Could not load saved links. Please try again.");
}

void QBLinksController::focusContent()
{
    m_tableView->setFocus();
}

void QBLinksController::setLoading(bool loading)
{
    // Stored before the callback is told, so that loading() already gives the new state inside it.
    m_loading = loading;
    if (m_loadingDidChange)
        m_loadingDidChange();
}

QLabel* QBLinksController::messageLabel() const
{
    return m_message->label();
}

QPushButton* QBLinksController::retryButton() const
{
    return m_message->button();
}

// MARK: - Loading

void QBLinksController::reloadLinks()
{
    // Taking a number makes every earlier load outdated. If load 1 is still out when Retry starts
    // load 2, the answer to load 1 no longer matches and is ignored; load 2 fills the list and
    // ends the loading state.
    const quint64 generation = m_loadGeneration.next();
    m_message->hide();
    setLoading(true);
    QPointer<QBLinksController> self(this);
    KRClient::withPath(QStringLiteral("/posts/bookmarks/links")).getWithCompletion([self, generation](const HttpResponse& response) {
        Dispatch::main(self, [self, generation, response] {
            // A newer load ends the loading state itself.
            if (self->m_loadGeneration.isCurrent(generation))
                self->linksDidLoad(response);
        });
    });
}

void QBLinksController::linksDidLoad(const HttpResponse& response)
{
    setLoading(false);
    // No value stands for a failed load, which offers the Retry button. An empty list is a valid
    // answer and goes on to replace the rows.
    const std::optional<QVariantList> items = qb_feedItems(response);
    if (!items) {
        // The rows already listed stay.
        m_message->show(loadFailedMessage(), true);
        return;
    }
    QList<QBBookmarkLink> listed;
    for (const QVariant& item : *items) {
        // An item that is not a map is passed over by itself, so one odd entry does not cost the
        // user the rest of the list.
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QBBookmarkLink link = QBBookmarkLink::fromDictionary(item.toMap());
        if (link.isListable())
            listed.append(link);
    }
    m_model->setRecords(listed);
    // Tests the filtered list, not the answer: if three items came and none was listable, the
    // message still shows.
    if (listed.isEmpty())
        m_message->show(QStringLiteral("No saved links yet."));
}

QImage QBLinksController::thumbnailForRow(int row) const
{
    const QBBookmarkLink* link = m_model->record(row);
    if (!link || link->thumbnailURL.isEmpty())
        return {};
    // Works in two rounds. The first call finds nothing, starts the download and returns a null
    // image; when the image arrives the row is marked changed, and the next call finds it in the
    // cache. Repeated calls in between are harmless because load ignores an address already on its
    // way. An image pushed out of the full cache is fetched again the same way.
    const QImage image = m_thumbnails->cachedImage(link->thumbnailURL);
    // A row shown without its image asks for it; a failed download is tried again
    // the next time the row is shown.
    if (image.isNull())
        m_thumbnails->load(link->thumbnailURL);
    return image;
}

// MARK: - Commands

void QBLinksController::openSelectedLink(int clickedRow)
{
    const int row = clickedRow >= 0 ? clickedRow : m_tableView->selectedRow();
    if (const QBBookmarkLink* link = m_model->record(row))
        openLink(*link);
}

void QBLinksController::openLink(const QBBookmarkLink& link)
{
    qb_openInBrowser(link.url);
}

void QBLinksController::copyLink(const QBBookmarkLink& link)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The encoded form is copied, so a space in the path is pasted as %20 and the address stays in
    // one piece.
    clipboard->setText(link.url.toString(QUrl::FullyEncoded));
}

QMenu* QBLinksController::menuForRow(int row)
{
    // One menu object serves all rows. Clearing it removes the actions of the previous row, so a
    // returned menu is only valid for its row until the next call.
    m_menu->clear();
    const QBBookmarkLink* shown = m_model->record(row);
    if (!shown)
        return m_menu;
    // The actions run later, when the model may hold other records, so each of them captures its
    // own copy of the link and not the pointer or the row.
    const QBBookmarkLink link = *shown;
    // While the link's delete request is out, opening and copying are disabled along with Delete.
    const bool enabled = !m_deletingIDs.contains(link.linkID);
    const auto add = [&](const QString& title, std::function<void()> action) {
        QAction* item = m_menu->addAction(title);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, std::move(action));
    };
    add(qb_openInBrowserString(), [this, link] { openLink(link); });
    add(QStringLiteral("Copy Link"), [this, link] { copyLink(link); });
    m_menu->addSeparator();
    add(QStringLiteral("Delete"), [this, link] { deleteLink(link); });
    return m_menu;
}

void QBLinksController::deleteLink(const QBBookmarkLink& link)
{
    // Avoids asking about a link whose delete request is already out.
    if (m_deletingIDs.contains(link.linkID))
        return;
    const QString text = link.title.isEmpty() ? link.url.toString(QUrl::FullyEncoded) : link.title;
    QPointer<QBLinksController> self(this);
    Alerts::showTwoButton(QStringLiteral("Delete Saved Link?"), text, QStringLiteral("Delete"),
                          QStringLiteral("Cancel"),
                          [self, link](int response) {
                              if (self && response == Alerts::kFirstButton)
                                  self->sendDelete(link);
                          },
                          window());
}

void QBLinksController::sendDelete(const QBBookmarkLink& link)
{
    // Checked again because the ID enters the set only below, after the user has agreed. Two
    // questions open for the same link would otherwise send two requests.
    if (m_deletingIDs.contains(link.linkID))
        return;
    m_deletingIDs.insert(link.linkID);
    QPointer<QBLinksController> self(this);
    const QString linkID = link.linkID;
    // An empty 204 counts as deleted, and so does a 200 with a JSON object. A 200 with an HTML
    // page does not, nor does a 404.
    KRClient::withFormat(QStringLiteral("/bookmarks/links/%1"), kr_urlEncoded(linkID))
        .deleteWithObject(QVariant(), [self, linkID](const HttpResponse& response) {
            // Done on any 2xx that answers a JSON object or nothing at all.
            const bool deleted = response.succeeded()
                                 && (response.data.trimmed().isEmpty()
                                     || response.parsed.typeId() == QMetaType::QVariantMap);
            Dispatch::main(self, [self, linkID, deleted] { self->linkDidDelete(linkID, deleted); });
        });
}

void QBLinksController::linkDidDelete(const QString& linkID, bool deleted)
{
    // Cleared on success and failure alike; otherwise a failed link would keep its menu disabled
    // and could not be deleted again.
    m_deletingIDs.remove(linkID);
    if (!deleted) {
        // window() returns the widget itself when it is not inside another window; the failure
        // then ends without an alert.
        if (window() != this)
            Alerts::showOneButton(QStringLiteral("Could Not Delete Link"),
                                  QStringLiteral("Please try again. The link has not been removed from this list."),
                                  QStringLiteral("OK"), {}, window());
        return;
    }
    // Gone at once; the list then comes again from the service.
    const QList<QBBookmarkLink>& rows = m_model->records();
    // Found by ID because a reload may have moved the row since the request was sent. rows refers
    // to the model's own list, which removeRecord changes, so the loop must stop right after the
    // removal.
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).linkID == linkID) {
            m_model->removeRecord(row);
            break;
        }
    }
    reloadLinks();
}
