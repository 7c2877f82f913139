/*
 * Shows the books of one shelf and lets the user search for others, add, remove or move books, and
 * write posts or notes about them. m_allBooks holds the shelf as last loaded, while m_currentBooks
 * holds what the rows show: the same objects outside a search, found books during one. Service
 * answers are unpacked first and then handed through Dispatch::main, where the members are
 * changed. A successful change loads the shelf again instead of editing the rows in place. The
 * interface is built on the first call of window(), so code that can run earlier tests m_ui.
 */
#include "library/QBBooksWindowController.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include "library/QBBookCell.h"
#include "library/QBBookNoteController.h"
#include "library/QBBooksTableView.h"
#include "library/QBBookshelvesNotifications.h"
#include "library/QBFeedItems.h"
#include "library/QBListMessage.h"
#include "notes/QBNote.h"
#include "notes/QBNotebook.h"
#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/HttpRequest.h"
#include "platform/ImageDownload.h"
#include "platform/NotificationCenter.h"
#include "shell/app/KRAppMenus.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/BrowserLinks.h"
#include "shell/helpers/ColorExtensions.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/seams/KRCommands.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"
#include "ui_BooksWindow.h"

using namespace QBBookshelvesNotifications;

namespace {


// An answer counts when it is a JSON object, whatever it holds.
bool isUsable(const HttpResponse& response)
{
    // A success with an empty body or a JSON array therefore counts as a failed change, and
    // changeCompletion stops there.
    return response.succeeded() && response.parsed.typeId() == QMetaType::QVariantMap;
}

// Without an id, removeBook and assignBook return at once, so a search result can't be removed or
// moved by mistake. Books loaded from the shelf are built with `found` false and keep theirs.
QList<QBBook> booksOf(const QVariantList& items, bool found)
{
    QList<QBBook> books;
    for (const QVariant& item : items) {
        QBBook book = QBBook::bookWithItem(item.toMap());
        // Found books are not on a shelf: they have no id of one.
        if (found)
            book.setBookID(std::nullopt);
        books.append(book);
    }
    return books;
}

// Gives callers values instead of the shared objects, which the cells and the cover queue also
// hold.
QList<QBBook> valuesOf(const QList<std::shared_ptr<QBBook>>& books)
{
    QList<QBBook> values;
    for (const std::shared_ptr<QBBook>& book : books)
        values.append(*book);
    return values;
}

} // namespace

QBBooksWindowController::QBBooksWindowController(const KRBookshelf& bookshelf) : m_bookshelf(bookshelf)
{
}

QBBooksWindowController::~QBBooksWindowController()
{
    // The window has no parent to delete it. Deleting null is harmless when window() was never
    // called.
    delete m_window;
}

KRToolWindow::Factory QBBooksWindowController::factory()
{
    // A null result means that the kind is not one made here. The shelf travels in the arguments
    // as a plain map and is rebuilt from it.
    return [](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind != KRBookshelfWindows::Kind)
            return nullptr;
        return std::make_unique<QBBooksWindowController>(
            KRBookshelf::fromItem(arguments.value(KRBookshelfWindows::KeyBookshelf).toMap()));
    };
}

QWidget* QBBooksWindowController::window()
{
    // Built once, then reused. The form has to be set up before windowDidLoad, which reaches its
    // widgets through m_ui. Without WA_QuitOnClose, this window doesn't keep the application
    // running once the others have closed.
    if (!m_window) {
        m_window = new QWidget;
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        m_ui = std::make_unique<Ui::BooksWindow>();
        m_ui->setupUi(m_window);
        windowDidLoad();
    }
    return m_window;
}

QBBooksTableView* QBBooksWindowController::tableView() const
{
    return m_ui ? m_ui->tableView : nullptr;
}

QLineEdit* QBBooksWindowController::searchField() const
{
    return m_ui ? m_ui->searchField : nullptr;
}

QLabel* QBBooksWindowController::booksCountField() const
{
    return m_ui ? m_ui->booksCountField : nullptr;
}

QList<QBBook> QBBooksWindowController::allBooks() const
{
    return valuesOf(m_allBooks);
}

QList<QBBook> QBBooksWindowController::currentBooks() const
{
    return valuesOf(m_currentBooks);
}

// One character is enough to count as a search, although a request needs three. Between the two,
// the old rows stay but the count is hidden and the menu's commands are disabled.
bool QBBooksWindowController::isSearch() const
{
    return m_ui && !m_ui->searchField->text().isEmpty();
}

void QBBooksWindowController::windowDidLoad()
{
    m_window->setWindowTitle(m_bookshelf.title);
    m_ui->tableView->setFocus();
    connect(m_ui->searchField, &QLineEdit::textChanged, this, &QBBooksWindowController::search);
    // The cells are widgets laid over the rows, so they are told of the selection by hand. Each
    // gets its state again, which also clears the row selected before.
    connect(m_ui->tableView, &QListWidget::itemSelectionChanged, this, [this] {
        const int selected = m_ui->tableView->selectedRow();
        for (int row = 0; row < m_ui->tableView->count(); ++row) {
            if (QBBookCell* cell = cellForRow(row))
                cell->setSelected(row == selected, m_ui->tableView->hasFocus());
        }
    });

    m_message = new QBListMessage(m_ui->tableView);

    m_contextMenu = new QMenu(m_window);
    const auto add = [this](const QString& title, void (QBBooksWindowController::*command)()) {
        QAction* item = m_contextMenu->addAction(title);
        connect(item, &QAction::triggered, this, command);
        return item;
    };
    m_browserMenuItem = add(qb_openInBrowserString(), &QBBooksWindowController::openInBrowser);
    add(QStringLiteral("Copy Link"), &QBBooksWindowController::copyLink);
    add(QStringLiteral("Copy Markdown"), &QBBooksWindowController::copyMarkdown);
    add(QStringLiteral("New Post with Book"), &QBBooksWindowController::startNewPost);
    m_deleteSeparatorItem = m_contextMenu->addSeparator();
    m_deleteMenuItem = add(QStringLiteral("Remove from Bookshelf..."), &QBBooksWindowController::deleteSelected);
    // The shelves are appended after this separator by setupBookshelvesMenu once their list has
    // arrived.
    m_contextMenu->addSeparator();
    connect(m_contextMenu, &QMenu::aboutToShow, this, &QBBooksWindowController::updateMenu);
    // A right click on empty space opens the menu only if a row is still selected, and the
    // commands then act on that row. Search results can't be selected, so this path opens no menu
    // for them.
    connect(m_ui->tableView, &QBBooksTableView::menuRequested, this, [this](const QPoint& at) {
        if (selectedBook())
            m_contextMenu->popup(at);
    });

    // Find and New come through the application's menus and its command chain;
    // without an application (a window on its own) Find is the window's own.
    KRCommandRouter::setResponderForWindow(m_window, this);
    if (!KRAppMenus::installInWindow(m_window)) {
        auto* find = new QAction(m_window);
        find->setShortcut(QKeySequence::Find);
        m_window->addAction(find);
        connect(find, &QAction::triggered, this, [this] { performFindPanelAction(); });
    }
    auto* removeKey = new QAction(m_window);
    removeKey->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // Limited to the table and its children: with a wider context, Backspace typed in the search
    // field could remove a book.
    removeKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ui->tableView->addAction(removeKey);
    // The key doesn't pass through the menu, so taking the Remove item out of a library's menu
    // wouldn't stop it. The shelf is tested here as well.
    connect(removeKey, &QAction::triggered, this, [this] {
        if (!isSearch() && !m_bookshelf.isLibrary())
            deleteSelected();
    });

    auto& center = NotificationCenter::defaultCenter();
    // These notifications carry the shelf they are meant for. With several shelf windows open, a
    // window showing another shelf ignores them.
    const auto forThisShelf = [this](const Notification& n) {
        return KRBookshelf::fromItem(n.userInfo.value(KeyBookshelf).toMap()).isEqualToBookshelf(m_bookshelf);
    };
    center.addObserver(this, AddBook, [this, forThisShelf](const Notification& n) {
        if (forThisShelf(n))
            addBook(n.userInfo.value(KeyBook).value<QBBook>(), m_bookshelf);
    });
    center.addObserver(this, AddNote, [this, forThisShelf](const Notification& n) {
        if (forThisShelf(n))
            addNote(n.userInfo.value(KeyBook).value<QBBook>());
    });

    // Nothing is loaded yet, so this leaves the count blank until booksDidLoad sets it.
    setupBooksCount();
    fetchBooks();
    fetchBookshelves();
}

void QBBooksWindowController::setupBooksCount()
{
    QLabel* field = m_ui->booksCountField;
    if (isSearch()) {
        field->hide();
        return;
    }
    // Counts the shelf, not the rows. Zero gives an empty text, so an unloaded shelf doesn't claim
    // to have "0 books".
    const qsizetype count = m_allBooks.size();
    field->setText(count == 0 ? QString()
                   : count == 1 ? QStringLiteral("1 book")
                                : QStringLiteral("%1 books").arg(count));
    field->show();
}

// Calls are counted because loads overlap. Each start needs exactly one stop, on failure too. If a
// note lookup begins while the shelf loads, the count goes to 2; the first answer brings it to 1
// and the spinner keeps turning until the second.
void QBBooksWindowController::startSpinner()
{
    ++m_spinnerCount;
    m_ui->progressSpinner->startAnimation();
}

void QBBooksWindowController::stopSpinner()
{
    m_spinnerCount = std::max(0, m_spinnerCount - 1);
    if (m_spinnerCount == 0)
        m_ui->progressSpinner->stopAnimation();
}

// MARK: - Loading

void QBBooksWindowController::fetchBooks()
{
    if (!m_ui)
        return;
    startSpinner();
    QPointer<QBBooksWindowController> self(this);
    KRClient::withFormat(QStringLiteral("/books/bookshelves/%1"), kr_urlEncoded(m_bookshelf.idText()))
        .getWithCompletion([self](const HttpResponse& response) {
            // No value means the answer was unusable, which differs from an empty list: the former
            // leaves the rows alone, the latter shows an empty shelf. The spinner stops in both
            // cases.
            const std::optional<QVariantList> items = qb_objectItems(response);
            const QList<QBBook> books = items ? booksOf(*items, false) : QList<QBBook>();
            const bool usable = items.has_value();
            Dispatch::main(self, [self, books, usable] {
                if (usable)
                    self->booksDidLoad(books);
                self->stopSpinner();
            });
        });
}

// Takes over a loaded shelf. Returning early for the same books matters because reloadRows clears
// the table, and with it the selection.
void QBBooksWindowController::booksDidLoad(const QList<QBBook>& books)
{
    // The same books in another order: the rows stay as they are.
    if (!m_allBooks.isEmpty() && KRBookshelf::isSameBooks(allBooks(), books))
        return;
    m_allBooks.clear();
    for (const QBBook& book : books)
        m_allBooks.append(std::make_shared<QBBook>(book));
    // During a search only the shelf's own list is replaced, and the found books stay on screen.
    // Emptying the field later makes search() show the new list.
    if (!isSearch()) {
        m_currentBooks = m_allBooks;
        reloadRows();
    }
    setupBooksCount();
}

// Runs on each change of the field. Emptying it restores the shelf from m_allBooks without a
// request.
void QBBooksWindowController::search(const QString& text)
{
    if (text.isEmpty()) {
        m_message->hide();
        m_currentBooks = m_allBooks;
        reloadRows();
        setupBooksCount();
    } else {
        // Searching hides the count from the first character.
        setupBooksCount();
        // "du" sends nothing and leaves the rows as they were; "dun" sends the first request.
        if (text.size() > 2)
            fetchBooksForSearch(text);
    }
    updateMenu();
}

void QBBooksWindowController::fetchBooksForSearch(const QString& text)
{
    m_ui->booksCountField->hide();
    startSpinner();
    QPointer<QBBooksWindowController> self(this);
    KRClient::withPath(QStringLiteral("/books/search"))
        .getWithQueryArguments({{QStringLiteral("q"), text}, {QStringLiteral("format"), QStringLiteral("jsonfeed")}},
                               [self, text](const HttpResponse& response) {
                                   const std::optional<QVariantList> items = qb_objectItems(response);
                                   const QList<QBBook> found = items ? booksOf(*items, true) : QList<QBBook>();
                                   const bool usable = items.has_value();
                                   Dispatch::main(self, [self, found, usable, text] {
                                       // Stopped before the answer is judged, so that a dropped
                                       // one also balances its startSpinner. Typing "dune" sends
                                       // "dun" and then "dune"; both stop the spinner, but only
                                       // the second can change the rows.
                                       self->stopSpinner();
                                       // Only the answer for the text in the field shows: one that
                                       // comes late, after the field was cleared or typed over, is
                                       // dropped (answers can arrive in any order).
                                       if (!usable || self->m_ui->searchField->text() != text)
                                           return;
                                       self->m_currentBooks.clear();
                                       for (const QBBook& book : found)
                                           self->m_currentBooks.append(std::make_shared<QBBook>(book));
                                       self->reloadRows();
                                       // An empty list would read as a window still at work.
                                       if (found.isEmpty())
                                           self->m_message->show(QStringLiteral("No results"));
                                       else
                                           self->m_message->hide();
                                   });
                               });
}

// Rebuilds the table from m_currentBooks. Row n shows the book at index n, which selectedBook and
// coverArrived rely on, so a change to that list must be followed by this call. Clearing deletes
// the old items and cells and leaves nothing selected.
void QBBooksWindowController::reloadRows()
{
    QBBooksTableView* table = m_ui->tableView;
    const bool selectable = !isSearch();
    table->setSelectionMode(selectable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    table->clear();
    const bool hasKey = QBNote::hasSecretKey();
    for (const std::shared_ptr<QBBook>& book : std::as_const(m_currentBooks)) {
        auto* item = new QListWidgetItem(table);
        // QBBooksTableView reads this flag on a right click and then doesn't make the row current.
        if (!selectable)
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
        auto* cell = new QBBookCell;
        cell->setupWithBook(book, m_bookshelf, hasKey);
        // The row is looked up by its cell at the time of the click. It is selected before the
        // menu opens because the menu's commands work on selectedBook().
        connect(cell, &QBBookCell::optionsRequested, this, [this, cell](const QPoint& at) {
            for (int row = 0; row < m_ui->tableView->count(); ++row) {
                if (cellForRow(row) == cell)
                    selectRow(row);
            }
            m_contextMenu->popup(at);
        });
        // The list sets the row's height from the item, not from the widget laid over it. The
        // width of 0 makes no demand of its own, so it can't cause sideways scrolling.
        item->setSizeHint(QSize(0, cell->sizeHint().height()));
        table->setItemWidget(item, cell);
        // Books that already have their picture, such as those shown again after a search, are not
        // queued again.
        if (book->coverImage().isNull() && !book->coverURL().isEmpty())
            downloadCoverForBook(book);
    }
}

QBBookCell* QBBooksWindowController::cellForRow(int row) const
{
    QListWidgetItem* item = m_ui ? m_ui->tableView->item(row) : nullptr;
    return item ? qobject_cast<QBBookCell*>(m_ui->tableView->itemWidget(item)) : nullptr;
}

void QBBooksWindowController::selectRow(int row)
{
    if (QListWidgetItem* item = m_ui->tableView->item(row))
        m_ui->tableView->setCurrentItem(item);
}

// Null when nothing is selected, when the window isn't built, or when the row lies outside the
// list. Callers test the result before use.
std::shared_ptr<QBBook> QBBooksWindowController::selectedBook() const
{
    const int row = m_ui ? m_ui->tableView->selectedRow() : -1;
    return row >= 0 && row < m_currentBooks.size() ? m_currentBooks.at(row) : nullptr;
}

// Runs without the spinner, as the books can be used before the shelves are known. After a failed
// answer the menu keeps the items it had.
void QBBooksWindowController::fetchBookshelves()
{
    m_bookshelves.clear();
    QPointer<QBBooksWindowController> self(this);
    KRClient::withPath(QStringLiteral("/books/bookshelves")).getWithCompletion([self](const HttpResponse& response) {
        if (const std::optional<QList<KRBookshelf>> shelves = KRBookshelf::bookshelvesFromAnswer(response)) {
            Dispatch::main(self, [self, shelves = *shelves] {
                self->m_bookshelves = shelves;
                self->setupBookshelvesMenu();
            });
        }
    });
}

void QBBooksWindowController::setupBookshelvesMenu()
{
    // Deleting an action also takes it out of the menu, so a repeated load doesn't list the
    // shelves twice.
    qDeleteAll(m_bookshelfItems);
    m_bookshelfItems.clear();
    for (const KRBookshelf& shelf : std::as_const(m_bookshelves)) {
        // A library's loans and holds are never a place to move a book to.
        if (shelf.isLibrary())
            continue;
        QAction* item = m_contextMenu->addAction(qb_menuItemTitle(shelf.title));
        item->setCheckable(true);
        item->setData(shelf.toItem());
        connect(item, &QAction::triggered, this, [this, shelf] {
            if (const std::shared_ptr<QBBook> book = selectedBook())
                assignBook(*book, shelf);
        });
        m_bookshelfItems.append(item);
    }
    // Books on a library's shelf are the library's to remove.
    if (m_bookshelf.isLibrary()) {
        // removeAction only takes the items out of the menu. They still belong to it, so the
        // pointers stay valid and a second call does no harm.
        m_contextMenu->removeAction(m_deleteMenuItem);
        m_contextMenu->removeAction(m_deleteSeparatorItem);
    }
    updateMenu();
}

void QBBooksWindowController::updateMenu()
{
    if (!m_contextMenu)
        return;
    const bool enabled = !isSearch();
    for (QAction* item : m_contextMenu->actions())
        item->setEnabled(enabled);
    // Clicking a checkable item flips its mark, even if the move then fails. Setting the marks
    // again whenever the menu is about to show keeps the check on this window's shelf.
    for (QAction* item : std::as_const(m_bookshelfItems))
        item->setChecked(KRBookshelf::fromItem(item->data().toMap()).isEqualToBookshelf(m_bookshelf));
}

// MARK: - Changes

KRClient::Completion QBBooksWindowController::changeCompletion(const QString& notification, const KRBookshelf& shelf)
{
    QPointer<QBBooksWindowController> self(this);
    return [self, notification, shelf](const HttpResponse& response) {
        const bool usable = isUsable(response);
        Dispatch::main(self, [self, notification, shelf, usable] {
            self->stopSpinner();
            // A failed change tells nobody and loads nothing.
            if (!usable)
                return;
            if (notification == BookWasAdded) {
                // With signals blocked, clearing the field doesn't run search(), which would first
                // show the shelf without the new book. As isSearch() is now false, the load
                // started below fills the rows.
                const QSignalBlocker blocker(self->m_ui->searchField);
                self->m_ui->searchField->clear();
            }
            self->fetchBooks();
            NotificationCenter::defaultCenter().post(notification, self.data(), {{KeyBookshelf, shelf.toItem()}});
        });
    };
}

void QBBooksWindowController::addBook(const QBBook& book, const KRBookshelf& bookshelf)
{
    startSpinner();
    // Only what the book has goes with it.
    QVariantMap fields{{QStringLiteral("title"), book.title()}, {QStringLiteral("bookshelf_id"), bookshelf.idText()}};
    // Only the first author is sent: a book by A and B goes out with A.
    if (!book.authors().isEmpty())
        fields.insert(QStringLiteral("author"), book.authors().first());
    if (!book.isbn().isEmpty())
        fields.insert(QStringLiteral("isbn"), book.isbn());
    if (!book.coverURL().isEmpty())
        fields.insert(QStringLiteral("cover_url"), book.coverURL());
    KRClient::withPath(QStringLiteral("/books")).postWithParams(fields, changeCompletion(BookWasAdded, bookshelf));
}

void QBBooksWindowController::deleteSelected()
{
    const std::shared_ptr<QBBook> book = selectedBook();
    if (!book || isSearch())
        return;
    // Copied before asking, since the selection or the rows may change while the question is open.
    // The book named in the question is then the one removed.
    const QBBook kept = *book;
    QPointer<QBBooksWindowController> self(this);
    Alerts::showTwoButton(QStringLiteral("Remove \"%1\"?").arg(kept.title()),
                          QStringLiteral("This book will be removed from the bookshelf \"%1\".").arg(m_bookshelf.title),
                          QStringLiteral("Remove"), QStringLiteral("Cancel"),
                          [self, kept](int response) {
                              if (self && response == Alerts::kFirstButton)
                                  self->removeBook(kept, self->m_bookshelf);
                          },
                          m_window);
}

void QBBooksWindowController::removeBook(const QBBook& book, const KRBookshelf& bookshelf)
{
    // Tested before the spinner starts; returning after it would leave the count one too high and
    // the spinner turning for good.
    if (!book.bookID())
        return;
    startSpinner();
    QPointer<QBBooksWindowController> self(this);
    KRClient::withFormat(QStringLiteral("/books/bookshelves/%1/remove/%2"), kr_urlEncoded(bookshelf.idText()),
                         kr_urlEncoded(QString::number(*book.bookID())))
        .deleteWithObject(QVariant(), changeCompletion(BookWasRemoved, bookshelf));
}

void QBBooksWindowController::assignBook(const QBBook& book, const KRBookshelf& bookshelf)
{
    // The same order as in removeBook: no id means no request and no spinner.
    if (!book.bookID())
        return;
    startSpinner();
    QPointer<QBBooksWindowController> self(this);
    KRClient::withFormat(QStringLiteral("/books/bookshelves/%1/assign"), kr_urlEncoded(bookshelf.idText()))
        .postWithParams({{QStringLiteral("book_id"), QString::number(*book.bookID())}},
                        changeCompletion(BookWasAssigned, bookshelf));
}

// MARK: - Pages and text

QString QBBooksWindowController::newPostText(const QBBook& book, const KRBookshelf& shelf)
{
    const QStringList authors = book.authors();
    if (authors.isEmpty())
        return QStringLiteral("%1: [%2](%3) 📚").arg(shelf.title, book.title(), book.quillbyURL());
    // For the shelf "Reading", the book "Dune" and the author A this gives "Reading:
    // [Dune](address) by A 📚". The four values go into one arg call, which replaces them in a
    // single pass; with chained calls, a title containing "%3" would be filled in by mistake.
    return QStringLiteral("%1: [%2](%3) by %4 📚").arg(shelf.title, book.title(), book.quillbyURL(), authors.first());
}

void QBBooksWindowController::startNewPost()
{
    if (const std::shared_ptr<QBBook> book = selectedBook()) {
        // The text is encoded before it enters the address. Otherwise an "&" or "#" in a title
        // would end the text parameter early and cut the post short.
        const QUrl url(QStringLiteral("quillby://post?text=%1").arg(kr_urlEncoded(newPostText(*book, m_bookshelf))));
        NotificationCenter::defaultCenter().post(ShellNotifications::OpenQuillbyURL, this,
                                                 {{ShellNotifications::KeyURL, url}});
    }
}

void QBBooksWindowController::openInBrowser()
{
    if (const std::shared_ptr<QBBook> book = selectedBook())
        qb_openInBrowser(book->quillbyURL());
}

void QBBooksWindowController::copyLink()
{
    if (const std::shared_ptr<QBBook> book = selectedBook()) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(book->quillbyURL());
    }
}

void QBBooksWindowController::copyMarkdown()
{
    if (const std::shared_ptr<QBBook> book = selectedBook()) {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("[%1](%2)").arg(book->title(), book->quillbyURL()));
    }
}

void QBBooksWindowController::newDocument(QObject* sender)
{
    if (selectedBook()) {
        startNewPost();
        return;
    }
    // With no book selected the command isn't handled here and goes on from this responder. A
    // window without an application has no router, and then nothing happens.
    if (KRCommandRouter* router = KRCommandRouter::shared())
        router->passOn(this, KRCommands::newDocument, sender);
}

// The title follows the same test as newDocument, so the menu names what the command will do.
// Items for other actions are left as they came.
void QBBooksWindowController::validateMenuItem(KRMenuItemState& item) const
{
    if (item.action == KRCommands::performFindPanelAction) {
        item.enabled = true;
    } else if (item.action == KRCommands::newDocument) {
        item.enabled = !isSearch();
        item.title = selectedBook() ? QStringLiteral("New Post with Book") : QStringLiteral("New Post");
    }
}

void QBBooksWindowController::performFindPanelAction(QObject*)
{
    if (m_ui) {
        m_ui->searchField->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next typed character replace it and begin a new search.
        m_ui->searchField->selectAll();
    }
}

// MARK: - Covers

void QBBooksWindowController::downloadCoverForBook(const std::shared_ptr<QBBook>& book)
{
    // reloadRows can ask for the same book again while it waits; it keeps its one place in the
    // queue. The flag is set with the first request, so later ones don't start a second chain of
    // ticks.
    if (!m_coversQueue.contains(book))
        m_coversQueue.append(book);
    if (!m_coversTimerRunning) {
        m_coversTimerRunning = true;
        Clock::current().schedule(kCoverTickMs, this, [this] { coverTick(); });
    }
}

void QBBooksWindowController::coverTick()
{
    // One start at most per tick, and never a fifth download at once.
    if (m_coverDownloadsCount < kMostCoverDownloads)
        checkCovers();
    // Scheduled again even when nothing was started. A tick that finds the limit reached or the
    // queue empty is followed by others, which pick up freed places and newly queued books.
    Clock::current().schedule(kCoverTickMs, this, [this] { coverTick(); });
}

void QBBooksWindowController::checkCovers()
{
    if (m_coversQueue.isEmpty())
        return;
    const std::shared_ptr<QBBook> book = m_coversQueue.takeFirst();
    // The place is taken before the cache is read and must be given back on both paths: just below
    // for a cached cover, in coverArrived for a download.
    ++m_coverDownloadsCount;
    const QImage cached = book->cachedCover();
    if (!cached.isNull()) {
        book->setCoverImage(cached);
        --m_coverDownloadsCount;
        return;
    }
    // Covers come from the resized cover address without the account's token.
    HttpRequest request(QStringLiteral("GET"), book->resizedCoverURL());
    QPointer<QBBooksWindowController> self(this);
    ImageDownload::start(request, ImageDecoder::kSmallPicture,
                         [self, book](const HttpResponse&, const QImage& image) {
                             Dispatch::main(self, [self, book, image] { self->coverArrived(book, image); });
                         });
}

void QBBooksWindowController::coverArrived(const std::shared_ptr<QBBook>& book, const QImage& image)
{
    // Lowered before the picture is tested, so a failed download also frees its place; otherwise a
    // few failures would stop the covers altogether. The failed book is queued again only when the
    // rows are next rebuilt.
    --m_coverDownloadsCount;
    if (image.isNull())
        return;
    // The object is shared with m_allBooks when it is a book of the shelf, so the picture survives
    // a search that replaces the rows.
    book->setCoverImage(image);
    book->setCachedCover(image);
    // Rows may have been rebuilt during the download, so the book is found again by its pointer.
    // If it is no longer shown, only the book and the cache receive the picture.
    for (int row = 0; row < m_currentBooks.size(); ++row) {
        if (m_currentBooks.at(row) == book) {
            if (QBBookCell* cell = cellForRow(row))
                cell->updateCover();
        }
    }
}

// MARK: - Notes

void QBBooksWindowController::addNote(const QBBook& book)
{
    startSpinner();
    QPointer<QBBooksWindowController> self(this);
    KRClient::withPath(QStringLiteral("/notes/notebooks")).getWithCompletion([self, book](const HttpResponse& response) {
        QList<QVariantMap> reading;
        if (const std::optional<QVariantList> items = qb_objectItems(response)) {
            for (const QVariant& value : *items) {
                // Either mark is enough, and the title must match exactly: "Reading" counts,
                // "reading list" doesn't. Several notebooks can match, and each gets its own
                // sheet.
                const QVariantMap item = value.toMap();
                if (item.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("type")).toString()
                        == QLatin1String("reading")
                    || item.value(QStringLiteral("title")).toString() == QLatin1String("Reading"))
                    reading.append(item);
            }
        }
        // A failed answer arrives here as an empty list, which adds no sheets but still lets the
        // spinner stop.
        Dispatch::main(self, [self, reading, book] {
            self->openNoteSheets(reading, book);
            self->stopSpinner();
        });
    });
}

// Queues a sheet for each notebook, then opens the first waiting one unless a sheet is already
// open. With notebooks A and B, A opens and B waits; when A finishes, the call with an empty list
// adds nothing and opens B.
void QBBooksWindowController::openNoteSheets(const QList<QVariantMap>& notebooks, const QBBook& book)
{
    for (const QVariantMap& item : notebooks) {
        QBNotebook notebook;
        const QVariant id = item.value(QStringLiteral("id"));
        // A missing id is an invalid variant, which can't convert, so notebookID keeps its initial
        // value instead of becoming 0.
        if (id.canConvert<qint64>())
            notebook.notebookID = id.toLongLong();
        notebook.name = item.value(QStringLiteral("title")).toString();
        const QVariantMap colors = item.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("colors")).toMap();
        notebook.lightColor = qb_colorFromString(colors.value(QStringLiteral("light")).toString());
        notebook.darkColor = qb_colorFromString(colors.value(QStringLiteral("dark")).toString());
        auto* sheet = new QBBookNoteController(book, notebook, m_window);
        m_waitingNotes.append(sheet);
    }
    // One sheet at a time, one after another.
    if (!m_noteController) {
        // Entries that have become null are skipped, so that one of them doesn't block the sheets
        // behind it.
        while (!m_waitingNotes.isEmpty() && !m_waitingNotes.first())
            m_waitingNotes.removeFirst();
        if (m_waitingNotes.isEmpty())
            return;
        m_noteController = m_waitingNotes.takeFirst();
        connect(m_noteController, &QBBookNoteController::finished, this, [this](int) {
            // deleteLater is needed because this runs inside the sheet's own signal. The pointer
            // is cleared before the next call, which would otherwise take the finished sheet for
            // an open one and leave the rest waiting.
            if (m_noteController)
                m_noteController->deleteLater();
            m_noteController = nullptr;
            openNoteSheets({}, QBBook());
        });
        // open() returns at once, so the next sheet is started by the finished signal and not by a
        // loop here.
        m_noteController->window()->open();
    }
}
