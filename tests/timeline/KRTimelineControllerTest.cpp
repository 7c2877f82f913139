/*
 * Drives the real main window against a local service and checks the requests it makes, the
 * notifications it posts, the pages it shows and where links end up. Page loads finish on their
 * own time, so tests read the number of finished loads, act, and wait for that number to rise.
 * What a page contains is read by running script in it or by counting avatar-coloured pixels in a
 * picture of the window. The notification log is set up before the window, as those counts depend
 * on hearing its very first load.
 */
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QGuiApplication>
#include <QListWidget>
#include <QOpenGLContext>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>
#include <QWindow>

#include "platform/NotificationCenter.h"
#include "platform/WebPageView.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/routes/HybridPages.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestPalettes.h"
#include "timeline/KRConversationController.h"
#include "timeline/KRGoToUserController.h"
#include "timeline/KRMenuCell.h"
#include "timeline/KROverlayNavigator.h"
#include "timeline/KRSections.h"
#include "timeline/KRServicePageHost.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/KRTimelineController.h"
#include "timeline/KRTopicController.h"
#include "timeline/KRUserController.h"
#include "timeline/QBLinkHoverBubble.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/QBSimpleTimelineController.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

namespace {

// The plus, slash and equals sign are there to expose missing encoding: sent bare, the plus could
// arrive as a space and the service would see another token.
const QString kToken = QStringLiteral("tok+en/1=");
const QString kOtherToken = QStringLiteral("kate-token");

// Every notification of the main window and its pages, in order.
class NotificationLog : public QObject
{
public:
    NotificationLog()
    {
        // Only these six names are heard. A test that counts another notification has to observe
        // it itself or add it here.
        for (const QString& name : {InitialHybridLoadDidComplete, TimelineDidStartLoading, TimelineDidStopLoading,
                                    OpenQuillbyURL, OpenPhotoURL, ShowConversation})
            NotificationCenter::defaultCenter().addObserver(this, name,
                                                            [this](const Notification& n) { m_seen.append(n); });
    }
    int count(const QString& name) const
    {
        // Counts by name alone, whoever sent it; loads of the window itself are counted by the
        // fixture's stopsFromWindow.
        return int(std::count_if(m_seen.cbegin(), m_seen.cend(), [&](const Notification& n) { return n.name == name; }));
    }
    // Returns copies in posting order, and an empty list when nothing matched, so callers check
    // the count before they take first().
    QList<Notification> named(const QString& name) const
    {
        QList<Notification> found;
        for (const Notification& n : m_seen)
            if (n.name == name)
                found.append(n);
        return found;
    }

private:
    QList<Notification> m_seen;
};

} // namespace

class KRTimelineControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        LocalService& service = env().service();
        // Names of this test's own: the keyring is shared by tests running at once.
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_user = QStringLiteral("demo_") + test;
        m_otherUser = QStringLiteral("kate_") + test;
        addServiceAccount(kToken, m_user);
        addServiceAccount(kOtherToken, m_otherUser);
        {
            // The posts are set while holding the service state's mutex. The surrounding braces
            // release it again before sign-in goes on.
            std::lock_guard guard(service.state().mutex);
            service.state().timelinePosts = HybridPages::samplePosts(m_user);
        }
        signIn(m_user, kToken);
        // Created after the sign-in and before any window, so each count begins at zero for the
        // window under test.
        m_log = std::make_unique<NotificationLog>();
    }
    void TearDown() override
    {
        // The window goes before the log, so what it posts while closing still finds its listener.
        m_window.reset();
        m_log.reset();
        QuillbyTest::TearDown();
    }

    void addServiceAccount(const QString& token, const QString& username)
    {
        env().service().state().addAccount(token, {{QStringLiteral("username"), username}});
    }
    void signIn(const QString& username, const QString& token) { env().signIn(username, token); }

    KRTimelineController& window()
    {
        // Made and shown on first use only. Settings that the window reads while it is built must
        // therefore be written before the first call.
        if (!m_window) {
            m_window = std::make_unique<KRTimelineController>();
            m_window->resize(900, 700);
            m_window->show();
        }
        return *m_window;
    }
    // Opens the window and waits for its first page.
    KRTimelineController& loadedWindow()
    {
        window();
        // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(waitForStop(0));
        return *m_window;
    }
    // Waits until the current page has finished more than `stopsBefore` times in all.
    bool waitForStop(int stopsBefore)
    {
        // The count only grows, so a test takes it before acting. If one load has finished,
        // waitForStop(1) returns once a second has.
        return waitFor([&] { return stopsFromWindow() > stopsBefore; });
    }
    int stopsFromWindow() const
    {
        int stops = 0;
        // Filters by sender: a stop posted by someone else, such as the test itself without a
        // sender, must not pass for a finished page of the window.
        for (const Notification& n : m_log->named(TimelineDidStopLoading))
            stops += n.sender == m_window.get() ? 1 : 0;
        return stops;
    }
    LocalService& service() { return env().service(); }
    int requestsOf(const QString& path) { return env().service().count(QStringLiteral("GET"), path); }

    QString runScript(const QString& script)
    {
        QString answer;
        bool done = false;
        // Needs a section with a web view, as currentWebView is null for a placeholder. The answer
        // comes through a callback, so the wait below turns this into a plain call; a number
        // arrives as text, such as "0".
        window().currentWebView()->runJavaScript(script, [&](const QVariant& v) {
            answer = v.toString();
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    }
    // Avatar squares drawn in a picture of the window: one per post shown.
    int avatarsShown()
    {
        // Converted to RGB32 so that each pixel can be read as a QRgb with full alpha, the same
        // form QColor::rgb() gives the avatar colour.
        const QImage image = window().grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb avatar = QColor(QString::fromLatin1(HybridPages::kAvatarColor)).rgb();
        int pixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                pixels += line[x] == avatar ? 1 : 0;
        }
        // Total matching pixels divided by the area of one square. The division rounds down, so an
        // avatar that is partly covered or scrolled off does not count as a whole one.
        return pixels / (HybridPages::kAvatarSide * HybridPages::kAvatarSide);
    }
    // The author of a post as the window reads it from its current page.
    QString usernameOf(const QString& postID)
    {
        // The optional separates "not answered yet" from an empty answer, which is a valid result
        // and means that the page has no such post.
        std::optional<QString> answer;
        window().usernameOfPostID(postID, [&](const QString& username) { answer = username; });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        return answer.value_or(QStringLiteral("(no answer)"));
    }
    QString lastSignInToken()
    {
        // Reads the newest sign-in request, as a test may cause several. An empty result means
        // there was none.
        const auto signIns = env().service().requests(QStringLiteral("GET"), QStringLiteral("/hybrid/signin"));
        return signIns.isEmpty() ? QString() : signIns.last().queryValue(QStringLiteral("token"));
    }

    QString m_user;
    QString m_otherUser;
    // Declared ahead of the window, so the window is destroyed first even if the members go
    // without TearDown.
    std::unique_ptr<NotificationLog> m_log;
    std::unique_ptr<KRTimelineController> m_window;
};

TEST_F(KRTimelineControllerTest, SignedInStartShowsTheTimelineThenRefreshLoadsItPlainly)
{
    // A stored size of zero must reach the service as 15, which the font size check further down
    // confirms.
    UserDefaults::standard().setObject(0, SettingsKeys::TextSize);
    KRTimelineController& w = loadedWindow();

    EXPECT_EQ(w.selectedTimeline(), 0);
    // Finished loading does not mean painted, so the picture is polled until all three avatars are
    // in it.
    EXPECT_TRUE(waitFor([&] { return avatarsShown() == 3; })) << avatarsShown();
    // The authors of the posts shown are known, for replies.
    EXPECT_EQ(usernameOf(QStringLiteral("1002")), QStringLiteral("bob"));
    EXPECT_EQ(usernameOf(QStringLiteral("1001")), QStringLiteral("carol"));
    // An unknown post is still answered, with an empty name, so the caller is not left waiting.
    EXPECT_EQ(usernameOf(QStringLiteral("999")), QString());
    const auto signIns = service().requests(QStringLiteral("GET"), QStringLiteral("/hybrid/signin"));
    ASSERT_EQ(signIns.size(), 1);
    EXPECT_EQ(signIns[0].queryValue(QStringLiteral("token")), kToken);
    // The raw query shows the encoding as it was sent, while queryValue above compares the decoded
    // token. Both are needed to catch a token that merely happens to decode.
    EXPECT_TRUE(signIns[0].rawQuery.startsWith("token=tok%2Ben%2F1%3D&"));
    EXPECT_EQ(signIns[0].queryValue(QStringLiteral("fontsize")), QStringLiteral("15"));
    EXPECT_EQ(signIns[0].queryValue(QStringLiteral("minutes")), QStringLiteral("0"));
    // One sign-in brought one timeline load: the sign-in page leads on to the timeline, without a
    // second request from the window.
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/timeline")), 1);
    EXPECT_FALSE(w.shouldSignInForTimeline());
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);

    const int stops = stopsFromWindow();
    w.refreshTimeline();
    ASSERT_TRUE(waitForStop(stops));
    // The refresh adds a timeline request but no sign-in, because the first sign-in still holds.
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/signin")), 1);
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/timeline")), 2);
    // The initial load is announced once in the window's life, not once per load.
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(KRTimelineControllerTest, TheAuthorOfAPostIsReadFromThePageInFrontAsItIsNow)
{
    KRTimelineController& w = loadedWindow();
    // The script below hangs its new post next to an existing one, so the posts have to be there
    // first.
    ASSERT_TRUE(waitFor([&] { return avatarsShown() == 3; }));
    // A post the page added after loading is found.
    runScript(QStringLiteral("var p = document.createElement('div'); p.className = 'post'; p.id = 'post_999';"
                             "p.innerHTML = '<span class=\"post_username\"> erin </span>';"
                             "document.querySelector('.post').parentNode.appendChild(p); 1"));
    // The page holds the name with blanks around it; the answer comes back trimmed. It also shows
    // that authors are looked up on request and not gathered once at load time.
    EXPECT_EQ(usernameOf(QStringLiteral("999")), QStringLiteral("erin"));
    // A post of a page no longer in front is not.
    const int stops = stopsFromWindow();
    w.showMentions();
    ASSERT_TRUE(waitForStop(stops));
    // Post 1001 was known while the timeline was in front. The mentions page has only Bob's 1002,
    // so the old answer must not linger.
    EXPECT_EQ(usernameOf(QStringLiteral("1001")), QString());
    EXPECT_EQ(usernameOf(QStringLiteral("1002")), QStringLiteral("bob"));
}

TEST_F(KRTimelineControllerTest, MentionsSwitchesTheSection)
{
    KRTimelineController& w = loadedWindow();
    // Taken before the switch, so the stop of the timeline's own load cannot satisfy the wait.
    const int stops = stopsFromWindow();
    w.showMentions();
    ASSERT_TRUE(waitForStop(stops));
    EXPECT_EQ(w.selectedTimeline(), 1);
    // Row and kind are the same number here, as no kind before 1 is left out of the sidebar.
    EXPECT_EQ(w.tableView()->currentRow(), 1);
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/mentions")), 1);
    // Only Bob's post mentions @demo.
    EXPECT_TRUE(waitFor([&] { return avatarsShown() == 1; })) << avatarsShown();

    // Clicking a row switches too; a placeholder stands for sections not built yet.
    w.tableView()->clicked(w.tableView()->model()->index(2, 0));
    EXPECT_EQ(w.selectedTimeline(), 2);
    EXPECT_TRUE(w.isSelectedFavorites());
    // A placeholder has no page, so code that uses the current web view has to cope with null
    // after such a switch.
    EXPECT_EQ(w.currentWebView(), nullptr);
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);
}

TEST_F(KRTimelineControllerTest, DraggingAcrossTheSidebarLeavesTheShownSectionHighlighted)
{
    KRTimelineController& w = loadedWindow();
    QListWidget* table = w.tableView();
    QWidget* viewport = table->viewport();
    // Mouse events go to the list's viewport, and visualItemRect gives its positions in viewport
    // coordinates, so no mapping is needed.
    const auto centre = [&](int row) { return table->visualItemRect(table->item(row)).center(); };
    const auto highlighted = [&] {
        QList<int> rows;
        for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
            rows << index.row();
        return rows;
    };
    ASSERT_EQ(highlighted(), QList<int>{0});

    QTest::mousePress(viewport, Qt::LeftButton, {}, centre(1));
    for (int row : {2, 3, 5}) {
        // The move names the left button as held, which makes it a drag and not a hover. A move
        // has no button of its own, hence NoButton as the changed one.
        QMouseEvent move(QEvent::MouseMove, centre(row), viewport->mapToGlobal(centre(row)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(5));
    // Pressing on row 1 and releasing on row 5 is not a click, so no section changes, and the
    // highlight must not stay on a row the pointer merely passed.
    EXPECT_EQ(w.selectedTimeline(), 0);
    EXPECT_EQ(highlighted(), QList<int>{0});

    // A click shows its section, and the highlight goes with it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(w.selectedTimeline(), 2);
    EXPECT_EQ(highlighted(), QList<int>{2});
}

TEST_F(KRTimelineControllerTest, ServicePagesLoadNoPageIcons)
{
    KRTimelineController& w = loadedWindow();
    ASSERT_TRUE(waitFor([&] { return avatarsShown() == 3; }));
    // One more page to be sure any icon request of the first had its time.
    const int stops = stopsFromWindow();
    w.showMentions();
    ASSERT_TRUE(waitForStop(stops));
    ASSERT_TRUE(waitFor([&] { return avatarsShown() == 1; }));
    // Searches every request the service received, whatever its method, as an icon may be asked
    // for under any path.
    for (const RecordedRequest& request : service().requests())
        EXPECT_FALSE(request.path.contains(QLatin1String("favicon"))) << request.path.toStdString();
}

TEST_F(KRTimelineControllerTest, TheWindowShownIsTheOneThePagesAppearIn)
{
    // A window made again once its first page arrives blinks and is placed anew
    // by the window manager. Each kind of page in turn: the timeline's, and a
    // pane's.
    KRTimelineController& w = window();
    // The native window exists for certain once it is exposed; its handle and id are read after
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Becomes null if Qt destroys the native window to make another, which is exactly what must
    // not happen.
    const QPointer<QWindow> shown = w.windowHandle();
    ASSERT_TRUE(shown);
    // Where the pages draw through the graphics card (a desktop), the window is
    // made for that from its first showing; offscreen they draw without it, even
    // where a GL context exists: a GL window there cannot paint at all.
    const bool gpu = QOpenGLContext::globalShareContext() != nullptr &&
                     QGuiApplication::platformName() != QLatin1String("offscreen");
    EXPECT_EQ(shown->surfaceType(), gpu ? QSurface::OpenGLSurface : QSurface::RasterSurface);
    // Compared again at the end: a window handle object could survive while the platform window
    // beneath it is created anew.
    const WId id = w.winId();
    ASSERT_TRUE(waitForStop(0));
    w.showDiscover();
    // The pane's web view need not exist as soon as showDiscover returns, so the test waits for
    // it.
    ASSERT_TRUE(waitFor([&] { return w.currentWebView() != nullptr; }));
    // Lets queued events run, so that a window about to be made again has been by the time of the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_EQ(w.windowHandle(), shown.data());
    EXPECT_EQ(w.winId(), id);
}

TEST_F(KRTimelineControllerTest, QuittingWritesTheWindowFrameOnce)
{
    // Quitting closes, hides and destroys the window in turn; each write of the
    // settings file rewrites and syncs all of it. The frame and the sidebar's
    // width are written once, and read back as they were.
    KRTimelineController& w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Taken before closing, as the stored frame has to match the window as the user last saw it.
    const QByteArray frame = w.saveGeometry();
    int writes = 0;
    QObject counter;
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, &counter, [&writes](const QString& key) {
        // Counts only the two keys of interest, since other settings may be written during the
        // close.
        if (key == QLatin1String("TimelineWindow") || key == QLatin1String("TimelineSplitView"))
            ++writes;
    });
    // Closing and then destroying covers the two moments at which the window could save.
    w.close();
    m_window.reset();
    QCoreApplication::processEvents();
    // One write for the frame and one for the sidebar's width. Saving again on destruction would
    // give more.
    EXPECT_EQ(writes, 2);
    // The frame is stored as base64 text, so it is decoded before being compared with the bytes
    // from saveGeometry.
    EXPECT_EQ(QByteArray::fromBase64(UserDefaults::standard().stringForKey(QStringLiteral("TimelineWindow")).toLatin1()),
              frame);
}

TEST_F(KRTimelineControllerTest, SwitchingAwayBeforeTheFirstPageFinishesAnnouncesOnce)
{
    KRTimelineController& w = window();
    // The Timeline starts once the window has painted.
    ASSERT_TRUE(waitFor([&] { return w.currentWebView() != nullptr; }));
    // Makes sure the first load is still under way, without which the switch below would prove
    // nothing.
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 0);
    w.showMentions();
    // Read with no wait in between: leaving the unfinished first page announces the initial load
    // at once, so whoever waits for it is not stuck.
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);
    // No page of the window has finished so far, so the first stop counted is the one waited for.
    ASSERT_TRUE(waitForStop(0));
    w.showTimeline();
    // The count is read before the wait begins and no events run between showTimeline and this
    // line, so the stop of the new load is still to come.
    ASSERT_TRUE(waitForStop(stopsFromWindow()));
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);
}

TEST_F(KRTimelineControllerTest, PageSignsInAgainAfterReactivationAccountSwitchAndAppearanceChange)
{
    // Three ways to make the next load sign in: each row has an action that causes a load and the
    // token the service must then see.
    struct Trigger
    {
        const char* name;
        std::function<void(KRTimelineController&)> run;
        QString token;
    };
    const Trigger triggers[] = {
        {"reactivation",
         [](KRTimelineController& w) {
             // Leaving and returning only marks the sign-in as due. The refresh in this action is
             // what loads the page; the other two triggers load by themselves.
             w.appDidResignActive();
             w.appDidBecomeActive();
             EXPECT_TRUE(w.shouldSignInForTimeline());
             w.refreshTimeline();
         },
         kToken},
        {"appearance",
         [](KRTimelineController&) { NotificationCenter::defaultCenter().post(DarkModeAppearanceDidChange); }, kToken},
        {"account switch",
         [this](KRTimelineController&) {
             // The other account is signed in before the notification goes out, since the window
             // needs its token as soon as it switches.
             signIn(m_otherUser, kOtherToken);
             NotificationCenter::defaultCenter().post(SwitchAccount, nullptr, {{KeyUsername, m_otherUser}});
         },
         kOtherToken},
    };
    KRTimelineController& w = loadedWindow();
    // Starts at one for the load in loadedWindow, and goes to 2, 3 and 4 over the three triggers.
    // A trigger that signs in twice fails at its own row.
    int signIns = 1;
    for (const Trigger& trigger : triggers) {
        const int stops = stopsFromWindow();
        trigger.run(w);
        ASSERT_TRUE(waitForStop(stops)) << trigger.name;
        EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/signin")), ++signIns) << trigger.name;
        EXPECT_EQ(lastSignInToken(), trigger.token) << trigger.name;
        // The mark is cleared again by a successful sign-in, so the next refresh would be a plain
        // one.
        EXPECT_FALSE(w.shouldSignInForTimeline()) << trigger.name;
    }
    EXPECT_EQ(w.usernameField()->text(), QLatin1Char('@') + m_otherUser);
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::CurrentUsername), m_otherUser);
    // Two accounts are signed in by now, so the control for switching is on show. isHidden asks
    // about the view's own state and not about its parents'.
    EXPECT_FALSE(w.switchAccountView()->isHidden());
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);
}

TEST_F(KRTimelineControllerTest, RefreshAskedByThePreferencesSignsInOnlyForANewTextSize)
{
    KRTimelineController& w = loadedWindow();
    ASSERT_EQ(requestsOf(QStringLiteral("/hybrid/signin")), 1);
    // The Preferences changed the text size: the pages sign in with it.
    UserDefaults::standard().setObject(17, SettingsKeys::TextSize);
    // Taken after the setting was changed, and before the notification that makes the window look
    // at it.
    int stops = stopsFromWindow();
    NotificationCenter::defaultCenter().post(RefreshTimeline);
    ASSERT_TRUE(waitForStop(stops));
    ASSERT_EQ(requestsOf(QStringLiteral("/hybrid/signin")), 2);
    const auto signIns = service().requests(QStringLiteral("GET"), QStringLiteral("/hybrid/signin"));
    // The last request is the one of interest; the first was sent with the size in force when the
    // window opened.
    EXPECT_EQ(signIns.last().queryValue(QStringLiteral("fontsize")), QStringLiteral("17"));
    // The same size again: a plain reload.
    stops = stopsFromWindow();
    NotificationCenter::defaultCenter().post(RefreshTimeline);
    ASSERT_TRUE(waitForStop(stops));
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/signin")), 2);
    // The three are the first load, the one after the second sign-in and the plain reload.
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/timeline")), 3);
}

TEST_F(KRTimelineControllerTest, SignInThatIsRefusedOrStaysOnItsPageStaysOnForTheNextTimeline)
{
    // Refused, and answered without leaving the sign-in page.
    for (int status : {403, 200}) {
        // Scripted answers are used up in order, one per request: the first sign-in gets 403, the
        // second 200 without being led on, and the third the service's ordinary answer.
        service().script(QStringLiteral("GET"), QStringLiteral("/hybrid/signin"),
                         ScriptedAnswer::text("<html><head></head><body>No</body></html>", "text/html", status));
    }
    KRTimelineController& w = loadedWindow();
    // A refused sign-in leaves the mark set, so the next load tries again instead of asking for a
    // timeline without a session.
    EXPECT_TRUE(w.shouldSignInForTimeline());
    // Even a refused first page ends the initial load.
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);

    int stops = stopsFromWindow();
    w.refreshTimeline();
    ASSERT_TRUE(waitForStop(stops));
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/signin")), 2);
    // Status 200 alone is no success: the page stayed at the sign-in address, so the sign-in
    // remains due.
    EXPECT_TRUE(w.shouldSignInForTimeline());

    stops = stopsFromWindow();
    w.refreshTimeline();
    ASSERT_TRUE(waitForStop(stops));
    EXPECT_EQ(requestsOf(QStringLiteral("/hybrid/signin")), 3);
    // With the scripted answers used up the third attempt gets through, and only now is the mark
    // cleared.
    EXPECT_FALSE(w.shouldSignInForTimeline());
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(KRTimelineControllerTest, FailingPageShowsItsError)
{
    // Stopped before the window exists, so its very first load cannot connect.
    service().stop();
    KRTimelineController& w = window();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Loading Quillby"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Could not connect to the server. Please try again."));
    // The alert belongs to the window whose page failed.
    EXPECT_EQ(env().alerts().last().window, &w);
    // The failed address carries the token in its query, and it must not show up in what the user
    // reads.
    EXPECT_FALSE(env().alerts().last().message.contains(kToken));
    EXPECT_EQ(m_log->count(InitialHybridLoadDidComplete), 1);
    EXPECT_TRUE(w.shouldSignInForTimeline());
    // A failed load has to end the spinner as a finished one does, or the Timeline row would turn
    // for good.
    EXPECT_FALSE(w.menuCellForRow(0)->progressSpinner()->isAnimating());
}

TEST_F(KRTimelineControllerTest, ServerErrorBlanksThePage)
{
    KRTimelineController& w = loadedWindow();
    // Scripted only after the first load has gone well, so the refresh alone gets the 500. The
    // answer has a post in it so that the last check can tell a blanked page from one that shows
    // the server's body.
    service().script(QStringLiteral("GET"), QStringLiteral("/hybrid/timeline"),
                     ScriptedAnswer::text("<html><head></head><body><div class='post' id='post_9'>x</div></body></html>",
                                          "text/html", 500));
    w.refreshTimeline();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error loading Quillby timeline"));
    EXPECT_EQ(env().alerts().last().message,
              QStringLiteral("If the error continues, try restarting Quillby or choosing File → Sign Out. (HTTP code: 500)"));
    // Asked repeatedly, as the page may be blanked after the alert appears. The count comes back
    // as text, hence the comparison with "0".
    EXPECT_TRUE(waitFor([&] { return runScript(QStringLiteral("document.querySelectorAll('.post').length")) == "0"; }));
}

TEST_F(KRTimelineControllerTest, ClickedLinksNeverLoadInThePage)
{
    KRTimelineController& w = loadedWindow();
    // Kept to show at the end that no click moved the page itself.
    const QUrl page = w.currentWebView()->url();
    const auto click = [&](const QString& href) {
        // Finds the link by its exact href and clicks it inside the page, so the click takes the
        // same road as a user's. A link missing from the page makes the script fail and no
        // navigation happen.
        runScript(QStringLiteral("document.querySelector('a[href=\"%1\"]').click(); 1").arg(href));
    };
    const QString base = service().baseUrl();

    click(QStringLiteral("https://example.org/article"));
    ASSERT_TRUE(waitFor([&] { return env().opener().opened().size() == 1; }));
    EXPECT_EQ(env().opener().opened().first(), QUrl(QStringLiteral("https://example.org/article")));

    // Bob's name is on the page: his profile opens without asking the service.
    click(base + QStringLiteral("/bob"));
    ASSERT_TRUE(waitFor([&] { return w.navigator()->navigationStack().count() == 1; }));
    auto* profile = qobject_cast<KRUserController*>(w.navigator()->topViewController());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->username(), QStringLiteral("bob"));
    // The profile's feed is asked for with count=0. A request for the same path with another query
    // would be a lookup of the user, which is needless for a name already on the page.
    for (const RecordedRequest& request : service().requests(QStringLiteral("GET"), QStringLiteral("/posts/bob")))
        EXPECT_EQ(request.rawQuery, QByteArray("count=0")) << "only the profile's own feed";
    // Takes the profile away again, so the following clicks start from the bare timeline.
    w.popViewController();

    click(QStringLiteral("https://cdn.example.org/photos/sunset.jpg"));
    // A picture link is posted for the program to show and does not reach the browser.
    ASSERT_TRUE(waitFor([&] { return m_log->count(OpenPhotoURL) == 1; }));

    click(QStringLiteral("quillby://post?text=Hello%20from%20Bob"));
    ASSERT_TRUE(waitFor([&] { return m_log->count(OpenQuillbyURL) == 1; }));
    // The address is handed on complete, with its percent-encoded text.
    EXPECT_EQ(m_log->named(OpenQuillbyURL).first().userInfo.value(KeyURL).toUrl(),
              QUrl(QStringLiteral("quillby://post?text=Hello%20from%20Bob")));

    // The ftp link is clicked before the mailto link. With two addresses opened in all and mailto
    // as the last, the ftp one was dropped.
    click(QStringLiteral("ftp://files.example.org/notes.txt"));
    click(QStringLiteral("mailto:bob@example.org"));
    ASSERT_TRUE(waitFor([&] { return env().opener().opened().size() == 2; }));
    EXPECT_EQ(env().opener().opened().last().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(w.currentWebView()->url(), page);
    // The service was never asked for the profile's web page, so the click was caught before it
    // became a request.
    EXPECT_EQ(requestsOf(QStringLiteral("/bob")), 0);
}

TEST_F(KRTimelineControllerTest, OnlyServicePagesMayHandTheProgramItsCommands)
{
    KRTimelineController& w = loadedWindow();
    KRServiceWebView* web = w.currentWebView();
    // Navigates by script and not by a click; the same line is run on both pages, so only the
    // page's origin differs.
    const QString navigate = QStringLiteral("location.href = 'quillby://post?text=x'; 1");

    // A second local server. It has another origin than the service, which is all that sets its
    // page apart.
    LocalService& other = env().otherHost();
    other.route(QStringLiteral("GET"), QStringLiteral("/page"), [](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::text("<html><head></head><body>elsewhere</body></html>", "text/html");
    });
    bool loaded = false;
    // Listens to the web view directly, since these loads are started past the window. The flag is
    // set back to false before the second load.
    QObject::connect(web, &WebPageView::loadFinished, web, [&](bool) { loaded = true; });
    web->load(QUrl(other.baseUrl() + QStringLiteral("/page")));
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    runScript(navigate);
    // A second trip to the page and back gives the navigation time to arrive. Without it the zero
    // below could simply be too early.
    runScript(QStringLiteral("1"));
    EXPECT_EQ(m_log->count(OpenQuillbyURL), 0);

    loaded = false;
    web->load(QUrl(service().baseUrl() + QStringLiteral("/hybrid/timeline")));
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    // Repeats the navigation from a page of the service, which shows that the earlier silence was
    // due to the origin and not to a faulty script.
    runScript(navigate);
    ASSERT_TRUE(waitFor([&] { return m_log->count(OpenQuillbyURL) == 1; }));
    EXPECT_TRUE(env().opener().opened().isEmpty());
}

TEST_F(KRTimelineControllerTest, ShowURLRoutesEveryRowOfTheTable)
{
    KRTimelineController& w = loadedWindow();
    const QString base = service().baseUrl();
    // The two addresses are shown back to back, so both pushes have to survive and keep their
    // order.
    w.showURL(QUrl(base + QStringLiteral("/discover/books")));
    w.showURL(QUrl(base + QStringLiteral("/alice/1003")));
    // Moves the test's clock past the navigator's push delay instead of waiting for it.
    env().clock().advance(KROverlayNavigator::kPushAfterPressMs);
    const auto& stack = w.navigator()->navigationStack().stackArray();
    ASSERT_EQ(stack.size(), 2);
    // The first address is at the bottom of the stack and the second on top.
    EXPECT_EQ(qobject_cast<KRTopicController*>(stack[0].data())->topic(), QStringLiteral("books"));
    EXPECT_EQ(qobject_cast<KRConversationController*>(stack[1].data())->postID(), QStringLiteral("1003"));
    // The service knows no user "abc": the browser shows the service's page for the name.
    w.showURL(QUrl(base + QStringLiteral("/a/b/c")));
    // The path's parts are joined into one name, a/b/c giving "abc". The service has to be asked
    // about it, so the answer is awaited before more addresses go out and the order of the list
    // below stays fixed.
    ASSERT_TRUE(waitFor([&] { return env().opener().opened().size() == 1; }));

    w.showURL(QUrl(base + QStringLiteral("/about")));
    w.showURL(QUrl(base + QStringLiteral("/account/settings")));
    w.showURL(QUrl(QStringLiteral("https://cdn.example.org/a.JPG")));
    w.showURL(QUrl(QStringLiteral("file:///etc/passwd")));
    // Four of the five outside addresses reach the browser, in order, and the file address is
    // dropped. The picture ending in capital JPG goes to the browser too.
    EXPECT_EQ(env().opener().opened(),
              (QList<QUrl>{QUrl(base + QStringLiteral("/abc")), QUrl(base + QStringLiteral("/about")),
                           QUrl(base + QStringLiteral("/account/settings")),
                           QUrl(QStringLiteral("https://cdn.example.org/a.JPG"))}));

    // With a lower-case ending the picture is posted as a photo instead, so the ending is compared
    // with its case.
    w.showURL(QUrl(QStringLiteral("https://cdn.example.org/a.png")));
    ASSERT_EQ(m_log->count(OpenPhotoURL), 1);
    EXPECT_EQ(m_log->named(OpenPhotoURL).first().userInfo.value(KeyURL).toUrl(),
              QUrl(QStringLiteral("https://cdn.example.org/a.png")));

    // No topic follows the slash, so this selects the Discover section and pushes nothing.
    w.showURL(QUrl(base + QStringLiteral("/discover/")));
    EXPECT_EQ(w.selectedTimeline(), 3);
}

TEST_F(KRTimelineControllerTest, BookmarkSummariesFlipHereAndOnTheService)
{
    // RefreshBookmarks is not among the names the shared log hears, so it is counted here.
    int refreshes = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, RefreshBookmarks,
                                                    [&](const Notification&) { ++refreshes; });
    // Offline too: the setting and the pane follow at once.
    service().script(QStringLiteral("POST"), QStringLiteral("/bookmarks/settings"), ScriptedAnswer::dropped());
    window().toggleBookmarkSummaries();
    // Checked straight after the call, with no wait: the setting does not depend on the service's
    // answer.
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::IsShowingBookmarkSummaries));
    EXPECT_EQ(refreshes, 1);
    // Two requests in flight at once may reach the service in either order.
    ASSERT_TRUE(waitFor([&] { return service().count(QStringLiteral("POST"), QStringLiteral("/bookmarks/settings")) == 1; }));
    // The setting flips back from the stored value, although the first request never got an
    // answer.
    window().toggleBookmarkSummaries();
    EXPECT_FALSE(KRSettings::boolForKey(SettingsKeys::IsShowingBookmarkSummaries));
    // The network layer may send the request whose connection dropped once more.
    ASSERT_TRUE(waitFor([&] { return service().count(QStringLiteral("POST"), QStringLiteral("/bookmarks/settings")) >= 2; }));
    const auto sent = service().requests(QStringLiteral("POST"), QStringLiteral("/bookmarks/settings"));
    // Compared by first and last, since a request sent once more may sit between them. The form
    // says 1 for summaries on and 0 for off.
    EXPECT_EQ(sent.first().formValue(QStringLiteral("summaries")), QStringLiteral("1"));
    EXPECT_EQ(sent.last().formValue(QStringLiteral("summaries")), QStringLiteral("0"));
    EXPECT_EQ(refreshes, 2);
    // A dropped request is not reported to the user.
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(KRTimelineControllerTest, SidebarRowsFollowTheAccountsBlog)
{
    // Kinds 5 to 9 are missing, so from index 5 on a row's number differs from its kind: row 5 is
    // kind 10.
    const QList<int> withoutBlog{0, 1, 2, 3, 4, 10, 11, 12, 13};
    EXPECT_EQ(window().sidebarItems(), withoutBlog);
    EXPECT_EQ(window().tableView()->count(), 9);
    // The window is dropped so that the next call builds one that starts with the changed setting.
    m_window.reset();

    KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
    EXPECT_EQ(window().tableView()->count(), 14);
    // The five blog kinds come back in their place, between 4 and 10, which makes 9 rows into 14.
    EXPECT_EQ(window().sidebarItems().mid(5, 5), (QList<int>{5, 6, 7, 8, 9}));
    m_window.reset();

    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    // The earlier setting is still on, so the preference for an external blog outweighs it and the
    // five rows go again.
    EXPECT_EQ(window().tableView()->count(), 9);
}

TEST_F(KRTimelineControllerTest, SidebarIconsTakeTheTextAndSelectionColoursInLightAndDark)
{
    // Gives all 14 rows, so kind and row number agree and the last row, Notes, can be tested by
    // its kind.
    KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
    KRTimelineController& w = window();
    w.activateWindow();
    // A selection may be painted in other colours while its window is inactive, so the picture has
    // to wait for activation.
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow(); }));
    ASSERT_EQ(w.tableView()->count(), 14);

    for (const QPalette& palette : {TestPalettes::light(), TestPalettes::dark()}) {
        const TestPalettes::Scope scope(palette);
        // Tells the window to colour its icons again; the palette was changed just before by the
        // scope, which has to last until the pictures are taken.
        NotificationCenter::defaultCenter().post(ShellNotifications::DarkModeAppearanceDidChange);
        const QRgb text = palette.color(QPalette::WindowText).rgba();
        const QRgb selectedText = palette.color(QPalette::HighlightedText).rgba();
        // The first and the last row take turns at being selected, so each is seen both with and
        // without the selection colour.
        for (const int selectedKind : {int(KRSectionKind::Timeline), int(KRSectionKind::Notes)}) {
            w.selectSidebarRow(selectedKind);
            const QImage shot = w.grab().toImage();
            int icons = 0;
            for (int row = 0; row < w.tableView()->count(); ++row) {
                KRMenuCell* cell = w.menuCellForRow(row);
                // Separators have no cell and are skipped; the count of icons at the end makes
                // sure that nothing else was.
                if (!cell)
                    continue;
                ++icons;
                const bool selected = cell->sidebarRow() == selectedKind;
                EXPECT_EQ(cell->isSelected(), selected) << row;
                // Mapped into window coordinates, since the picture is of the whole window and not
                // of the cell.
                const QRect icon(cell->iconView()->mapTo(&w, QPoint(0, 0)), cell->iconView()->size());
                // The row's own background, just left of its icon.
                const QRgb background = shot.pixel(icon.left() - 3, icon.center().y());
                // Counts all that differs from the row's background, including the blended pixels
                // along the edges. Those match neither colour exactly, so the exact count below
                // has the lower bar, 10 against 30.
                const int drawn = TestPalettes::countPixels(shot, icon, [&](QRgb p) { return p != background; });
                const int inColour =
                    TestPalettes::countPixels(shot, icon, [&](QRgb p) { return p == (selected ? selectedText : text); });
                // Not one pixel may have the exact colour of the other state, which would mean an
                // icon left over from before the selection moved.
                const int inOtherColour =
                    TestPalettes::countPixels(shot, icon, [&](QRgb p) { return p == (selected ? text : selectedText); });
                EXPECT_GT(drawn, 30) << "row " << row;
                EXPECT_GT(inColour, 10) << "row " << row;
                EXPECT_EQ(inOtherColour, 0) << "row " << row;
            }
            EXPECT_EQ(icons, 12); // 14 rows, two of them separators
        }
    }
}

TEST_F(KRTimelineControllerTest, SpinnersFollowTheLoadingNotifications)
{
    KRTimelineController& w = loadedWindow();
    auto& center = NotificationCenter::defaultCenter();
    // Collects row numbers and not kinds, so the results below also check how a kind is translated
    // to a row.
    const auto spinning = [&] {
        QList<int> rows;
        for (int row = 0; row < w.tableView()->count(); ++row)
            if (KRMenuCell* cell = w.menuCellForRow(row); cell && cell->progressSpinner()->isAnimating())
                rows.append(row);
        return rows;
    };
    EXPECT_TRUE(spinning().isEmpty());
    // Without a hosted blog the Replies section (10) is row 5 and Bookshelves (11) row 6.
    center.post(TimelineDidStartLoading, nullptr, {{KeyRow, 10}});
    center.post(TimelineDidStartLoading, nullptr, {{KeyRow, 11}});
    // Kind 5 has no row in this sidebar and must be ignored. The number in the notification is a
    // kind, as 11 lighting up row 6 shows.
    center.post(TimelineDidStartLoading, nullptr, {{KeyRow, 5}});
    EXPECT_EQ(spinning(), (QList<int>{5, 6}));
    center.post(TimelineDidStopLoading, nullptr, {{KeyRow, 11}});
    EXPECT_EQ(spinning(), (QList<int>{5}));
    // A stop that names no row ends every spinner.
    center.post(TimelineDidStopLoading);
    EXPECT_TRUE(spinning().isEmpty());

    // The window's own page loads drive the Timeline row.
    const int stops = stopsFromWindow();
    w.showTimeline();
    // Checked before any events run: the spinner starts with the call and not with the first
    // answer of the service.
    EXPECT_EQ(spinning(), (QList<int>{0}));
    ASSERT_TRUE(waitForStop(stops));
    EXPECT_TRUE(spinning().isEmpty());
}

TEST_F(KRTimelineControllerTest, HoveredLinkBubble)
{
    KRTimelineController& w = loadedWindow();
    w.activateWindow();
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow(); }));
    KRServiceWebView* web = w.currentWebView();
    const QString page = web->url().toString();

    // Calls the page host's handler directly, so the test depends neither on the pointer's
    // position nor on the page's layout.
    w.pages()->webViewDidHoverLink(web, QStringLiteral("https://example.org/article"));
    EXPECT_TRUE(w.linkHoverBubble()->isVisible());
    EXPECT_EQ(w.linkHoverBubble()->text(), QStringLiteral("https://example.org/article"));
    // The bubble has a greatest width of 450, so a long address cannot stretch it across the
    // window.
    EXPECT_LE(w.linkHoverBubble()->width(), 450);

    // An anchor of "#" is a page control.
    w.pages()->webViewDidHoverLink(web, page + QLatin1Char('#'));
    EXPECT_FALSE(w.linkHoverBubble()->isVisible());

    w.pages()->webViewDidHoverLink(web, QStringLiteral("https://example.org/article"));
    // Leaving the page also empties the text, so an old address cannot flash up at the next hover.
    w.pages()->webViewMouseExited(web);
    EXPECT_FALSE(w.linkHoverBubble()->isVisible());
    EXPECT_TRUE(w.linkHoverBubble()->text().isEmpty());

    // Scrolling the page hides it too.
    w.pages()->webViewDidHoverLink(web, QStringLiteral("https://example.org/article"));
    // The page is first made taller than the window, as it could not scroll otherwise. Word of the
    // scrolling arrives later, hence the wait.
    runScript(QStringLiteral("document.body.style.height = '5000px'; window.scrollTo(0, 300); 1"));
    EXPECT_TRUE(waitFor([&] { return !w.linkHoverBubble()->isVisible(); }));
}

TEST_F(KRTimelineControllerTest, KeyboardSelectionMovesFromPostToPost)
{
    KRTimelineController& w = loadedWindow();
    // The page controller is used directly here, since selection belongs to the page and not to
    // the window.
    auto* page = qobject_cast<QBSimpleTimelineController*>(w.rootController());
    ASSERT_NE(page, nullptr);
    const auto move = [&](bool down) {
        bool done = false;
        // Connected before the move so that a quick answer is not missed.
        auto connection = QObject::connect(page, &QBSimpleTimelineController::selectionChanged, page,
                                           [&] { done = true; });
        down ? page->moveDown() : page->moveUp();
        EXPECT_TRUE(waitFor([&] { return done; }));
        // The lambda refers to this call's local flag. Left connected, it would write to a dead
        // variable at the next move.
        QObject::disconnect(connection);
        return page->selectedPostID();
    };
    // With nothing selected Return is still taken, so it answers true, but it opens nothing.
    EXPECT_TRUE(page->keyDown(Qt::Key_Return));
    EXPECT_EQ(m_log->count(ShowConversation), 0);

    // From no selection either key selects the first post.
    EXPECT_EQ(move(false), QStringLiteral("1003"));
    // The posts run from 1003 down to 1001 on the page, so moving down lowers the number.
    EXPECT_EQ(move(true), QStringLiteral("1002"));
    EXPECT_EQ(move(true), QStringLiteral("1001"));
    // Down on the last post stays there and still reports a change; without that signal the wait
    // in the helper would run out.
    EXPECT_EQ(move(true), QStringLiteral("1001"));
    EXPECT_EQ(move(false), QStringLiteral("1002"));
    // Joins the ids of all marked posts. A mark left behind on an earlier post would show up as a
    // second id.
    EXPECT_EQ(runScript(QStringLiteral("Array.from(document.querySelectorAll('.is_selected')).map(e => e.id).join()")),
              QStringLiteral("post_1002"));

    EXPECT_TRUE(page->keyDown(Qt::Key_Return));
    ASSERT_EQ(m_log->count(ShowConversation), 1);
    EXPECT_EQ(m_log->named(ShowConversation).first().userInfo.value(KeyPostID).toString(), QStringLiteral("1002"));
    // The arrow is not taken by keyDown, which answers false; moving goes through moveDown and
    // moveUp.
    EXPECT_FALSE(page->keyDown(Qt::Key_Down));

    // The reply uses the selected post and is posted as an address with the id at its end, without
    // passing through the browser.
    w.reply();
    ASSERT_EQ(m_log->count(OpenQuillbyURL), 1);
    EXPECT_EQ(m_log->named(OpenQuillbyURL).first().userInfo.value(KeyURL).toUrl(),
              QUrl(QStringLiteral("quillby://reply/1002")));
    EXPECT_TRUE(env().opener().opened().isEmpty());
}

TEST_F(KRTimelineControllerTest, GoToUserOpensTheProfileOverTheWindow)
{
    KRTimelineController& w = loadedWindow();
    w.goToUser();
    // The sheet deletes itself later in the test, so it is held by a pointer that notices.
    QPointer<KRGoToUserController> sheet = w.goToUserController();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Asking again brings the same sheet forward.
    w.goToUser();
    EXPECT_EQ(w.goToUserController(), sheet.data());

    // Typed with its at sign, which has to be taken off before the lookup, as the profile's name
    // below shows.
    sheet->usernameField()->setText(QStringLiteral("@bob"));
    sheet->goButton()->click();
    // The name is looked up before the profile is pushed, so the stack does not grow at once.
    ASSERT_TRUE(waitFor([&] { return w.navigator()->navigationStack().count() == 1; }));
    auto* profile = qobject_cast<KRUserController*>(w.navigator()->topViewController());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->username(), QStringLiteral("bob"));
    // The sheet goes once it has found the user; the profile fills its header.
    EXPECT_TRUE(waitFor([&] { return !sheet && !profile->headerField()->text().isEmpty(); }));
    // The window must forget the sheet along with it, or the next request would bring forward one
    // that no longer exists.
    EXPECT_EQ(w.goToUserController(), nullptr);
}
