// A shelf's books window against the local service: the count line and search,
// adding, removing and moving books, move targets, new posts, and the cover queue.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include "library/QBBookCell.h"
#include "library/QBBooksTableView.h"
#include "library/QBBooksWindowController.h"
#include "library/QBBookshelvesNotifications.h"
#include "platform/NotificationCenter.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/seams/KRCommands.h"
#include "testing/ScriptedAnswer.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/library/MenuTitles.h"
#include "tests/support/HostileImages.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/QBProgressSpinner.h"

using namespace QBBookshelvesNotifications;

namespace {

// Fills in only the fields the tests need. For a window to load, the id has to be one the local
// service knows, such as 101 to 104. The type stays a null string unless a test passes one, as the
// library shelf does with "loans".
KRBookshelf shelf(qint64 id, const QString& title, const QString& type = {})
{
    KRBookshelf s;
    s.bookshelfID = id;
    s.title = title;
    s.type = type;
    return s;
}

// The application's end of the command chain.
class Application : public QObject
{
    Q_OBJECT

public:
    // Q_INVOKABLE puts the method in the meta-object, so it can be called by name at run time.
    // That, with Q_OBJECT in a .cpp file, is why the generated .moc is included at the end.
    Q_INVOKABLE void newDocument(QObject*) { log << QStringLiteral("newDocument"); }
    QStringList log;
};

} // namespace

// Each test runs on a new fixture with a signed-in user, sample books and an observer already
// listening. A test opens a window through open(), drives it by keys, clicks or direct calls, then
// compares what the window shows with the requests the service recorded and the changes collected
// in m_changes.
class QBBooksWindowControllerTest : public QuillbyTest
{
protected:
    // The sample books are installed for the same account name that signs in. If the two names
    // differed, the shelves would belong to someone else.
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        ServiceRoutes::installSampleBooks(env().service().state(), QStringLiteral("ann"));
        auto& center = NotificationCenter::defaultCenter();
        // One observer takes all three notifications, so m_changes also keeps their order. An
        // entry is the name and the shelf's id, as in "BookWasAddedNotification:103"; without a
        // shelf in the user info nothing would follow the colon.
        for (const QString& name : {BookWasAdded, BookWasRemoved, BookWasAssigned}) {
            center.addObserver(&m_observer, name, [this](const Notification& n) {
                m_changes << n.name + QLatin1Char(':') + n.userInfo.value(KeyBookshelf).toMap().value("id").toString();
            });
        }
    }

    // A window of `s`, shown, with its books and move targets loaded.
    std::unique_ptr<QBBooksWindowController> open(const KRBookshelf& s, int books)
    {
        // The window is shown because later checks use isVisible(), which is false for a child of
        // a hidden window.
        auto w = std::make_unique<QBBooksWindowController>(s);
        w->window()->resize(460, 560);
        w->window()->show();
        // Both lists must be in before a test goes on, since the context menu needs the move
        // targets. The 4 counts the library shelf too, though the menu leaves it out. This is
        // EXPECT and not ASSERT because a fatal assertion can't be used in a function that returns
        // a value.
        EXPECT_TRUE(waitFor([&] { return w->allBooks().size() == books && w->bookshelves().size() == 4; }));
        return w;
    }
    // Counts from the start of the test and over all its windows, so a second POST is awaited as a
    // total of 2. The path is matched without its query.
    int requestsOf(const QString& method, const QString& path) { return env().service().count(method, path); }

    QObject m_observer;
    QStringList m_changes;
};

// The first part opens a window for each shelf size; the second takes one window into a search and
// back, checking the count line, the rows and the number of requests.
TEST_F(QBBooksWindowControllerTest, TheCountLineReadsTheShelfAndHidesWhileSearching)
{
    // An empty shelf shows an empty line and not "0 books"; one book takes the singular.
    const struct
    {
        qint64 id;
        int books;
        const char* line;
    } shelves[] = {{103, 0, ""}, {102, 1, "1 book"}, {101, 2, "2 books"}};
    for (const auto& c : shelves) {
        auto w = open(shelf(c.id, QStringLiteral("Shelf")), c.books);
        EXPECT_EQ(w->booksCountField()->text(), QString::fromLatin1(c.line)) << c.id;
    }

    auto w = open(shelf(101, QStringLiteral("Currently reading")), 2);
    const QString search = QStringLiteral("/books/search");
    // After two letters nothing has been sent, yet the count line is hidden already: it goes with
    // the text in the field, not with an answer.
    QTest::keyClicks(w->searchField(), QStringLiteral("Ur"));
    EXPECT_EQ(requestsOf(QStringLiteral("GET"), search), 0);
    EXPECT_FALSE(w->booksCountField()->isVisible());
    QTest::keyClicks(w->searchField(), QStringLiteral("s"));
    // The shelf itself holds two books, so the size alone would be met before the answer came. The
    // missing bookID tells found books from the shelf's own.
    ASSERT_TRUE(waitFor([&] { return w->currentBooks().size() == 2 && !w->currentBooks().first().bookID(); }));
    EXPECT_EQ(requestsOf(QStringLiteral("GET"), search), 1);
    const RecordedRequest sent = env().service().requests(QStringLiteral("GET"), search).first();
    EXPECT_EQ(sent.query, (QList<QPair<QString, QString>>{{"format", "jsonfeed"}, {"q", "Urs"}}));
    // Found books can be added but not selected; the menu waits for the shelf.
    EXPECT_TRUE(w->cellForRow(0)->addButton()->isVisible());
    w->selectRow(0);
    // The table refuses the selection, so selectRow() leaves it at -1.
    EXPECT_EQ(w->tableView()->selectedRow(), -1);
    for (QAction* item : w->contextMenu()->actions())
        EXPECT_FALSE(item->isEnabled() && !item->isSeparator()) << item->text().toStdString();

    // Clearing the field brings the shelf back at once from the books already held. There is no
    // wait here, and the search count below stays at 1.
    w->searchField()->clear();
    EXPECT_EQ(w->currentBooks().size(), 2);
    EXPECT_TRUE(w->currentBooks().first().bookID().has_value());
    EXPECT_FALSE(w->cellForRow(0)->addButton()->isVisible());
    EXPECT_EQ(w->booksCountField()->text(), QStringLiteral("2 books"));
    EXPECT_EQ(requestsOf(QStringLiteral("GET"), search), 1);
}

TEST_F(QBBooksWindowControllerTest, ASearchThatFindsNothingSaysSo)
{
    auto w = open(shelf(101, QStringLiteral("Currently reading")), 2);
    // A message over the rows, as a person sees it.
    const auto saysNoResults = [&] {
        // The label is looked for at any depth under the table, and only a visible one counts, so
        // a hidden message that stays in place is not taken for a shown one.
        for (const QLabel* label : w->tableView()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QLatin1String("No results"))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(saysNoResults());

    QTest::keyClicks(w->searchField(), QStringLiteral("zzzz"));
    ASSERT_TRUE(waitFor(saysNoResults));
    EXPECT_TRUE(w->currentBooks().isEmpty());

    // A search that finds books, and the shelf again, show no message.
    w->searchField()->selectAll();
    // With the old text selected, the first key replaces it, so the field goes from "zzzz" to
    // "Urs".
    QTest::keyClicks(w->searchField(), QStringLiteral("Urs"));
    ASSERT_TRUE(waitFor([&] { return w->currentBooks().size() == 2; }));
    EXPECT_FALSE(saysNoResults());
    // Typed after the existing text, this makes the search "Urszz".
    QTest::keyClicks(w->searchField(), QStringLiteral("zz"));
    ASSERT_TRUE(waitFor(saysNoResults));
    w->searchField()->selectAll();
    // One Backspace removes the whole selection. The empty field shows the shelf again without a
    // wait, and the bookID below proves these are not found books.
    QTest::keyClick(w->searchField(), Qt::Key_Backspace);
    EXPECT_FALSE(saysNoResults());
    EXPECT_EQ(w->currentBooks().size(), 2);
    EXPECT_TRUE(w->currentBooks().first().bookID().has_value());
}

TEST_F(QBBooksWindowControllerTest, AnAnswerToAnEarlierSearchNeverReplacesTheLatest)
{
    auto w = open(shelf(101, QStringLiteral("Currently reading")), 2);
    auto* spinner = w->window()->findChild<QBProgressSpinner*>(QStringLiteral("progressSpinner"));
    ASSERT_NE(spinner, nullptr);
    // The first search is answered only after the one typed over it.
    auto gate = std::make_shared<AnswerGate>();
    // The scripted answer goes to the first search and is held until the gate opens; the second
    // search gets the service's ordinary answer.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/books/search"), ScriptedAnswer::held(gate));
    QTest::keyClicks(w->searchField(), QStringLiteral("zzz"));
    // The first request must have reached the service before the text changes. Otherwise the held
    // answer could go to the search for "Urs".
    ASSERT_TRUE(waitFor([&] { return requestsOf(QStringLiteral("GET"), QStringLiteral("/books/search")) == 1; }));
    w->searchField()->selectAll();
    QTest::keyClicks(w->searchField(), QStringLiteral("Urs"));
    // Found books have no id on a shelf.
    ASSERT_TRUE(waitFor([&] { return w->currentBooks().size() == 2 && !w->currentBooks().first().bookID(); }, 5000));
    gate->open();
    // The stopped spinner is the sign that no search is pending any more. Checking the rows right
    // after opening the gate could pass before the late answer had a chance to do harm.
    ASSERT_TRUE(waitFor([&] { return !spinner->isAnimating(); }));
    EXPECT_EQ(w->currentBooks().size(), 2);
    EXPECT_EQ(w->tableView()->count(), 2);
}

TEST_F(QBBooksWindowControllerTest, TitlesFromTheServiceShowAsWritten)
{
    // Book, author and shelf titles are the catalogue's and the user's text.
    const QString title = QStringLiteral("<b>Bold</b> <a href=\"file:///etc/passwd\">open</a>");
    const QString author = QStringLiteral("<img src=\"https://tracker.example/p.png\">Ann");
    ServiceState& state = env().service().state();
    {
        // The mutex guards state that the service reads while answering. The block ends before
        // open(), so the lock is free when the window's requests come in.
        std::lock_guard guard(state.mutex);
        state.shelfBooks[103] = {{{"id", 501},
                                  {"title", title},
                                  {"authors", QVariantList{QVariantMap{{"name", author}}}},
                                  {"_quillby", QVariantMap{{"isbn", "9780000000001"}}}}};
        // Inserting under an existing key replaces the title. It has to happen before the window
        // opens, as the menu is built from the shelves it loads.
        state.bookshelves[QStringLiteral("ann")][1].insert(QStringLiteral("title"),
                                                           QStringLiteral("Tom & Jerry"));
    }
    auto w = open(shelf(103, QStringLiteral("Finished reading")), 1);
    QBBookCell* cell = w->cellForRow(0);
    ASSERT_NE(cell, nullptr);
    for (const char* name : {"titleField", "authorField"}) {
        auto* label = cell->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        // A QLabel's default format guesses, and would draw text with such tags as rich text with
        // a link and an image.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(cell->findChild<QLabel*>(QStringLiteral("titleField"))->text(), title);
    // A shelf's "&" is an ampersand in the move menu, not the mark of a key.
    QAction* moveTo = nullptr;
    for (QAction* item : w->contextMenu()->actions())
        moveTo = item->text().contains(QLatin1String("Jerry")) ? item : moveTo;
    ASSERT_NE(moveTo, nullptr);
    // In an action's text a single "&" marks the next character as a shortcut key, and "&&" stands
    // for a plain ampersand. The title must therefore be doubled to "Tom && Jerry", which leaves
    // no mnemonic.
    EXPECT_TRUE(QKeySequence::mnemonic(moveTo->text()).isEmpty());
    // text() returns a copy, so the replacement leaves the action itself unchanged.
    EXPECT_EQ(moveTo->text().replace(QLatin1String("&&"), QLatin1String("&")), QStringLiteral("Tom & Jerry"));
}

TEST_F(QBBooksWindowControllerTest, AFoundBookIsAddedWithWhatItHas)
{
    auto w = open(shelf(103, QStringLiteral("Finished reading")), 0);
    // This search finds one book that has a title but no author, ISBN or cover, which is what the
    // body checks below depend on.
    QTest::keyClicks(w->searchField(), QStringLiteral("Anonymous"));
    ASSERT_TRUE(waitFor([&] { return w->currentBooks().size() == 1; }));
    // The row's Add asks the window of its shelf.
    QTest::mouseClick(static_cast<QPushButton*>(w->cellForRow(0)->addButton()), Qt::LeftButton);
    // The notification and the updated shelf are awaited together, so the test doesn't depend on
    // which comes first.
    ASSERT_TRUE(waitFor([&] { return m_changes.size() == 1 && w->allBooks().size() == 1; }));
    EXPECT_EQ(m_changes, QStringList{"BookWasAddedNotification:103"});
    const RecordedRequest sent = env().service().requests(QStringLiteral("POST"), QStringLiteral("/books")).first();
    EXPECT_EQ(sent.formValue(QStringLiteral("title")), QStringLiteral("Anonymous Letters"));
    EXPECT_EQ(sent.formValue(QStringLiteral("bookshelf_id")), QStringLiteral("103"));
    // The raw body is searched for the key because formValue() might not tell an empty field from
    // an absent one; "author=" with nothing after it would fail here.
    EXPECT_FALSE(sent.body.contains("author=")) << sent.body.constData();
    EXPECT_FALSE(sent.body.contains("isbn="));
    EXPECT_FALSE(sent.body.contains("cover_url="));
    // A successful add also ends the search, so the count line is back and reads the new total.
    EXPECT_TRUE(w->searchField()->text().isEmpty());
    EXPECT_EQ(w->booksCountField()->text(), QStringLiteral("1 book"));

    // A failure changes nothing and tells nobody.
    env().service().script(QStringLiteral("POST"), QStringLiteral("/books"), ScriptedAnswer::json(QVariantMap{}, 500));
    QBBook book;
    book.setTitle(QStringLiteral("Nope"));
    w->addBook(book, w->bookshelf());
    // The total of 2 includes the successful add above.
    ASSERT_TRUE(waitFor([&] { return requestsOf(QStringLiteral("POST"), QStringLiteral("/books")) == 2; }));
    // The service records a request before the window has handled its answer, so pending events
    // are run before checking that no notification followed.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_changes.size(), 1);
}

TEST_F(QBBooksWindowControllerTest, RemovingAsksThenSendsTheShelfAndBookInThePath)
{
    auto w = open(shelf(101, QStringLiteral("Currently reading")), 2);
    w->selectRow(0);
    // The reply is queued before the call, as the alert is answered inside deleteSelected(). The
    // second button is "Cancel", going by the button list below.
    env().alerts().answerNext(Alerts::kSecondButton);
    w->deleteSelected();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Remove \"The Left Hand of Darkness\"?"));
    EXPECT_EQ(env().alerts().last().message,
              QStringLiteral("This book will be removed from the bookshelf \"Currently reading\"."));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{"Remove", "Cancel"}));
    EXPECT_TRUE(m_changes.isEmpty());

    // No reply is queued this time, and the alert then goes through with the removal.
    w->deleteSelected();
    ASSERT_TRUE(waitFor([&] { return w->allBooks().size() == 1; }));
    EXPECT_EQ(m_changes, QStringList{"BookWasRemovedNotification:101"});
    // The path alone names shelf 101 and book 201, the first row's book; the body stays empty.
    EXPECT_EQ(env().service().requests(QStringLiteral("DELETE"), QStringLiteral("/books/bookshelves/101/remove/201"))
                  .first()
                  .body,
              QByteArray());
}

TEST_F(QBBooksWindowControllerTest, MovesGoToEveryShelfButALibrarysAndALibraryWindowRemovesNothing)
{
    auto w = open(shelf(101, QStringLiteral("Currently reading")), 2);
    const QStringList titles = menuTitles(w->contextMenu());
    EXPECT_TRUE(titles.contains(QStringLiteral("Remove from Bookshelf...")));
    // The shelves close the menu in this order, and the window's own shelf is among them.
    EXPECT_EQ(titles.mid(titles.size() - 3), (QStringList{"Currently reading", "Want to read", "Finished reading"}))
        << titles.join(',').toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Library loans")));
    // The position in the titles is used as the position in actions(), so menuTitles() must give
    // one entry for each action, separators included.
    QAction* own = w->contextMenu()->actions().at(titles.indexOf(QStringLiteral("Currently reading")));
    // The check mark is brought up to date when the menu is about to show. The menu is never
    // popped up here, so the signal is sent by hand.
    emit w->contextMenu()->aboutToShow();
    EXPECT_TRUE(own->isChecked());

    w->selectRow(1);
    w->contextMenu()->actions().at(titles.indexOf(QStringLiteral("Want to read")))->trigger();
    ASSERT_TRUE(waitFor([&] { return w->allBooks().size() == 1; }));
    // The notification names the shelf the book went to, 102, and not 101, which it left.
    EXPECT_EQ(m_changes, QStringList{"BookWasAssignedNotification:102"});
    EXPECT_EQ(env().service().requests(QStringLiteral("POST"), QStringLiteral("/books/bookshelves/102/assign"))
                  .first()
                  .formValue(QStringLiteral("book_id")),
              QStringLiteral("202"));

    auto loans = open(shelf(104, QStringLiteral("Library loans"), QStringLiteral("loans")), 1);
    EXPECT_FALSE(menuTitles(loans->contextMenu()).contains(QStringLiteral("Remove from Bookshelf...")));
}

TEST_F(QBBooksWindowControllerTest, ANewPostNamesTheShelfTheBookAndItsFirstAuthor)
{
    QBBook book;
    book.setTitle(QStringLiteral("Kindred"));
    // The slash must be encoded as %2F in the page address, or the ISBN would split into two path
    // segments.
    book.setIsbn(QStringLiteral("978/1"));
    const KRBookshelf s = shelf(1, QStringLiteral("Reading"));
    const QString page = env().service().baseUrl() + QStringLiteral("/books/978%2F1");
    book.setAuthors({QStringLiteral("Octavia E. Butler"), QStringLiteral("Someone Else")});
    // The address holds "%2F", and arg() would read its "%2" as a place marker if another arg()
    // followed. It therefore goes in with the last one. Of the two authors only the first is
    // named.
    EXPECT_EQ(QBBooksWindowController::newPostText(book, s),
              QStringLiteral("Reading: [Kindred](%1) by Octavia E. Butler 📚").arg(page));
    book.setAuthors({});
    // Without authors the word "by" goes too, and a single space is left before the emoji.
    EXPECT_EQ(QBBooksWindowController::newPostText(book, s), QStringLiteral("Reading: [Kindred](%1) 📚").arg(page));

    QList<QUrl> opened;
    QObject observer;
    // Catches the address that would open the post, so the test can read it. The list and observer
    // are declared before the window and so outlive it.
    NotificationCenter::defaultCenter().addObserver(&observer, ShellNotifications::OpenQuillbyURL, [&](const Notification& n) {
        opened << n.userInfo.value(ShellNotifications::KeyURL).toUrl();
    });
    auto w = open(shelf(102, QStringLiteral("Want to read")), 1);
    // With no book selected the call does nothing, so no address is collected.
    w->startNewPost();
    EXPECT_TRUE(opened.isEmpty());
    w->selectRow(0);
    w->startNewPost();
    ASSERT_EQ(opened.size(), 1);
    // The text travels percent-encoded in the query; full decoding restores its spaces, brackets
    // and emoji for the comparison.
    EXPECT_EQ(QUrlQuery(opened.first()).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
              QStringLiteral("Want to read: [The Overstory](%1/books/9780393356687) by Richard Powers 📚")
                  .arg(env().service().baseUrl()));
}

TEST_F(QBBooksWindowControllerTest, InFrontTheWindowAnswersTheApplicationsFindAndNew)
{
    Application app;
    // The application's router: the window in front answers first, then the application.
    KRCommandRouter router([&app] {
        // The chain is built anew on each call, so it follows whichever window is active then.
        // With no responder in front, the application is the only link.
        QList<QObject*> chain;
        if (QObject* responder = KRCommandRouter::responderForWindow(QApplication::activeWindow()))
            chain << responder;
        return chain << &app;
    });
    QList<QUrl> opened;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, ShellNotifications::OpenQuillbyURL, [&](const Notification& n) {
        opened << n.userInfo.value(ShellNotifications::KeyURL).toUrl();
    });
    auto w = open(shelf(102, QStringLiteral("Want to read")), 1);
    QWidget* window = w->window();
    // The window carries its own menu bar, through which the key sequences below reach the
    // router's commands.
    ASSERT_NE(window->layout()->menuBar(), nullptr);
    // The chain starts from the active window, so without this the window would not be asked.
    QApplication::setActiveWindow(window);

    // Without a selected book New is the application's own.
    EXPECT_EQ(router.validate(KRCommands::newDocument).title, QStringLiteral("New Post"));
    QTest::keySequence(window, QKeySequence::New);
    EXPECT_EQ(app.log, QStringList{QStringLiteral("newDocument")});
    EXPECT_TRUE(opened.isEmpty());

    // With one it posts about the book.
    w->selectRow(0);
    EXPECT_EQ(router.validate(KRCommands::newDocument).title, QStringLiteral("New Post with Book"));
    QTest::keySequence(window, QKeySequence::New);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(QUrlQuery(opened.first()).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("Want to read: [The Overstory]")));
    // The log still holds only the first entry: once the window takes New, it is not passed on to
    // the application.
    EXPECT_EQ(app.log.size(), 1);

    // Find reaches the search field through the menus; while searching, New is off.
    QTest::keySequence(window, QKeySequence::Find);
    EXPECT_TRUE(w->searchField()->hasFocus());
    w->searchField()->setText(QStringLiteral("ov"));
    // New is switched off while searching and does not fall through to the application, although
    // two letters are too few to have sent a search above.
    EXPECT_FALSE(router.validate(KRCommands::newDocument).enabled);
    EXPECT_TRUE(router.validate(KRCommands::performFindPanelAction, 1).enabled);
}

TEST_F(QBBooksWindowControllerTest, CoversStartOneATickNeverMoreThanFourAtOnceAndCachedOnesAreNotAsked)
{
    ServiceState& state = env().service().state();
    QList<QVariantMap> books;
    for (int i = 0; i < 20; ++i) {
        books.append({{"id", 300 + i},
                      {"title", QStringLiteral("Book %1").arg(i)},
                      {"image", QStringLiteral("https://covers.example.org/c%1.jpg").arg(i)},
                      {"_quillby", QVariantMap{{"isbn", QStringLiteral("isbn-%1").arg(i)}}}});
    }
    {
        std::lock_guard guard(state.mutex);
        state.shelfBooks[103] = books;
        // The delay keeps downloads running long enough to overlap. With instant answers the limit
        // of four might never be tested.
        state.coverDelayMs = 150;
    }
    // Two covers are on disk already.
    for (int i : {3, 7}) {
        // A new book with only the ISBN set is enough to store the cover, so the window's book
        // with the same ISBN, "isbn-3" or "isbn-7", finds it.
        QBBook cached;
        cached.setIsbn(QStringLiteral("isbn-%1").arg(i));
        QImage picture(10, 15, QImage::Format_RGB32);
        // A new QImage has undefined pixels until it is filled.
        picture.fill(Qt::red);
        cached.setCachedCover(picture);
    }
    const auto coverRequests = [&] {
        int count = 0;
        for (const RecordedRequest& request : env().service().requests())
            count += request.path.startsWith(QLatin1String("/photos/300x/")) ? 1 : 0;
        return count;
    };

    auto w = open(shelf(103, QStringLiteral("Finished reading")), 20);
    // Cached covers are queued like the rest, and nothing is asked for until the test's clock
    // moves.
    EXPECT_EQ(w->queuedCovers(), 20);
    EXPECT_EQ(coverRequests(), 0);
    int started = 0;
    // The loop ends when the queue is empty and no download is running; the 200 ticks only keep a
    // stuck queue from hanging the test.
    for (int tick = 0; tick < 200 && (w->queuedCovers() > 0 || w->coverDownloadsCount() > 0); ++tick) {
        const int before = w->coverDownloadsCount();
        const int queued = w->queuedCovers();
        env().clock().advance(QBBooksWindowController::kCoverTickMs);
        // A tick takes one cover from the queue, or none while four downloads are running.
        EXPECT_LE(queued - w->queuedCovers(), 1);
        EXPECT_LE(w->coverDownloadsCount(), 4);
        started += queued - w->queuedCovers();
        (void)before;
        // Let answers arrive between ticks.
        waitFor([&] { return w->coverDownloadsCount() < 4; }, 2000);
    }
    EXPECT_EQ(started, 20);
    ASSERT_TRUE(waitFor([&] { return w->coverDownloadsCount() == 0; }));
    // 20 covers left the queue, but the two on disk needed no request: 20 - 2 = 18.
    EXPECT_EQ(coverRequests(), 18);
    {
        // The service keeps its own peak, which catches overlaps between the loop's samples. At
        // least 2 shows that downloads do run side by side.
        std::lock_guard guard(state.mutex);
        EXPECT_LE(state.mostCoversAtOnce, 4);
        EXPECT_GE(state.mostCoversAtOnce, 2);
    }
    for (int row = 0; row < 20; ++row)
        EXPECT_FALSE(w->cellForRow(row)->shownCover().isNull()) << row;
}

TEST_F(QBBooksWindowControllerTest, HostileCoversAreRefusedWithoutTakingTheMemory)
{
    // A book's cover address comes from the catalogue: its answer may never end,
    // or unpack from kilobytes into 100 MB to draw.
    ServiceState& state = env().service().state();
    {
        std::lock_guard guard(state.mutex);
        state.shelfBooks[103] = {
            {{"id", 401},
             {"title", "Endless"},
             {"image", "https://covers.example.org/endless.jpg"},
             {"_quillby", QVariantMap{{"isbn", "isbn-endless"}}}},
            {{"id", 402},
             {"title", "Bomb"},
             {"image", "https://covers.example.org/bomb.jpg"},
             {"_quillby", QVariantMap{{"isbn", "isbn-bomb"}}}},
        };
    }
    // Shared with the scripted answer, which updates it while streaming; the test reads it through
    // atomic loads.
    auto progress = std::make_shared<HostileImages::StreamProgress>();
    // The book's whole image address follows the size prefix in the path, so the script must spell
    // it out to match.
    env().service().script(QStringLiteral("GET"),
                           QStringLiteral("/photos/300x/https://covers.example.org/endless.jpg"),
                           HostileImages::endlessImage(HostileImages::kEndlessBytes, progress));
    env().service().script(QStringLiteral("GET"),
                           QStringLiteral("/photos/300x/https://covers.example.org/bomb.jpg"),
                           ScriptedAnswer::text(HostileImages::decodingBomb(), "image/png"));

    auto w = open(shelf(103, QStringLiteral("Finished reading")), 2);
    // Two covers need two ticks at one a tick; the other two are spare.
    for (int tick = 0; tick < 4; ++tick)
        env().clock().advance(QBBooksWindowController::kCoverTickMs);
    EXPECT_EQ(w->queuedCovers(), 0);
    // A refused cover must also leave the running count, or it would hold one of the four places
    // for good.
    ASSERT_TRUE(waitFor([&] { return w->coverDownloadsCount() == 0; }));
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(w->cellForRow(row)->shownCover().isNull()) << row;
        // The picture must not be stored either, or a later window could take it from the cache.
        EXPECT_TRUE(w->allBooks().at(row).cachedCover().isNull()) << row;
    }
    ASSERT_TRUE(waitFor([&] { return progress->ended.load(); }));
    // The stream ended without having sent everything, so the download was cut off and not merely
    // dropped after its end. The limit below puts the cut before half of the bytes.
    EXPECT_FALSE(progress->complete.load());
    EXPECT_LT(progress->served.load(), HostileImages::kEndlessBytes / 2);
}

#include "QBBooksWindowControllerTest.moc"
