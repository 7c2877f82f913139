/*
 * Checks how the poller reads the service's answers and when it asks again. The first tests call
 * its pure functions with JSON texts and compare the display, message, interval and query they
 * give. The others run a real poller against a scripted service and a manual clock: a timer sends
 * the check, the answer comes in through the event loop, goes to showAnswer and may set the next
 * interval. Timers therefore move only by advancing the clock, while answers need the event loop
 * to run.
 */
#include <QJsonDocument>

#include "platform/NotificationCenter.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/QBTimelinePoller.h"
#include "timeline/TimelineNotifications.h"

namespace {

using Display = QBTimelinePoller::Answer::Display;

const QString kCheck = QStringLiteral("/posts/check");

// QJsonDocument takes only an object or an array at the top level, so a bare string or number
// gives an invalid QVariant here.
QVariant json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).toVariant();
}

} // namespace

TEST(QBTimelinePollerAnswerTest, EachAnswerTellsWhatTheWindowShows)
{
    // The message is filled only for new posts, and the status and progress only for publishing;
    // the other displays leave all three empty or zero.
    struct Case
    {
        const char* answer;
        Display display;
        QString message;
        QString status;
        double progress;
    };
    // A count is cut to a whole number before it is judged: 2.9 gives 2 posts, 0.5 gives none. A
    // number written as text counts too. From 40 on, the text stays at "40+", so 250 reads the
    // same as 40.
    const Case cases[] = {
        {R"({"count": 1})", Display::NewPosts, QStringLiteral("1 new post"), {}, 0},
        {R"({"count": 3})", Display::NewPosts, QStringLiteral("3 new posts"), {}, 0},
        {R"({"count": 39})", Display::NewPosts, QStringLiteral("39 new posts"), {}, 0},
        {R"({"count": 40})", Display::NewPosts, QStringLiteral("40+ new posts"), {}, 0},
        {R"({"count": 250})", Display::NewPosts, QStringLiteral("40+ new posts"), {}, 0},
        {R"({"count": "12"})", Display::NewPosts, QStringLiteral("12 new posts"), {}, 0},
        {R"({"count": 2.9})", Display::NewPosts, QStringLiteral("2 new posts"), {}, 0},
        {R"({"count": 0.5})", Display::NothingNew, {}, {}, 0},
        {R"({"count": 0})", Display::NothingNew, {}, {}, 0},
        {R"({"count": -3})", Display::NothingNew, {}, {}, 0},
        {R"({"count": null})", Display::NothingNew, {}, {}, 0},
        {R"({})", Display::NothingNew, {}, {}, 0},
        // Processing wins over publishing, and both over new posts.
        {R"({"is_processing": true, "is_publishing": true, "count": 5})", Display::Processing, {}, {}, 0},
        {R"({"is_processing": false, "is_publishing": true, "publishing_status": "Copying photos",
            "publishing_progress": 0.25, "count": 5})",
         Display::Publishing,
         {},
         QStringLiteral("Copying photos"),
         0.25},
        {R"({"is_publishing": true, "publishing_progress": 1.7})", Display::Publishing, {}, {}, 1},
        {R"({"is_publishing": true, "publishing_progress": -0.2})", Display::Publishing, {}, {}, 0},
        // Only a number is a progress, only a text a status.
        {R"({"is_publishing": true, "publishing_progress": "0.5", "publishing_status": 3})",
         Display::Publishing,
         {},
         {},
         0},
        {R"({"is_publishing": null, "is_processing": null, "count": 2})",
         Display::NewPosts,
         QStringLiteral("2 new posts"),
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const QBTimelinePoller::Answer answer = QBTimelinePoller::answerFor(json(c.answer));
        EXPECT_EQ(answer.display, c.display);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_DOUBLE_EQ(answer.progress, c.progress);
    }
    // Anything but an object changes nothing.
    for (const char* text : {"[1, 2]", "\"3\"", "7"})
        EXPECT_EQ(QBTimelinePoller::answerFor(json(text)).display, Display::Unchanged) << text;
    EXPECT_EQ(QBTimelinePoller::answerFor(QVariant()).display, Display::Unchanged);
}

TEST(QBTimelinePollerAnswerTest, OnlyAPositiveWholeIntervalCounts)
{
    struct Case
    {
        const char* answer;
        // Empty when the answer holds no usable interval, which leaves the poller with its usual
        // two minutes.
        std::optional<double> seconds;
    };
    // Being above zero is not enough: 0.5 is refused, while 1.5 passes and keeps its fraction. The
    // interval counts whatever the answer displays, as the publishing row shows.
    const Case cases[] = {
        {R"({"check_seconds": 30})", 30},
        {R"({"check_seconds": "45"})", 45},
        {R"({"check_seconds": 1.5})", 1.5},
        {R"({"check_seconds": 0.5})", std::nullopt},
        {R"({"check_seconds": 0})", std::nullopt},
        {R"({"check_seconds": -10})", std::nullopt},
        {R"({"check_seconds": "soon"})", std::nullopt},
        {R"({"check_seconds": null})", std::nullopt},
        {R"({"is_publishing": true, "check_seconds": 5})", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QBTimelinePoller::answerFor(json(c.answer)).checkSeconds, c.seconds) << c.answer;
}

TEST(QBTimelinePollerAnswerTest, SinceIDOnlyForTheTimelineWithAPost)
{
    // The ID is sent only when both conditions hold; an empty map makes the request go out without
    // a query.
    EXPECT_EQ(QBTimelinePoller::queryArguments(true, QStringLiteral("1003")),
              (QVariantMap{{QStringLiteral("since_id"), QStringLiteral("1003")}}));
    EXPECT_TRUE(QBTimelinePoller::queryArguments(true, QString()).isEmpty());
    EXPECT_TRUE(QBTimelinePoller::queryArguments(false, QStringLiteral("1003")).isEmpty());
}

class QBTimelinePollerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().service();
        m_poller = std::make_unique<QBTimelinePoller>();
        // Records what would be shown. Answers that do not reach this callback leave no entry, so
        // the size of the list also proves what was held back.
        m_poller->showAnswer = [this](const QBTimelinePoller::Answer& answer) { m_answers.append(answer); };
    }
    void TearDown() override
    {
        // The poller goes first, while the clock and the service it works with are still there.
        m_poller.reset();
        QuillbyTest::TearDown();
    }

    ManualClock& clock() { return env().clock(); }
    // Counts the requests that reached the service, not the timers that fired, so a new check
    // shows up only after the event loop has run.
    int checks() { return env().service().count(QStringLiteral("GET"), kCheck); }
    void script(const QVariant& answer)
    {
        env().service().script(QStringLiteral("GET"), kCheck, ScriptedAnswer::json(answer));
    }
    // Runs the event loop until `n` answers were shown.
    bool waitForAnswers(qsizetype n)
    {
        return waitFor([&] { return m_answers.size() >= n; });
    }
    // Runs the event loop until `n` checks reached the service and were answered.
    bool waitForChecks(int n)
    {
        return waitFor([&] { return checks() >= n; });
    }

    std::unique_ptr<QBTimelinePoller> m_poller;
    QList<QBTimelinePoller::Answer> m_answers;
};

TEST_F(QBTimelinePollerTest, ChecksFiveSecondsAfterStartThenEveryTwoMinutesOrAsTheServiceSays)
{
    script(QVariantMap{{QStringLiteral("count"), 0}});
    clock().advance(60000);
    EXPECT_FALSE(m_poller->hasPendingCheck()) << "nothing before the first page";
    EXPECT_EQ(checks(), 0);

    // The second call must neither add a timer nor put off the first: the check still comes at
    // 5000 ms, and a single timer is pending afterwards.
    m_poller->start();
    m_poller->start();
    clock().advance(4999);
    EXPECT_EQ(checks(), 0);
    clock().advance(1);
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(checks(), 1);
    // Neither the timeline hook nor the top post hook is set in this test, so the check carries no
    // since_id.
    EXPECT_TRUE(env().service().requests(QStringLiteral("GET"), kCheck).at(0).rawQuery.isEmpty());
    EXPECT_EQ(clock().msecsToNextTimer(), 120000);
    EXPECT_EQ(clock().pendingTimers(), 1);

    // The answer arrives 10 s after the request: its interval counts from then.
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{{QStringLiteral("check_seconds"), 30}});
    // Holds the answer back long enough for the test to move the manual clock by 10 s while the
    // request is under way.
    slow.delayMs = 300;
    env().service().script(QStringLiteral("GET"), kCheck, slow);
    clock().advance(120000);
    ASSERT_TRUE(waitFor([&] { return checks() == 2; }));
    clock().advance(10000);
    ASSERT_TRUE(waitForAnswers(2));
    // The full 30 s remain. Counted from the request, only 20 s would be left.
    EXPECT_EQ(clock().msecsToNextTimer(), 30000);

    // The next answer without an interval goes back to two minutes.
    script(QVariantMap{{QStringLiteral("count"), 1}});
    // Stopping 1 ms short and then adding it pins the interval to the exact millisecond.
    clock().advance(29999);
    EXPECT_EQ(checks(), 2);
    clock().advance(1);
    ASSERT_TRUE(waitForAnswers(3));
    EXPECT_EQ(clock().msecsToNextTimer(), 120000);
    EXPECT_EQ(m_answers.last().message, QStringLiteral("1 new post"));
    EXPECT_EQ(clock().pendingTimers(), 1);
}

TEST_F(QBTimelinePollerTest, FailedOrOddAnswersLeaveTheTwoMinuteCheck)
{
    m_poller->start();
    // Four ways to get nothing usable: an error status with a readable body, a lost connection,
    // JSON that is not an object, and text that is not JSON.
    for (const ScriptedAnswer& answer :
         {ScriptedAnswer::json(QVariantMap{{QStringLiteral("check_seconds"), 5}}, 500),
          ScriptedAnswer::dropped(), ScriptedAnswer::json(QVariantList{1, 2}),
          ScriptedAnswer::text("count=3")}) {
        const int before = checks();
        env().service().script(QStringLiteral("GET"), kCheck, answer);
        // Jumps straight to the due check: 5000 ms in the first round and 119000 in the later
        // ones, as each round has already used up one second.
        clock().advance(clock().msecsToNextTimer());
        ASSERT_TRUE(waitForChecks(before + 1));
        // A 500 carries an interval that must not be used.
        clock().advance(1000);
        QCoreApplication::processEvents();
        // Two minutes less the second just passed. Had the 5 from the error answer been used, no
        // more than 5000 would be left.
        EXPECT_EQ(clock().msecsToNextTimer(), 119000);
    }
    // A good answer after them is the only one shown.
    const int before = checks();
    script(QVariantMap{{QStringLiteral("count"), 0}});
    clock().advance(clock().msecsToNextTimer());
    // The list is still empty up to here, since none of the failed answers was handed to
    // showAnswer.
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(checks(), before + 1);
    EXPECT_EQ(m_answers.size(), 1) << "only the last check was an object";
}

TEST_F(QBTimelinePollerTest, SentPostBringsTheNextCheckToOneSecond)
{
    // This test never calls start(): the notification alone has to schedule the check.
    script(
        QVariantMap{{QStringLiteral("is_publishing"), true}, {QStringLiteral("publishing_progress"), 0.5}});
    // Even before the first page, a sent post gets its check.
    NotificationCenter::defaultCenter().post(TimelineNotifications::CheckTimeline);
    clock().advance(999);
    EXPECT_EQ(checks(), 0);
    clock().advance(1);
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(m_answers[0].display, Display::Publishing);
    EXPECT_DOUBLE_EQ(m_answers[0].progress, 0.5);
    EXPECT_EQ(clock().msecsToNextTimer(), 120000);

    NotificationCenter::defaultCenter().post(TimelineNotifications::CheckTimeline);
    // The check due in 120000 ms is brought forward, not joined by a second one: a single timer
    // remains.
    EXPECT_EQ(clock().msecsToNextTimer(), 1000);
    EXPECT_EQ(clock().pendingTimers(), 1);
}

TEST_F(QBTimelinePollerTest, AfterStopNothingGoesOutUntilStartedAgain)
{
    // The interval makes a late answer visible: if it were still used after stop(), a check would
    // be pending in 30 s.
    script(QVariantMap{{QStringLiteral("check_seconds"), 30}});
    m_poller->start();
    clock().advance(5000);
    // Stopped while the answer is on its way: the answer schedules nothing.
    m_poller->stop();
    ASSERT_TRUE(waitForChecks(1));
    EXPECT_FALSE(m_poller->hasPendingCheck());
    // A post sent from an editor left open asks for nothing either.
    NotificationCenter::defaultCenter().post(TimelineNotifications::CheckTimeline);
    EXPECT_FALSE(m_poller->hasPendingCheck());
    // Ten minutes would hold five checks at the usual interval, so one that was still scheduled
    // could not be missed.
    clock().advance(10 * 60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(clock().pendingTimers(), 0);

    // Signed in again, polling starts over: 5 s after the next first page.
    script(QVariantMap{{QStringLiteral("count"), 0}});
    m_poller->start();
    EXPECT_EQ(clock().msecsToNextTimer(), 5000);
    clock().advance(5000);
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(checks(), 2);
    // Only the answer after the restart was shown; the one that came in after stop() was dropped,
    // not just kept from scheduling.
    EXPECT_EQ(m_answers.size(), 1);
}

TEST_F(QBTimelinePollerTest, AsksSinceTheTopPostOnlyInTheTimeline)
{
    // The hooks capture this flag and the ID by reference, so changing them between checks changes
    // what the next check asks for.
    bool timeline = true;
    // The space and the ampersand show whether the ID is encoded: left raw, the ampersand would
    // cut the value off at "10 03" and begin another argument.
    QString topPostID = QStringLiteral("10 03&x");
    m_poller->isShowingTimeline = [&] { return timeline; };
    // The ID is handed over through a callback, not returned; here it is called at once.
    m_poller->fetchTopPostID = [&](std::function<void(const QString&)> done) { done(topPostID); };
    m_poller->start();

    clock().advance(5000);
    ASSERT_TRUE(waitForChecks(1));
    timeline = false;
    clock().advance(120000);
    ASSERT_TRUE(waitForChecks(2));
    timeline = true;
    topPostID.clear();
    clock().advance(120000);
    ASSERT_TRUE(waitForChecks(3));

    // In order: the timeline with a top post, another page with the same post, and the timeline
    // without a post. Only the first may carry since_id.
    const auto requests = env().service().requests(QStringLiteral("GET"), kCheck);
    EXPECT_EQ(requests[0].rawQuery, QByteArray("since_id=10%2003%26x"));
    EXPECT_EQ(requests[0].queryValue(QStringLiteral("since_id")), QStringLiteral("10 03&x"));
    EXPECT_TRUE(requests[1].rawQuery.isEmpty());
    EXPECT_TRUE(requests[2].rawQuery.isEmpty());
}
