/*
 * Runs the real timeline window against the local service and checks how overlays for
 * conversations, topics, profiles and following lists slide over it and leave again. Keys and
 * wheel events go to the web view's inner widget, notifications and window methods do the rest,
 * and results are read from the navigation stack, the page's DOM, the service's request log and
 * the opened browser addresses. Two kinds of time are in play: press delays and swipe pauses
 * follow the test clock and need advance(), while page loads, script answers and slides need
 * waitFor(). The stack changes as soon as a push or pop starts, so settled() must be awaited
 * before geometry is checked.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ColorExtensions.h"
#include "testing/routes/HybridPages.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRConversationController.h"
#include "timeline/KRFriendsController.h"
#include "timeline/KROverlayHeader.h"
#include "timeline/KROverlayNavigator.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/KRTimelineController.h"
#include "timeline/KRTopicController.h"
#include "timeline/KRUserController.h"
#include "timeline/QBSimpleTimelineController.h"
#include "timeline/QBSwipeGesture.h"
#include "timeline/QBTimelineBackgroundView.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

namespace {

const QString kToken = QStringLiteral("overlay-token");

} // namespace

// Each test gets a signed-in user, a second known user and three sample posts. The window is built
// by the first call of w(), so a test can still change the service's data before anything loads.
class KROverlayNavigatorTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // The test's name becomes part of both user names, so no two tests here share a user, and
        // a name one test has looked up is not the name another one asks about.
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_user = QStringLiteral("nav_") + test;
        m_otherUser = QStringLiteral("zed_") + test;
        LocalService& service = env().service();
        // This account makes the second name one the service knows, which the profile test relies
        // on.
        service.state().addAccount(QStringLiteral("zed-token"), {{QStringLiteral("username"), m_otherUser}});
        {
            std::lock_guard guard(service.state().mutex);
            // Set before the window exists, since w() waits for exactly these three posts. From
            // top to bottom they are 1003, 1002 and 1001, the order in which Down walks through
            // them.
            service.state().timelinePosts = HybridPages::samplePosts(m_user);
        }
        env().signIn(m_user, kToken);
    }
    void TearDown() override
    {
        // The window goes before the base class tears down its environment. Left to the member's
        // destructor, it would live on past TearDown().
        m_window.reset();
        QuillbyTest::TearDown();
    }

    // The window with its Timeline loaded and its three posts shown.
    KRTimelineController& w()
    {
        if (!m_window) {
            m_window = std::make_unique<KRTimelineController>();
            m_window->resize(900, 700);
            m_window->show();
            // The view is tested for null before it is asked for its posts. EXPECT is used because
            // a gtest ASSERT returns without a value, which a function with a result cannot do.
            EXPECT_TRUE(waitFor([&] { return m_window->currentWebView() && postsIn(m_window->currentWebView()) == 3; }));
        }
        return *m_window;
    }
    KROverlayNavigator& nav() { return *w().navigator(); }
    // Null when the section's root controller is of another type, so it is meant for sections that
    // show posts.
    QBSimpleTimelineController* root() { return qobject_cast<QBSimpleTimelineController*>(w().rootController()); }
    LocalService& service() { return env().service(); }

    // Makes the asynchronous runJavaScript() look like a plain call: the callback fills the two
    // locals and the wait lets events run until it has. The answer comes back as text, so a count
    // of three is "3". Other pending work can also move on during the wait.
    QString script(KRServiceWebView* web, const QString& js)
    {
        QString answer;
        bool done = false;
        web->runJavaScript(js, [&](const QVariant& v) {
            answer = v.toString();
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    }
    int postsIn(KRServiceWebView* web)
    {
        return script(web, QStringLiteral("document.querySelectorAll('.post').length")).toInt();
    }
    // Gives the ids of the elements with this class in page order, joined by commas, and an empty
    // string for none. Comparing with a single id therefore also proves that no second post is
    // marked: two would read "post_1003,post_1002".
    QString marked(KRServiceWebView* web, const QString& cls)
    {
        return script(web, QStringLiteral("Array.from(document.querySelectorAll('.%1')).map(e => e.id).join()").arg(cls));
    }
    // A key typed where the page's focus is: the web engine's inner view, once it has one.
    static void type(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        if (auto* web = qobject_cast<KRServiceWebView*>(target); web && web->focusProxy())
            target = web->focusProxy();
        const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text, repeat);
        // sendEvent() delivers before it returns, so the key's handlers have run by then. What the
        // page answers to them comes later and has to be waited for.
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, repeat);
        QApplication::sendEvent(target, &release);
    }
    static void wheel(KRServiceWebView* web, Qt::ScrollPhase phase, QPoint delta)
    {
        // The same inner view as for keys, or the web view itself while it has none. The delta
        // serves as both pixel and angle delta, so a handler sees the same movement whichever it
        // reads.
        QWidget* target = web->focusProxy() ? web->focusProxy() : web;
        const QPointF at(50, 50);
        QWheelEvent event(at, target->mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &event);
    }
    bool settled(int count)
    {
        // Both conditions are needed: the count is already right when a slide begins, long before
        // the overlay has reached its place.
        return waitFor([&] { return nav().navigationStack().count() == count && !nav().isSliding(); });
    }
    // Pushes a topic overlay and waits for its page.
    KRTopicController* pushTopic(const QString& topic, int expectedPosts)
    {
        // Taken before the push, so the helper also works on top of other overlays: with one
        // already there it waits for a count of two.
        const int before = nav().navigationStack().count();
        w().showTopicsWithSearch(topic);
        EXPECT_TRUE(settled(before + 1));
        auto* controller = qobject_cast<KRTopicController*>(nav().topViewController());
        EXPECT_NE(controller, nullptr);
        if (controller) {
            // Keys sent before the posts are there would find nothing to select, so the topic is
            // handed out only once its page shows them.
            EXPECT_TRUE(waitFor([&] { return postsIn(controller->webView()) == expectedPosts; }));
        }
        return controller;
    }

    QString m_user;
    QString m_otherUser;
    std::unique_ptr<KRTimelineController> m_window;
};

TEST_F(KROverlayNavigatorTest, DownDownReturnPressesTheSecondPostThenSlidesItsConversationInAndBackOut)
{
    QBSimpleTimelineController* timeline = root();
    KRServiceWebView* page = timeline->webView();
    type(page, Qt::Key_Down);
    // Waiting between the keys makes each step visible by itself: first 1003, then 1002.
    ASSERT_TRUE(waitFor([&] { return timeline->selectedPostID() == QLatin1String("1003"); }));
    type(page, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return timeline->selectedPostID() == QLatin1String("1002"); }));
    EXPECT_EQ(marked(page, QStringLiteral("is_selected")), QStringLiteral("post_1002"));

    type(page, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return marked(page, QStringLiteral("is_pressed")) == QLatin1String("post_1002"); }));
    // Pressed first; the conversation follows 0.1 seconds later.
    env().clock().advance(KROverlayNavigator::kPushAfterPressMs - 1);
    // One millisecond short of the delay nothing may have been pushed. The next advance completes
    // it, and the push happens inside that call, so the stack is checked without waiting.
    EXPECT_TRUE(nav().navigationStack().isEmpty());
    env().clock().advance(1);
    ASSERT_EQ(nav().navigationStack().count(), 1);
    // A guarded pointer, because Back deletes the controller and the test later waits for this to
    // become null.
    QPointer<KRConversationController> conversation =
        qobject_cast<KRConversationController*>(nav().topViewController());
    ASSERT_NE(conversation, nullptr);
    EXPECT_EQ(conversation->postID(), QStringLiteral("1002"));
    // The conversation counts as the current page from the start of its slide, while its offset is
    // still above zero and the Timeline is partly visible.
    EXPECT_EQ(w().currentWebView(), conversation->webView());
    EXPECT_GT(nav().offsetOf(conversation), 0.0);
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(conversation->geometry(), w().containerView()->rect());
    EXPECT_TRUE(waitFor([&] { return marked(conversation->webView(), QStringLiteral("post")) == QLatin1String("post_1002"); }));
    EXPECT_EQ(service().count(QStringLiteral("GET"), QStringLiteral("/hybrid/conversation/1002")), 1);
    // The pressed look goes 0.5 seconds after Return.
    EXPECT_EQ(marked(page, QStringLiteral("is_pressed")), QStringLiteral("post_1002"));
    // The clock already stands at the push delay, so only the difference is left: 500 - 100 = 400
    // ms brings it to 0.5 seconds after Return.
    env().clock().advance(KROverlayNavigator::kUnpressAfterMs - KROverlayNavigator::kPushAfterPressMs);
    EXPECT_TRUE(waitFor([&] { return marked(page, QStringLiteral("is_pressed")).isEmpty(); }));

    // Back slides it out to the right; the Timeline goes on from the post it had.
    conversation->findChild<KROverlayHeader*>()->backButton()->click();
    // The overlay leaves the stack with the click, but its widget lives until it has slid out,
    // hence the wait for the null pointer below.
    EXPECT_TRUE(nav().navigationStack().isEmpty());
    EXPECT_EQ(w().currentWebView(), page);
    ASSERT_TRUE(waitFor([&] { return conversation.isNull(); }));
    // The selection was still on 1002, so Down gives 1001. Had it been lost, Down would start
    // again at 1003.
    type(page, Qt::Key_Down);
    EXPECT_TRUE(waitFor([&] { return timeline->selectedPostID() == QLatin1String("1001"); }));
}

TEST_F(KROverlayNavigatorTest, TwoReturnsInQuickSuccessionLeaveOneConversation)
{
    QBSimpleTimelineController* timeline = root();
    KRServiceWebView* page = timeline->webView();
    type(page, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return timeline->selectedPostID() == QLatin1String("1003"); }));
    type(page, Qt::Key_Return);
    // The conversation is created by Return itself and waits as a child of the container until its
    // push is due, so it can be found here although the stack is still empty.
    const auto waiting = w().containerView()->findChildren<KRConversationController*>();
    ASSERT_EQ(waiting.size(), 1);
    QPointer<KRConversationController> first = waiting.first();
    // The second one from the event loop, as keys come (what it drops goes at
    // the loop's next turn).
    bool typed = false;
    QTimer::singleShot(0, [&] {
        type(page, Qt::Key_Return);
        typed = true;
    });
    ASSERT_TRUE(waitFor([&] { return typed; }));

    // The clock stood still between the two Returns, so a single delay is enough to make the
    // second one due.
    env().clock().advance(KROverlayNavigator::kPushAfterPressMs);
    ASSERT_TRUE(settled(1));
    auto* shown = qobject_cast<KRConversationController*>(nav().topViewController());
    ASSERT_NE(shown, nullptr);
    // The later Return wins: the conversation on screen is a new one and not the one that was
    // waiting first.
    EXPECT_NE(shown, first.data());
    // The one that gave way is gone, page and all, instead of staying hidden and
    // reporting to the window.
    EXPECT_TRUE(waitFor([&] { return first.isNull(); }));
    EXPECT_EQ(w().containerView()->findChildren<KRConversationController*>().size(), 1);
}

TEST_F(KROverlayNavigatorTest, KeysActOnlyWhileAPageHasTheFocusAndRepeatsDoNotRace)
{
    QBSimpleTimelineController* timeline = root();
    KRServiceWebView* page = timeline->webView();
    QListWidget* sidebar = w().tableView();
    ASSERT_EQ(sidebar->currentRow(), 0);
    // The sidebar handles the arrow itself, moving from row 0 to row 1, and no post is selected by
    // it.
    type(sidebar, Qt::Key_Down);
    EXPECT_EQ(sidebar->currentRow(), 1);
    // With Control held, Down is not a post key, so neither the page nor the controller gets a
    // selection.
    type(page, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(marked(page, QStringLiteral("is_selected")).isEmpty());
    EXPECT_TRUE(timeline->selectedPostID().isEmpty());

    // A held key: every repeat moves one post, each from the last one's answer.
    for (int i = 0; i < 3; ++i)
        type(page, Qt::Key_Down, Qt::NoModifier, i > 0);
    // Three keys went out without a wait between them and must end three posts down: 1003, 1002,
    // 1001. If they all started from the same old selection, they would end on 1003.
    EXPECT_TRUE(waitFor([&] { return timeline->selectedPostID() == QLatin1String("1001"); }));
    EXPECT_EQ(marked(page, QStringLiteral("is_selected")), QStringLiteral("post_1001"));
    type(page, Qt::Key_Up);
    EXPECT_TRUE(waitFor([&] { return timeline->selectedPostID() == QLatin1String("1002"); }));
    // Still the row set by the first key: arrows typed in the page did not move the sidebar.
    EXPECT_EQ(sidebar->currentRow(), 1);
}

TEST_F(KROverlayNavigatorTest, PagesWithoutAControllerOfTheirOwnUseTheWindowsSelection)
{
    KRTopicController* topic = pushTopic(QStringLiteral("example"), 3);
    ASSERT_NE(topic, nullptr);
    EXPECT_EQ(service().count(QStringLiteral("GET"), QStringLiteral("/hybrid/discover/example")), 1);
    KRServiceWebView* page = topic->webView();
    // Return without a selected post opens nothing. The clock is moved by the longer of the two
    // delays, so a push still waiting would have happened by now.
    type(page, Qt::Key_Return);
    env().clock().advance(KROverlayNavigator::kUnpressAfterMs);
    EXPECT_EQ(nav().navigationStack().count(), 1);

    type(page, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return nav().selectedPostID() == QLatin1String("1003"); }));
    type(page, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return nav().selectedPostID() == QLatin1String("1002"); }));
    EXPECT_EQ(marked(page, QStringLiteral("is_selected")), QStringLiteral("post_1002"));
    // The topic's selection is kept by the navigator, and the Timeline below must not pick it up.
    EXPECT_TRUE(root()->selectedPostID().isEmpty());
    // Reply answers for the page in front.
    EXPECT_EQ(w().selectedPostID(), QStringLiteral("1002"));
    QList<QUrl> replies;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, OpenQuillbyURL, [&](const Notification& n) {
        replies.append(n.userInfo.value(KeyURL).toUrl());
    });
    w().reply();
    EXPECT_EQ(replies, (QList<QUrl>{QUrl(QStringLiteral("quillby://reply/1002"))}));

    // Covered by the conversation, the topic keeps its selection for after Back.
    type(page, Qt::Key_Return);
    env().clock().advance(KROverlayNavigator::kPushAfterPressMs);
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(qobject_cast<KRConversationController*>(nav().topViewController())->postID(), QStringLiteral("1002"));
    // The window answers for the page in front, and the new conversation has no selection yet,
    // even though the topic under it still has 1002.
    EXPECT_TRUE(w().selectedPostID().isEmpty());
    NotificationCenter::defaultCenter().post(PopNavigation);
    ASSERT_TRUE(settled(1));
    // Down from the kept 1002 gives 1001; a forgotten selection would give 1003.
    type(page, Qt::Key_Down);
    EXPECT_TRUE(waitFor([&] { return nav().selectedPostID() == QLatin1String("1001"); }));

    // Left, it takes its selection with it.
    w().popViewController();
    EXPECT_TRUE(nav().selectedPostID().isEmpty());
    EXPECT_EQ(w().currentWebView(), root()->webView());
}

TEST_F(KROverlayNavigatorTest, ProfilesOpenForUsersTheServiceKnowsAndTheBrowserShowsTheRest)
{
    const QString base = service().baseUrl();
    w().showProfileWithUsername(QStringLiteral("nobody"));
    // The browser opens only after the service has answered that it has no such user, so this
    // needs a wait.
    ASSERT_TRUE(waitFor([&] { return env().opener().opened().size() == 1; }));
    EXPECT_EQ(env().opener().opened().first(), QUrl(base + QStringLiteral("/nobody")));
    EXPECT_EQ(service().count(QStringLiteral("GET"), QStringLiteral("/posts/nobody")), 1);
    EXPECT_TRUE(nav().navigationStack().isEmpty());
    // An unknown name is not remembered, so only names that were found can skip the lookup later.
    EXPECT_FALSE(nav().cachedUsernames().contains(QStringLiteral("nobody")));

    // Text that is no user name is never asked about: the browser gets the service's page
    // for it, every character that could change the address encoded.
    for (const QString& name : {QStringLiteral("../account"), QStringLiteral("a b"), QStringLiteral("x?y=1#f")})
        w().showProfileWithUsername(name);
    // The first address belongs to "nobody" and is skipped. In "../account" the dots are encoded
    // as well as the slash, or the address would be resolved to the account page instead of naming
    // a user.
    EXPECT_EQ(env().opener().opened().mid(1),
              (QList<QUrl>{QUrl(base + QStringLiteral("/%2E%2E%2Faccount")), QUrl(base + QStringLiteral("/a%20b")),
                           QUrl(base + QStringLiteral("/x%3Fy%3D1%23f"))}));
    for (const QUrl& url : env().opener().opened()) {
        // Removing query and fragment must change nothing: the "?" and "#" typed in the name are
        // part of the path.
        EXPECT_EQ(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment), url);
        // Read fully encoded, the path has only its leading slash, so the name is a single
        // segment. An encoded slash shows as %2F and is not counted.
        EXPECT_EQ(url.path(QUrl::FullyEncoded).count(QLatin1Char('/')), 1) << url.toString().toStdString();
    }

    // Asked once, then known.
    w().showProfileWithUsername(m_otherUser);
    ASSERT_TRUE(settled(1));
    auto* profile = qobject_cast<KRUserController*>(nav().topViewController());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->username(), m_otherUser);
    // The check has no query; the profile then asks for the feed itself ("count=0").
    const auto checks = [&] {
        // Counts only requests without a query, since the profile page asks the same path with
        // one.
        int found = 0;
        for (const RecordedRequest& request : service().requests(QStringLiteral("GET"), QStringLiteral("/posts/") + m_otherUser))
            found += request.rawQuery.isEmpty() ? 1 : 0;
        return found;
    };
    EXPECT_EQ(checks(), 1);
    EXPECT_TRUE(waitFor([&] { return service().count(QStringLiteral("GET"), QStringLiteral("/hybrid/posts/") + m_otherUser) == 1; }));

    // From Notes the profile opens over the Timeline.
    w().showNotes();
    // Notes starts without overlays, so the settled(1) below can only mean the profile pushed from
    // there.
    EXPECT_TRUE(nav().navigationStack().isEmpty());
    w().showProfileWithUsername(m_otherUser);
    EXPECT_EQ(w().selectedTimeline(), 0);
    ASSERT_TRUE(settled(1));
    // Still one after the second profile: the name was known from the first lookup and was not
    // checked again.
    EXPECT_EQ(checks(), 1);
    // One for "nobody" and three for the texts that are no user names; neither opening of the
    // known profile added any.
    EXPECT_EQ(env().opener().opened().size(), 4);
    for (const RecordedRequest& request : service().requests())
        EXPECT_FALSE(request.path.contains(QLatin1String("account")) || request.path.contains(QLatin1Char(' ')))
            << request.path.toStdString();
}

TEST_F(KROverlayNavigatorTest, ASwipeGoesBackOneOverlayPerGesture)
{
    pushTopic(QStringLiteral("example"), 3);
    KRTopicController* top = pushTopic(QStringLiteral("books"), 1);
    ASSERT_NE(top, nullptr);
    KRServiceWebView* page = top->webView();

    wheel(page, Qt::ScrollBegin, QPoint(0, 0));
    for (int i = 0; i < 6; ++i)
        wheel(page, Qt::ScrollUpdate, QPoint(12, 1));
    wheel(page, Qt::ScrollEnd, QPoint(0, 0));
    for (int i = 0; i < 4; ++i)
        wheel(page, Qt::ScrollMomentum, QPoint(8, 0));
    // Two overlays were open and one is left, although six updates added up to 72 sideways and
    // momentum followed. The rest of a gesture is ignored once it has gone back.
    EXPECT_EQ(nav().navigationStack().count(), 1);

    // A tilting wheel has no phases: events close together are one gesture.
    KRServiceWebView* first = w().currentWebView();
    // The remaining overlay has to be at rest before the next gesture, and its offset of zero
    // shows that it was not dragged along.
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(nav().offsetOf(nav().topViewController()), 0.0);
    for (int i = 0; i < 3; ++i)
        wheel(first, Qt::NoScrollPhase, QPoint(120, 0));
    EXPECT_TRUE(nav().navigationStack().isEmpty());
    ASSERT_TRUE(settled(0));
    // Past the quiet time the next event begins a new gesture. With no overlay left it has nothing
    // to go back to, and the stack simply stays empty.
    env().clock().advance(QBSwipeGesture::kQuietMs + 1);
    wheel(root()->webView(), Qt::NoScrollPhase, QPoint(120, 0));
    EXPECT_TRUE(nav().navigationStack().isEmpty());
}

TEST_F(KROverlayNavigatorTest, WithoutAnOverlaySidewaysScrollingReachesThePage)
{
    // What reaches the page's own view of the web engine.
    class WheelCounter : public QObject
    {
    public:
        int wheels = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            wheels += event->type() == QEvent::Wheel ? 1 : 0;
            // False lets the event go on to the view, so counting does not change what the page
            // receives.
            return false;
        }
    };
    KRServiceWebView* page = root()->webView();
    ASSERT_NE(page->focusProxy(), nullptr);
    WheelCounter counter;
    page->focusProxy()->installEventFilter(&counter);
    wheel(page, Qt::NoScrollPhase, QPoint(120, 0));
    wheel(page, Qt::NoScrollPhase, QPoint(-120, 0));
    EXPECT_EQ(counter.wheels, 2);
    // Still the one request from opening the window: sideways scrolling did not load the Timeline
    // again.
    EXPECT_EQ(service().count(QStringLiteral("GET"), QStringLiteral("/hybrid/timeline")), 1);

    // With an overlay, the same swipe goes back instead of reaching a page.
    KRTopicController* topic = pushTopic(QStringLiteral("example"), 3);
    ASSERT_NE(topic, nullptr);
    env().clock().advance(QBSwipeGesture::kQuietMs + 1);
    // Sent to the Timeline's page, not the topic's, because the counter sits there. The count
    // stays at 2, so the swipe was taken before it reached that view. The clock was moved first,
    // so this is not part of the earlier gesture.
    wheel(page, Qt::NoScrollPhase, QPoint(120, 0));
    EXPECT_EQ(counter.wheels, 2);
    EXPECT_TRUE(nav().navigationStack().isEmpty());
}

TEST_F(KROverlayNavigatorTest, SwitchingSectionsRemovesEveryOverlay)
{
    // Guarded pointers, since the test has to see both controllers deleted and not just taken off
    // the stack.
    QPointer<KRTopicController> first = pushTopic(QStringLiteral("example"), 3);
    QPointer<KRTopicController> second = pushTopic(QStringLiteral("books"), 1);
    type(second->webView(), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return nav().selectedPostID() == QLatin1String("1003"); }));
    w().showMentions();
    // The stack and the selection are cleared within the call, while the controllers are deleted a
    // little later and have to be waited for.
    EXPECT_TRUE(nav().navigationStack().isEmpty());
    EXPECT_TRUE(nav().selectedPostID().isEmpty());
    EXPECT_EQ(w().currentWebView(), root()->webView());
    EXPECT_TRUE(waitFor([&] { return first.isNull() && second.isNull(); }));

    // A conversation still waiting for its pressed post does not follow into the next section.
    ASSERT_TRUE(waitFor([&] { return postsIn(root()->webView()) == 1; }));
    type(root()->webView(), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return !root()->selectedPostID().isEmpty(); }));
    type(root()->webView(), Qt::Key_Return);
    w().showNotes();
    // Return started the push delay and the section changed before it ran out. Moving the clock
    // well beyond it shows that the push was dropped, not just late.
    env().clock().advance(KROverlayNavigator::kUnpressAfterMs);
    EXPECT_TRUE(nav().navigationStack().isEmpty());

    // Without a current page nothing is pressed: the conversation slides in at once.
    w().showConversationWithPostID(QStringLiteral("1001"));
    // Checked without moving the clock, which would have to pass the press delay if there were a
    // post to press.
    EXPECT_EQ(nav().navigationStack().count(), 1);
    ASSERT_TRUE(settled(1));
    EXPECT_TRUE(waitFor([&] { return service().count(QStringLiteral("GET"), QStringLiteral("/hybrid/conversation/1001")) == 1; }));
}

TEST_F(KROverlayNavigatorTest, TagsShowExactlyAsTypedAndPagesGetTheSelectionStyle)
{
    KRServiceWebView* page = w().currentWebView();
    EXPECT_TRUE(waitFor([&] {
        return script(page, QStringLiteral("document.querySelectorAll('head > style#qb-posts-css').length")) == "1";
    }));
    const QString css = script(page, QStringLiteral("document.getElementById('qb-posts-css').textContent"));
    // The style carries the palette's active highlight colour in place of the marker, so a
    // selected post looks like a selected row elsewhere in the application.
    EXPECT_TRUE(css.contains(qb_hexString(QApplication::palette().color(QPalette::Active, QPalette::Highlight))));
    EXPECT_FALSE(css.contains(QLatin1String("[SELECTED_BACKGROUND]")));

    // The sample page has no element for these tags, so one is added. The closing "1" gives the
    // script a plain value to return.
    script(page, QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<div id=\"tags_42\"></div>'); 1"));
    // Each piece could end a script string or turn into markup if pasted in unescaped: both kinds
    // of quotes, a backslash, a line break, a closing script tag and a bold element.
    const QString tags = QStringLiteral("say \"hi\", back\\slash, it's\nnew, </script><b>x</b>');alert(1);//");
    NotificationCenter::defaultCenter().post(TagsDidUpdate, nullptr, {{KeyID, QStringLiteral("42")}, {KeyTags, tags}});
    EXPECT_TRUE(waitFor([&] {
        return script(page, QStringLiteral("document.getElementById('tags_42').textContent"))
               == QStringLiteral("Tags: ") + tags;
    }));
    // No bold element was created, so the tags went in as text and not as HTML.
    EXPECT_EQ(script(page, QStringLiteral("document.querySelectorAll('#tags_42 b').length")), QStringLiteral("0"));
}

TEST_F(KROverlayNavigatorTest, FollowingListOpensForAUserName)
{
    {
        // The inner block releases the mutex before the window is built and starts asking the
        // service.
        std::lock_guard guard(service().state().mutex);
        service().state().following.insert(m_user, {QStringLiteral("bob"), QStringLiteral("carol")});
    }
    // Builds the window first, as the notifications below need it there to receive them.
    w();
    NotificationCenter::defaultCenter().post(ShowUserFollowing, nullptr, {{KeyUsername, QStringLiteral("../x")}});
    // "../x" is no user name, so the notification is ignored and nothing is pushed.
    EXPECT_TRUE(nav().navigationStack().isEmpty());
    NotificationCenter::defaultCenter().post(ShowUserFollowing, nullptr, {{KeyUsername, m_user}});
    ASSERT_TRUE(settled(1));
    auto* following = qobject_cast<KRFriendsController*>(nav().topViewController());
    ASSERT_NE(following, nullptr);
    EXPECT_EQ(following->username(), m_user);
    // One entry for each of the two followed names, bob and carol.
    ASSERT_TRUE(waitFor([&] { return postsIn(following->webView()) == 2; }));
    type(following->webView(), Qt::Key_Up);
    // Up works without an earlier selection too. The result is read from the navigator, which
    // keeps the selection for this list as it does for topics.
    EXPECT_TRUE(waitFor([&] { return nav().selectedPostID() == QLatin1String("1002"); }));
}
