/*
 * Shows the highlights the service returns and carries out the commands on them. Each fetch takes
 * a new generation number, and its answer reaches highlightsDidLoad only while that number is
 * still current, so with overlapping requests only the latest one fills the model. The menu, the
 * keys and the double click lead to the same few command methods, which look up the clicked or
 * selected row in the model. A delete never edits the model itself: it asks, sends the request and
 * then fetches the whole list again.
 */
#include "library/QBHighlightsController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include "library/QBBookmarkLink.h"
#include "library/QBFeedItems.h"
#include "library/QBHighlightCell.h"
#include "library/QBListMessage.h"
#include "library/QBRecordsListView.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"

// The view, model, message and menu get this widget as their parent, so Qt deletes them with it.
// The model is given two functions that take a highlight's passage and its address.
QBHighlightsController::QBHighlightsController(QWidget* parent)
    : QWidget(parent),
      m_tableView(new QBRecordsListView(this)),
      m_model(new QBRecordsModel<QBHighlight>([](const QBHighlight& h) { return h.selectionText; },
                                              [](const QBHighlight& h) { return h.url; }, this)),
      m_message(new QBListMessage(this)),
      m_menu(new QMenu(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);
    m_tableView->setObjectName(QStringLiteral("HighlightsTable"));
    // Rows are as tall as their passage.
    m_tableView->setUniformItemSizes(false);
    // Lays the rows out again when the view is resized, because a passage wraps to a different
    // height at a different width.
    m_tableView->setResizeMode(QListView::Adjust);
    m_tableView->setModel(m_model);
    // The delegate looks the record up by row each time it needs it, so nothing has to be handed
    // to it when the records are replaced.
    m_tableView->setItemDelegate(new QBHighlightCell([this](int row) { return m_model->record(row); }, m_tableView));
    // Shown once the first list has arrived.
    m_tableView->hide();
    setupMenu();

    connect(m_tableView, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_tableView, &QBRecordsListView::returnPressed, this, [this] { openRow(); });
    connect(m_tableView, &QBRecordsListView::deletePressed, this, [this] { deleteSelected(); });
    // The menu is filled once, in setupMenu, and its commands go by the selection, so the row sent
    // with the signal is not used.
    connect(m_tableView, &QBRecordsListView::menuRequestedForRow, this,
            [this](int, const QPoint& at) { m_menu->popup(at); });
}

void QBHighlightsController::setupMenu()
{
    // The commands take no arguments, so the checked flag that QAction::triggered carries is
    // dropped.
    const auto add = [this](const QString& title, void (QBHighlightsController::*command)()) {
        connect(m_menu->addAction(title), &QAction::triggered, this, command);
    };
    // Named after the browser that opens the page.
    add(qb_openInBrowserString(), &QBHighlightsController::openInBrowser);
    add(QStringLiteral("Copy Link"), &QBHighlightsController::copyLink);
    add(QStringLiteral("Copy Text"), &QBHighlightsController::copyText);
    m_menu->addSeparator();
    add(QStringLiteral("New Post with Highlight"), &QBHighlightsController::startNewPost);
    m_menu->addSeparator();
    add(QStringLiteral("Delete..."), &QBHighlightsController::deleteSelected);
}

QLabel* QBHighlightsController::messageLabel() const
{
    return m_message->label();
}

void QBHighlightsController::setLoading(bool loading)
{
    // Set before the callback runs, so a callback that reads loading() sees the new state.
    m_loading = loading;
    if (m_loadingDidChange)
        m_loadingDidChange();
}

const QBHighlight* QBHighlightsController::selectedHighlight() const
{
    return m_model->record(m_tableView->selectedRow());
}

// MARK: - Loading

void QBHighlightsController::fetchHighlights()
{
    // The number is taken before the request goes out. If a second fetch starts while the first is
    // out, the first answer finds its number outdated and is dropped, even if it arrives last.
    const quint64 generation = m_loadGeneration.next();
    m_message->hide();
    setLoading(true);
    QPointer<QBHighlightsController> self(this);
    KRClient::withPath(QStringLiteral("/posts/bookmarks/highlights"))
        .getWithCompletion([self, generation](const HttpResponse& response) {
            Dispatch::main(self, [self, generation, response] {
                // A newer request ends the loading state itself.
                if (self->m_loadGeneration.isCurrent(generation))
                    self->highlightsDidLoad(response);
            });
        });
}

void QBHighlightsController::highlightsDidLoad(const HttpResponse& response)
{
    setLoading(false);
    // No value means the load failed; an empty list is a good answer and is handled further down
    // with its own message.
    const std::optional<QVariantList> items = qb_feedItems(response);
    if (!items) {
        // The list keeps what it showed.
        m_message->show(QStringLiteral("Could not load highlights. Please try refreshing."));
        return;
    }
    QList<QBHighlight> highlights;
    for (const QVariant& item : *items)
        highlights.append(QBHighlight::fromItem(item.toMap()));
    m_model->setRecords(highlights);
    // After a failed first load the table is still hidden and only the message shows. Once a load
    // has succeeded it stays visible, also through later failures.
    m_tableView->show();
    if (highlights.isEmpty())
        m_message->show(QStringLiteral("No highlights yet."));
}

// MARK: - Commands

void QBHighlightsController::openRow(int clickedRow)
{
    // Row 0 is a valid clicked row, so only a negative number falls back to the selection:
    // openRow(3) opens row 3 whatever is selected, openRow() opens the selected row.
    const QBHighlight* highlight = m_model->record(clickedRow >= 0 ? clickedRow : m_tableView->selectedRow());
    if (!highlight)
        return;
    qb_openInBrowser(highlight->url);
}

// The menu needs a command without arguments. Connected directly, openRow would take the action's
// checked flag as its row, and false would mean row 0.
void QBHighlightsController::openInBrowser()
{
    openRow();
}

void QBHighlightsController::copyLink()
{
    if (const QBHighlight* highlight = selectedHighlight()) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(highlight->url);
    }
}

void QBHighlightsController::copyText()
{
    if (const QBHighlight* highlight = selectedHighlight()) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(highlight->selectionText);
    }
}

void QBHighlightsController::deleteSelected()
{
    const QBHighlight* selected = selectedHighlight();
    if (!selected)
        return;
    // A copy, so the answer applies to the highlight named in the question even if the list is
    // loaded again while the question is open.
    const QBHighlight highlight = *selected;
    QPointer<QBHighlightsController> self(this);
    Alerts::showTwoButton(QStringLiteral("Delete \"%1\"?").arg(highlight.shortenedSelection()),
                          QStringLiteral("This highlight will be deleted."), QStringLiteral("Delete"),
                          QStringLiteral("Cancel"),
                          [self, highlight](int response) {
                              // The widget may be gone by the time the user answers, so self is
                              // tested first. Any response other than the first button leaves the
                              // highlight alone.
                              if (self && response == Alerts::kFirstButton)
                                  self->deleteHighlight(highlight);
                          },
                          window());
}

void QBHighlightsController::deleteHighlight(const QBHighlight& highlight)
{
    // Without an ID the path would end at the slash and name no single highlight, so no delete is
    // sent and the list is only loaded again.
    if (highlight.highlightID.isEmpty()) {
        fetchHighlights();
        return;
    }
    // Loading is already on while the delete is out; fetchHighlights sets it again, and the answer
    // to that fetch ends it.
    setLoading(true);
    QPointer<QBHighlightsController> self(this);
    // Whatever the answer, the list comes again from the service: a highlight
    // that was not deleted shows again.
    KRClient::withFormat(QStringLiteral("/posts/bookmarks/highlights/%1"), kr_urlEncoded(highlight.highlightID))
        .deleteWithObject(QVariant(), [self](const HttpResponse&) {
            Dispatch::main(self, [self] { self->fetchHighlights(); });
        });
}

// The quoted text is encoded before it goes into the query, so an ampersand or a hash in the
// passage stays part of the text instead of ending it.
void QBHighlightsController::startNewPost()
{
    const QBHighlight* highlight = selectedHighlight();
    if (!highlight)
        return;
    // The program's own address goes straight to its router.
    const QUrl url(QStringLiteral("quillby://post?text=%1").arg(kr_urlEncoded(highlight->quotingPostText())));
    NotificationCenter::defaultCenter().post(ShellNotifications::OpenQuillbyURL, this,
                                             {{ShellNotifications::KeyURL, url}});
}

bool QBHighlightsController::newDocument()
{
    // The same test as in newDocumentTitle, so the title matches what the command will do. False
    // tells the caller that no post was started here.
    if (!selectedHighlight())
        return false;
    startNewPost();
    return true;
}

QString QBHighlightsController::newDocumentTitle() const
{
    return selectedHighlight() ? QStringLiteral("New Post with Highlight") : QStringLiteral("New Post");
}
