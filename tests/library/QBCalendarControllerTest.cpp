// The reading calendar against the local service: which months count, the
// failure and empty messages, selection by keys and mouse, opening a book's
// page, and the pictures: what is fetched, how big, and where it is kept.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "library/KRBookshelvesController.h"
#include "library/QBCalendarController.h"
#include "library/QBCalendarMonthView.h"
#include "library/QBCalendarPictures.h"
#include "notes/QBBook.h"
#include "shell/service/KRSession.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/QuillbyTest.h"

namespace {

// The tests script answers for this path and count its requests, so a scripted failure and a
// counted load always refer to the same route.
const QString kCalendar = QStringLiteral("/books/calendar");

// Builds one book entry as the service would send it. A null isbn leaves the key out, which is how
// tests make a book without a page to open, while an isbn that is empty but not null would still
// be written. A cover is left out as soon as it is empty.
QVariantMap book(const QString& title, const QString& isbn = {}, const QString& cover = {})
{
    QVariantMap book{{QStringLiteral("title"), title}, {QStringLiteral("day"), 3}};
    if (!isbn.isNull())
        book.insert(QStringLiteral("isbn"), isbn);
    if (!cover.isEmpty())
        book.insert(QStringLiteral("cover_url"), cover);
    return book;
}

// Writes no "book_count", so a count seen later in a month built here was added by the controller.
// Tests that want the service's own count insert it themselves.
QVariantMap month(int year, int number, const QVariantList& books, const QString& background = {})
{
    QVariantMap month{{QStringLiteral("year"), year}, {QStringLiteral("month"), number}, {QStringLiteral("books"), books}};
    if (!background.isEmpty())
        month.insert(QStringLiteral("background_url"), background);
    return month;
}

// Encodes a plain square and pads it with zero bytes until the answer is exactly paddedTo bytes
// long. With 15728639 the body is one byte short of 15 × 1024 × 1024 and still decodes as a small
// picture. A paddedTo below the encoded size changes nothing.
QByteArray png(int side, const QColor& color, qsizetype paddedTo = 0)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Readers stop at the image's end: what follows only makes the answer longer.
    if (paddedTo > data.size())
        data.append(QByteArray(paddedTo - data.size(), '\0'));
    return data;
}

} // namespace

// Fixture with a signed-in account, a second host that serves pictures, and one controller per
// test. A test usually fills the service with setMonths(), then calls calendar(), which shows a
// controller and returns once its first load has ended. Tests whose months hold picture addresses
// must set m_pictureBase before they call picture(), because calendar() sets it only later.
class QBCalendarControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // The account name matters: setMonths() files the months under "ann", so only this
        // account's loads find them.
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // Pictures from anywhere but the service.
        env().otherHost().route(QStringLiteral("GET"), QStringLiteral("/pictures/.+"),
                                [this](const RecordedRequest& request, ServiceState&) {
                                    const QString name = request.path.section(QLatin1Char('/'), -1);
                                    // The file name carries the wanted size of the answer:
                                    // "15728639.png" gives 15728639 bytes. A name that doesn't
                                    // start with a number converts to 0, which means no padding.
                                    const qsizetype size = name.section(QLatin1Char('.'), 0, 0).toLongLong();
                                    return ScriptedAnswer::text(png(30, Qt::red, size), "image/png");
                                });
    }
    void TearDown() override
    {
        // The controller goes before the base fixture takes down its environment. A test that
        // never called calendar() leaves the pointer null, and deleting null does nothing.
        delete m_controller;
        QuillbyTest::TearDown();
    }

    // Replaces the whole calendar of "ann". A controller already on screen keeps its months until
    // the next reloadCalendar().
    void setMonths(const QVariantList& months)
    {
        // The service's state is shared with the code that answers requests, so it is changed
        // under its mutex, held to the end of the function.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().readingCalendar[QStringLiteral("ann")] = months;
    }
    // Gives an address on the other host. It is only complete once m_pictureBase is set; before
    // that it is a bare path without a host.
    QString picture(const QString& name) const { return m_pictureBase + QStringLiteral("/pictures/") + name; }

    // A shown calendar that has loaded its months.
    QBCalendarController& calendar(int height = 500)
    {
        m_pictureBase = env().otherHost().baseUrl();
        m_controller = new QBCalendarController;
        m_controller->resize(600, height);
        m_controller->show();
        // A test may build a second controller after the first has loaded, so the check below
        // compares with the count at this moment instead of with 1.
        const int loads = env().service().count(QStringLiteral("GET"), kCalendar);
        m_controller->reloadCalendar();
        // Loading has to be true as soon as reloadCalendar() returns; otherwise the wait below
        // could end before the load had begun. These checks are EXPECT because ASSERT can't be
        // used in a function that returns a value.
        EXPECT_TRUE(m_controller->loading());
        EXPECT_TRUE(waitFor([&] { return !m_controller->loading(); }));
        EXPECT_EQ(env().service().count(QStringLiteral("GET"), kCalendar), loads + 1);
        return *m_controller;
    }
    // Counts the requests for one picture by its file name, so a test can tell a picture fetched
    // once from one fetched again for a second month.
    int pictureRequests(const QString& name) { return env().otherHost().count(QStringLiteral("GET"), QStringLiteral("/pictures/") + name); }

    QString m_pictureBase;
    // Owned by the fixture. calendar() overwrites the pointer without deleting, so a test that
    // wants a second controller deletes the first one itself.
    QBCalendarController* m_controller = nullptr;
};

// Feeds all cases through monthsFromResponse() in one answer and compares the names that survive,
// so the order of the kept months is checked along with the choice.
TEST_F(QBCalendarControllerTest, OnlyMonthsWithAYearAMonthAndAListOfBooksAreShown)
{
    const struct
    {
        const char* name;
        // Year, month and books are variants so that a case can hold the wrong type, such as the
        // text "2024", or no value at all.
        QVariant year;
        QVariant month;
        QVariant books;
        bool kept;
    } cases[] = {
        {"ordinary", 2024, 5, QVariantList{}, true},
        {"month 13", 2024, 13, QVariantList{}, false},
        {"month 0", 2024, 0, QVariantList{}, false},
        {"month 12.7", 2024, 12.7, QVariantList{}, true},
        {"year 0", 0, 5, QVariantList{}, false},
        {"year as text", QStringLiteral("2024"), 5, QVariantList{}, false},
        {"month as text", 2024, QStringLiteral("5"), QVariantList{}, false},
        {"books as an object", 2024, 5, QVariantMap{}, false},
        {"no books", 2024, 5, QVariant(), false},
    };
    QVariantList months;
    QStringList expected;
    for (const auto& c : cases) {
        // The case's name travels in "page_count", a field the filter leaves alone even when it
        // holds text. It identifies the month after filtering.
        QVariantMap month{{QStringLiteral("page_count"), QString::fromLatin1(c.name)}};
        for (const auto& [key, value] : {std::pair{"year", c.year}, {"month", c.month}, {"books", c.books}}) {
            // An invalid variant leaves the key out, so "no books" tests a missing key and not a
            // null value.
            if (value.isValid())
                month.insert(QString::fromLatin1(key), value);
        }
        months << month;
        // Month 12.7 is among the kept ones: it lies below 13, and a fraction alone doesn't
        // disqualify a month.
        if (c.kept)
            expected << QString::fromLatin1(c.name);
    }
    // An entry that isn't an object is skipped without spoiling the rest of the answer.
    months << QStringLiteral("not a month");
    // The result is an optional because an unreadable answer must stay distinct from a readable
    // one with no months: the first is a failure, the second an empty calendar.
    const std::optional<QVariantList> kept = QBCalendarController::monthsFromResponse(QVariantMap{{"months", months}});
    ASSERT_TRUE(kept);
    QStringList names;
    for (const QVariant& month : *kept)
        names << month.toMap().value(QStringLiteral("page_count")).toString();
    EXPECT_EQ(names, expected);

    // Text entries of "books" are dropped, and the header counts what is left unless the service counted.
    const QVariantList mixed{book("A"), QStringLiteral("B"), book("C")};
    // Of the three entries in mixed, "B" is plain text and goes, so two books remain and the added
    // count is 2.
    const QVariantMap counted = QBCalendarController::monthsFromResponse(
        QVariantMap{{"months", QVariantList{month(2024, 1, mixed)}}})->first().toMap();
    EXPECT_EQ(counted.value(QStringLiteral("books")).toList().size(), 2);
    EXPECT_EQ(counted.value(QStringLiteral("book_count")).toLongLong(), 2);
    QVariantMap given = month(2024, 1, mixed);
    // A count from the service wins even where it disagrees with the list: 7 stays although only
    // two books are left.
    given.insert(QStringLiteral("book_count"), 7);
    EXPECT_EQ(QBCalendarController::monthsFromResponse(QVariantMap{{"months", QVariantList{given}}})
                  ->first().toMap().value(QStringLiteral("book_count")).toLongLong(), 7);

    // A bare list, an object under "months" and a plain text each give no result at all, not an
    // empty list.
    for (const QVariant& answer : {QVariant(QVariantList{}), QVariant(QVariantMap{{"months", QVariantMap{}}}),
                                   QVariant(QStringLiteral("months"))})
        EXPECT_FALSE(QBCalendarController::monthsFromResponse(answer)) << answer.typeName();
}

// Walks one controller through failure, retry, a dropped connection and an empty list, so each
// step also checks that the message and button of the previous state are gone.
TEST_F(QBCalendarControllerTest, FailuresOfferRetryAndAnEmptyCalendarSaysSo)
{
    setMonths({month(2024, 5, {book("A")})});
    // The scripted answer holds a perfectly good month, but its status is 201. The load must fail
    // on the status alone. The script serves one request; the retry further down gets the months
    // set above.
    env().service().script(QStringLiteral("GET"), kCalendar,
                           ScriptedAnswer::json(QVariantMap{{"months", QVariantList{month(2024, 5, {book("A")})}}}, 201));
    QBCalendarController& c = calendar();
    EXPECT_TRUE(c.months().isEmpty());
    EXPECT_TRUE(c.messageLabel()->isVisible());
    EXPECT_EQ(c.messageLabel()->text(), QStringLiteral("Could not load your book calendar. Please try again."));
    ASSERT_TRUE(c.retryButton()->isVisible());

    // Retry loads again; the months replace the message.
    QTest::mouseClick(c.retryButton(), Qt::LeftButton);
    // The message disappears at the click, before the new answer is there.
    EXPECT_FALSE(c.messageLabel()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !c.loading(); }));
    EXPECT_EQ(c.months().size(), 1);
    EXPECT_FALSE(c.messageLabel()->isVisible());
    EXPECT_FALSE(c.retryButton()->isVisible());
    // A row is a header of 116 and 144 for each book, so one book gives 260.
    EXPECT_EQ(c.tableView()->rectOfRow(0).height(), 116 + 144);

    // A dropped connection fails too; an empty list is no failure.
    env().service().script(QStringLiteral("GET"), kCalendar, ScriptedAnswer::dropped());
    c.reloadCalendar();
    ASSERT_TRUE(waitFor([&] { return !c.loading(); }));
    // The month loaded before doesn't keep the failure from showing: the retry button comes back.
    EXPECT_TRUE(c.retryButton()->isVisible());
    setMonths({});
    c.reloadCalendar();
    ASSERT_TRUE(waitFor([&] { return !c.loading(); }));
    EXPECT_EQ(c.messageLabel()->text(), QStringLiteral("No finished books yet."));
    EXPECT_TRUE(c.messageLabel()->isVisible());
    EXPECT_FALSE(c.retryButton()->isVisible());
}

// Checks both reasons for ignoring an answer: a newer load has started, or the account has changed
// since the request. In both halves the ignored answer is an empty list, so a month count of 0
// would show that it had been applied.
TEST_F(QBCalendarControllerTest, AnswersOfAnOlderLoadOrAnotherAccountAreDropped)
{
    setMonths({month(2024, 5, {book("A")})});
    QBCalendarController& c = calendar();
    ASSERT_EQ(c.months().size(), 1);
    // The first answer is slow; a second load overtakes it.
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{{"months", QVariantList{}}});
    // The delay keeps this answer back long enough for the next load to be sent while it is
    // outstanding.
    slow.delayMs = 300;
    env().service().script(QStringLiteral("GET"), kCalendar, slow);
    c.reloadCalendar();
    // The second load starts once the service holds the first, so the slow answer is the first load's.
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), kCalendar) == 2; }));
    c.reloadCalendar();
    // calendar() made request 1, the slow load is request 2 and the overtaking load request 3.
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), kCalendar) == 3 && !c.loading(); }));
    EXPECT_EQ(c.months().size(), 1);

    // An answer that arrives after the account changed leaves the calendar as it was.
    setMonths({});
    c.reloadCalendar();
    // The account changes right after the request was sent, with no event handling in between, so
    // the answer can only be handled under the new account.
    env().signIn(QStringLiteral("bob"), QStringLiteral("tok-bob"));
    KRSession::shared().switchAccount(QStringLiteral("bob"));
    // Loading has to end even though the answer is dropped, or the calendar would stay busy for
    // good.
    ASSERT_TRUE(waitFor([&] { return !c.loading(); }));
    EXPECT_EQ(c.months().size(), 1);
}

// The table runs single keys from a given selection; the steps after it check scrolling, where the
// position left by one key matters to the next.
TEST_F(QBCalendarControllerTest, KeysMoveThroughBooksAcrossMonthsAndScroll)
{
    // Month 0 and 2 have no books: moving skips them.
    setMonths({month(2024, 6, {}), month(2024, 5, {book("A"), book("B")}), month(2024, 4, {}),
               month(2024, 3, {book("C")})});
    // The month with two books alone needs 116 + 2 × 144 = 404, more than this window's 300, so
    // reaching the last book requires scrolling.
    QBCalendarController& c = calendar(300);
    using Path = QBCalendarController::IndexPath;
    const struct
    {
        const char* name;
        // A path is the month's row and then the book's index in it: {3, 0} is book "C", the first
        // book of the fourth month.
        std::optional<Path> from;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Handled means the calendar consumed the key, not that the selection moved. Up without a
        // selection and Down on the last book are consumed and change nothing, while keys with Alt
        // or Meta are left to others.
        bool handled;
        std::optional<Path> to;
    } cases[] = {
        {"down without selection", std::nullopt, Qt::Key_Down, Qt::NoModifier, true, Path{1, 0}},
        {"up without selection", std::nullopt, Qt::Key_Up, Qt::NoModifier, true, std::nullopt},
        {"down inside a month", Path{1, 0}, Qt::Key_Down, Qt::NoModifier, true, Path{1, 1}},
        {"down across empty months", Path{1, 1}, Qt::Key_Down, Qt::NoModifier, true, Path{3, 0}},
        {"up across empty months", Path{3, 0}, Qt::Key_Up, Qt::NoModifier, true, Path{1, 1}},
        {"up on the first book", Path{1, 0}, Qt::Key_Up, Qt::NoModifier, true, Path{1, 0}},
        {"down on the last book", Path{3, 0}, Qt::Key_Down, Qt::NoModifier, true, Path{3, 0}},
        {"shift does not matter", Path{1, 0}, Qt::Key_Down, Qt::ShiftModifier, true, Path{1, 1}},
        {"alt leaves the key", Path{1, 0}, Qt::Key_Down, Qt::AltModifier, false, Path{1, 0}},
        {"meta leaves the key", Path{1, 0}, Qt::Key_Down, Qt::MetaModifier, false, Path{1, 0}},
        {"ctrl with another key", Path{1, 0}, Qt::Key_A, Qt::ControlModifier, false, Path{1, 0}},
        {"another key", Path{1, 0}, Qt::Key_A, Qt::NoModifier, false, Path{1, 0}},
        {"return without selection", std::nullopt, Qt::Key_Return, Qt::NoModifier, true, std::nullopt},
    };
    for (const auto& k : cases) {
        // Each case sets its own starting selection, so the order of the cases doesn't matter.
        c.selectBookAtIndexPath(k.from);
        EXPECT_EQ(c.calendarKeyDown(k.key, k.modifiers), k.handled) << k.name;
        EXPECT_EQ(c.selectedBookIndexPath(), k.to) << k.name;
    }
    // The last case pressed Return with nothing selected, and that must not open a page.
    EXPECT_TRUE(env().opener().opened().isEmpty());

    // The selected book is scrolled into sight, and drawn selected.
    c.selectBookAtIndexPath(std::nullopt);
    // From the top and without a selection, three presses of Down go to "A", "B" and, past the
    // empty month, "C" in row 3.
    c.tableView()->scrollToOffset(0);
    c.calendarKeyDown(Qt::Key_Down, {});
    c.calendarKeyDown(Qt::Key_Down, {});
    c.calendarKeyDown(Qt::Key_Down, {});
    const QRect row = c.tableView()->rectOfRow(3);
    // The lower edge of the visible part must reach the end of the first book in row 3, which lies
    // 116 + 144 below the row's top.
    EXPECT_GE(c.tableView()->contentOffset() + c.tableView()->visibleHeight(), row.top() + 116 + 144);
    ASSERT_NE(c.tableView()->viewAtRow(3), nullptr);
    EXPECT_EQ(c.tableView()->viewAtRow(3)->selectedBookIndex(), 0);

    // Ctrl+Up and Ctrl+Down scroll to the ends.
    EXPECT_TRUE(c.calendarKeyDown(Qt::Key_Up, Qt::ControlModifier));
    EXPECT_EQ(c.tableView()->contentOffset(), 0);
    EXPECT_TRUE(c.calendarKeyDown(Qt::Key_Down, Qt::ControlModifier));
    // The lowest position shows the last stretch of content: its full height less what fits in the
    // window.
    EXPECT_EQ(c.tableView()->contentOffset(), c.tableView()->contentHeight() - c.tableView()->visibleHeight());
    // Keys reach the calendar through its list.
    c.tableView()->setFocus();
    // The key is sent to the list and not to the controller. The list stands at its end, so an
    // offset of 0 proves that the key got through.
    QTest::keyClick(c.tableView(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(c.tableView()->contentOffset(), 0);
}

TEST_F(QBCalendarControllerTest, CtrlDownOnAShortCalendarStaysAtTheTop)
{
    setMonths({month(2024, 5, {book("A")})});
    // The content is 116 + 144 = 260 high in a window of 800, so content less visible height would
    // be negative. The offset must stop at 0, and the key still counts as handled.
    QBCalendarController& c = calendar(800);
    EXPECT_TRUE(c.calendarKeyDown(Qt::Key_Down, Qt::ControlModifier));
    EXPECT_EQ(c.tableView()->contentOffset(), 0);
}

TEST_F(QBCalendarControllerTest, ClicksSelectBooksAndDoubleClicksOpenTheirPages)
{
    setMonths({month(2024, 5, {book("A", QStringLiteral("  978-1 \n")), book("B", QString())}),
               month(2024, 4, {book("C", QStringLiteral("9780441478125"))})});
    // At 900 both months fit: 404 for the first and 260 for the second make 664. Nothing scrolls,
    // so positions in the list are also positions in its viewport.
    QBCalendarController& c = calendar(900);
    using Path = QBCalendarController::IndexPath;
    QBCalendarTableView* table = c.tableView();
    // This is 20 below the header, inside the first book's row. The other point is placed the same
    // way in the second month and hits book "C".
    const QPoint first(100, 116 + 20);
    const QPoint third(100, table->rectOfRow(1).top() + 116 + 20);

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(c.selectedBookIndexPath(), (Path{0, 0}));
    EXPECT_TRUE(table->hasFocus());
    // Ctrl-click on another book selects it; on the selected one clears the selection.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, third);
    EXPECT_EQ(c.selectedBookIndexPath(), (Path{1, 0}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, third);
    EXPECT_EQ(c.selectedBookIndexPath(), std::nullopt);
    // The header and the card's edge hold no book.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first);
    // The click before this one selected a book again, so a cleared selection here comes from
    // clicking the header at y = 50.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(c.selectedBookIndexPath(), std::nullopt);
    // The card begins 16 from the left, so x = 10 is beside it, although the height is that of a
    // book.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(10, 116 + 20));
    EXPECT_EQ(c.selectedBookIndexPath(), std::nullopt);

    // A double click opens the page of the trimmed ISBN; a book without one opens nothing.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, first);
    ASSERT_EQ(env().opener().opened().size(), 1);
    // The ISBN was sent as "  978-1 \n"; blanks and line break must be gone before it becomes part
    // of the address.
    EXPECT_EQ(env().opener().opened().last().toString(), env().service().baseUrl() + QStringLiteral("/books/978-1"));
    // y = 280 is in the second book's row, which starts at 260. Book "B" has no ISBN: the double
    // click still selects it, but the number of opened pages stays at 1.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(100, 116 + 144 + 20));
    EXPECT_EQ(c.selectedBookIndexPath(), (Path{0, 1}));
    EXPECT_EQ(env().opener().opened().size(), 1);
    // Return opens the selected book.
    c.selectBookAtIndexPath(Path{1, 0});
    // This is the keypad's Enter, which has to work like Key_Return.
    EXPECT_TRUE(c.calendarKeyDown(Qt::Key_Enter, {}));
    EXPECT_EQ(env().opener().opened().last().toString(),
              env().service().baseUrl() + QStringLiteral("/books/9780441478125"));
    // A new calendar clears the selection.
    c.reloadCalendar();
    ASSERT_TRUE(waitFor([&] { return !c.loading(); }));
    EXPECT_EQ(c.selectedBookIndexPath(), std::nullopt);
}

// Follows pictures from drawing through the request to the file on disk, then starts a second
// controller on the same files to show that nothing is fetched twice.
TEST_F(QBCalendarControllerTest, PicturesAreFetchedOnceFromTheirHostsAndKeptOnDisk)
{
    // Set here because the addresses below are built before calendar() runs.
    m_pictureBase = env().otherHost().baseUrl();
    const QString background = picture(QStringLiteral("100.png"));
    const QString cover = picture(QStringLiteral("200.png"));
    const QString anonymous = picture(QStringLiteral("300.png"));
    // Both months share one background, and two covers can't be fetched: one has the scheme ftp,
    // the other no host. That leaves three different pictures for five books and months with an
    // address each.
    setMonths({month(2024, 5, {book("A", QStringLiteral("9780441478125"), cover)}, background),
               month(2024, 4, {book("B", QString(), anonymous), book("C", QString(), QStringLiteral("ftp://example.org/c.png")),
                               book("D", QString(), QStringLiteral("https:///d.png"))},
                     background)});
    QBCalendarController& c = calendar();
    // Drawing the months asks for their pictures; each arrives once.
    c.grab();
    // Pictures are requested by drawing, not by loading the months, so without the grab above this
    // wait would run out.
    ASSERT_TRUE(waitFor([&] { return c.pictures()->cachedCount() == 3; }));
    EXPECT_EQ(pictureRequests(QStringLiteral("100.png")), 1);
    EXPECT_EQ(pictureRequests(QStringLiteral("200.png")), 1);
    EXPECT_EQ(pictureRequests(QStringLiteral("300.png")), 1);
    EXPECT_EQ(env().otherHost().requests().size(), 3);
    EXPECT_FALSE(c.imageForURL(cover).isNull());
    EXPECT_TRUE(c.imageForURL(QStringLiteral("ftp://example.org/c.png")).isNull());
    // The request count can't show this, since the address doesn't point to the test's host. The
    // picture store itself has to say that it never asked.
    EXPECT_FALSE(c.pictures()->isRequested(QStringLiteral("ftp://example.org/c.png")));
    EXPECT_FALSE(c.pictures()->isRequested(QStringLiteral("https:///d.png")));
    // Pictures are fetched like any page of the web: no token, no cookies.
    for (const RecordedRequest& request : env().otherHost().requests()) {
        EXPECT_FALSE(request.hasHeader("authorization"));
        EXPECT_FALSE(request.hasHeader("cookie"));
    }

    // The cover of an ISBN is where the books windows look for it.
    QBBook record;
    record.setIsbn(QStringLiteral("9780441478125"));
    EXPECT_TRUE(record.pathForCachedCover().endsWith(QStringLiteral("/Book Covers/9780441478125.tif")));
    // The path depends on the months as well as the address: they tell which ISBN the cover
    // belongs to, and the file is named after that.
    EXPECT_EQ(QBCalendarPictures::cachePathForURL(cover, c.months()), record.pathForCachedCover());
    // Reading a pixel through the book record shows that the file can be decoded by its other
    // reader and holds the red picture the host sent.
    EXPECT_EQ(record.cachedCover().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_TRUE(QBCalendarPictures::cachePathForURL(background, c.months()).contains(QStringLiteral("/Book Backgrounds/")));
    EXPECT_TRUE(QFile::exists(QBCalendarPictures::cachePathForURL(background, c.months())));
    // A cover whose book has no ISBN goes to the same folder, though it has no ISBN to be named
    // after.
    EXPECT_TRUE(QBCalendarPictures::cachePathForURL(anonymous, c.months()).contains(QStringLiteral("/Book Covers/")));

    // A new controller finds them on disk.
    delete m_controller;
    // Cleared so that the fixture never holds a deleted controller.
    m_controller = nullptr;
    calendar().grab();
    ASSERT_TRUE(waitFor([&] { return m_controller->pictures()->cachedCount() == 3; }));
    // Still the three requests of the first controller, so all three pictures of the second came
    // from disk.
    EXPECT_EQ(env().otherHost().requests().size(), 3);
}

TEST_F(QBCalendarControllerTest, PicturesOfMoreThan15MBAreRefusedAndNotAskedForAgain)
{
    m_pictureBase = env().otherHost().baseUrl();
    // The limit is 15 × 1024 × 1024 = 15728640. One byte less is accepted, while exactly that size
    // is already refused.
    const QString largest = picture(QStringLiteral("15728639.png"));
    const QString tooLarge = picture(QStringLiteral("15728640.png"));
    const QString broken = picture(QStringLiteral("404.png"));
    // Without this script the general route would answer with a valid picture for this name too.
    env().otherHost().script(QStringLiteral("GET"), QStringLiteral("/pictures/404.png"),
                             ScriptedAnswer::text("gone", "text/plain", 404));
    setMonths({month(2024, 5, {book("A", QString(), largest), book("B", QString(), tooLarge), book("C", QString(), broken)})});
    // Three books need 116 + 3 × 144 = 548, so all of them are in sight at 800 and one drawing
    // asks for all three covers.
    QBCalendarController& c = calendar(800);
    c.grab();
    ASSERT_TRUE(waitFor([&] { return c.pictures()->cachedCount() == 1 && env().otherHost().requests().size() == 3; }));
    EXPECT_FALSE(c.imageForURL(largest).isNull());
    // Failed pictures stay pending until the next calendar arrives.
    for (int i = 0; i < 3; ++i)
        c.grab();
    EXPECT_TRUE(c.imageForURL(tooLarge).isNull());
    // A refused picture keeps its requested mark, and that mark is what stops each redraw from
    // asking again.
    EXPECT_TRUE(c.pictures()->isRequested(tooLarge));
    EXPECT_EQ(env().otherHost().requests().size(), 3);
    c.reloadCalendar();
    ASSERT_TRUE(waitFor([&] { return !c.loading(); }));
    c.grab();
    // The new calendar frees the two failed pictures to be asked for once more, 3 + 2 = 5. The
    // accepted one is already kept and adds no request.
    ASSERT_TRUE(waitFor([&] { return env().otherHost().requests().size() == 5; }));
}

// Uses the real pane instead of calendar(), so m_controller stays null and the calendar belongs to
// the pane.
TEST_F(QBCalendarControllerTest, TheBookshelvesPaneLoadsItOnFirstViewAndOnRefresh)
{
    ServiceRoutes::installSampleBooks(env().service().state(), QStringLiteral("ann"));
    ServiceRoutes::installSampleCalendar(env().service().state(), QStringLiteral("ann"));
    QWidget host;
    host.resize(700, 700);
    // The host is the pane's parent and deletes it when the test's scope ends, before TearDown().
    auto* pane = new KRBookshelvesController(&host);
    host.show();
    pane->selectTab(1);
    QBCalendarController* c = pane->calendarController();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(waitFor([&] { return c->months().size() == 4; }));
    pane->selectTab(0);
    pane->selectTab(1);
    // Leaving the tab and coming back doesn't load again; only refresh() below adds the second
    // request.
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), kCalendar), 1);
    pane->refresh();
    EXPECT_TRUE(c->loading());
    ASSERT_TRUE(waitFor([&] { return !c->loading(); }));
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), kCalendar), 2);
}
