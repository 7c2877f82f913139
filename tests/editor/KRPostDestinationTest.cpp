/*
 * Exercises KRPostDestination alone: which blog a post goes to, what that blog is called, and
 * which categories and cross-post services it is filed under. The answers come from two sources,
 * the account settings written in SetUp and the lists downloaded from the local service, so tests
 * that need a list start the download and wait for it to arrive. A blog bound to the post takes
 * precedence over the one in the settings. Several tests change the settings between checks and
 * expect the same object, or a new one, to follow.
 */
#include <QSignalSpy>

#include "editor/KRPostDestination.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/support/QuillbyTest.h"

// Where a post goes and how it is filed, without any editor, against the local service.
class KRPostDestinationTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
        KRSettings::setString(QStringLiteral("Ann's blog"), SettingsKeys::CurrentDestinationName);
        // Held until SetUp returns, so all three inserts into the service's shared state happen
        // under one lock.
        std::lock_guard guard(env().service().state().mutex);
        // The two blogs have different quillby-audio values; acceptsVideo() is later expected to
        // be false for Side, whose value is false, and true for Ann's blog.
        env().service().state().destinations.insert(
            QStringLiteral("ann"),
            QVariantList{QVariantMap{{"uid", "https://ann.example/"}, {"name", "Ann's blog"}, {"quillby-audio", true}},
                         QVariantMap{{"uid", "https://side.example/"}, {"name", "Side"}, {"quillby-audio", false}}});
        // The second target has no name on purpose: it can be selected like the other, but must
        // yield no title.
        env().service().state().syndicationTargets.insert(
            QStringLiteral("ann"), QVariantList{QVariantMap{{"uid", "https://social.example/@ann"}, {"name", "Social"}},
                                                QVariantMap{{"uid", "https://other.example/ann"}, {"name", ""}}});
        env().service().state().categories.insert(QStringLiteral("ann"), {QStringLiteral("Links"), QStringLiteral("Travel")});
    }
};

TEST_F(KRPostDestinationTest, TheBoundBlogWinsAndIsNamedFromTheListElseByItsHost)
{
    KRPostDestination destination;
    EXPECT_EQ(destination.currentDestinationUID(), QStringLiteral("https://ann.example/"));
    EXPECT_EQ(destination.currentDestinationName(), QStringLiteral("Ann's blog"));
    // With nothing bound and the setting emptied, the answer is the empty UID, which stands for
    // the default blog.
    KRSettings::setString(QString(), SettingsKeys::CurrentDestinationUID);
    EXPECT_EQ(destination.currentDestinationUID(), QStringLiteral("")) << "the account's default blog";
    // Checked apart because QString compares a null string equal to an empty one, so the line
    // above would pass for either.
    EXPECT_FALSE(destination.currentDestinationUID().isNull());

    destination.downloadBlogs();
    // Names and abilities of blogs other than the current one come from this list, so the cases
    // below have to wait for it.
    ASSERT_TRUE(waitFor([&] { return destination.destinations().size() == 2; }));
    // The first two blogs are in the downloaded list and take their name from it. The third is
    // not, so the host of its address serves as its name; the fourth has no host either, so the
    // UID itself is shown. A blog missing from the list is taken to accept video.
    const struct
    {
        QString bound;
        QString name;
        bool video;
    } cases[] = {
        {QStringLiteral("https://side.example/"), QStringLiteral("Side"), false},
        {QStringLiteral("https://ann.example/"), QStringLiteral("Ann's blog"), true},
        {QStringLiteral("https://gone.example/"), QStringLiteral("gone.example"), true},
        {QStringLiteral("12345"), QStringLiteral("12345"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound.toStdString());
        destination.setBoundDestinationUID(c.bound);
        EXPECT_EQ(destination.currentDestinationUID(), c.bound);
        EXPECT_EQ(destination.currentDestinationName(), c.name);
        EXPECT_EQ(destination.acceptsVideo(), c.video);
    }
    // Off the hosted blog, the external blog decides for itself.
    destination.setBoundDestinationUID(QStringLiteral("https://side.example/"));
    // Side is still bound and refused video in the loop above, so a true answer here can come only
    // from the preference for the external blog.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    EXPECT_TRUE(destination.acceptsVideo());
}

TEST_F(KRPostDestinationTest, ListsArriveFromTheServiceAndANewPostCrossPostsEverywhere)
{
    KRPostDestination destination;
    QSignalSpy categories(&destination, &KRPostDestination::categoriesArrived);
    QSignalSpy services(&destination, &KRPostDestination::crosspostServicesArrived);
    destination.downloadCategories();
    destination.downloadBlogs();
    // The lists come back later and in no fixed order, so both signals are awaited before anything
    // is read.
    ASSERT_TRUE(waitFor([&] { return categories.size() == 1 && services.size() == 1; }));
    EXPECT_EQ(destination.categories(), (QStringList{QStringLiteral("Links"), QStringLiteral("Travel")}));
    // No blog has been bound here, so the request carries the destination from the settings.
    const RecordedRequest asked = env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub")).first();
    EXPECT_EQ(asked.queryValue(QStringLiteral("mp-destination")), QStringLiteral("https://ann.example/"));

    // Taken as they came: an edited post keeps its own choice, a new one takes every service.
    destination.setSelectedCrosspostUIDs({QStringLiteral("https://other.example/ann")});
    // services[0][0] is the first argument of the first signal, the list as it arrived. The same
    // list goes in twice, so only the flag differs: false keeps the one service chosen above, true
    // selects both.
    destination.setCrosspostServices(services[0][0].toList(), false);
    EXPECT_EQ(destination.selectedCrosspostUIDs(), QStringList{QStringLiteral("https://other.example/ann")});
    destination.setCrosspostServices(services[0][0].toList(), true);
    EXPECT_EQ(destination.selectedCrosspostUIDs(),
              (QStringList{QStringLiteral("https://social.example/@ann"), QStringLiteral("https://other.example/ann")}));
    // The unnamed service is selected yet has no title, so the titles can be fewer than the
    // selected UIDs and the two lists must not be matched by position.
    EXPECT_EQ(destination.crosspostTitles(), QStringList{QStringLiteral("Social")}) << "the unnamed show no box";

    // Ticking twice keeps one entry; unticking what is not there changes nothing.
    EXPECT_TRUE(destination.setCategorySelected(QStringLiteral("Links"), true));
    // The return value says whether the selection changed, not whether the category is selected:
    // it is, and the answer is still false.
    EXPECT_FALSE(destination.setCategorySelected(QStringLiteral("Links"), true));
    EXPECT_EQ(destination.selectedCategories(), QStringList{QStringLiteral("Links")});
    EXPECT_FALSE(destination.setCrosspostSelected(QStringLiteral("https://nowhere.example/"), false));
    EXPECT_TRUE(destination.setCrosspostSelected(QStringLiteral("https://social.example/@ann"), false));
    EXPECT_EQ(destination.selectedCrosspostUIDs(), QStringList{QStringLiteral("https://other.example/ann")});

    // An external blog has no categories to ask for.
    env().service().clearLog();
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    destination.downloadCategories();
    destination.refreshDestinationsCache();
    // No answer can be awaited when no request is expected, so the event loop gets a turn to run
    // queued work before the log is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), QStringLiteral("/micropub")), 0);
}

TEST_F(KRPostDestinationTest, ARenamedCategoryFollowsEverywhereOnlyForItsOwnBlog)
{
    const struct
    {
        const char* name;
        QString destination;
        QString oldName;
        QString newName;
        bool changes;
    } cases[] = {
        {"this blog", QStringLiteral("https://ann.example/"), QStringLiteral("Links"), QStringLiteral("Reading"), true},
        {"any blog", QStringLiteral(""), QStringLiteral("Links"), QStringLiteral("Reading"), true},
        {"another blog", QStringLiteral("https://side.example/"), QStringLiteral("Links"), QStringLiteral("Reading"), false},
        {"not this post's", QStringLiteral(""), QStringLiteral("Cooking"), QStringLiteral("Food"), false},
        {"the same name", QStringLiteral(""), QStringLiteral("Links"), QStringLiteral("Links"), false},
        {"an empty name", QStringLiteral(""), QStringLiteral("Links"), QStringLiteral(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, since a rename that succeeds would leave the next case
        // without "Links".
        KRPostDestination destination;
        // Puts the name in three places at once, the initial category, the list and the selection.
        // The checks below make sure a rename reaches all three, or none when it is turned down.
        destination.startInCategory(QStringLiteral("Links"));
        EXPECT_EQ(destination.displayedCategories(), QStringList{QStringLiteral("Links")});
        EXPECT_EQ(destination.renameCategory(c.destination, c.oldName, c.newName), c.changes);
        const QString shown = c.changes ? c.newName : QStringLiteral("Links");
        EXPECT_EQ(destination.initialCategoryName(), shown);
        EXPECT_EQ(destination.categories(), QStringList{shown});
        EXPECT_EQ(destination.selectedCategories(), QStringList{shown});
    }

    // Once the initial category is reset, every category shows.
    KRPostDestination destination;
    destination.startInCategory(QStringLiteral("Links"));
    QSignalSpy arrived(&destination, &KRPostDestination::categoriesArrived);
    destination.downloadCategories();
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 1; }));
    // The download brought Links and Travel, but while an initial category is set it alone is
    // displayed.
    EXPECT_EQ(destination.displayedCategories(), QStringList{QStringLiteral("Links")});
    destination.resetInitialCategory();
    EXPECT_EQ(destination.displayedCategories(), (QStringList{QStringLiteral("Links"), QStringLiteral("Travel")}));
}

TEST_F(KRPostDestinationTest, TheBlogsNameIsTheExternalHostElseTheDestinationsElseTheDefaultSite)
{
    KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
    KRSettings::setString(QStringLiteral("https://weblog.example/xmlrpc.php"), SettingsKeys::ExternalBlogEndpoint);
    const struct
    {
        const char* name;
        bool hosted;
        bool prefersExternal;
        // Empty means no Micropub site is set; the weblog's endpoint from above then supplies the
        // external host, as in "a weblog preferred".
        QString micropubSite;
        QString bound;
        QString currentName;
        QString shown;
    } cases[] = {
        {"the account's current blog", true, false, {}, {}, QStringLiteral("Ann's blog"), QStringLiteral("Ann's blog")},
        {"a bound blog, by its host", true, false, {}, QStringLiteral("https://gone.example/"), {}, QStringLiteral("gone.example")},
        {"no name: the default site", true, false, {}, {}, {}, QStringLiteral("ann.example")},
        {"a Micropub site preferred", true, true, QStringLiteral("https://site.example/me"), {}, QStringLiteral("Ann's blog"),
         QStringLiteral("site.example")},
        {"a weblog preferred", true, true, {}, {}, QStringLiteral("Ann's blog"), QStringLiteral("weblog.example")},
        {"no hosted blog", false, false, QStringLiteral("https://site.example/"), {}, QStringLiteral("Ann's blog"),
         QStringLiteral("site.example")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRSettings::setBool(c.hosted, SettingsKeys::HasBrindleBlog);
        KRSettings::setBool(c.prefersExternal, SettingsKeys::ExternalBlogIsPreferred);
        // The settings outlive each case: without the removal, the site set for "a Micropub site
        // preferred" would still win in the weblog case after it.
        if (c.micropubSite.isEmpty())
            KRSettings::removeObjectForKey(SettingsKeys::ExternalMicropubMe);
        else
            KRSettings::setString(c.micropubSite, SettingsKeys::ExternalMicropubMe);
        KRSettings::setString(c.currentName, SettingsKeys::CurrentDestinationName);
        KRPostDestination destination;
        // No list is downloaded in this test, so a bound blog has no known name and is shown by
        // its host, gone.example.
        destination.setBoundDestinationUID(c.bound);
        EXPECT_EQ(destination.blogName(), c.shown);
    }
}
