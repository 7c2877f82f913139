/*
 * Shows replies in a list, with a search that the service runs, and opens, copies or deletes the
 * selected one. A fetch empties the list and asks the service; applyAnswer then shows the rows or
 * an error message. m_allReplies keeps the last full list, so that leaving a search needs no new
 * request, while m_currentReplies mirrors the rows on show. m_requests numbers the fetches so that
 * only the latest answer is applied. A confirmed delete goes to the service and ends in a fresh
 * fetch.
 */
#include "timeline/KRRepliesController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include "platform/Alerts.h"
#include "platform/DateUtilities.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/seams/KRCommands.h"
#include "shell/service/KRClient.h"
#include "timeline/KRPostCell.h"
#include "timeline/KRPostListModel.h"
#include "timeline/KRPostTableView.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_Replies.h"

using namespace TimelineNotifications;

KRRepliesController::KRRepliesController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Replies>()), m_model(new KRPostListModel(this)),
      m_cell(new KRPostCell(this))
{
    setObjectName(QStringLiteral("RepliesController"));
    m_ui->setupUi(this);
    setFocusProxy(m_ui->tableView);

    // The table stays hidden until the first answer.
    KRPostTableView* table = m_ui->tableView;
    table->setModel(m_model);
    table->setItemDelegate(m_cell);
    table->hide();
    m_ui->messageField->hide();
    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(table, &KRPostTableView::openRow, this, [this] { openRow(-1); });
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (!selectedReply())
            return;
        QMenu* menu = rowMenu();
        // rowMenu makes a new menu each time; without this they would pile up as children of the
        // controller.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_ui->tableView->viewport()->mapToGlobal(at));
    });
    connect(m_cell, &KRPostCell::thumbnailLoaded, table->viewport(), qOverload<>(&QWidget::update));
    // Has to follow setModel, which gives the table a new selection model; a connection to an
    // earlier one would miss the changes.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [] { KRCommandRouter::setNeedsValidation(); });

    connect(m_ui->searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Rows mark what the field holds.
        m_cell->setSearch(text);
        m_ui->tableView->viewport()->update();
        search();
    });

    NotificationCenter::defaultCenter().addObserver(this, ReplyDidUpdate, [this](const Notification&) { fetchReplies(); });
    fetchReplies();
}

// Defined here, where ui_Replies.h has made Ui::Replies a complete type, as deleting it through
// its smart pointer requires.
KRRepliesController::~KRRepliesController() = default;

// MARK: - The list

KRPostRef KRRepliesController::postFromItem(const QVariantMap& item)
{
    // A text field missing from the item becomes an empty string. This runs in the response
    // callback, before the switch to Dispatch::main, so it must stay clear of widgets.
    auto post = std::make_shared<KRPost>();
    post->postID = item.value(QStringLiteral("id"));
    post->title = QString(QLatin1String(""));
    post->text = item.value(QStringLiteral("content_text")).toString();
    post->url = item.value(QStringLiteral("url")).toString();
    post->postedAt = DateUtilities::dateFromRFC3339(item.value(QStringLiteral("date_published")).toString());
    post->isDraft = false;
    post->isReply = true;
    post->channel = QString(QLatin1String(""));
    return post;
}

void KRRepliesController::fetchReplies()
{
    m_allReplies.clear();
    fetchRepliesWithSearch(QString());
}

// Drops the rows at once, so that no row of the old list can be acted on while the answer is
// awaited. An empty text asks for the whole list. The spinner is not started here: search and
// sendDelete start it beforehand.
void KRRepliesController::fetchRepliesWithSearch(const QString& text)
{
    m_currentReplies.clear();
    m_model->setPosts({});
    m_ui->tableView->hide();
    m_ui->messageField->hide();
    m_fetching = true;
    m_fetchingText = text;

    QVariantMap arguments{{QStringLiteral("count"), kCount}};
    if (!text.isEmpty())
        arguments.insert(QStringLiteral("q"), text);
    const quint64 request = m_requests.next();
    QPointer<KRRepliesController> self(this);
    KRClient::withPath(QStringLiteral("/posts/replies"))
        .getWithQueryArguments(arguments, [self, request, text](const HttpResponse& response) {
            // No value means failure; an empty list is a successful answer without replies, which
            // shows an empty table instead of a message.
            std::optional<QList<KRPostRef>> replies;
            QString failure;
            // A successful answer that is not a map counts as a failure too, and when the
            // service's message is null the general one is shown.
            if (response.succeeded() && response.parsed.typeId() == QMetaType::QVariantMap) {
                replies.emplace();
                for (const QVariant& item : response.parsedMap().value(QStringLiteral("items")).toList())
                    replies->append(postFromItem(item.toMap()));
            } else {
                failure = qb_serviceFailureMessage(response);
                if (failure.isNull())
                    failure = qb_generalFailureMessage();
            }
            Dispatch::main([self, request, text, replies, failure] {
                // A newer fetch or search has started since: this answer is stale.
                if (!self || !self->m_requests.isLatest(request))
                    return;
                self->applyAnswer(text, replies, failure);
            });
        });
}

// Called for the latest request only. On failure the table, hidden when the fetch began, stays
// hidden and the message is shown.
void KRRepliesController::applyAnswer(const QString& text, const std::optional<QList<KRPostRef>>& replies,
                                      const QString& failure)
{
    m_fetching = false;
    m_ui->progressSpinner->stopAnimation();
    // The sidebar row's spinner stops whatever the answer was.
    NotificationCenter::defaultCenter().post(TimelineDidStopLoading, this);
    if (!replies) {
        m_ui->messageField->setText(failure);
        m_ui->messageField->show();
        return;
    }
    // A search result must not replace the full list, which search() puts back when the field
    // becomes too short.
    if (text.isEmpty())
        m_allReplies = *replies;
    showReplies(*replies);
}

// The model and m_currentReplies have to hold the same rows in the same order: selectedReply looks
// a row of the view up in m_currentReplies, while openRow asks the model first.
void KRRepliesController::showReplies(const QList<KRPostRef>& replies)
{
    m_currentReplies = replies;
    m_model->setPosts(replies);
    m_ui->messageField->hide();
    m_ui->tableView->show();
    KRCommandRouter::setNeedsValidation();
}

void KRRepliesController::search()
{
    const QString text = m_ui->searchField->text();
    if (text.size() < kMinimumSearchLength) {
        // A search on its way is no longer wanted; the whole list, when it is
        // still on its way, fills both lists when it comes.
        if (m_fetching && !m_fetchingText.isEmpty()) {
            // Taking a number without sending a request makes the search in flight stale: if that
            // was request 5, it is no longer the latest and its answer is dropped.
            m_requests.next();
            m_fetching = false;
            m_ui->progressSpinner->stopAnimation();
        }
        // A cancelled search has just cleared the flag, so the full list comes back at once; only
        // a full fetch under way holds this off.
        if (!m_fetching)
            showReplies(m_allReplies);
        return;
    }
    m_ui->progressSpinner->startAnimation();
    fetchRepliesWithSearch(text);
}

void KRRepliesController::focusSearch()
{
    m_ui->searchField->setFocus();
    m_ui->searchField->selectAll();
}

// MARK: - Rows

KRPostRef KRRepliesController::selectedReply() const
{
    const QModelIndexList selected = m_ui->tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return {};
    const int row = selected.first().row();
    // fetchRepliesWithSearch empties m_currentReplies before it resets the model, so for a moment
    // a selected row can lie beyond the end of the list.
    return row < m_currentReplies.size() ? m_currentReplies.at(row) : KRPostRef();
}

// The actions look up the selection when they are chosen, not when the menu is built. Only "Show
// Conversation" can start out disabled, by the same test for an empty ID that showConversation
// makes. The caller has to dispose of the menu.
QMenu* KRRepliesController::rowMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ReplyMenu"));
    menu->addAction(QStringLiteral("Edit Reply"), this, [this] { openRow(-1); });
    QAction* browser = menu->addAction(qb_openInBrowserString(), this, [this] { openInBrowser(); });
    browser->setObjectName(QStringLiteral("browserMenuItem"));
    menu->addAction(QStringLiteral("Copy Link"), this, [this] { copyLink(); });
    QAction* conversation = menu->addAction(QStringLiteral("Show Conversation"), this, [this] { showConversation(); });
    const KRPostRef reply = selectedReply();
    conversation->setEnabled(reply && !reply->postID.toString().isEmpty());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete..."), this, [this] { deleteSelectedReply(); });
    return menu;
}

void KRRepliesController::openRow(int row)
{
    // A row of -1, as Return and the menu pass it, is outside the model, so the selected reply is
    // taken.
    KRPostRef post = m_model->postAt(row);
    if (!post)
        post = selectedReply();
    if (post)
        openPost(post);
}

void KRRepliesController::openPost(const KRPostRef& post)
{
    // The editor opens it as a reply: the record says it is one.
    NotificationCenter::defaultCenter().post(OpenPosting, this, {{KeyPost, QVariant::fromValue(post)}});
}

void KRRepliesController::openInBrowser()
{
    if (const KRPostRef reply = selectedReply())
        qb_openInBrowser(reply->url);
}

void KRRepliesController::copyLink()
{
    if (const KRPostRef reply = selectedReply())
        QGuiApplication::clipboard()->setText(reply->url);
}

void KRRepliesController::copyLinkOrHTML(QObject*)
{
    copyLink();
}

void KRRepliesController::showConversation()
{
    const KRPostRef reply = selectedReply();
    const QString postID = reply ? reply->postID.toString() : QString();
    if (postID.isEmpty())
        return;
    NotificationCenter::defaultCenter().post(ShowConversation, this, {{KeyPostID, postID}});
}

void KRRepliesController::validateMenuItem(KRMenuItemState& item) const
{
    if (item.action == KRCommands::copyLinkOrHTML) {
        item.title = QStringLiteral("Copy Link");
        item.enabled = bool(selectedReply());
    } else {
        item.enabled = true;
    }
}

// MARK: - Deleting

QString KRRepliesController::deleteName(const KRPost& post)
{
    const QString name = post.title.isEmpty() ? post.displaySummary() : post.title;
    return kr_truncatedText(name, kDeleteNameLength);
}

void KRRepliesController::deleteSelectedReply()
{
    if (const KRPostRef reply = selectedReply())
        deletePost(reply);
}

void KRRepliesController::deletePost(const KRPostRef& post)
{
    Alerts::Request request;
    request.title = QStringLiteral("Delete \"%1\"?").arg(deleteName(*post));
    request.message = QStringLiteral("This post will be removed from your blog and the Quillby timeline.");
    request.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    request.window = window();
    QPointer<KRRepliesController> self(this);
    // The captured record stays alive while the alert is open, even if the list is fetched again,
    // so the reply named in the alert is the one deleted, whatever is selected by then.
    Alerts::show(request, [self, post](int response) {
        if (self && response == Alerts::kFirstButton)
            self->sendDelete(post);
    });
}

void KRRepliesController::sendDelete(const KRPostRef& post)
{
    // After a successful delete the spinner runs on through the new fetch until applyAnswer stops
    // it.
    m_ui->progressSpinner->startAnimation();
    const QVariantMap params{
        {QStringLiteral("action"), QStringLiteral("delete")},
        // Without a chosen blog the service takes the account's default one.
        {QStringLiteral("mp-destination"), KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID)},
        {QStringLiteral("url"), post->url},
    };
    QPointer<KRRepliesController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, [self](const HttpResponse& response) {
        const QString failure = qb_serviceFailureMessage(response);
        Dispatch::main([self, failure] {
            if (!self)
                return;
            if (!failure.isNull()) {
                // The reply stays: nothing was deleted.
                self->m_ui->progressSpinner->stopAnimation();
                kr_showOneButtonAlert(QStringLiteral("Error Deleting Post"), failure, QStringLiteral("OK"));
                return;
            }
            self->fetchReplies();
        });
    });
}

// MARK: - Views

KRPostTableView* KRRepliesController::tableView() const
{
    return m_ui->tableView;
}

// Like the other widgets handed out here, the field was made by setupUi as a child of the
// controller and goes with it, so callers must not delete it or keep it longer.
QLineEdit* KRRepliesController::searchField() const
{
    return m_ui->searchField;
}

QBProgressSpinner* KRRepliesController::progressSpinner() const
{
    return m_ui->progressSpinner;
}

QLabel* KRRepliesController::messageField() const
{
    return m_ui->messageField;
}
