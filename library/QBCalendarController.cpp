/*
 * Shows finished books month by month in a table and offers to publish that calendar as a page on
 * the user's blog. Two chains of requests run side by side: reloadCalendar fetches and filters the
 * months, which the table then asks for row by row, and checkCalendarPage scans the blog's pages
 * in batches and reveals the header when none holds the calendar marker. Each chain has its own
 * generation counter, and an answer with an outdated number is dropped. Answers are also checked
 * against the account that asked. The selection is a position in m_months, so it lasts only as
 * long as that list.
 */
#include "library/QBCalendarController.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "library/QBCalendarMonthView.h"
#include "library/QBCalendarPictures.h"
#include "library/QBCalendarPublishHeaderView.h"
#include "notes/QBBook.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/VariantKinds.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"
#include "timeline/QBClockAnimation.h"
#include "timeline/QBProgressSpinner.h"

namespace {

const QString kBooks = QStringLiteral("books");
const QString kItems = QStringLiteral("items");
const QString kLoadFailed = QStringLiteral("Could not load your book calendar. Please try again.");
const QString kNoBooks = QStringLiteral("No finished books yet.");
// Just the start of the shortcode, so a page that uses it with other arguments also counts as a
// calendar page.
const QString kCalendarMarker = QStringLiteral("{{< bookcalendar");
const QString kCalendarShortcode = QStringLiteral("{{< bookcalendar view=\"list\" >}}");

// The whole part of a number (not a flag); none for any other value.
std::optional<qint64> wholePart(const QVariant& value)
{
    // Booleans are turned away by a test of their own, since true would otherwise convert to 1 and
    // could pass as January.
    if (!VariantKinds::isNumber(value) || value.typeId() == QMetaType::Bool)
        return std::nullopt;
    // Cuts towards zero: 3.9 gives 3 and -0.5 gives 0.
    const double number = std::trunc(value.toDouble());
    // The bound lies a little below 2^63, about 9.22e18. Casting NaN, infinity or a double beyond
    // the range of qint64 is undefined, so these must leave before the cast.
    if (!std::isfinite(number) || std::abs(number) > 9.0e18)
        return std::nullopt;
    return qint64(number);
}

// Numbers are not converted: an isbn that arrives as a number gives an empty string here, and that
// book then has no page to open.
QString textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString destinationUID()
{
    const QString uid = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    return uid.isNull() ? QStringLiteral("") : uid;
}

} // namespace

// The publish label, button and spinner are children of the header, so hiding it hides them too.
// The message label and the Retry button stay outside the layout and are positioned by
// placeMessage.
QBCalendarController::QBCalendarController(QWidget* parent)
    : QWidget(parent),
      m_tableView(new QBCalendarTableView(this)),
      m_messageLabel(new QLabel(this)),
      m_retryButton(new QPushButton(QStringLiteral("Retry"), this)),
      m_pictures(new QBCalendarPictures(this)),
      m_publishHeader(new QBCalendarPublishHeaderView(this)),
      m_publishLabel(new QLabel(m_publishHeader)),
      m_publishButton(new QPushButton(QStringLiteral("Add Page"), m_publishHeader)),
      m_publishSpinner(new QBProgressSpinner(m_publishHeader)),
      m_publishAnimation(this)
{
    setObjectName(QStringLiteral("calendarController"));
    resize(600, 500);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_publishHeader);
    layout->addWidget(m_tableView, 1);

    auto* bar = new QHBoxLayout(m_publishHeader);
    bar->setContentsMargins(16, 0, 16, 0);
    bar->setSpacing(0);
    m_publishLabel->setObjectName(QStringLiteral("publishLabel"));
    // It names the blog as the blog names itself.
    m_publishLabel->setTextFormat(Qt::PlainText);
    // The text gives way first when the bar is narrow.
    m_publishLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_publishLabel->setMinimumWidth(0);
    m_publishSpinner->setObjectName(QStringLiteral("publishSpinner"));
    m_publishSpinner->setFixedSize(16, 16);
    m_publishSpinner->hide();
    m_publishButton->setObjectName(QStringLiteral("publishButton"));
    m_publishButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addWidget(m_publishLabel, 1);
    bar->addSpacing(12);
    bar->addWidget(m_publishSpinner, 0, Qt::AlignVCenter);
    bar->addSpacing(8);
    bar->addWidget(m_publishButton, 0, Qt::AlignVCenter);
    // The height goes to zero as well as the header being hidden, because addCalendarPage and
    // isPublishHeaderVisible read the stored height.
    setPublishHeaderHeight(0);
    m_publishHeader->hide();
    connect(m_publishButton, &QPushButton::clicked, this, [this] { addCalendarPage(); });

    // The table gets its row heights and row contents from this object, so the pointer has to be
    // taken back in the destructor.
    m_tableView->setDelegate(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    m_messageLabel->setForegroundRole(QPalette::PlaceholderText);
    m_messageLabel->hide();
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_retryButton->hide();
    connect(m_retryButton, &QPushButton::clicked, this, [this] { reloadCalendar(); });
    // A picture may arrive after its row was first drawn; the redraw gives the row a chance to ask
    // for it again.
    connect(m_pictures, &QBCalendarPictures::imageArrived, this, [this] { m_tableView->redrawVisibleViews(); });

    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ShellNotifications::UpdatedBlog, [this](const Notification&) { checkCalendarPage(); });
    center.addObserver(this, ShellNotifications::ClosePosting, [this](const Notification& notification) {
        // Its own page's announcement asks nothing of it.
        if (notification.sender != this)
            checkCalendarPage();
    });
}

QBCalendarController::~QBCalendarController()
{
    // The table is a child widget, which the QWidget base destructor deletes after this body has
    // run. Without this line it would still hold a pointer to a delegate that is already partly
    // destroyed.
    m_tableView->setDelegate(nullptr);
}

void QBCalendarController::focusContent()
{
    m_tableView->setFocus();
}

void QBCalendarController::setLoading(bool loading)
{
    // The flag changes before the callback runs, so a listener that reads it sees the new state.
    m_loading = loading;
    if (m_loadingDidChange)
        m_loadingDidChange();
}

// MARK: - Loading

void QBCalendarController::reloadCalendar()
{
    // Taking a new number outdates the answer of an earlier load that is still on its way.
    const quint64 generation = m_loadGeneration.next();
    const QString username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
    m_messageLabel->hide();
    m_retryButton->hide();
    setLoading(true);
    // The request can outlive this widget, so the closures hold a guarded pointer instead of a
    // plain one.
    QPointer<QBCalendarController> self(this);
    KRClient::withPath(QStringLiteral("/books/calendar")).getWithCompletion([self, generation, username](const HttpResponse& response) {
        Dispatch::main(self, [self, generation, username, response] {
            // An outdated answer leaves before setLoading(false), because the newer load is still
            // running and the loading state now belongs to it.
            if (!self->m_loadGeneration.isCurrent(generation))
                return;
            // Comes before the account check: this is the newest load, so no other answer would
            // end the loading state if the account had changed in the meantime.
            self->setLoading(false);
            if (KRSettings::stringForKey(SettingsKeys::AccountUsername) != username)
                return;
            self->calendarDidLoad(response, username);
        });
    });
    checkCalendarPage();
}

// A failed load and an empty calendar are kept apart. No list at all shows the failure text with
// Retry, an empty list shows the text for no books without it. Success needs status 200 exactly,
// so a 204 counts as failed. After a failure the table is emptied too, and the earlier months do
// not stay on screen.
void QBCalendarController::calendarDidLoad(const HttpResponse& response, const QString&)
{
    const std::optional<QVariantList> months =
        response.succeeded() && response.statusCode == 200 ? monthsFromResponse(response.parsed) : std::nullopt;
    setMonths(months.value_or(QVariantList()));
    if (months)
        m_pictures->clearRequested();
    if (!months)
        showMessage(kLoadFailed, true);
    else if (months->isEmpty())
        showMessage(kNoBooks, false);
}

void QBCalendarController::setMonths(const QVariantList& months)
{
    // The selection must go before the rows are loaded again; a position from the old list would
    // mark a different book in the new one.
    m_selectedBookIndexPath.reset();
    m_months = months;
    m_tableView->reloadData();
}

// A wrong shape at the top fails the whole answer, while a bad month is just skipped. For example,
// a list with month 13 of 2024 and month 2 of 2024, whose books are one object and one string,
// gives a single month with one book and, if no count was sent, a book_count of 1.
std::optional<QVariantList> QBCalendarController::monthsFromResponse(const QVariant& parsed)
{
    if (parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant list = parsed.toMap().value(QStringLiteral("months"));
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList months;
    for (const QVariant& entry : list.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap month = entry.toMap();
        const std::optional<qint64> year = wholePart(month.value(QStringLiteral("year")));
        const std::optional<qint64> number = wholePart(month.value(QStringLiteral("month")));
        const QVariant books = month.value(kBooks);
        // The truncated numbers serve only this test: month 12.7 passes as 12, 0.9 fails as 0, and
        // the map keeps the value as it was sent.
        if (!year || *year <= 0 || !number || *number < 1 || *number > 12 || books.typeId() != QMetaType::QVariantList)
            continue;
        QVariantList objects;
        // Entries that are not objects are dropped here, so that row heights, click positions and
        // selection indexes all count the same books.
        for (const QVariant& book : books.toList()) {
            if (book.typeId() == QMetaType::QVariantMap)
                objects.append(book);
        }
        month.insert(kBooks, objects);
        // A numeric count from the service is kept even if it differs from the length of the list;
        // only a missing or unusable one is replaced. Layout and selection use the length of the
        // list, not this value.
        const QVariant count = month.value(QStringLiteral("book_count"));
        if (!VariantKinds::isNumber(count) || count.typeId() == QMetaType::Bool)
            month.insert(QStringLiteral("book_count"), qint64(objects.size()));
        months.append(month);
    }
    return months;
}

void QBCalendarController::showMessage(const QString& text, bool retry)
{
    // The text is set before placeMessage runs, because the label's height depends on how the text
    // wraps.
    m_messageLabel->setText(text);
    m_messageLabel->show();
    m_retryButton->setVisible(retry);
    placeMessage();
}

// Works from the table's place inside this widget. With a table 600 wide, the label starts 20 from
// its left edge, 60 below its top, and is 560 wide.
void QBCalendarController::placeMessage()
{
    const QRect table = m_tableView->geometry();
    const int width = std::max(0, table.width() - 40);
    const int height = m_messageLabel->heightForWidth(width);
    m_messageLabel->setGeometry(table.x() + 20, table.y() + 60, width, std::max(height, m_messageLabel->sizeHint().height()));
    const QSize button = m_retryButton->sizeHint();
    // QRect::bottom() is one less than the lower edge, hence the + 1 before the gap of 12. A label
    // at y 60 with height 20 has its bottom at 79, so the button starts at 92.
    m_retryButton->setGeometry(table.x() + (table.width() - button.width()) / 2, m_messageLabel->geometry().bottom() + 1 + 12,
                               button.width(), button.height());
    // Both are siblings of the table and overlap it, so they have to be raised to be seen.
    m_messageLabel->raise();
    m_retryButton->raise();
}

void QBCalendarController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeMessage();
    // Starts from the tooltip, because an earlier resize may have shortened the label's own text,
    // and a wider window could not bring the rest back.
    const QString text = m_publishLabel->toolTip();
    m_publishLabel->setText(
        m_publishLabel->fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, m_publishLabel->width())));
}

// MARK: - Table

int QBCalendarController::heightOfRow(int row) const
{
    // A row out of range counts as a month without books instead of reading past the list.
    const int books = row >= 0 && row < m_months.size() ? int(m_months.at(row).toMap().value(kBooks).toList().size()) : 0;
    return QBCalendarMonthView::heightForBookCount(books);
}

void QBCalendarController::configureView(QBCalendarMonthView* view, int row)
{
    view->setMonth(m_months.value(row).toMap());
    // Set even when this row has no selection, so that a view that had a mark before does not keep
    // it.
    view->setSelectedBookIndex(m_selectedBookIndexPath && m_selectedBookIndexPath->month == row
                                   ? std::optional<int>(m_selectedBookIndexPath->book)
                                   : std::nullopt);
    QPointer<QBCalendarController> self(this);
    view->setImageForURL([self](const QString& url) { return self ? self->imageForURL(url) : QImage(); });
}

QImage QBCalendarController::imageForURL(const QString& url)
{
    return m_pictures->imageForURL(url, m_months);
}

// Each value() call gives an empty result for an index out of range, so a stale path ends in an
// empty map, for which openBook does nothing.
QVariantMap QBCalendarController::bookAt(const IndexPath& indexPath) const
{
    return m_months.value(indexPath.month).toMap().value(kBooks).toList().value(indexPath.book).toMap();
}

// MARK: - Selection

void QBCalendarController::selectBookAtIndexPath(std::optional<IndexPath> indexPath)
{
    // A row may have no view at the moment. Then only the stored path changes, and configureView
    // applies the mark when the row is next set up.
    if (m_selectedBookIndexPath) {
        if (QBCalendarMonthView* view = m_tableView->viewAtRow(m_selectedBookIndexPath->month))
            view->setSelectedBookIndex(std::nullopt);
    }
    m_selectedBookIndexPath = indexPath;
    if (indexPath) {
        if (QBCalendarMonthView* view = m_tableView->viewAtRow(indexPath->month))
            view->setSelectedBookIndex(indexPath->book);
    }
}

void QBCalendarController::calendarMouseDown(const QPointF& point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    m_tableView->setFocus(Qt::MouseFocusReason);
    std::optional<IndexPath> clicked;
    const int row = m_tableView->rowAtPoint(point);
    if (row >= 0) {
        const QRect rect = m_tableView->rectOfRow(row);
        const int books = int(m_months.at(row).toMap().value(kBooks).toList().size());
        // Subtracting the row's top makes the point relative to the month: a click at y 250 in a
        // row that starts at 200 is tested at 50.
        if (const std::optional<int> book = QBCalendarMonthView::bookIndexAtPoint(point - QPointF(0, rect.top()),
                                                                                  rect.width(), books))
            clicked = IndexPath{row, *book};
    }
    // Control-click on the selected book clears the selection. The comparison also holds when both
    // sides are empty, which changes nothing. The second press of a Control double click ends here
    // too, so it does not open the book.
    if ((modifiers & Qt::ControlModifier) && clicked == m_selectedBookIndexPath) {
        selectBookAtIndexPath(std::nullopt);
        return;
    }
    // A click beside the books leaves clicked empty and so clears the selection.
    selectBookAtIndexPath(clicked);
    if (clicked && clickCount == 2)
        openBook(bookAt(*clicked));
}

// Returns whether the key was used up. Return and the plain arrows report true even when there is
// nothing to open or no further book.
bool QBCalendarController::calendarKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == 0 || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (modifiers & Qt::ControlModifier) {
        if (key == Qt::Key_Up) {
            m_tableView->scrollToOffset(0);
            return true;
        }
        if (key == Qt::Key_Down) {
            // The limit at 0 covers content shorter than the view. With 1200 of content and 500
            // visible the offset is 700; with 300 of content it would be -200 and becomes 0.
            m_tableView->scrollToOffset(std::max(0, m_tableView->contentHeight() - m_tableView->visibleHeight()));
            return true;
        }
        return false;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selectedBookIndexPath)
            openBook(bookAt(*m_selectedBookIndexPath));
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        selectNextBook(key == Qt::Key_Down);
        return true;
    default:
        return false;
    }
}

void QBCalendarController::selectNextBook(bool down)
{
    // Without a selection, Up does nothing, while Down starts at the first book.
    if (!down && !m_selectedBookIndexPath)
        return;
    int month = m_selectedBookIndexPath ? m_selectedBookIndexPath->month : 0;
    int index = m_selectedBookIndexPath ? m_selectedBookIndexPath->book + (down ? 1 : -1) : 0;
    // Steps over months without books. With 2, 0 and 3 books, Down from the second book of month 0
    // tries index 2, then month 1 at index 0, and lands on month 2 at index 0. Up from there
    // passes month 1 with index -1 and returns to month 0 at index 1. Running off either end
    // leaves the selection as it was.
    while (month >= 0 && month < m_months.size()) {
        const int count = int(m_months.at(month).toMap().value(kBooks).toList().size());
        if (index >= 0 && index < count) {
            selectBookAtIndexPath(IndexPath{month, index});
            const QRect row = m_tableView->rectOfRow(month);
            // The height of a month that holds just the books before this one serves as the book's
            // offset within its row.
            m_tableView->scrollRectToVisible(
                QRect(row.x(), row.y() + QBCalendarMonthView::heightForBookCount(index), row.width(),
                      QBCalendarMonthView::kBookHeight));
            return;
        }
        if (down) {
            ++month;
            index = 0;
        } else {
            if (month == 0)
                return;
            --month;
            index = int(m_months.at(month).toMap().value(kBooks).toList().size()) - 1;
        }
    }
}

// Fills a temporary QBBook so that the address is made by that class and not a second time here. A
// missing or blank isbn gives an empty result.
QString QBCalendarController::bookPageURL(const QVariantMap& book)
{
    const QString isbn = textOf(book.value(QStringLiteral("isbn"))).trimmed();
    if (isbn.isEmpty())
        return QString();
    QBBook record;
    record.setIsbn(isbn);
    return record.quillbyURL();
}

void QBCalendarController::openBook(const QVariantMap& book)
{
    const QString url = bookPageURL(book);
    if (!url.isEmpty())
        qb_openInBrowser(url);
}

// MARK: - The calendar page

bool QBCalendarController::pageDestinationIsCurrent() const
{
    // checkCalendarPage records the account and destination that the header speaks for. If either
    // differs from the settings now, what was learned about the pages no longer applies.
    return m_pageUsername == KRSettings::stringForKey(SettingsKeys::AccountUsername)
           && m_pageDestinationUID == destinationUID();
}

bool QBCalendarController::isPublishHeaderVisible() const
{
    // Asks isHidden and not isVisible, because the latter is also false while a parent window is
    // hidden.
    return !m_publishHeader->isHidden() && m_publishHeaderHeight > 0;
}

void QBCalendarController::checkCalendarPage()
{
    // The number is taken before the early return, so an older scan is outdated even while a page
    // is being published.
    const quint64 generation = m_pageCheckGeneration.next();
    if (m_publishingPage) {
        // While a page is being published, the header stays for an unchanged destination, since
        // the reply still needs it. For a changed one it disappears at once, and the reply handler
        // later starts a new check.
        if (!pageDestinationIsCurrent())
            setPublishHeaderVisible(false, false);
        return;
    }
    setPublishHeaderVisible(false, false);
    // Recorded before the first request: the query sends this destination, and the answer is
    // compared with both values.
    m_pageUsername = KRSettings::stringForKey(SettingsKeys::AccountUsername);
    m_pageDestinationUID = destinationUID();
    QString name = KRSettings::stringForKey(SettingsKeys::CurrentDestinationName);
    if (name.isEmpty())
        name = KRSettings::stringForKey(SettingsKeys::AccountDefaultSite);
    if (!KRSettings::boolForKey(SettingsKeys::HasBrindleBlog) || name.isEmpty())
        return;
    const QString text = QStringLiteral("Publish calendar as a page on %1?").arg(name);
    m_publishLabel->setToolTip(qb_plainToolTip(text));
    m_publishLabel->setText(text);
    // A successful publish leaves the button disabled, so a new check has to enable it again.
    m_publishButton->setEnabled(true);
    fetchCalendarPagesAtOffset(0, generation);
}

// A full batch may have more pages behind it, so the scan goes on at the next offset. If a batch
// were 50, answers of 50, 50 and 12 items would use offsets 0, 50 and 100 and then show the
// header. A total that is an exact multiple costs one more request with an empty answer.
void QBCalendarController::fetchCalendarPagesAtOffset(int offset, quint64 generation)
{
    const QVariantMap query{{QStringLiteral("q"), QStringLiteral("source")},
                            {QStringLiteral("mp-channel"), QStringLiteral("pages")},
                            {QStringLiteral("mp-destination"), m_pageDestinationUID},
                            {QStringLiteral("limit"), kPagesPerScan},
                            {QStringLiteral("offset"), offset}};
    QPointer<QBCalendarController> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(query, [self, offset, generation](const HttpResponse& response) {
            const PageScan scan = responseContainsCalendarPage(response.parsed);
            const bool answered = response.succeeded() && response.statusCode == 200;
            const int items = int(response.parsed.toMap().value(kItems).toList().size());
            Dispatch::main(self, [self, offset, generation, scan, answered, items] {
                // The generation catches a newer check or a publish that has begun; the second
                // test catches settings that changed without a new check.
                if (!self->m_pageCheckGeneration.isCurrent(generation) || !self->pageDestinationIsCurrent())
                    return;
                // Both a page found and an unreadable answer end the scan with the header hidden.
                // The offer appears only after every batch was read in full without the marker.
                if (!answered || scan != PageScan::No)
                    return;
                if (items == kPagesPerScan)
                    self->fetchCalendarPagesAtOffset(offset + items, generation);
                else
                    self->setPublishHeaderVisible(true, false);
            });
        });
}

// An unexpected shape gives Undetermined rather than No, because the marker could be in the part
// that cannot be read. The first decisive item wins: a marker found before a malformed item still
// gives Yes, one after it is not reached. An empty list of items gives No.
QBCalendarController::PageScan QBCalendarController::responseContainsCalendarPage(const QVariant& parsed)
{
    if (parsed.typeId() != QMetaType::QVariantMap)
        return PageScan::Undetermined;
    const QVariantMap answer = parsed.toMap();
    if (answer.contains(QStringLiteral("error")) || answer.value(kItems).typeId() != QMetaType::QVariantList)
        return PageScan::Undetermined;
    for (const QVariant& item : answer.value(kItems).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            return PageScan::Undetermined;
        const QVariant properties = item.toMap().value(QStringLiteral("properties"));
        if (properties.typeId() != QMetaType::QVariantMap)
            return PageScan::Undetermined;
        const QVariant content = properties.toMap().value(QStringLiteral("content"));
        if (content.typeId() != QMetaType::QVariantList)
            return PageScan::Undetermined;
        for (const QVariant& value : content.toList()) {
            QString text;
            if (value.typeId() == QMetaType::QString) {
                text = value.toString();
            } else if (value.typeId() == QMetaType::QVariantMap) {
                const QVariantMap parts = value.toMap();
                const QVariant plain = parts.value(QStringLiteral("text"));
                const QVariant html = parts.value(QStringLiteral("html"));
                // The html is looked at only when there is no plain text, and a map with neither
                // cannot be judged.
                if (plain.typeId() == QMetaType::QString)
                    text = plain.toString();
                else if (html.typeId() == QMetaType::QString)
                    text = html.toString();
                else
                    return PageScan::Undetermined;
            } else {
                return PageScan::Undetermined;
            }
            if (text.contains(kCalendarMarker))
                return PageScan::Yes;
        }
    }
    return PageScan::No;
}

void QBCalendarController::addCalendarPage()
{
    if (m_publishingPage || !m_publishButton->isEnabled() || m_publishHeaderHeight == 0)
        return;
    // The header may still name the blog of an earlier account or destination, so a new check runs
    // instead of a post.
    if (!pageDestinationIsCurrent()) {
        checkCalendarPage();
        return;
    }
    // A scan still under way no longer counts.
    m_pageCheckGeneration.next();
    m_publishingPage = true;
    m_publishButton->setEnabled(false);
    m_publishSpinner->show();
    m_publishSpinner->startAnimation();
    // The page goes to the destination recorded by the check, which is the one the label was made
    // for.
    const QVariantMap params{{QStringLiteral("name"), QStringLiteral("Book calendar")},
                             {QStringLiteral("content"), kCalendarShortcode},
                             {QStringLiteral("mp-channel"), QStringLiteral("pages")},
                             {QStringLiteral("mp-destination"), m_pageDestinationUID},
                             // One empty value: no cross-posting.
                             {QStringLiteral("mp-syndicate-to[]"), QStringList{QStringLiteral("")}},
                             {QStringLiteral("post-status"), QStringLiteral("published")}};
    QPointer<QBCalendarController> self(this);
    KRClient::withPath(QStringLiteral("/micropub")).postWithParams(params, [self](const HttpResponse& response) {
        Dispatch::main(self, [self, response] {
            // Must be cleared before checkCalendarPage is called below, which would otherwise take
            // its publishing branch and not scan.
            self->m_publishingPage = false;
            self->m_publishSpinner->stopAnimation();
            self->m_publishSpinner->hide();
            if (!self->pageDestinationIsCurrent()) {
                self->checkCalendarPage();
                return;
            }
            // A request that succeeded can still carry an error in its body, so both are tested.
            const bool failed =
                !response.succeeded()
                || (response.parsed.typeId() == QMetaType::QVariantMap && response.parsedMap().contains(QStringLiteral("error")));
            if (!failed) {
                self->setPublishHeaderVisible(false, true);
                // The sender lets this object's own observer skip the announcement, while other
                // listeners can react to the new page.
                NotificationCenter::defaultCenter().post(ShellNotifications::ClosePosting, self);
                return;
            }
            // The header stays open after a failure, so the user can try again.
            self->m_publishButton->setEnabled(true);
            self->showPageCreationError(response);
        });
    });
}

// Shows nothing while this view is not visible. The text is the service's description if there is
// one, then the network message, then a fixed sentence.
void QBCalendarController::showPageCreationError(const HttpResponse& response)
{
    if (!isVisible())
        return;
    QString message = textOf(response.parsedMap().value(QStringLiteral("error_description")));
    if (message.isEmpty() && response.error)
        message = qb_networkMessageWithResponse(response);
    if (message.isEmpty())
        message = QStringLiteral("The calendar page could not be created. Please try again.");
    Alerts::showOneButton(QStringLiteral("Error Adding Calendar Page"), message, QStringLiteral("OK"), {}, window());
}

void QBCalendarController::setPublishHeaderHeight(int height)
{
    // The stored height and the widget's fixed height change together, since other methods decide
    // by the stored one.
    m_publishHeaderHeight = height;
    m_publishHeader->setFixedHeight(height);
    placeMessage();
}

void QBCalendarController::setPublishHeaderVisible(bool visible, bool animated)
{
    // Stopped first, so that a running animation cannot overwrite the height set below.
    m_publishAnimation.stop();
    if (visible)
        m_publishHeader->show();
    const int target = visible ? kPublishHeaderHeight : 0;
    if (!animated) {
        setPublishHeaderHeight(target);
        if (!visible)
            m_publishHeader->hide();
        return;
    }
    layout()->activate();
    // Starts from the present height, so a change of direction halfway continues without a jump.
    // Going from 40 to 0, a progress of 0.25 gives 30.
    const int start = m_publishHeaderHeight;
    m_publishAnimation.start(
        kPublishAnimationMs,
        [this, start, target](double progress) { setPublishHeaderHeight(int(std::lround(start + (target - start) * progress))); },
        [this] {
            // Hidden only once it has closed; an opening animation ends above zero and leaves the
            // header shown.
            if (m_publishHeaderHeight == 0)
                m_publishHeader->hide();
        });
}
