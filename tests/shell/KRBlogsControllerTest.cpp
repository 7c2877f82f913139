/*
 * Runs the blog list against a local scripted service and checks what reaches the cache, the
 * settings, the menu and the chooser. The fixture signs in ann and bob on both sides and leaves
 * ann current, so a plain fetch() asks with ann's token and fills ann's cache. The menu and the
 * chooser show what that cache holds, so tests fetch before they expect blogs in either. A choice
 * is kept in the settings and announced by a notification. Answers must be scripted before the
 * request that should meet them, and the spinner's delay runs on a clock moved by hand.
 */
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRSession.h"
#include "shell/views/KRBlogCell.h"
#include "shell/views/KRBlogsController.h"
#include "tests/support/QuillbyTest.h"

namespace {

QVariantMap blog(const QString& uid, const QVariant& name)
{
    return {{QStringLiteral("uid"), uid}, {QStringLiteral("name"), name}};
}

const QString kAnnBlog = QStringLiteral("https://ann.example/");
const QString kAnnNotes = QStringLiteral("https://notes.ann.example/");

// Every "KRUpdatedBlog", with its sender.
class UpdatedBlogLog : public QObject
{
public:
    // Only announcements made after construction are logged, so a test creates the log once its
    // own preparatory choices are done.
    UpdatedBlogLog()
    {
        NotificationCenter::defaultCenter().addObserver(
            this, ShellNotifications::UpdatedBlog,
            [this](const Notification& n) { senders.append(n.sender); });
    }
    // In order of arrival: null for a choice made from the menu, the chooser itself for one made
    // in its rows.
    QList<QObject*> senders;
};

} // namespace

class KRBlogsControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
        signIn(QStringLiteral("bob"), QStringLiteral("bob-token"));
        // The middle record has no name, so a fetch keeps two of these three and kAnnNotes ends up
        // at index 1, which later tests rely on.
        setDestinations(QStringLiteral("ann"), {blog(kAnnBlog, QStringLiteral("ann.example")),
                                                blog(QStringLiteral("https://draft.ann.example/"), QString()),
                                                blog(kAnnNotes, QStringLiteral("notes.ann.example"))});
    }
    void signIn(const QString& username, const QString& token)
    {
        // The same token goes to the client and to the service, or the service could not tell
        // whose destinations a request asks for.
        const KRAccount account = env().signIn(username, token);
        const QString site = username + QStringLiteral(".example");
        env().service().state().addAccount(token, {{QStringLiteral("username"), username},
                                                   {QStringLiteral("default_site"), site}});
        // currentDestinationName() falls back to this setting while no blog is chosen.
        KRSettings::setString(site, SettingsKeys::AccountDefaultSite, account);
    }
    void setDestinations(const QString& username, const QVariantList& destinations)
    {
        // The running service shares this state, so the insert happens under its mutex; the guard
        // holds it until the function returns.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().destinations.insert(username, destinations);
    }
    static void makeCurrent(const QString& username)
    {
        // Affects what is asked and read from now on; a request already under way still belongs to
        // the account that started it.
        KRSession::shared().switchAccount(username);
    }
    // Fetches and waits for the completion; the list it received.
    QVariantList fetch()
    {
        // The optional tells "not called yet" from "called with an empty list", which is a valid
        // result here.
        std::optional<QVariantList> received;
        KRBlogsController::fetchDestinationsInBackground([&](const QVariantList& list) {
            EXPECT_TRUE(Dispatch::isMainThread());
            received = list;
        });
        EXPECT_TRUE(waitFor([&] { return received.has_value(); }));
        // After a timeout the expectation above has already failed, and an empty list is returned
        // instead of reading an optional without a value.
        return received.value_or(QVariantList());
    }
    static QStringList names(const QVariantList& destinations)
    {
        QStringList list;
        for (const QVariant& d : destinations)
            list << d.toMap().value(QStringLiteral("name")).toString();
        return list;
    }
};

// A record is kept if it is a map with a string uid and a name that is not empty. Of the six
// entries given, the first and the last pass; the others fail on a numeric uid, an empty name, a
// missing name and not being a map.
TEST(KRBlogsNormalizingTest, KeepsNamedRecordsAndTheirNonNullMembers)
{
    const QVariantList given = {
        QVariantMap{{"uid", "https://a.example/"},
                    {"name", "a.example"},
                    {"quillby-audio", true},
                    {"note", QVariant::fromValue(nullptr)},
                    {"extra", QVariantMap{{"inner", QVariant::fromValue(nullptr)}}}},
        QVariantMap{{"uid", 12}, {"name", "numbered.example"}},
        QVariantMap{{"uid", "https://b.example/"}, {"name", ""}},
        QVariantMap{{"uid", "https://c.example/"}},
        QStringLiteral("https://d.example/"),
        QVariantMap{{"uid", "https://e.example/"}, {"name", "e.example"}},
    };
    const QVariantList records = KRBlogsController::normalizedDestinationsFromDestinations(given);
    // Stops the test here on a wrong count, because the indexes below would otherwise run past the
    // end.
    ASSERT_EQ(records.size(), 2);
    const QVariantMap first = records[0].toMap();
    EXPECT_EQ(first.value("quillby-audio"), QVariant(true));
    EXPECT_FALSE(first.contains("note"));
    EXPECT_TRUE(first.contains("extra")) << "only the entry's own null members are left out";
    // Comparing the whole map shows that normalizing adds no member of its own and that the order
    // of the input is kept.
    EXPECT_EQ(records[1].toMap(), (QVariantMap{{"uid", "https://e.example/"}, {"name", "e.example"}}));

    // Anything but a list gives an empty list, even a single map that holds a uid.
    EXPECT_TRUE(
        KRBlogsController::normalizedDestinationsFromDestinations(QVariantMap{{"uid", "x"}}).isEmpty());
    EXPECT_TRUE(KRBlogsController::normalizedDestinationsFromDestinations(QVariant()).isEmpty());
}

TEST_F(KRBlogsControllerTest, AFetchGivesTheBlogsMenu)
{
    EXPECT_TRUE(KRBlogsController::blogsMenuItems().isEmpty());
    const QVariantList fetched = fetch();
    EXPECT_EQ(names(fetched),
              (QStringList{QStringLiteral("ann.example"), QStringLiteral("notes.ann.example")}));
    // The completion receives the same normalized list that was cached, not the raw answer with
    // its nameless record.
    EXPECT_EQ(KRBlogsController::cachedDestinations(), fetched);
    EXPECT_TRUE(KRBlogsController::hasMultipleCachedDestinations());
    // The key is the username followed by "_Destinations", so each account has a cache of its own.
    EXPECT_TRUE(UserDefaults::standard().contains(QStringLiteral("ann_Destinations")));

    const auto request = env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub")).last();
    EXPECT_EQ(request.rawQuery, QByteArray("q=config"));
    EXPECT_EQ(request.header("authorization"), QByteArray("Token ann-token"));

    // Nothing chosen: no item marked, and hosts show the account's default blog.
    std::unique_ptr<QMenu> menu(KRBlogsController::blogsMenu());
    EXPECT_EQ(menu->title(), QStringLiteral("Blogs"));
    // Being checkable sets the blog items apart from the separator and "New Blog...".
    QList<QAction*> blogs;
    for (QAction* action : menu->actions())
        if (action->isCheckable())
            blogs << action;
    ASSERT_EQ(blogs.size(), 2);
    for (QAction* action : blogs)
        EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(KRBlogsController::currentDestinationName(), QStringLiteral("ann.example"));
    // QString treats null and empty as equal, so this accepts either as "no choice".
    EXPECT_EQ(KRBlogsController::currentDestinationUID(), QStringLiteral(""));

    // One blog: still a menu of one, but no chevron.
    setDestinations(QStringLiteral("ann"), {blog(kAnnBlog, QStringLiteral("ann.example"))});
    // A new answer replaces the cache instead of being merged into it: two blogs become one.
    fetch();
    EXPECT_FALSE(KRBlogsController::hasMultipleCachedDestinations());
    EXPECT_EQ(KRBlogsController::blogsMenuItems().size(), 1);
}

TEST_F(KRBlogsControllerTest, ChoosingABlogStoresItAndAnnouncesIt)
{
    fetch();
    UpdatedBlogLog log;
    std::unique_ptr<QMenu> menu(KRBlogsController::blogsMenu());
    // Index 1 is kAnnNotes: blogs come first in the menu, in the order of the cache.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID), kAnnNotes);
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::CurrentDestinationName),
              QStringLiteral("notes.ann.example"));
    // The stored uid is what later requests send as their destination, so a choice takes effect
    // without being passed along.
    EXPECT_EQ(KRSettings::networkingArgsForDestination().value(QStringLiteral("mp-destination")), kAnnNotes);
    EXPECT_EQ(log.senders, QList<QObject*>{nullptr});

    // The menu marks the choice; choosing it again still announces it.
    menu.reset(KRBlogsController::blogsMenu());
    EXPECT_FALSE(menu->actions().at(0)->isChecked());
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    menu->actions().at(1)->trigger();
    EXPECT_EQ(log.senders.size(), 2);

    // An item without a record changes nothing.
    QAction stray(QStringLiteral("stray"));
    // The action was not made by blogsMenu(), so it carries no destination; the selection must
    // ignore it and keep the former choice.
    KRBlogsController::selectDestinationMenuItem(&stray);
    EXPECT_EQ(log.senders.size(), 2);
    EXPECT_EQ(KRBlogsController::currentDestinationUID(), kAnnNotes);
}

// "New Blog..." ends the menu, after the blogs, whatever the cache holds.
TEST_F(KRBlogsControllerTest, TheBlogsMenuEndsWithNewBlog)
{
    // The uncached pass has to come first, since the fetch of the second pass fills a cache that
    // nothing empties in between.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached);
        if (cached)
            fetch();
        UpdatedBlogLog log;
        std::unique_ptr<QMenu> menu(KRBlogsController::blogsMenu());
        const QList<QAction*> actions = menu->actions();
        // Two blogs, a separator and "New Blog..." make 4; with nothing cached the separator goes
        // too and 1 is left.
        ASSERT_EQ(actions.size(), cached ? 4 : 1);
        EXPECT_EQ(actions.last()->text(), QStringLiteral("New Blog..."));
        EXPECT_FALSE(actions.last()->isCheckable());
        if (cached)
            EXPECT_TRUE(actions.at(2)->isSeparator());
        // Drops the URL opened in the previous pass, so the comparison below sees just this one.
        env().opener().clear();
        actions.last()->trigger();
        EXPECT_EQ(env().opener().opened(), QList<QUrl>{QUrl(ServiceBaseURL() + QStringLiteral("/new/site"))});
        // Opening the page for a new blog is not a choice: nothing is announced and the
        // destination stays as it was.
        EXPECT_TRUE(log.senders.isEmpty());
        EXPECT_EQ(KRBlogsController::currentDestinationUID(), QStringLiteral(""));
    }
}

TEST_F(KRBlogsControllerTest, AnAnswerIsKeptForTheAccountThatAsked)
{
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{
        {QStringLiteral("destination"), QVariantList{blog(kAnnBlog, QStringLiteral("ann.example")),
                                                     blog(kAnnNotes, QStringLiteral("notes.ann.example"))}}});
    // Long enough for the switch to bob to happen while ann's request is still waiting for its
    // answer.
    slow.delayMs = 200;
    env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub"), slow);
    std::optional<QVariantList> received;
    KRBlogsController::fetchDestinationsInBackground([&](const QVariantList& list) { received = list; });
    // The order matters: the request must have been started as ann before the current account
    // changes.
    makeCurrent(QStringLiteral("bob"));
    ASSERT_TRUE(waitFor([&] { return received.has_value(); }));

    EXPECT_EQ(names(*received),
              (QStringList{QStringLiteral("ann.example"), QStringLiteral("notes.ann.example")}));
    // cachedDestinations() reads the key of whoever is current now. An answer stored under the
    // current user on arrival would wrongly turn up here.
    EXPECT_TRUE(KRBlogsController::cachedDestinations().isEmpty()) << "bob's cache";
    EXPECT_EQ(KRBlogsController::cachedDestinationsForKey(QStringLiteral("ann_Destinations")).size(), 2);
}

TEST_F(KRBlogsControllerTest, AnswersThatAreNotJSONObjectsKeepTheCache)
{
    fetch();
    const QVariantList cached = KRBlogsController::cachedDestinations();
    // In turn: an error page, valid JSON whose top level is an array, JSON that is cut off, and a
    // connection that is dropped.
    const ScriptedAnswer answers[] = {
        ScriptedAnswer::text("<html>Bad gateway</html>", "text/html", 502),
        ScriptedAnswer::json(QVariantList{blog(kAnnBlog, QStringLiteral("x"))}),
        ScriptedAnswer::text("{\"destination\": [", "application/json"),
        ScriptedAnswer::dropped(),
    };
    for (const ScriptedAnswer& answer : answers) {
        env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub"), answer);
        // The completion runs after a failure too and hands over the old cache, so a caller
        // waiting for it is not left hanging.
        EXPECT_EQ(fetch(), cached) << answer.body.toStdString();
    }
    // A JSON object without "destination" empties it.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub"),
                           ScriptedAnswer::json(QVariantMap{}));
    // This is a well-formed answer that lists no blogs, so unlike the failures above it overwrites
    // the cache.
    EXPECT_TRUE(fetch().isEmpty());
    EXPECT_FALSE(KRBlogsController::hasMultipleCachedDestinations());
}

TEST_F(KRBlogsControllerTest, AChoiceTheServiceNoLongerListsIsCleared)
{
    fetch();
    // Chooses kAnnNotes, the second cached record; the log is created afterwards so that this
    // announcement is not counted.
    KRBlogsController::selectDestination(KRBlogsController::cachedDestinations().at(1));
    UpdatedBlogLog log;

    // Still listed, or an empty list: the choice stays.
    fetch();
    setDestinations(QStringLiteral("ann"), {});
    fetch();
    // An empty list is not taken as proof that the blog is gone; just a list with other blogs in
    // it clears the choice.
    EXPECT_EQ(KRBlogsController::currentDestinationUID(), kAnnNotes);
    EXPECT_TRUE(log.senders.isEmpty());

    // Listed no more: posts go to the default blog again, and hosts hear of it.
    setDestinations(QStringLiteral("ann"), {blog(kAnnBlog, QStringLiteral("ann.example"))});
    fetch();
    // Exactly one announcement: the two fetches before it changed nothing and stayed silent.
    EXPECT_EQ(log.senders.size(), 1);
    EXPECT_EQ(KRBlogsController::currentDestinationUID(), QStringLiteral(""));
    EXPECT_EQ(KRSettings::networkingArgsForDestination().value(QStringLiteral("mp-destination")),
              QStringLiteral(""));
    EXPECT_EQ(KRBlogsController::currentDestinationName(), QStringLiteral("ann.example"));
}

TEST_F(KRBlogsControllerTest, CachesSurviveARestartAndGoAtSignOut)
{
    // A boolean and a null inside a nested map are the values most easily altered by being stored
    // and read back.
    setDestinations(QStringLiteral("ann"),
                    {QVariantMap{{QStringLiteral("uid"), kAnnBlog},
                                 {QStringLiteral("name"), QStringLiteral("ann.example")},
                                 {QStringLiteral("quillby-audio"), true},
                                 {QStringLiteral("limits"),
                                  QVariantMap{{QStringLiteral("size"), QVariant::fromValue(nullptr)}}}}});
    const QVariantList fetched = fetch();
    makeCurrent(QStringLiteral("bob"));
    fetch();
    // Reads the settings anew, as after a restart, so the checks below depend on what was really
    // stored.
    env().reopenSettings();
    // Ann's cache is read by its key while bob is current, and must equal the fetched list down to
    // the nested null.
    EXPECT_EQ(KRBlogsController::cachedDestinationsForKey(QStringLiteral("ann_Destinations")), fetched);
    EXPECT_EQ(KRBlogsController::cachedDestinations().size(), 1) << "bob's default blog";

    // Bob is current, yet ann's cache must go as well: the clearing covers both accounts.
    KRBlogsController::clearCachedDestinations();
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("ann_Destinations")));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("bob_Destinations")));
    // Without a username there is no key, rather than a bare "_Destinations" that accounts would
    // share.
    EXPECT_EQ(KRBlogsController::cachedDestinationsPrefKeyForUsername(QString()), QString());
}

TEST_F(KRBlogsControllerTest, TheChooserListsBlogsAndANewBlogRow)
{
    // Nothing cached: a slow answer shows the spinner after a second, not before.
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{
        {QStringLiteral("destination"), QVariantList{blog(kAnnBlog, QStringLiteral("ann.example")),
                                                     blog(kAnnNotes, QStringLiteral("notes.ann.example"))}}});
    // These are real milliseconds, while the spinner's delay counts on the hand-moved clock. The
    // checks before the wait therefore have 300 ms to run while the request is still open.
    slow.delayMs = 300;
    env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub"), slow);
    // Creating the chooser starts the fetch by itself, so the answer has to be scripted by now.
    KRBlogsController chooser;
    EXPECT_EQ(chooser.numberOfRows(), 1);
    EXPECT_EQ(chooser.titleForRow(0), QStringLiteral("New Blog..."));
    // One millisecond short of the delay; the next advance reaches it exactly, which pins down
    // both sides of the limit.
    env().clock().advance(KRBlogsController::kProgressDelayMs - 1);
    EXPECT_FALSE(chooser.isSpinnerShowing());
    env().clock().advance(1);
    EXPECT_TRUE(chooser.isSpinnerShowing());
    // Two blogs and the "New Blog..." row.
    ASSERT_TRUE(waitFor([&] { return chooser.numberOfRows() == 3; }));
    EXPECT_FALSE(chooser.isSpinnerShowing());
    ASSERT_EQ(chooser.tableView()->count(), 3);
    auto* cell = qobject_cast<KRBlogCell*>(chooser.tableView()->itemWidget(chooser.tableView()->item(2)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->nameField()->text(), QStringLiteral("New Blog..."));

    UpdatedBlogLog log;
    chooser.selectRow(1);
    EXPECT_EQ(KRBlogsController::currentDestinationUID(), kAnnNotes);
    // Here the sender is the chooser, where a choice from the menu sends null, so observers can
    // tell the two apart.
    EXPECT_EQ(log.senders, QList<QObject*>{&chooser});
    // The row after the last blog opens the page instead of choosing a destination.
    chooser.selectRow(2);
    ASSERT_EQ(env().opener().opened().size(), 1);
    EXPECT_EQ(env().opener().opened().first(), QUrl(env().service().baseUrl() + QStringLiteral("/new/site")));
}

TEST_F(KRBlogsControllerTest, AFailedRefreshStopsTheChoosersSpinner)
{
    // This is the first request to the service; the one the chooser makes on creation is the
    // second.
    fetch();
    KRBlogsController chooser;
    EXPECT_EQ(chooser.numberOfRows(), 3) << "the cache shows at once";
    // Waits until the chooser's own request has arrived. Otherwise that one could meet the failing
    // answer scripted below, in place of the explicit fetch.
    ASSERT_TRUE(waitFor(
        [&] { return env().service().count(QStringLiteral("GET"), QStringLiteral("/micropub")) == 2; }));

    ScriptedAnswer failing = ScriptedAnswer::text("<html>oops</html>", "text/html", 500);
    failing.delayMs = 300;
    env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub"), failing);
    chooser.fetchBlogs();
    env().clock().advance(KRBlogsController::kProgressDelayMs);
    EXPECT_TRUE(chooser.isSpinnerShowing());
    // A failure must end the spinner as an answer does.
    ASSERT_TRUE(waitFor([&] { return !chooser.isSpinnerShowing(); }));
    // The rows still come from the cache, two blogs and "New Blog...", since an error page does
    // not touch it.
    EXPECT_EQ(chooser.numberOfRows(), 3);
}
