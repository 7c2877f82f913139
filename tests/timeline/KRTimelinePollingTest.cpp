#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/routes/HybridPages.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRTimelineController.h"
#include "timeline/QBMessageBox.h"
#include "timeline/QBStatusBubbleView.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

namespace {

const QString kToken = QStringLiteral("poll-token");
const QString kCheck = QStringLiteral("/posts/check");

} // namespace

// The main window polling the local service, with time moved by hand.
class KRTimelinePollingTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // A name of this test's own: the keyring is shared by tests running at once.
        m_user = QStringLiteral("poll_") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        env().signIn(m_user, kToken);
        {
            std::lock_guard guard(env().service().state().mutex);
            env().service().state().timelinePosts = HybridPages::samplePosts(m_user);
        }
        NotificationCenter::defaultCenter().addObserver(&m_observer, TimelineDidStopLoading,
                                                        [this](const Notification&) { ++m_stops; });
        NotificationCenter::defaultCenter().addObserver(
            &m_observer, ShowLogs, [this](const Notification& n) { m_showLogs.append(n); });

        m_window = std::make_unique<KRTimelineController>();
        m_window->resize(900, 700);
        m_window->show();
        QObject::connect(m_window->poller(), &QBTimelinePoller::checkAnswered, &m_observer,
                         [this] { ++m_answers; });
        ASSERT_TRUE(waitFor([&] { return m_stops > 0 && m_window->hasCompletedInitialHybridLoad(); }));
    }
    void TearDown() override
    {
        m_window.reset();
        QuillbyTest::TearDown();
    }

    ManualClock& clock() { return env().clock(); }
    QBMessageBox* bar() { return m_window->messageBox(); }
    QBStatusBubbleView* bubble() { return m_window->statusBubble(); }
    int checks() { return env().service().count(QStringLiteral("GET"), kCheck); }
    void setPublishingStatus(const QVariantMap& status)
    {
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().publishingStatus = status;
    }
    // Moves time on by `msec`, which lets the pending check go out, and waits until its answer was shown.
    bool runCheck(qint64 msec)
    {
        const int before = m_answers;
        clock().advance(msec);
        return waitFor([&] { return m_answers > before; });
    }
    void switchSection(void (KRTimelineController::*show)())
    {
        const int stops = m_stops;
        (m_window.get()->*show)();
        ASSERT_TRUE(waitFor([&] { return m_stops > stops; }));
    }

    QString m_user;
    QObject m_observer;
    int m_stops = 0;
    int m_answers = 0;
    QList<Notification> m_showLogs;
    std::unique_ptr<KRTimelineController> m_window;
};

TEST_F(KRTimelinePollingTest, NewPostsThenPublishingThenTheBubbleFades)
{
    {
        std::lock_guard guard(env().service().state().mutex);
        QList<QVariantMap>& posts = env().service().state().timelinePosts;
        for (const char* id : {"1004", "1005", "1006"})
            posts.prepend(
                {{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("username"), m_user}});
    }
    clock().advance(4999);
    EXPECT_EQ(checks(), 0);
    ASSERT_TRUE(runCheck(1));
    EXPECT_EQ(env().service().requests(QStringLiteral("GET"), kCheck).at(0).rawQuery,
              QByteArray("since_id=1003"));
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->messageField()->text(), QStringLiteral("3 new posts"));
    EXPECT_TRUE(bubble()->isHidden());
    // The bar slides down from above the page.
    EXPECT_EQ(bar()->y(), -QBMessageBox::kHeight - 1);
    clock().advance(QBMessageBox::kSlideMs / 2);
    EXPECT_EQ(bar()->y(), -QBMessageBox::kHeight / 2 - 1);
    clock().advance(QBMessageBox::kSlideMs / 2);
    EXPECT_EQ(bar()->y(), -1);

    setPublishingStatus({{QStringLiteral("is_publishing"), true},
                         {QStringLiteral("publishing_progress"), 0.4},
                         {QStringLiteral("publishing_status"), QStringLiteral("Copying 2 photos")}});
    ASSERT_TRUE(runCheck(120000));
    clock().advance(QBStatusBubbleView::kFadeMs);
    EXPECT_TRUE(bubble()->isVisible());
    EXPECT_DOUBLE_EQ(bubble()->alpha(), 1);
    EXPECT_FALSE(bubble()->isProcessingVideo());
    // The longest form that the desktop's font fits in the bubble.
    EXPECT_TRUE(bubble()->statusMessageTextField()->text().startsWith(QStringLiteral("Publishing latest changes")))
        << bubble()->statusMessageTextField()->text().toStdString();
    EXPECT_EQ(bubble()->statusDetailTextField()->text(), QStringLiteral("Copying 2 photos"));
    EXPECT_EQ(bubble()->bubbleHeight(), QBStatusBubbleView::kHeight);
    EXPECT_DOUBLE_EQ(bubble()->progress(), 0.4);
    // The bubble keeps 8 points from the lower right corner of the content side.
    const QRect content = m_window->contentWrapperView()->rect();
    const QRect frame = bubble()->geometry();
    const int shadow = (frame.width() - QBStatusBubbleView::kWidth) / 2;
    EXPECT_EQ(frame.x() + shadow + QBStatusBubbleView::kWidth, content.width() - 8);
    EXPECT_EQ(frame.y() + shadow + QBStatusBubbleView::kHeight, content.height() - 8);
    // While the blog publishes, the bar keeps what it showed.
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->messageField()->text(), QStringLiteral("3 new posts"));

    setPublishingStatus({});
    ASSERT_TRUE(runCheck(120000));
    EXPECT_TRUE(bubble()->isVisible());
    clock().advance(QBStatusBubbleView::kFadeMs / 2);
    EXPECT_TRUE(bubble()->isVisible());
    EXPECT_NEAR(bubble()->alpha(), 0.5, 0.01);
    clock().advance(QBStatusBubbleView::kFadeMs / 2);
    EXPECT_TRUE(bubble()->isHidden());
    EXPECT_EQ(bubble()->alpha(), 0);
}

// The bar pushes the page down as it slides in, so that it never hides the
// first post, and gives the room back when it goes.
TEST_F(KRTimelinePollingTest, TheNewPostsBarMovesThePageInsteadOfCoveringIt)
{
    {
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().timelinePosts.prepend(
            {{QStringLiteral("id"), QStringLiteral("1004")}, {QStringLiteral("username"), m_user}});
    }
    QWidget* page = m_window->rootController();
    ASSERT_NE(page, nullptr);
    const int top = page->geometry().top();
    ASSERT_TRUE(runCheck(5000));
    ASSERT_TRUE(bar()->isVisible());
    for (int step = 0; step <= 4; ++step) {
        SCOPED_TRACE(step);
        QCoreApplication::processEvents();
        EXPECT_GE(page->geometry().top(), bar()->geometry().bottom() + 1);
        clock().advance(QBMessageBox::kSlideMs / 4);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(bar()->y(), -1);
    EXPECT_EQ(page->geometry().top(), bar()->geometry().bottom() + 1);
    const int pageHeight = page->height();

    // Nothing new any more: the bar goes and the page has its place back, whole.
    {
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().timelinePosts.removeFirst();
    }
    ASSERT_TRUE(runCheck(120000));
    ASSERT_FALSE(bar()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(page->geometry().top(), top);
    EXPECT_EQ(page->height(), pageHeight + bar()->geometry().bottom() + 1 - top);
}

TEST_F(KRTimelinePollingTest, ProcessingWinsAndAClickOnTheBubbleAsksForTheLogs)
{
    setPublishingStatus({{QStringLiteral("is_publishing"), true},
                         {QStringLiteral("is_processing"), true},
                         {QStringLiteral("publishing_progress"), 0.7},
                         {QStringLiteral("publishing_status"), QStringLiteral("Copying")}});
    ASSERT_TRUE(runCheck(5000));
    clock().advance(QBStatusBubbleView::kFadeMs);
    ASSERT_TRUE(bubble()->isVisible());
    EXPECT_TRUE(bubble()->isProcessingVideo());
    EXPECT_TRUE(bubble()->isProgressIndeterminate());
    EXPECT_EQ(bubble()->statusMessageTextField()->text(),
              QStringLiteral("Processing uploaded video... 🍿"));
    EXPECT_TRUE(bubble()->statusDetailTextField()->isHidden());
    EXPECT_EQ(bubble()->bubbleHeight(), QBStatusBubbleView::kCompactHeight);

    // A click on the progress bar is a click on the bubble: one request for the logs.
    QProgressBar* progress = bubble()->statusProgressIndicator();
    const QPoint point = progress->mapTo(m_window.get(), progress->rect().center());
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, point);
    ASSERT_EQ(m_showLogs.size(), 1);
    EXPECT_EQ(m_showLogs[0].sender, bubble());

    // A show during the fade wins over it.
    setPublishingStatus({});
    ASSERT_TRUE(runCheck(120000));
    clock().advance(QBStatusBubbleView::kFadeMs / 2);
    m_window->showCheckAnswer(
        QBTimelinePoller::answerFor(QVariantMap{{QStringLiteral("is_publishing"), true}}));
    clock().advance(QBStatusBubbleView::kFadeMs);
    EXPECT_TRUE(bubble()->isVisible());
    EXPECT_DOUBLE_EQ(bubble()->alpha(), 1);
    EXPECT_FALSE(bubble()->isProcessingVideo());
    EXPECT_DOUBLE_EQ(bubble()->progress(), 0);
    EXPECT_EQ(bubble()->bubbleHeight(), QBStatusBubbleView::kCompactHeight);
}

TEST_F(KRTimelinePollingTest, OutsideTheTimelineNoSinceIDAndNoBar)
{
    switchSection(&KRTimelineController::showMentions);
    env().service().script(QStringLiteral("GET"), kCheck,
                           ScriptedAnswer::json(QVariantMap{{QStringLiteral("count"), 5}}));
    ASSERT_TRUE(runCheck(5000));
    EXPECT_TRUE(env().service().requests(QStringLiteral("GET"), kCheck).at(0).rawQuery.isEmpty());
    EXPECT_TRUE(bar()->isHidden());

    // Back in the Timeline, the next answer shows the bar; a zero count hides it. New posts
    // count from the Timeline's top post, also while a conversation covers it.
    switchSection(&KRTimelineController::showTimeline);
    const int stops = m_stops;
    m_window->showConversationWithPostID(QStringLiteral("1001"));
    // The overlay slides in shortly after it is asked for.
    clock().advance(1000);
    ASSERT_TRUE(waitFor([&] { return m_stops > stops; }));
    env().service().script(QStringLiteral("GET"), kCheck,
                           ScriptedAnswer::json(QVariantMap{{QStringLiteral("count"), 5}}));
    ASSERT_TRUE(runCheck(119000));
    EXPECT_EQ(env().service().requests(QStringLiteral("GET"), kCheck).at(1).rawQuery,
              QByteArray("since_id=1003"));
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(bar()->messageField()->text(), QStringLiteral("5 new posts"));
    ASSERT_TRUE(runCheck(120000));
    EXPECT_TRUE(bar()->isHidden());
}

TEST_F(KRTimelinePollingTest, AfterSignOutTheWindowAsksTheServiceNothingUntilTheNextSignIn)
{
    ASSERT_TRUE(runCheck(5000));
    // As the application signs out: every account goes, then the notification.
    UserDefaults::standard().removeObjectForKey(SettingsKeys::CurrentUsername);
    UserDefaults::standard().removeObjectForKey(SettingsKeys::AccountUsernames);
    NotificationCenter::defaultCenter().post(SignOut);
    m_window->close();
    env().service().clearLog();
    clock().advance(10 * 60000);
    NotificationCenter::defaultCenter().post(CheckTimeline);
    NotificationCenter::defaultCenter().post(DarkModeAppearanceDidChange);
    clock().advance(10 * 60000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(env().service().requests().isEmpty());
    // No page of the account stays behind in the closed window.
    EXPECT_EQ(m_window->currentWebView(), nullptr);

    // Signed in again: the Timeline signs in afresh and polling starts over.
    env().signIn(m_user, kToken);
    m_window->show();
    const int stops = m_stops;
    NotificationCenter::defaultCenter().post(RefreshAccounts);
    ASSERT_TRUE(waitFor([&] { return m_stops > stops; }));
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), QStringLiteral("/hybrid/signin")), 1);
    ASSERT_TRUE(runCheck(5000));
    EXPECT_EQ(checks(), 1);
}
