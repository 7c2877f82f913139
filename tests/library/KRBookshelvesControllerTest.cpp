// The Bookshelves section against the local service: rows, goals and their
// pop-up, the goal sheet, tabs, and opening a shelf's books window once.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "library/KRBookshelfCell.h"
#include "library/KRBookshelvesController.h"
#include "manage/KRPhotoCell.h"
#include "library/QBBooksWindowController.h"
#include "library/QBBookshelvesNotifications.h"
#include "library/QBBookshelvesTableView.h"
#include "library/QBGoalPopUpButton.h"
#include "platform/NotificationCenter.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/library/MenuTitles.h"
#include "tests/support/HostileImages.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRBookshelfWindows.h"
#include "timeline/KRSections.h"

using namespace QBBookshelvesNotifications;

namespace {

const QString kGoals = QStringLiteral("/books/goals");
const QString kShelves = QStringLiteral("/books/bookshelves");

} // namespace

class KRBookshelvesControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        ServiceRoutes::installSampleBooks(env().service().state(), QStringLiteral("ann"));
        // The notification is shared by several sections, so its row is compared before it is
        // counted. m_stops therefore tells how often the bookshelves section finished loading.
        NotificationCenter::defaultCenter().addObserver(&m_observer, TimelineDidStopLoading, [this](const Notification& n) {
            if (n.userInfo.value(KeyRow).toInt() == int(KRSectionKind::Bookshelves))
                ++m_stops;
        });
    }
    void TearDown() override
    {
        // The pane goes before the environment it talks to. Deleting it also takes it out of
        // m_host, which would otherwise delete it again; in a test that never made a pane the
        // pointer is null.
        delete m_pane;
        QuillbyTest::TearDown();
    }

    // Builds the pane and returns once both lists have arrived, the four shelves and the three
    // goals of the sample data. Call it once per test, since a second call would replace the
    // pointer that TearDown deletes.
    KRBookshelvesController& pane()
    {
        m_host.resize(700, 700);
        m_pane = new KRBookshelvesController(&m_host);
        m_pane->resize(700, 700);
        m_host.show();
        EXPECT_TRUE(waitFor([&] { return m_pane->bookshelves().size() == 4 && m_pane->goals().size() == 3; }));
        return *m_pane;
    }
    // Replaces the user's goals under the lock that guards the service's state. Call it before the
    // pane is made, or the first load may still bring the sample goals.
    void setGoals(const QList<QVariantMap>& goals)
    {
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().readingGoals[QStringLiteral("ann")] = goals;
    }
    int requestsOf(const QString& method, const QString& path) { return env().service().count(method, path); }

    QWidget m_host;
    KRBookshelvesController* m_pane = nullptr;
    QObject m_observer;
    int m_stops = 0;
};

TEST_F(KRBookshelvesControllerTest, RowsAreTallOnlyForShelvesWithBooksAndShowTheirCovers)
{
    KRBookshelvesController& p = pane();
    EXPECT_EQ(m_stops, 1);
    // The third shelf has no books and gets the low row; the others leave room for covers.
    const int heights[] = {148, 148, 44, 148};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(p.heightOfRow(row), heights[row]) << row;
    EXPECT_EQ(p.heightOfRow(4), 44);
    // Rows outside the list, on either side, get the low height instead of being looked up.
    EXPECT_EQ(p.heightOfRow(-1), 44);

    KRBookshelfCell* first = p.cellForRow(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return first->itemCount() == 2; }));
    // Painted items fetch their covers, which land in the cache.
    first->grab();
    ASSERT_TRUE(waitFor([&] { return !first->item(0)->thumbnailImage().isNull(); }));
    EXPECT_FALSE(first->books().first().cachedCover().isNull());
    // The cover is asked for through the service's photo path at width 300, not from the covers
    // host itself, and just once even though it is both shown and cached.
    const int covers = requestsOf(QStringLiteral("GET"), QStringLiteral("/photos/300x/https://covers.example.org/9780441478125.jpg"));
    EXPECT_EQ(covers, 1);
}

TEST_F(KRBookshelvesControllerTest, ACoverThatNeverEndsIsRefusedWhileItArrives)
{
    // Shared with the scripted answer, which notes here how much it has sent while the test looks
    // on.
    auto progress = std::make_shared<HostileImages::StreamProgress>();
    env().service().script(QStringLiteral("GET"),
                           QStringLiteral("/photos/300x/https://covers.example.org/9780441478125.jpg"),
                           HostileImages::endlessImage(HostileImages::kEndlessBytes, progress));
    // The pane is made after the answer is scripted, so the first request for this cover already
    // meets the endless one.
    KRBookshelfCell* first = pane().cellForRow(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return first->itemCount() == 2; }));
    first->grab();
    // The other cover arrives; the endless one is cut short, shown nowhere and kept nowhere.
    ASSERT_TRUE(waitFor([&] { return !first->item(1)->thumbnailImage().isNull(); }));
    ASSERT_TRUE(waitFor([&] { return progress->ended.load(); }));
    EXPECT_FALSE(progress->complete.load());
    // Less than half was sent, so the download was broken off on the way and not judged after it
    // had all arrived.
    EXPECT_LT(progress->served.load(), HostileImages::kEndlessBytes / 2);
    // Lets a late result reach the cell before the checks that there is none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->item(0)->thumbnailImage().isNull());
    EXPECT_TRUE(first->books().first().cachedCover().isNull());
}

TEST_F(KRBookshelvesControllerTest, GoalsListTheLatestYearFirstAndEditTheLatest)
{
    KRBookshelvesController& p = pane();
    QBGoalPopUpButton* popup = p.goalsPopup();
    EXPECT_TRUE(popup->isEnabled());
    // menuTitles gives a separator as "-". The edit entry names no year, so its tool tip says
    // which goal it will change.
    EXPECT_EQ(menuTitles(popup->popupMenu()),
              (QStringList{"2026 Reading Goal", "2025 Reading Goal", "2024 Reading Goal", "-", "Edit Goal…"}));
    EXPECT_EQ(popup->popupMenu()->actions().last()->toolTip(), QStringLiteral("Edit 2026 Reading Goal"));
    ASSERT_TRUE(p.selectedGoal());
    EXPECT_EQ(p.selectedGoal()->year, 2026);

    // The chosen goal stays chosen across a refresh while it is there.
    popup->popupMenu()->actions().at(1)->trigger();
    EXPECT_EQ(p.selectedGoal()->year, 2025);
    // Watched through a guard: a rebuilt menu's first item may be given the
    // freed item's address, so comparing pointers can miss the rebuild.
    const QPointer<QAction> before = popup->popupMenu()->actions().first();
    p.refresh();
    // A new menu is built when the answer has arrived.
    ASSERT_TRUE(waitFor([&] { return before.isNull(); }));
    // The choice is found again in the new list; falling back to the first goal would give 2026.
    EXPECT_EQ(p.selectedGoal()->year, 2025);

    // The sheet edits the latest year's goal whichever is shown.
    struct
    {
        const char* typed;
        const char* sent;
    } values[] = {{"12 books", "12"}, {"abc", "0"}};
    // The leading digits are taken as the number, so "12 books" sends 12, while text without any
    // sends 0.
    for (const auto& value : values) {
        QDialog* sheet = p.editGoal();
        ASSERT_NE(sheet, nullptr);
        auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("editGoalField"));
        // The field starts with the value of the first goal, the latest year, although 2025 is the
        // one selected at this point.
        EXPECT_EQ(field->text(), QString::number(*p.goals().first().goalValue));
        field->setText(QString::fromLatin1(value.typed));
        const int before = requestsOf(QStringLiteral("GET"), kGoals);
        sheet->accept();
        // The goals are loaded again after a save, so one more GET means that the POST looked up
        // next has been recorded.
        ASSERT_TRUE(waitFor([&] { return requestsOf(QStringLiteral("GET"), kGoals) > before; }));
        const RecordedRequest sent = env().service().requests(QStringLiteral("POST"), QStringLiteral("/books/goals/3")).last();
        EXPECT_EQ(sent.formValue(QStringLiteral("value")), QString::fromLatin1(value.sent));
        // One equals sign in the body means one form field.
        EXPECT_EQ(sent.body.count('='), 1) << "the value only";
    }
    // Cancel sends nothing.
    const int posts = requestsOf(QStringLiteral("POST"), QStringLiteral("/books/goals/3"));
    p.editGoal()->reject();
    EXPECT_EQ(requestsOf(QStringLiteral("POST"), QStringLiteral("/books/goals/3")), posts);
}

TEST_F(KRBookshelvesControllerTest, TheGoalsMenuShowsEachGoalsProgressAndChoosesFromTheKeyboard)
{
    // As the program runs by default: menus outside the menu bar show no icons.
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus, true);
    // The attribute belongs to the whole application, so it is put back even when an ASSERT leaves
    // the test early.
    const auto restore =
        qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus, false); });
    KRBookshelvesController& p = pane();
    QBGoalPopUpButton* popup = p.goalsPopup();
    ASSERT_TRUE(popup->isEnabled());
    ASSERT_EQ(p.selectedGoal()->year, 2026);

    // The menu opens from the button as a person opens it, and is looked at while open.
    int barPixels[3] = {0, 0, 0};
    int itemHeight = 0;
    bool looked = false;
    // The click further down does not return until the menu closes. The inspection is therefore
    // queued first and runs while the menu is open.
    QTimer::singleShot(0, popup, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Leaving early keeps looked false, which the check after the click turns into a failure.
        if (!menu || !waitFor([&] { return menu->isVisible(); }, 5000))
            return;
        const QImage shown = menu->grab().toImage();
        for (int goal = 0; goal < 3; ++goal) {
            const QRect item = menu->actionGeometry(menu->actions().at(goal));
            // Keeps the height of the last goal looked at, which stands for the others too.
            itemHeight = item.height();
            for (int y = item.top(); y <= item.bottom(); ++y) {
                // Counts the pixels that have exactly the fill colour, which gives a measure of
                // how long the bar's done part is.
                for (int x = item.left(); x <= item.right(); ++x)
                    barPixels[goal] += shown.pixelColor(x, y) == QColor(Qt::darkGray) ? 1 : 0;
            }
        }
        // Set before the keys are sent, because Return closes the menu.
        looked = true;
        // Down twice reaches the second goal; Return chooses it.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(popup, Qt::LeftButton);
    ASSERT_TRUE(looked);
    // Every goal draws its bar's done part (2026: 5 of 24, 2025: 22 of 20, 2024: 9 of 12).
    for (int goal = 0; goal < 3; ++goal)
        EXPECT_GT(barPixels[goal], 20) << goal;
    // 22 of 20 fills the whole track, while 5 of 24 fills about a fifth of it.
    EXPECT_GT(barPixels[1], barPixels[0]);
    // Two lines: the title with its bar, then the goal's text.
    EXPECT_GE(itemHeight, 2 * popup->fontMetrics().height());
    ASSERT_TRUE(p.selectedGoal());
    EXPECT_EQ(p.selectedGoal()->year, 2025);
}

TEST_F(KRBookshelvesControllerTest, WithoutGoalsThePopUpSaysSoAndStaysNarrowAndOff)
{
    setGoals({});
    m_host.resize(700, 700);
    // Made by hand because pane() waits for three goals, which never come here.
    m_pane = new KRBookshelvesController(&m_host);
    m_host.show();
    QBGoalPopUpButton* popup = m_pane->goalsPopup();
    // Read before events are processed, so the answer cannot have arrived yet.
    EXPECT_EQ(popup->text(), QStringLiteral("Loading Goals…"));
    EXPECT_FALSE(popup->isEnabled());
    ASSERT_TRUE(waitFor([&] { return popup->text() == QLatin1String("No Goals"); }));
    EXPECT_FALSE(popup->isEnabled());
    EXPECT_EQ(popup->width(), 170);
    // Without goals the edit entry is gone as well, and editGoal below returns null instead of a
    // sheet.
    EXPECT_EQ(menuTitles(popup->popupMenu()), QStringList{"No Goals"});
    EXPECT_EQ(m_pane->editGoal(), nullptr);
}

TEST_F(KRBookshelvesControllerTest, TheProgressBarFillsItsShareOfTheTrack)
{
    const QSize size(60, 10);
    // The two flags tell whether the pixels at x = 10 and x = 52 are filled. With 5 of 10 the fill
    // ends near the middle, so the first is dark and the second is not. 15 of 10 stops at a full
    // bar, and a negative value or a maximum of 0 fills nothing.
    const struct
    {
        double progress;
        double max;
        bool startFilled;
        bool endFilled;
    } cases[] = {
        {0, 10, false, false}, {5, 0, false, false}, {5, 10, true, false}, {15, 10, true, true}, {-3, 10, false, false},
    };
    for (const auto& c : cases) {
        const QImage bar = QBGoalPopUpButton::imageForProgress(c.progress, c.max, size);
        // Left of x = 5 nothing is drawn; the track is light grey, the fill dark grey.
        EXPECT_EQ(qAlpha(bar.pixel(2, 5)), 0);
        EXPECT_EQ(QColor(bar.pixel(10, 5)) == QColor(Qt::darkGray), c.startFilled) << c.progress << "/" << c.max;
        EXPECT_EQ(QColor(bar.pixel(52, 5)) == QColor(Qt::darkGray), c.endFilled) << c.progress << "/" << c.max;
        // The track itself is drawn to its end whatever the progress.
        EXPECT_NE(qAlpha(bar.pixel(52, 5)), 0);
    }
}

TEST_F(KRBookshelvesControllerTest, OpeningAShelfTwiceBringsTheSameWindowAndLoadsItAgain)
{
    // The pane is never given this object, yet the rows it opens arrive here, so it has to exist
    // before the first row is opened.
    KRBookshelfWindows windows(QBBooksWindowController::factory());
    KRBookshelvesController& p = pane();
    p.tableView()->setFocus();
    p.tableView()->setCurrentRow(0);
    QTest::keyClick(p.tableView(), Qt::Key_Return);
    ASSERT_EQ(windows.count(), 1);
    // 101 is the id of the shelf in row 0; windows are found by shelf id, not by row.
    KRToolWindow* window = windows.windowForBookshelf(101);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Currently reading"));
    // One request comes from the pane, which loads the books for its row, and another from the
    // window.
    ASSERT_TRUE(waitFor([&] { return requestsOf(QStringLiteral("GET"), QStringLiteral("/books/bookshelves/101")) >= 2; }));
    const int loads = requestsOf(QStringLiteral("GET"), QStringLiteral("/books/bookshelves/101"));

    // Closing must keep the window registered, so that opening the row again shows the same object
    // and loads its books anew.
    window->window()->close();
    p.openRow(0);
    EXPECT_EQ(windows.count(), 1);
    EXPECT_EQ(windows.windowForBookshelf(101), window);
    EXPECT_TRUE(window->window()->isVisible());
    ASSERT_TRUE(waitFor([&] { return requestsOf(QStringLiteral("GET"), QStringLiteral("/books/bookshelves/101")) > loads; }));

    // A shelf without books opens a window too.
    p.openRow(2);
    EXPECT_EQ(windows.count(), 2);
    // There are four rows, so row 9 must be ignored.
    p.openRow(9);
    EXPECT_EQ(windows.count(), 2);
}

TEST_F(KRBookshelvesControllerTest, TheCalendarTabHidesTheShelvesAndComingBackSendsNothing)
{
    KRBookshelvesController& p = pane();
    // Taken before the tabs change, so that a reload of the shelves on coming back would show as a
    // higher count.
    const int lists = requestsOf(QStringLiteral("GET"), kShelves);
    p.tabsControl()->setCurrentIndex(1);
    EXPECT_TRUE(p.showingCalendar());
    ASSERT_NE(p.calendarController(), nullptr);
    EXPECT_TRUE(p.calendarController()->isVisible());
    EXPECT_FALSE(p.tableView()->isVisible());
    const int stops = m_stops;
    p.selectTab(0);
    EXPECT_FALSE(p.showingCalendar());
    EXPECT_TRUE(p.tableView()->isVisible());
    // Coming back reports that loading has stopped, before selectTab returns, although nothing was
    // asked for.
    EXPECT_EQ(m_stops, stops + 1);
    EXPECT_EQ(requestsOf(QStringLiteral("GET"), kShelves), lists);
    EXPECT_EQ(p.bookshelves().size(), 4);
}

TEST_F(KRBookshelvesControllerTest, ChangesFromABooksWindowUpdateTheRows)
{
    KRBookshelvesController& p = pane();
    const int lists = requestsOf(QStringLiteral("GET"), kShelves);
    const int shelf = requestsOf(QStringLiteral("GET"), QStringLiteral("/books/bookshelves/101"));
    auto& center = NotificationCenter::defaultCenter();
    // The notification carries the shelf itself. A shelf that already has books keeps its place in
    // the list, so its own books are asked for and the list of shelves is not.
    center.post(BookWasRemoved, nullptr, {{KeyBookshelf, p.bookshelves().at(0).toItem()}});
    ASSERT_TRUE(waitFor([&] { return requestsOf(QStringLiteral("GET"), QStringLiteral("/books/bookshelves/101")) > shelf; }));
    EXPECT_EQ(requestsOf(QStringLiteral("GET"), kShelves), lists);
    // An empty shelf that got a book needs a taller row: every shelf again.
    center.post(BookWasAdded, nullptr, {{KeyBookshelf, p.bookshelves().at(2).toItem()}});
    // Row 2 was the empty shelf with a height of 44, so a reload of its books alone would not be
    // enough.
    ASSERT_TRUE(waitFor([&] { return requestsOf(QStringLiteral("GET"), kShelves) > lists; }));
}
