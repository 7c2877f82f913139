// The Posts and Pages sections against the local service: the paged listing,
// the segments and what is remembered of them, scheduled posts leaving on
// time, the search and its dropped answers, drafts, and the actions on a post.

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include "editor/EditorNotifications.h"
#include "manage/KRAllPostsController.h"
#include "platform/HttpError.h"
#include "platform/HttpResponse.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/seams/KRCommands.h"
#include "shell/views/KRHostnameButton.h"
#include "testing/BlogFixtures.h"
#include "timeline/KRPostListModel.h"
#include "timeline/KRPostTableView.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/QuillbyTest.h"

namespace {

const QString kHost = QStringLiteral("ann.quillby.example");

// Builds a response by hand so that conversationResult can be tried without a request. Only
// statuses from 400 up carry an error, so a 200 with an unusable body has to be caught by reading
// the body.
HttpResponse answer(int status, const QVariant& parsed)
{
    HttpResponse response;
    response.hasResponse = true;
    response.statusCode = status;
    response.parsed = parsed;
    if (status >= 400)
        response.error = HttpError::badStatus(status, parsed);
    return response;
}

} // namespace

// Each test that needs a pane fills the service's state first, sets expectedPosts, creates the
// pane with pane() and waits in settled() before touching it. The order matters: the pane asks for
// its posts as soon as it exists, and settled() reads both m_pane and expectedPosts. Time comes
// from the environment's clock, so scheduled posts come due only when a test moves it.
class KRAllPostsControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // The remembered segments are stored by host name, and segmentState() looks them up under
        // this same kHost. Without a default site here the two would not meet.
        KRSettings::setString(kHost, SettingsKeys::AccountDefaultSite);
    }
    void TearDown() override
    {
        // The pane goes before the base class tears the environment down. Tests that only call
        // static functions leave m_pane null, and deleting null does nothing.
        delete m_pane;
        QuillbyTest::TearDown();
    }

    LocalService& service() { return env().service(); }
    // The test clock's time, not the system's. Dates built from it stay ahead or past until a test
    // advances the clock.
    QDateTime now() { return env().clock().now(); }

    // `count` published posts, newest first, "Post <n>" with "Text <n>", then
    // `drafts` drafts and, first of all, one post `scheduledIn` seconds ahead.
    void addBlog(int count, int drafts = 0, qint64 scheduledIn = 0)
    {
        // The service reads this list to answer requests, so it is changed only under the mutex.
        // The guard lasts to the end of the function, which means a caller must have released its
        // own lock before calling.
        std::lock_guard guard(service().state().mutex);
        auto& posts = service().state().blogPosts;
        if (scheduledIn > 0)
            posts << BlogFixtures::postItem({QStringLiteral("9999"), QStringLiteral("Ahead"), QStringLiteral("Soon."),
                                             now().addSecs(scheduledIn), url(9999)});
        // Post n is dated n minutes before now, so none of these counts as scheduled. The highest
        // number is added first: after addBlog(3), row 0 is Post 3 and row 2 is Post 1.
        for (int i = count; i >= 1; --i)
            posts << BlogFixtures::postItem({QString::number(i), QStringLiteral("Post %1").arg(i),
                                             QStringLiteral("Text %1").arg(i), now().addSecs(-i * 60), url(i)});
        // Draft ids start at 5001, clear of the published ids, which lets a test find one draft in
        // the shared list by its uid. The drafts come last in the list, so with 230 posts before
        // them they lie beyond the 215 that the pane loads.
        for (int i = 1; i <= drafts; ++i)
            posts << BlogFixtures::postItem({QString::number(5000 + i), QStringLiteral("Draft %1").arg(i),
                                             QStringLiteral("Unfinished."), now().addSecs(-i), url(5000 + i), {}, true});
    }
    QString url(int id) { return service().baseUrl() + QStringLiteral("/posts/%1").arg(id); }

    // The listing and search requests, without the drafts'.
    QList<RecordedRequest> listings()
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& r : service().requests(QStringLiteral("GET"), QStringLiteral("/micropub")))
            if (r.queryValue(QStringLiteral("q")) == QLatin1String("source") && r.queryValue(QStringLiteral("post-status")).isEmpty())
                found << r;
        return found;
    }
    int draftRequests()
    {
        int n = 0;
        // The comparison gives 0 or 1, so adding it counts the matching requests.
        for (const RecordedRequest& r : service().requests(QStringLiteral("GET"), QStringLiteral("/micropub")))
            n += r.queryValue(QStringLiteral("post-status")) == QLatin1String("draft");
        return n;
    }

    // Creates and shows the pane, which TearDown deletes. A second call in one test overwrites the
    // pointer, so the first pane must be deleted before it.
    KRAllPostsController& pane(bool pages = false)
    {
        m_pane = new KRAllPostsController(pages);
        m_pane->resize(700, 600);
        m_pane->show();
        return *m_pane;
    }
    // Waits until the listing has settled: every page asked for has been applied.
    bool settled(int listingCount)
    {
        // Two waits are needed because a request is recorded when it reaches the service, before
        // its answer has been applied to the pane. The second wait looks at the posts themselves
        // and is capped at 215, the most the pane loads (15 + 100 + 100): with expectedPosts at
        // 231 it waits for 215.
        return waitFor([&] { return listings().size() >= listingCount && m_pane->hasLoadedDrafts() && m_pane->tableAlpha() == 1; })
               && waitFor([&] { return m_pane->allPosts().size() >= qMin(215, expectedPosts); });
    }
    QStringList tabs()
    {
        QStringList titles;
        for (int i = 0; i < m_pane->segmentedControl()->count(); ++i)
            titles << m_pane->segmentedControl()->tabText(i);
        return titles;
    }
    void select(int row)
    {
        // Moves the current row and the selection together and drops any earlier selection, so
        // selectedPost() is the row asked for.
        m_pane->tableView()->selectionModel()->setCurrentIndex(m_pane->model()->index(row),
                                                               QItemSelectionModel::ClearAndSelect);
    }
    // Gives -1 when nothing is remembered for the host, which keeps that apart from a remembered
    // 0. The tests show the values add up: 1 for Drafts, 2 for Scheduled, 3 for both and 0 for
    // neither.
    int segmentState() { return UserDefaults::standard().dictionaryForKey(SettingsKeys::PostsSegmentStateByHostname).value(kHost, -1).toInt(); }

    KRAllPostsController* m_pane = nullptr;
    // How many posts the listing should end with, scheduled posts and drafts included. Left at 0,
    // the second wait in settled() passes at once, before the posts are there.
    int expectedPosts = 0;
};

// The blog holds more than the pane may load, so the chain of pages must end at its limit and not
// for want of posts. Each page is asked for separately, while the drafts take a single request of
// their own.
TEST_F(KRAllPostsControllerTest, PostsArePagedFifteenThenTwoHundredsAndStopAt215)
{
    addBlog(230, 3, 30);
    expectedPosts = 231;
    pane();
    ASSERT_TRUE(settled(3));
    const QList<RecordedRequest> asked = listings();
    ASSERT_EQ(asked.size(), 3);
    // Limit and offset of each request. An offset is the sum of the limits before it: 0, then 15,
    // then 15 + 100 = 115. The third page ends at 115 + 100 = 215, where the chain stops.
    const QList<QPair<QString, QString>> pages{{"15", "0"}, {"100", "15"}, {"100", "115"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(asked[i].queryValue("limit"), pages[i].first);
        EXPECT_EQ(asked[i].queryValue("offset"), pages[i].second);
        EXPECT_EQ(asked[i].queryValue("mp-channel"), "default");
        EXPECT_EQ(asked[i].queryValue("filter"), "");
        // No blog chosen: the account's default one, named by an empty value.
        EXPECT_TRUE(asked[i].query.contains({QStringLiteral("mp-destination"), QString()}));
    }
    EXPECT_EQ(m_pane->allPosts().size(), 215);
    EXPECT_EQ(m_pane->currentPosts().size(), 215);
    EXPECT_EQ(m_pane->model()->rowCount(), 215);
    // The scheduled post is first in the service's list and is loaded with the published ones. It
    // belongs to All Posts as well as to its own segment.
    EXPECT_EQ(m_pane->allPosts().first()->title, "Ahead");
    EXPECT_EQ(m_pane->allPosts().first()->channel, "default");
    EXPECT_EQ(draftRequests(), 1);
    EXPECT_EQ(tabs(), (QStringList{"All Posts", "Drafts", "Scheduled"}));
    EXPECT_FALSE(m_pane->segmentedControl()->isHidden());
    // Drafts and a scheduled post were both found, so 1 + 2 is remembered for this host.
    EXPECT_EQ(segmentState(), 3);
}

// Fourteen pages are one fewer than the first request's limit of 15, which tells the pane that
// nothing follows, so no second request is sent. The drafts and the scheduled post belong to the
// blog's posts and would bring up segments in a Posts pane.
TEST_F(KRAllPostsControllerTest, AShortFirstPageEndsTheChainAndPagesNeverShowSegments)
{
    {
        // The inner block releases the mutex before addBlog takes it again.
        std::lock_guard guard(service().state().mutex);
        for (int i = 14; i >= 1; --i)
            service().state().blogPages << BlogFixtures::postItem({QString::number(i), QStringLiteral("Page %1").arg(i),
                                                                   QStringLiteral("x"), now().addDays(-i), url(i)});
    }
    addBlog(0, 2, 30);
    expectedPosts = 14;
    // Listening starts before the pane exists, so a notification sent while it loads would be
    // caught too.
    NotificationLog starts(TimelineNotifications::TimelineDidStartLoading);
    pane(true);
    ASSERT_TRUE(settled(1));
    ASSERT_EQ(listings().size(), 1);
    EXPECT_EQ(listings().first().queryValue("mp-channel"), "pages");
    EXPECT_EQ(m_pane->allPosts().size(), 14);
    EXPECT_TRUE(m_pane->allPosts().first()->isPage());
    // Drafts are asked of the posts' channel, but a Pages pane never offers segments.
    EXPECT_EQ(draftRequests(), 1);
    EXPECT_TRUE(m_pane->segmentedControl()->isHidden());
    // Nor does its server search turn the sidebar's spinner.
    m_pane->searchField()->setText(QStringLiteral("Page 1"));
    // "Page 1" is long enough for the service to search. It matches Page 1 and Pages 10 to 14,
    // which makes six.
    ASSERT_TRUE(waitFor([&] { return listings().size() == 2 && m_pane->currentPosts().size() == 6; }));
    EXPECT_TRUE(starts.seen.isEmpty());
}

TEST_F(KRAllPostsControllerTest, RememberedSegmentsShowBeforeLoadingAndFollowTheAnswers)
{
    // Must be stored before the pane is constructed, because the tabs are checked before any
    // answer has arrived.
    UserDefaults::standard().setObject(QVariantMap{{kHost, 3}}, SettingsKeys::PostsSegmentStateByHostname);
    addBlog(5);
    expectedPosts = 5;
    // Shared between the test and both scripted answers, so one open() lets the listing and the
    // drafts through together.
    auto gate = std::make_shared<AnswerGate>();
    // Both first requests wait, so that what shows before any answer can be seen.
    service().script("GET", "/micropub", ScriptedAnswer::held(gate));
    service().script("GET", "/micropub", ScriptedAnswer::held(gate));
    // Not shown: no other request takes the held answers.
    m_pane = new KRAllPostsController;
    EXPECT_EQ(tabs(), (QStringList{"All Posts", "Drafts", "Scheduled"}));
    EXPECT_FALSE(m_pane->segmentedControl()->isHidden());
    gate->open();
    ASSERT_TRUE(settled(1));
    // No drafts and nothing ahead: both go, and the blog is remembered so.
    EXPECT_EQ(tabs(), (QStringList{"All Posts"}));
    EXPECT_TRUE(m_pane->segmentedControl()->isHidden());
    // A 0 is written over the old 3. Had the entry been removed, segmentState() would give -1.
    EXPECT_EQ(segmentState(), 0);
}

// The remembered 3 loses its Drafts part when the drafts answer comes back empty, and the post an
// hour ahead keeps the Scheduled part, which leaves 2. One answer must not clear what the other
// one supports.
TEST_F(KRAllPostsControllerTest, AnEmptyDraftsAnswerTakesAwayOnlyTheDraftsSegment)
{
    UserDefaults::standard().setObject(QVariantMap{{kHost, 3}}, SettingsKeys::PostsSegmentStateByHostname);
    addBlog(5, 0, 3600);
    expectedPosts = 6;
    pane();
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(tabs(), (QStringList{"All Posts", "Scheduled"}));
    EXPECT_EQ(segmentState(), 2);
}

TEST_F(KRAllPostsControllerTest, AScheduledPostLeavesItsSegmentWhenItsTimeComes)
{
    addBlog(5, 0, 30);
    expectedPosts = 6;
    pane();
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(tabs(), (QStringList{"All Posts", "Scheduled"}));
    // With no drafts there is no Drafts tab, so Scheduled sits at index 1 here. In a pane with all
    // three tabs it would be at index 2.
    m_pane->segmentedControl()->setCurrentIndex(1);
    EXPECT_TRUE(m_pane->isShowingScheduled());
    ASSERT_EQ(m_pane->currentPosts().size(), 1);
    EXPECT_EQ(m_pane->currentPosts().first()->title, "Ahead");

    // The post is 30 seconds ahead, so this brings the clock exactly to its date. It is still
    // listed then and leaves within the next 100 milliseconds, so a check made on the very second
    // would be too early.
    env().clock().advance(30000);
    EXPECT_EQ(m_pane->scheduledPosts().size(), 1);
    env().clock().advance(100);
    EXPECT_TRUE(m_pane->scheduledPosts().isEmpty());
    EXPECT_EQ(tabs(), (QStringList{"All Posts"}));
    // The segment being shown has just gone, so the pane must fall back to All Posts and not keep
    // an empty list on screen.
    EXPECT_FALSE(m_pane->isShowingScheduled());
    // The post stays among all posts, now shown.
    EXPECT_EQ(m_pane->currentPosts().size(), 6);
    EXPECT_EQ(segmentState(), 0);
    // With nothing left ahead there is no date to wait for, so no timer may stay armed.
    EXPECT_FALSE(m_pane->hasScheduledPostsTimer());
}

TEST_F(KRAllPostsControllerTest, ATimeAlreadyPastWhenArmedWaitsATenthOfASecond)
{
    addBlog(2, 0, 30);
    expectedPosts = 3;
    pane();
    ASSERT_TRUE(settled(1));
    // The clock moves on without the timer firing, then the timer is armed again.
    env().clock().setNow(now().addSecs(60));
    // now() is already 60 seconds on, so 30 seconds before it is the very date of the scheduled
    // post. A date in the past would give a negative wait. The pane waits 100 milliseconds
    // instead: after 99 the post is still there, and one more removes it.
    m_pane->scheduleScheduledPostsUpdateForDate(now().addSecs(-30));
    env().clock().advance(99);
    EXPECT_EQ(m_pane->scheduledPosts().size(), 1);
    env().clock().advance(1);
    EXPECT_TRUE(m_pane->scheduledPosts().isEmpty());
}

// Follows one search box through three states: a long text sent to the service, a short one
// filtered from the loaded posts, and an empty one. The service's answer is held back until the
// short text is in place, so that it arrives too late.
TEST_F(KRAllPostsControllerTest, AFourthCharacterSearchesTheServiceAndThreeFilterLocally)
{
    addBlog(20, 1);
    {
        std::lock_guard guard(service().state().mutex);
        // Matches by its text only, and listed before "Post 17" (newest first).
        service().state().blogPosts.prepend(BlogFixtures::postItem(
            {QStringLiteral("800"), QStringLiteral("Elsewhere"), QStringLiteral("About post 17 as well"), now(), url(800)}));
    }
    // Twenty posts, one draft and "Elsewhere". That is more than the first 15, so a second page is
    // asked for and settled() waits for two listings.
    expectedPosts = 22;
    NotificationLog starts(TimelineNotifications::TimelineDidStartLoading);
    pane();
    ASSERT_TRUE(settled(2));
    // Drafts is chosen first so that the search has something to undo: it must return to All Posts
    // and lock the segments while it lasts.
    m_pane->segmentedControl()->setCurrentIndex(1);
    ASSERT_TRUE(m_pane->isShowingDrafts());
    const int before = listings().size();

    auto gate = std::make_shared<AnswerGate>();
    service().script("GET", "/micropub", ScriptedAnswer::held(gate));
    m_pane->searchField()->setText(QStringLiteral("POST 1"));
    // Four characters and more: one request, with the text, without paging.
    ASSERT_TRUE(waitFor([&] { return listings().size() == before + 1; }));
    const RecordedRequest searched = listings().last();
    EXPECT_EQ(searched.queryValue("filter"), "POST 1");
    EXPECT_FALSE(searched.query.contains({QStringLiteral("limit"), QStringLiteral("100")}));
    // Stricter than comparing with "", which a null QString equals as well.
    EXPECT_TRUE(searched.queryValue("limit").isNull());
    EXPECT_TRUE(searched.queryValue("offset").isNull());
    EXPECT_FALSE(m_pane->segmentedControl()->isEnabled());
    EXPECT_EQ(m_pane->segmentedControl()->currentIndex(), 0);
    EXPECT_FALSE(m_pane->isShowingDrafts());
    EXPECT_TRUE(m_pane->isSearching());
    ASSERT_FALSE(starts.seen.isEmpty());
    EXPECT_EQ(starts.seen.last().userInfo.value("row").toInt(), 5);

    // Back to three: filtered here, by title then text, ignoring case; the search answer is dropped.
    m_pane->searchField()->setText(QStringLiteral("t 1"));
    EXPECT_FALSE(m_pane->isSearching());
    QStringList titles;
    for (const KRPostRef& post : m_pane->currentPosts())
        titles << post->title;
    // "t 1" is found in the titles "Post 1", "Post 10" to "Post 19" and "Draft 1", and in the text
    // "About post 17 as well", whose title does not match. The rows keep the order of the listing.
    EXPECT_EQ(titles, (QStringList{"Elsewhere", "Post 19", "Post 18", "Post 17", "Post 16", "Post 15", "Post 14",
                                   "Post 13", "Post 12", "Post 11", "Post 10", "Post 1", "Draft 1"}));
    const QList<KRPostRef> filtered = m_pane->currentPosts();
    gate->open();
    // The answer of "POST 1" (which "Elsewhere" would join) never replaces the filtered rows.
    EXPECT_FALSE(waitFor([&] { return m_pane->currentPosts() != filtered; }, 1500));

    // Cleared: everything loaded again, and the segments back.
    m_pane->searchField()->clear();
    EXPECT_EQ(m_pane->currentPosts(), m_pane->allPosts());
    EXPECT_TRUE(m_pane->segmentedControl()->isEnabled());
    EXPECT_EQ(m_pane->allPosts().size(), 22);
}

// A refresh must respect what is in the search box. A short text is applied to each page as it
// arrives, while a long one is sent to the service again in place of the paged listing.
TEST_F(KRAllPostsControllerTest, ARefreshWithAShortSearchShowsOnlyTheMatchesOfEachPage)
{
    addBlog(30);
    expectedPosts = 30;
    pane();
    ASSERT_TRUE(settled(2));
    m_pane->searchField()->setText(QStringLiteral("t 2"));
    const int before = listings().size();
    m_pane->refreshPosts();
    ASSERT_TRUE(waitFor([&] { return listings().size() == before + 2 && m_pane->allPosts().size() == 30; }));
    // "t 2" matches Post 2 and Posts 20 to 29, eleven of the thirty. They are spread over both
    // pages, so filtering only the first page would give fewer.
    ASSERT_TRUE(waitFor([&] { return m_pane->currentPosts().size() == 11; }));
    for (const KRPostRef& post : m_pane->currentPosts())
        EXPECT_TRUE(post->title.startsWith(QLatin1String("Post 2"))) << post->title.toStdString();
    // Five characters: the Refresh asks the service again.
    m_pane->searchField()->setText(QStringLiteral("Post 2"));
    ASSERT_TRUE(waitFor([&] { return listings().size() == before + 3; }));
    m_pane->refreshPosts();
    // One request more, not two: the refresh repeats the search and does not start the chain of
    // pages.
    ASSERT_TRUE(waitFor([&] { return listings().size() == before + 4; }));
    EXPECT_EQ(listings().last().queryValue("filter"), "Post 2");
}

// The pages of All Posts must keep loading while another segment is on screen. If the chain
// depended on the rows shown, it would stop early with three drafts in the table.
TEST_F(KRAllPostsControllerTest, PublishingADraftFromDraftsStillListsEveryPost)
{
    addBlog(230, 3);
    expectedPosts = 215;
    pane();
    ASSERT_TRUE(settled(3));
    m_pane->segmentedControl()->setCurrentIndex(1);
    ASSERT_TRUE(m_pane->isShowingDrafts());
    ASSERT_EQ(m_pane->currentPosts().size(), 3);

    // The editor publishes the first draft and says so.
    {
        std::lock_guard guard(service().state().mutex);
        // toMap() returns a copy, so the changed properties have to be put back into the item or
        // the service would still answer with the old draft.
        for (QVariantMap& item : service().state().blogPosts) {
            QVariantMap properties = item.value("properties").toMap();
            if (properties.value("uid").toList().value(0).toString() == QLatin1String("5001")) {
                properties.insert("post-status", QVariantList{QStringLiteral("published")});
                item.insert("properties", properties);
            }
        }
    }
    const int before = listings().size();
    // This notification makes the pane load both the listing and the drafts again, which is why
    // the wait checks for three listings and for two remaining drafts.
    NotificationCenter::defaultCenter().post(ShellNotifications::ClosePosting, nullptr, {});
    // The third page is asked for once the second is applied, behind the drafts shown.
    ASSERT_TRUE(waitFor([&] {
        return listings().size() == before + 3 && m_pane->allPosts().size() == 215 && m_pane->draftPosts()->size() == 2;
    }));
    EXPECT_EQ(m_pane->tableAlpha(), 1);
    EXPECT_EQ(m_pane->currentPosts().size(), 2);
    EXPECT_TRUE(m_pane->isShowingDrafts());
    m_pane->segmentedControl()->setCurrentIndex(0);
    EXPECT_EQ(m_pane->currentPosts().size(), 215);
    EXPECT_EQ(m_pane->model()->rowCount(), 215);
}

// Choosing Drafts during a load keeps the old rows so that the table does not flash outdated
// drafts, but not for ever. The answer is held here, so only the two-second limit can end the
// wait.
TEST_F(KRAllPostsControllerTest, ChoosingDraftsWhileTheyLoadWaitsForThemOrTwoSeconds)
{
    addBlog(3, 2);
    expectedPosts = 5;
    pane();
    ASSERT_TRUE(settled(1));
    auto gate = std::make_shared<AnswerGate>();
    service().script("GET", "/micropub", ScriptedAnswer::held(gate));
    m_pane->fetchDrafts();
    m_pane->segmentedControl()->setCurrentIndex(1);
    // The old rows stay for now.
    EXPECT_EQ(m_pane->currentPosts().size(), 5);
    env().clock().advance(2000);
    // The held answer has still not come, so these are the two drafts from the first load.
    ASSERT_EQ(m_pane->currentPosts().size(), 2);
    // Lets the held request finish before the test ends.
    gate->open();
}

TEST_F(KRAllPostsControllerTest, AnAutosavedDraftReplacesItsRowInPlace)
{
    addBlog(3, 2);
    expectedPosts = 5;
    pane();
    ASSERT_TRUE(settled(1));
    m_pane->segmentedControl()->setCurrentIndex(1);
    // Row 1 of the drafts is Draft 2, whose id is 5002, the one renamed below.
    select(1);
    {
        std::lock_guard guard(service().state().mutex);
        for (QVariantMap& item : service().state().blogPosts) {
            QVariantMap properties = item.value("properties").toMap();
            if (properties.value("uid").toList().value(0).toString() == QLatin1String("5002")) {
                properties.insert("name", QVariantList{QStringLiteral("Renamed draft")});
                item.insert("properties", properties);
            }
        }
    }
    // Taken before the notification, so that exactly one request can be put down to it. The later
    // notification with id 0 must leave the count where it is.
    const int drafts = draftRequests();
    NotificationCenter::defaultCenter().post(EditorNotifications::AutosavedDraftDidUpdate, nullptr,
                                             {{EditorNotifications::KeyPostID, QStringLiteral("5002")}});
    ASSERT_TRUE(waitFor([&] { return m_pane->currentPosts().value(1)->title == QLatin1String("Renamed draft"); }));
    EXPECT_EQ(draftRequests(), drafts + 1);
    // In place: the selection stays on it.
    EXPECT_EQ(m_pane->selectedPost()->title, "Renamed draft");
    // No id, no request.
    NotificationCenter::defaultCenter().post(EditorNotifications::AutosavedDraftDidUpdate, nullptr,
                                             {{EditorNotifications::KeyPostID, 0}});
    QCoreApplication::processEvents();
    EXPECT_EQ(draftRequests(), drafts + 1);
}

TEST_F(KRAllPostsControllerTest, DeletingAsksByNameAndSendsOnlyOnDelete)
{
    addBlog(2);
    {
        std::lock_guard guard(service().state().mutex);
        service().state().blogPosts.prepend(BlogFixtures::postItem(
            {QStringLiteral("700"), QString(), QStringLiteral("Twenty-five characters ok"), now(), url(700)}));
    }
    expectedPosts = 3;
    pane();
    ASSERT_TRUE(settled(1));
    select(0);
    env().alerts().answerNext(Alerts::kSecondButton);
    m_pane->deleteSelectedPost();
    // The post has no title, so its text names it, cut after twenty characters: "Twenty-five
    // characte" is exactly twenty.
    EXPECT_EQ(env().alerts().last().title, "Delete \"Twenty-five characte...\"?");
    EXPECT_EQ(env().alerts().last().message, "This post will be removed from your blog and the Quillby timeline.");
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{"Delete", "Cancel"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(service().count("POST", "/micropub"), 0);

    const int before = listings().size();
    // No answer is set for this question, and the deletion goes out as if Delete had been pressed.
    // Afterwards the pane lists the blog again, hence one more listing and two posts left.
    m_pane->deleteSelectedPost();
    ASSERT_TRUE(waitFor([&] { return listings().size() == before + 1 && m_pane->allPosts().size() == 2; }));
    const RecordedRequest sent = service().requests("POST", "/micropub").first();
    EXPECT_EQ(sent.formValue("action"), "delete");
    EXPECT_EQ(sent.formValue("url"), url(700));
    EXPECT_TRUE(sent.formFields().contains({QStringLiteral("mp-destination"), QString()}));
    EXPECT_FALSE(m_pane->progressSpinner()->isAnimating());
}

// The limit applies to the name after the summary has been made, so the added space can tip it
// over. "Nineteen characters" and its space make 20 and stay whole. "Exactly twenty chars" and its
// space make 21, so it is cut to 20 and gets the dots.
TEST_F(KRAllPostsControllerTest, DeleteNamesAPostByItsTitleElseItsFirstTwentyCodeUnits)
{
    struct Case
    {
        QString title;
        QString text;
        QString name;
    };
    const Case cases[] = {
        {"A title longer than twenty", "x", "A title longer than ..."},
        // The summary of a paragraph ends in a space, which counts.
        {"", "Nineteen characters", "Nineteen characters "},
        {"", "Exactly twenty chars", "Exactly twenty chars..."},
        {"", "A summary of 25 letters.", "A summary of 25 lett..."},
    };
    for (const Case& c : cases) {
        KRPost post;
        post.title = c.title;
        post.text = c.text;
        EXPECT_EQ(KRAllPostsController::deleteName(post), c.name) << c.text.toStdString();
    }
}

// An error can come in the body of a 200, in the body of a 400, as plain text or as a lost
// connection. In each case the user gets one alert, the post stays and the pane becomes usable
// again.
TEST_F(KRAllPostsControllerTest, AFailedDeletionSaysWhyAndKeepsThePost)
{
    addBlog(2);
    expectedPosts = 2;
    pane();
    ASSERT_TRUE(settled(1));
    struct Case
    {
        ScriptedAnswer answer;
        QString message;
    };
    const Case cases[] = {
        {ScriptedAnswer::json(QVariantMap{{"error", "forbidden"}, {"error_description", "Not your post."}}, 200),
         "Not your post."},
        {ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"}, {"error_description", "No such post."}}, 400),
         "No such post."},
        {ScriptedAnswer::text("Busy", "text/plain", 503), ""},
        {ScriptedAnswer::dropped(), ""},
    };
    for (const Case& c : cases) {
        env().alerts().clear();
        service().script("POST", "/micropub", c.answer);
        const int before = listings().size();
        // deletePost() does not ask first, so the only alert to expect is the error.
        // deleteSelectedPost() is the one that puts the question.
        m_pane->deletePost(m_pane->allPosts().first());
        ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 1; }));
        EXPECT_EQ(env().alerts().last().title, "Error Deleting Post");
        // An empty message in the table means that the wording is not fixed, only that there must
        // be some.
        if (!c.message.isEmpty())
            EXPECT_EQ(env().alerts().last().message, c.message);
        else
            EXPECT_FALSE(env().alerts().last().message.isEmpty());
        EXPECT_FALSE(m_pane->progressSpinner()->isAnimating());
        EXPECT_FALSE(m_pane->blogNameButton()->isHidden());
        // A refused deletion changes nothing on the blog, so the pane has no reason to list it
        // again.
        EXPECT_EQ(listings().size(), before);
    }
}

// An address counts only if it is a string on the service's own host and its last part is a whole
// number above 0, written in digits alone. A trailing slash is allowed. In every case here either
// postID or message is filled, never both.
TEST_F(KRAllPostsControllerTest, ConversationAnswersLeadToAPostIDOrSayWhyNot)
{
    const QString base = ServiceBaseURL();
    const QString invalid = QStringLiteral("Quillby returned an invalid conversation URL for this post.");
    struct Case
    {
        const char* what;
        HttpResponse response;
        QString postID;
        QString message;
    };
    // Its number would be a valid id, so only the host can make this one fail.
    const QString other = QStringLiteral("https://elsewhere.example/ann/12");
    const Case cases[] = {
        {"a post", answer(200, QVariantMap{{"home_page_url", base + "/ann/12345"}}), "12345", ""},
        {"a trailing slash", answer(200, QVariantMap{{"home_page_url", base + "/ann/77/"}}), "77", ""},
        {"not found", answer(404, QVariantMap{{"error", "x"}}), "", "Quillby could not find a conversation for this post."},
        {"id 0", answer(200, QVariantMap{{"home_page_url", base + "/ann/0"}}), "", invalid},
        {"a letter", answer(200, QVariantMap{{"home_page_url", base + "/ann/12a"}}), "", invalid},
        {"a sign", answer(200, QVariantMap{{"home_page_url", base + "/ann/+12"}}), "", invalid},
        {"another host", answer(200, QVariantMap{{"home_page_url", other}}), "", invalid},
        {"none", answer(200, QVariantMap{{"title", "x"}}), "", invalid},
        {"a number", answer(200, QVariantMap{{"home_page_url", 12}}), "", invalid},
        {"no object", answer(200, QVariantList{}), "", "Quillby returned an unexpected response for this post."},
    };
    for (const Case& c : cases) {
        const auto result = KRAllPostsController::conversationResult(c.response);
        EXPECT_EQ(result.postID, c.postID) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
    }
    // Any other failure says what went wrong with the request.
    EXPECT_FALSE(KRAllPostsController::conversationResult(answer(500, QVariant())).message.isEmpty());
}

TEST_F(KRAllPostsControllerTest, TheConversationItemShowsOnlyForPublishedPostsWithAnAddress)
{
    addBlog(2, 1, 3600);
    {
        std::lock_guard guard(service().state().mutex);
        // Each of these two lacks one thing that the menu item needs: the first has no date, the
        // second no address.
        service().state().blogPosts << BlogFixtures::postItem({QStringLiteral("600"), QStringLiteral("Undated"),
                                                               QStringLiteral("x"), QDateTime(), url(600)});
        service().state().blogPosts << BlogFixtures::postItem({QStringLiteral("601"), QStringLiteral("Nowhere"),
                                                               QStringLiteral("x"), now().addDays(-3), QString()});
    }
    expectedPosts = 6;
    pane();
    ASSERT_TRUE(settled(1));
    QMenu* menu = m_pane->tableMenu();
    // Selects the row with this title, has the pane update its menu as it would before opening it,
    // and reads the item's visibility. It captures menu by reference, so it follows when menu is
    // set to the second pane's.
    const auto conversationShown = [&](const QString& title) {
        const auto& posts = m_pane->currentPosts();
        for (int row = 0; row < posts.size(); ++row)
            if (posts.at(row)->title == title)
                select(row);
        m_pane->menuNeedsUpdate();
        const QList<QAction*> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i)
            if (actions.at(i)->objectName() == QLatin1String("showConversation")) {
                EXPECT_EQ(actions.at(i + 1)->isVisible(), actions.at(i)->isVisible()) << "the separator follows it";
                return actions.at(i)->isVisible();
            }
        return false;
    };
    EXPECT_TRUE(conversationShown("Post 1"));
    EXPECT_FALSE(conversationShown("Ahead"));
    EXPECT_FALSE(conversationShown("Draft 1"));
    EXPECT_FALSE(conversationShown("Undated"));
    EXPECT_FALSE(conversationShown("Nowhere"));

    // While a lookup runs the item hides; its answer opens the conversation.
    NotificationLog conversations(TimelineNotifications::ShowConversation);
    EXPECT_TRUE(conversationShown("Post 2"));
    // The lookup is answered later, so the checks below see the pane while it is still under way.
    m_pane->showConversation();
    EXPECT_TRUE(m_pane->isFindingConversation());
    EXPECT_FALSE(conversationShown("Post 2"));
    ASSERT_TRUE(waitFor([&] { return !conversations.seen.isEmpty(); }));
    EXPECT_EQ(conversations.seen.first().userInfo.value("post_id").toString(), "2");
    const RecordedRequest asked = service().requests("GET", "/conversation.js").first();
    EXPECT_EQ(asked.queryValue("url"), url(2));
    EXPECT_EQ(asked.queryValue("format"), "jsonfeed");
    EXPECT_FALSE(m_pane->isFindingConversation());
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    // Pages have no conversation.
    delete m_pane;
    // Cleared at once so that TearDown cannot delete the first pane again should the test end
    // before the next one exists.
    m_pane = nullptr;
    pane(true);
    {
        std::lock_guard guard(service().state().mutex);
        service().state().blogPages << BlogFixtures::postItem({QStringLiteral("1"), QStringLiteral("About"),
                                                               QStringLiteral("x"), now().addDays(-1), url(1)});
    }
    // The page was added after the pane had been created, so the listing has to be asked for
    // again.
    m_pane->fetchPosts();
    ASSERT_TRUE(waitFor([&] { return m_pane->currentPosts().size() == 1; }));
    // The old menu went with its pane. "About" has a date and an address, so being a page is the
    // only thing that hides the item.
    menu = m_pane->tableMenu();
    EXPECT_FALSE(conversationShown("About"));
}

TEST_F(KRAllPostsControllerTest, AFailedLookupSaysSo)
{
    addBlog(1);
    expectedPosts = 1;
    pane();
    ASSERT_TRUE(settled(1));
    select(0);
    // Replaces the service's own answer for one lookup, so the 404 passes through the whole path
    // from the menu command to the alert.
    service().script("GET", "/conversation.js", ScriptedAnswer::json(QVariantMap{{"error", "Not found"}}, 404));
    m_pane->showConversation();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, "Could Not Show Conversation");
    EXPECT_EQ(env().alerts().last().message, "Quillby could not find a conversation for this post.");
}

TEST_F(KRAllPostsControllerTest, RowsOpenInTheEditorAndCopyTheirLink)
{
    addBlog(3);
    expectedPosts = 3;
    pane();
    ASSERT_TRUE(settled(1));
    NotificationLog opened(ShellNotifications::OpenPosting);
    KRMenuItemState copy{KRCommands::copyLinkOrHTML};
    m_pane->validateMenuItem(copy);
    EXPECT_FALSE(copy.enabled);

    select(0);
    // A double-click opens the row clicked, whatever is selected.
    emit m_pane->tableView()->doubleClicked(m_pane->model()->index(2));
    ASSERT_EQ(opened.seen.size(), 1);
    EXPECT_EQ(opened.seen.first().userInfo.value("post").value<KRPostRef>(), m_pane->currentPosts().at(2));
    // Return opens the selected row.
    QTest::keyClick(m_pane->tableView(), Qt::Key_Return);
    ASSERT_EQ(opened.seen.size(), 2);
    EXPECT_EQ(opened.seen.last().userInfo.value("post").value<KRPostRef>(), m_pane->currentPosts().at(0));

    // A fresh state, so that the title and the enabled flag checked below come from this
    // validation and not from the one without a selection.
    copy = KRMenuItemState{KRCommands::copyLinkOrHTML};
    m_pane->validateMenuItem(copy);
    EXPECT_TRUE(copy.enabled);
    EXPECT_EQ(copy.title, "Copy Link");
    m_pane->copyLinkOrHTML(nullptr);
    // Row 0 is Post 3, because the posts are listed from the highest number down.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url(3));
    m_pane->openInBrowser();
    ASSERT_EQ(env().opener().opened().size(), 1);
    EXPECT_EQ(env().opener().opened().first(), QUrl(url(3)));
}

// Changing blogs must replace the segments at once with those remembered for the new host, before
// any answer. Both requests are held so that the tabs checked in between can come only from what
// was stored.
TEST_F(KRAllPostsControllerTest, AnotherBlogListsItsOwnPostsAndRememberedSegments)
{
    UserDefaults::standard().setObject(QVariantMap{{"other.example", 1}}, SettingsKeys::PostsSegmentStateByHostname);
    addBlog(3);
    expectedPosts = 3;
    pane();
    ASSERT_TRUE(settled(1));
    auto gate = std::make_shared<AnswerGate>();
    service().script("GET", "/micropub", ScriptedAnswer::held(gate));
    service().script("GET", "/micropub", ScriptedAnswer::held(gate));
    KRSettings::setString(QStringLiteral("https://other.example/"), SettingsKeys::CurrentDestinationUID);
    // The name differs in case from the stored key "other.example", so the lookup must not depend
    // on case.
    KRSettings::setString(QStringLiteral("Other.Example"), SettingsKeys::CurrentDestinationName);
    const int before = listings().size();
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog, nullptr, {});
    EXPECT_EQ(tabs(), (QStringList{"All Posts", "Drafts"}));
    gate->open();
    ASSERT_TRUE(waitFor([&] { return listings().size() == before + 1 && m_pane->hasLoadedDrafts(); }));
    // A chosen blog is sent by its uid, whereas the account's default one is sent as an empty
    // value.
    EXPECT_EQ(listings().last().queryValue("mp-destination"), "https://other.example/");
}
