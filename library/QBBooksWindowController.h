#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "library/KRBookshelf.h"
#include "library/QBBookNoteController.h"
#include "notes/QBBook.h"
#include "platform/Clock.h"
#include "shell/seams/KRMenuItemState.h"
#include "shell/seams/KRToolWindow.h"
#include "shell/service/KRClient.h"

class QAction;
class QBBookCell;
class QBBooksTableView;
class QBListMessage;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;
struct HttpResponse;

namespace Ui {
class BooksWindow;
}

// The window of one bookshelf: its books, a search of the service's catalogue
// whose results can be added to the shelf, and a menu on each book to open or
// copy its page, post about it, remove it or move it to another shelf. Covers
// load through a small queue: at most one download starts each tenth of a
// second, and no more than four run at once.
class QBBooksWindowController : public QObject, public KRToolWindow, public KRMenuValidator
{
    Q_OBJECT

public:
    static constexpr qint64 kCoverTickMs = 100;
    static constexpr int kMostCoverDownloads = 4;

    explicit QBBooksWindowController(const KRBookshelf& bookshelf);
    ~QBBooksWindowController() override;

    // Makes the main window's books windows (KRBookshelfWindows).
    static KRToolWindow::Factory factory();

    QWidget* window() override;
    // Shown again: the books again.
    void refresh() override { fetchBooks(); }

    const KRBookshelf& bookshelf() const { return m_bookshelf; }
    QList<QBBook> allBooks() const;
    QList<QBBook> currentBooks() const;
    const QList<KRBookshelf>& bookshelves() const { return m_bookshelves; }
    bool isSearch() const;

    void fetchBooks();
    void fetchBooksForSearch(const QString& text);
    void fetchBookshelves();
    // The search field's text changed.
    void search(const QString& text);
    void addBook(const QBBook& book, const KRBookshelf& bookshelf);
    void removeBook(const QBBook& book, const KRBookshelf& bookshelf);
    void assignBook(const QBBook& book, const KRBookshelf& bookshelf);

    // Commands on the selected row; each does nothing without one.
    void deleteSelected();
    void startNewPost();
    void openInBrowser();
    void copyLink();
    void copyMarkdown();
    // The application's Find and New commands while this window is in front:
    // Find goes to the search field; New posts about the selected book, or is
    // passed on to the application (a new empty post) without one.
    Q_INVOKABLE void performFindPanelAction(QObject* sender = nullptr);
    Q_INVOKABLE void newDocument(QObject* sender);
    void validateMenuItem(KRMenuItemState& item) const override;
    // The text of a new post about `book` on `shelf`.
    static QString newPostText(const QBBook& book, const KRBookshelf& shelf);

    // Cover queue.
    void downloadCoverForBook(const std::shared_ptr<QBBook>& book);
    int coverDownloadsCount() const { return m_coverDownloadsCount; }
    int queuedCovers() const { return m_coversQueue.size(); }

    QBBooksTableView* tableView() const;
    QLineEdit* searchField() const;
    QLabel* booksCountField() const;
    QMenu* contextMenu() const { return m_contextMenu; }
    QBBookCell* cellForRow(int row) const;
    void selectRow(int row);
    QBBookNoteController* noteController() const { return m_noteController; }

private:
    void windowDidLoad();
    void setupBooksCount();
    void setupBookshelvesMenu();
    void reloadRows();
    void startSpinner();
    void stopSpinner();
    void booksDidLoad(const QList<QBBook>& books);
    void coverTick();
    void checkCovers();
    void coverArrived(const std::shared_ptr<QBBook>& book, const QImage& image);
    void addNote(const QBBook& book);
    void openNoteSheets(const QList<QVariantMap>& notebooks, const QBBook& book);
    void updateMenu();
    std::shared_ptr<QBBook> selectedBook() const;
    // After a change of a shelf: the books again and `notification` for `shelf`.
    KRClient::Completion changeCompletion(const QString& notification, const KRBookshelf& shelf);

    KRBookshelf m_bookshelf;
    std::unique_ptr<Ui::BooksWindow> m_ui;
    QPointer<QWidget> m_window;
    QList<std::shared_ptr<QBBook>> m_allBooks;
    QList<std::shared_ptr<QBBook>> m_currentBooks;
    QList<KRBookshelf> m_bookshelves;
    QList<std::shared_ptr<QBBook>> m_coversQueue;
    bool m_coversTimerRunning = false;
    int m_coverDownloadsCount = 0;
    int m_spinnerCount = 0;
    QMenu* m_contextMenu = nullptr;
    QBListMessage* m_message = nullptr;
    QAction* m_browserMenuItem = nullptr;
    QAction* m_deleteMenuItem = nullptr;
    QAction* m_deleteSeparatorItem = nullptr;
    QList<QAction*> m_bookshelfItems;
    QPointer<QBBookNoteController> m_noteController;
    QList<QPointer<QBBookNoteController>> m_waitingNotes;
};
