// The Bookmarks section against the local service: tabs by plan, the tags menu
// and its commands, the page of a tag, the row's spinner, and the pane in the
// main window with the application's menus.

#include <QAction>
#include <QLineEdit>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "library/KRBookmarkController.h"
#include "library/QBBookmarksController.h"
#include "library/QBHighlightsController.h"
#include "library/QBLinksController.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppMenus.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/library/MenuTitles.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRSectionPanes.h"
#include "timeline/KRSections.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/KRTimelineCommands.h"
#include "timeline/KRTimelineController.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

namespace {

const QString kPage = QStringLiteral("/hybrid/bookmarks");
const QString kTags = QStringLiteral("/posts/bookmarks/tags");

// The application's end of the command chain.
class Application : public QObject
{
    Q_OBJECT

public:
    // Q_INVOKABLE makes these callable by name through the meta-object, with the sender as
    // argument. The log shows which commands travelled past the pane and the window to the end of
    // the chain, and in what order.
    Q_INVOKABLE void showAllTags(QObject*) { log << QStringLiteral("showAllTags"); }
    Q_INVOKABLE void newBookmark(QObject*) { log << QStringLiteral("newBookmark"); }
    Q_INVOKABLE void newDocument(QObject*) { log << QStringLiteral("newDocument"); }
    QStringList log;
};

} // namespace

// A test takes one of two routes: pane() for a pane alone in a plain window, or window() for the
// pane inside the main window with menus and command router. Both run against the sample bookmarks
// of one signed-in user, and what happened is read from the service's recorded requests, m_spinner
// and m_app.log.
class QBBookmarksControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        ServiceRoutes::installSampleBookmarks(env().service().state(), QStringLiteral("ann"));
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(&m_observer, ShellNotifications::InitialHybridLoadDidComplete, [this](const Notification&) { m_signedIn = true; });
        // One handler serves both notifications and keeps those for the Bookmarks row: true for a
        // start, false for a stop. The last entry therefore tells whether the row is spinning.
        for (const QString& name : {TimelineDidStartLoading, TimelineDidStopLoading}) {
            center.addObserver(&m_observer, name, [this](const Notification& n) {
                if (n.userInfo.value(KeyRow).toInt() == int(KRSectionKind::Bookmarks))
                    m_spinner << (n.name == TimelineDidStartLoading);
            });
        }
    }
    void TearDown() override
    {
        // The window goes before the router, because its menu bar was made with a reference to the
        // router. reset() clears the pointer before deleting, so a chain asked for meanwhile
        // leaves the window out.
        m_window.reset();
        m_router.reset();
        // Deleted while the test environment is still up. The pane also takes itself off m_host,
        // so the host does not delete it again; in tests that use window() the pointer is null and
        // this does nothing.
        delete m_pane;
        QuillbyTest::TearDown();
    }

    // Call it before the pane is made, as the tests here do.
    void setPremium(bool premium) { KRSettings::setBool(premium, SettingsKeys::IsPremium); }
    // A pane on its own, in a plain window, with its recent tags loaded.
    QBBookmarksController& pane()
    {
        m_host.resize(700, 600);
        m_pane = new QBBookmarksController(&m_host);
        m_host.show();
        // First the request is seen, then the five sample tags have arrived in the pane. The exact
        // count of 1 means this helper works once per test. EXPECT is used because ASSERT cannot
        // leave a function that returns a value.
        EXPECT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), kTags) == 1; }));
        EXPECT_TRUE(waitFor([&] { return m_pane->tags().size() == 5; }));
        return *m_pane;
    }
    // The raw queries of the page's requests, in order.
    QList<QByteArray> pageQueries()
    {
        // Raw queries are kept undecoded, so tests can check the percent encoding itself.
        QList<QByteArray> queries;
        for (const RecordedRequest& request : env().service().requests()) {
            if (request.path == kPage)
                queries << request.rawQuery;
        }
        return queries;
    }
    // The main window with the application's menus, showing Bookmarks.
    KRTimelineController& window()
    {
        KRSectionPanes panes;
        panes.provide<QBBookmarksController>(int(KRSectionKind::Bookmarks));
        m_window = std::make_unique<KRTimelineController>(std::move(panes));
        // The chain is built anew for each command, so it starts with whatever pane is showing at
        // that moment. After it come the window's own commands and last the application, which
        // gets what the others leave.
        m_router = std::make_unique<KRCommandRouter>([this] {
            QList<QObject*> chain;
            if (m_window && m_window->rootController())
                chain << m_window->rootController();
            if (m_window)
                chain << m_window->commands();
            return chain << &m_app;
        });
        // The menu bar needs both the router and the window, so it can't be made earlier.
        m_window->setMenuBar(KRAppMenus::makeMenuBar(*m_router, m_window.get()));
        m_window->resize(900, 700);
        m_window->show();
        // Shortcuts of a window fire only while it is active, and the keyboard checks rely on
        // them.
        QApplication::setActiveWindow(m_window.get());
        // The pages sign in first.
        EXPECT_TRUE(waitFor([&] { return m_signedIn; }));
        // This is the call that brings up the Bookmarks pane.
        m_window->showFavorites();
        return *m_window;
    }
    // Null before window() has run and while another pane is showing, so callers wait for it
    // first.
    QBBookmarksController* shownPane() const
    {
        return m_window ? qobject_cast<QBBookmarksController*>(m_window->rootController()) : nullptr;
    }

    QWidget m_host;
    QBBookmarksController* m_pane = nullptr;
    std::unique_ptr<KRTimelineController> m_window;
    std::unique_ptr<KRCommandRouter> m_router;
    Application m_app;
    QObject m_observer;
    QList<bool> m_spinner;
    bool m_signedIn = false;
};

TEST_F(QBBookmarksControllerTest, WithoutThePlanThereAreNoTabsAndEveryTabIsThePages)
{
    setPremium(false);
    QBBookmarksController& p = pane();
    EXPECT_FALSE(p.tabsControl()->isVisible());
    // 1 and 2 are the tabs the plan would add, while 7 and -1 name no tab at all. Every one of
    // them must land on the page.
    for (int tab : {1, 2, 7, -1}) {
        p.showTab(tab);
        EXPECT_EQ(p.selectedTab(), 0) << tab;
        EXPECT_TRUE(p.isShowingPage());
    }
    // The two lists are not created without the plan, so their requests are never sent either.
    EXPECT_EQ(p.highlightsController(), nullptr);
    EXPECT_EQ(p.linksController(), nullptr);
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), QStringLiteral("/posts/bookmarks/highlights")), 0);
}

TEST_F(QBBookmarksControllerTest, WithThePlanTheTabsShowTheirContentsAndTheSpinnerFollowsAllThree)
{
    setPremium(true);
    QBBookmarksController& p = pane();
    EXPECT_TRUE(p.tabsControl()->isVisible());
    // Alone, the pane has no window to tell it that its page has loaded.
    EXPECT_TRUE(p.isLoading());
    p.bookmarksDidFinishLoading();
    EXPECT_FALSE(p.isLoading());

    // The links answer late: the page's load ending leaves the row spinning.
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), QVariantList{}}});
    // The delay leaves time to see the loading state; an immediate answer could be over before the
    // checks below.
    slow.delayMs = 400;
    env().service().script(QStringLiteral("GET"), QStringLiteral("/posts/bookmarks/links"), slow);
    // Drops the entries from the page's own load, so what follows belongs to the change of tab.
    m_spinner.clear();
    // Goes through the tab bar, as a click would. Further down showTab() is used instead, and then
    // the tab bar must follow.
    p.tabsControl()->setCurrentIndex(QBBookmarksController::LinksTab);
    EXPECT_EQ(p.selectedTab(), int(QBBookmarksController::LinksTab));
    ASSERT_NE(p.linksController(), nullptr);
    EXPECT_FALSE(p.isShowingPage());
    EXPECT_TRUE(p.linksController()->isVisible());
    EXPECT_FALSE(p.webView()->isVisible());
    EXPECT_FALSE(p.tagsButton()->isVisible());
    EXPECT_TRUE(p.isLoading());
    // The pane must also announce the loading, since the row's spinner learns of it by
    // notification and not by asking isLoading().
    ASSERT_FALSE(m_spinner.isEmpty());
    EXPECT_TRUE(m_spinner.last());
    ASSERT_TRUE(waitFor([&] { return !p.isLoading(); }));
    EXPECT_FALSE(m_spinner.last());

    p.showTab(QBBookmarksController::HighlightsTab);
    ASSERT_NE(p.highlightsController(), nullptr);
    EXPECT_EQ(p.tabsControl()->currentIndex(), int(QBBookmarksController::HighlightsTab));
    ASSERT_TRUE(waitFor([&] { return !p.isLoading(); }));
    EXPECT_EQ(p.highlightsController()->currentHighlights().size(), 2);

    // A tag chosen from elsewhere brings the page back.
    NotificationCenter::defaultCenter().post(QStringLiteral("QBSelectTagNotification"), nullptr,
                                             {{QStringLiteral("name"), QStringLiteral("photos")}});
    EXPECT_EQ(p.selectedTab(), 0);
    EXPECT_TRUE(p.webView()->isVisible());
    EXPECT_EQ(p.currentTag(), QStringLiteral("photos"));
}

TEST_F(QBBookmarksControllerTest, TheHeaderKeepsItsHeightInATallWindowOnEveryTab)
{
    setPremium(true);
    QBBookmarksController& p = pane();
    // The pane is made taller than its host on purpose: with 1600 to share out, a header that can
    // stretch would take some of the extra height.
    p.resize(700, 1600);
    auto* header = p.findChild<QFrame*>(QStringLiteral("headerBox"));
    ASSERT_NE(header, nullptr);
    // Measures whichever content is showing; when neither list is visible, that is the page.
    const auto contentHeight = [&]() -> int {
        if (p.linksController() && p.linksController()->isVisible())
            return p.linksController()->height();
        if (p.highlightsController() && p.highlightsController()->isVisible())
            return p.highlightsController()->height();
        return p.webView()->height();
    };
    // Ends on the tab it began with, to catch a height left behind by another tab.
    for (int tab : {QBBookmarksController::BookmarksTab, QBBookmarksController::LinksTab,
                    QBBookmarksController::HighlightsTab, QBBookmarksController::BookmarksTab}) {
        p.showTab(tab);
        // Layout changes wait in the event queue. Delivering them here puts the new sizes in force
        // before they are measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // With the header at 44, the content is left 1600 - 44 = 1556.
        EXPECT_EQ(header->height(), 44) << tab;
        // The content below takes the rest of the window.
        EXPECT_EQ(contentHeight(), 1600 - 44) << tab;
    }
}

TEST_F(QBBookmarksControllerTest, TheTagsMenuIsRebuiltUnderItsTitleWithOneSetOfCommands)
{
    // No recent tags: the two commands only.
    env().service().script(QStringLiteral("GET"), kTags, ScriptedAnswer::json(QVariantList{}));
    // pane() can't be used here because it waits for five tags. The empty answer is scripted
    // before the pane exists, so its first request gets it; later fetches receive the sample tags.
    m_host.resize(700, 600);
    m_pane = new QBBookmarksController(&m_host);
    m_host.show();
    QBBookmarksController& p = *m_pane;
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), kTags) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(menuTitles(p.tagsMenu()), (QStringList{"All Tags", "New Bookmark"}));
    const QList<QAction*> commands = p.tagsMenu()->actions();
    EXPECT_EQ(commands.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    EXPECT_EQ(commands.at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+B")));

    // Two rebuilds with tags leave one set, the tags in the answer's order.
    const QStringList withTags{"Recent Tags", "home", "recipes", "photos", "Home", "books", "-", "All Tags", "New Bookmark"};
    // The second round matters: a rebuild that added to the menu without clearing it would show
    // its title and commands twice.
    for (int round = 0; round < 2; ++round) {
        const int asked = env().service().count(QStringLiteral("GET"), kTags);
        p.fetchTags();
        ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), kTags) == asked + 1; }));
        // The request is counted before its answer has reached the pane, so the menu needs a wait
        // of its own.
        ASSERT_TRUE(waitFor([&] { return menuTitles(p.tagsMenu()) == withTags; })) << menuTitles(p.tagsMenu()).join(',').toStdString();
    }
    // A failed answer leaves the menu as it was.
    env().service().script(QStringLiteral("GET"), kTags, ScriptedAnswer::json(QVariantMap{}, 500));
    p.fetchTags();
    // Four requests: the first empty one, two rebuilds and this failure.
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), kTags) == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(menuTitles(p.tagsMenu()), withTags);
    // The title is an item that can't be chosen; it must not act as a tag.
    EXPECT_FALSE(p.tagsMenu()->actions().first()->isEnabled());
    // Takes the first tags request, the one the pane sends by itself. The parameters ask for
    // recent tags, ten at most.
    const QList<QPair<QString, QString>> query = [&] {
        for (const RecordedRequest& request : env().service().requests())
            if (request.path == kTags)
                return request.query;
        return QList<QPair<QString, QString>>{};
    }();
    EXPECT_EQ(query, (QList<QPair<QString, QString>>{{"recent", "1"}, {"count", "10"}}));
}

TEST_F(QBBookmarksControllerTest, ATagLoadsItsPageEncodedAndClearingItLoadsAll)
{
    QBBookmarksController& p = pane();
    // The first page load has to be recorded before a tag is chosen, or the counts of 2, 3 and 4
    // below would be out of step.
    ASSERT_TRUE(waitFor([&] { return pageQueries().size() == 1; }));

    p.selectTagWithName(QStringLiteral("a b&c"));
    EXPECT_TRUE(p.currentTagField()->isVisible());
    EXPECT_TRUE(p.currentTagCloseButton()->isVisible());
    ASSERT_TRUE(waitFor([&] { return pageQueries().size() == 2; }));
    EXPECT_EQ(pageQueries().last(), QByteArray("tag=a%20b%26c"));

    // Picking a tag from the menu: the item's title doubles "&" but the tag does not.
    QAction* home = nullptr;
    // Finds the item by its data, which holds the tag itself. The comparison is with case, so
    // "home" is passed over.
    for (QAction* item : p.tagsMenu()->actions())
        if (item->data().toString() == QLatin1String("Home"))
            home = item;
    ASSERT_NE(home, nullptr);
    home->trigger();
    ASSERT_TRUE(waitFor([&] { return pageQueries().size() == 3; }));
    EXPECT_EQ(pageQueries().last(), QByteArray("tag=Home"));
    EXPECT_EQ(p.currentTag(), QStringLiteral("Home"));

    QTest::mouseClick(p.currentTagCloseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return pageQueries().size() == 4; }));
    // Clearing the tag loads the page with no query, the same address as at the start.
    EXPECT_TRUE(pageQueries().last().isEmpty());
    EXPECT_FALSE(p.currentTagField()->isVisible());
    EXPECT_EQ(QBBookmarksController::bookmarksURL({}).toString(), env().service().baseUrl() + kPage);
}

TEST_F(QBBookmarksControllerTest, ABookmarkSavedInItsWindowShowsInThePaneWithoutARefresh)
{
    QBBookmarksController& p = pane();
    ASSERT_TRUE(waitFor([&] { return pageQueries().size() == 1; }));
    p.selectTagWithName(QStringLiteral("Home"));
    ASSERT_TRUE(waitFor([&] { return pageQueries().size() == 2; }));
    // Later checks count from here, since choosing a tag may itself have changed the number.
    const int tags = env().service().count(QStringLiteral("GET"), kTags);

    // As a person saves one: the address typed into the New Bookmark window, then Save.
    KRBookmarkController bookmark;
    bookmark.showBookmarkWindow();
    QWidget* window = bookmark.window();
    // Typed keys need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::keyClicks(bookmark.urlField(), QStringLiteral("https://new.example/article"));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    // The window closes once the bookmark is saved; after the refusal below it stays open.
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(env()
                  .service()
                  .requests(QStringLiteral("POST"), QStringLiteral("/micropub"))
                  .last()
                  .formValue(QStringLiteral("bookmark-of")),
              QStringLiteral("https://new.example/article"));

    // The page (of the tag still chosen) and its recent tags load again.
    ASSERT_TRUE(waitFor([&] { return pageQueries().size() == 3; }));
    // The reload must keep the chosen tag and not fall back to the full list.
    EXPECT_EQ(pageQueries().last(), QByteArray("tag=Home"));
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), kTags) == tags + 1; }));

    // A refused bookmark changes nothing in the pane.
    env().service().script(
        QStringLiteral("POST"), QStringLiteral("/micropub"),
        ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")}}, 400));
    bookmark.showBookmarkWindow();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    // The window stays open after a refusal, so the end of saving is the signal to wait for.
    ASSERT_TRUE(waitFor([&] { return !bookmark.isSaving(); }));
    EXPECT_TRUE(window->isVisible());
    QCoreApplication::processEvents();
    // Still the three loads from before: a refusal must not reload the page.
    EXPECT_EQ(pageQueries().size(), 3);
}

TEST_F(QBBookmarksControllerTest, InTheWindowTheMenuReusesTheApplicationsCommandsAndLinksGoToTheBrowser)
{
    setPremium(true);
    KRTimelineController& w = window();
    ASSERT_TRUE(waitFor([&] { return shownPane() && shownPane()->tags().size() == 5; }));
    QBBookmarksController* p = shownPane();

    // One item per command in the window: the shortcut fires the application's.
    const QList<QAction*> items = p->tagsMenu()->actions();
    ASSERT_GE(items.size(), 2);
    // The property holds the name of the router's command, colon included. Its presence shows that
    // the item belongs to the router and is not one the pane made for itself.
    EXPECT_EQ(items.at(items.size() - 2)->property(KRCommandRouter::kActionProperty).toByteArray(),
              QByteArray("showAllTags:"));
    EXPECT_EQ(items.last()->property(KRCommandRouter::kActionProperty).toByteArray(), QByteArray("newBookmark:"));
    // Qt triggers neither of two active actions that share a shortcut. A second item with the same
    // keys would therefore leave the log empty.
    QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_app.log, (QStringList{"showAllTags", "newBookmark"}));

    // New Post goes on to the application unless a highlight is selected.
    m_router->perform("newDocument:");
    EXPECT_EQ(m_app.log.last(), QStringLiteral("newDocument"));

    // A bookmark's own page on the service opens in the browser.
    const auto script = [&](const QString& source) {
        QVariant answer;
        bool done = false;
        p->webView()->runJavaScript(source, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    };
    // Asks again and again until the page has drawn its list; a click before that would find no
    // link.
    ASSERT_TRUE(waitFor([&] { return script(QStringLiteral("!!document.querySelector('a.bookmark_title')")).toBool(); }));
    // The closing 1 gives the script a simple value to return.
    script(QStringLiteral("document.querySelector('a.bookmark_title').click(); 1"));
    ASSERT_TRUE(waitFor([&] { return !env().opener().opened().isEmpty(); }));
    EXPECT_EQ(env().opener().opened().first().path(), QStringLiteral("/bookmarks/301"));
    // The list itself stays where it was: the link is opened outside and not followed in the pane.
    EXPECT_EQ(p->webView()->url().path(), kPage);
}

#include "QBBookmarksControllerTest.moc"
