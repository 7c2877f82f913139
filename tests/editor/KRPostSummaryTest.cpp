/*
 * Drives one summary request through its stages: a POST starts the work, then a GET on the same
 * path goes out for each poll interval until text arrives, the limit is reached or the caller
 * stops. Time moves only when a test advances the manual clock, while answers travel through the
 * event loop, so each clock step is paired with a wait. The service's state sets how many polls
 * come back empty, and its request log is the measure of what was really asked.
 */
#include <QSignalSpy>

#include "editor/KRPostSummary.h"
#include "tests/support/QuillbyTest.h"

// The summary the service writes, asked for and polled on its own, against the
// local service with the manual clock.
class KRPostSummaryTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
    }
    const QString kPath = QStringLiteral("/account/posts/ann.example/summarize");
    // Counts from the last clearLog(), so within one test the number keeps growing and callers
    // compare it with a running total.
    int polls() { return env().service().count(QStringLiteral("GET"), kPath); }
    // Moves the clock one poll on and waits for that poll's answer.
    bool pollAnswered(int count)
    {
        // One step of exactly kPollMs lets one poll fall due. The comparison is for equality, so a
        // step that sent two requests would overshoot count and end in a failed wait.
        env().clock().advance(KRPostSummary::kPollMs);
        return waitFor([&] { return polls() == count; });
    }
};

TEST_F(KRPostSummaryTest, ThePathNamesTheDestinationsHostElseTheAccountsSite)
{
    struct Case
    {
        QString destination;
        QString siteID;
        QString path;
    };
    // A destination with a host wins over the site, and anything else falls back to siteID. With
    // both empty the segment stays empty, which gives the double slash in the last path.
    const Case cases[] = {
        {QStringLiteral("https://blog.example/"), QStringLiteral("ann.example"),
         QStringLiteral("/account/posts/blog.example/summarize")},
        {QStringLiteral(""), QStringLiteral("ann.example"), QStringLiteral("/account/posts/ann.example/summarize")},
        // A uid that is no address is no host.
        {QStringLiteral("12345"), QStringLiteral("ann.example"), QStringLiteral("/account/posts/ann.example/summarize")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("/account/posts//summarize")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRPostSummary::pathForDestination(c.destination, c.siteID), c.path) << c.destination.toStdString();
}

TEST_F(KRPostSummaryTest, GenerateAsksOncePollsUntilTheSummaryIsReadyAndSaysSoOnce)
{
    // Polls 1 and 2 find nothing and poll 3 gets the text, so the whole run costs three GETs.
    env().service().state().summaryPollsBeforeReady = 2;
    KRPostSummary summary([this] { return kPath; });
    QSignalSpy progress(&summary, &KRPostSummary::progressChanged);
    QSignalSpy arrived(&summary, &KRPostSummary::summaryArrived);

    summary.generate(QStringLiteral("A walk by the river. Then tea."));
    // The clock must not move before polling has begun, since a step taken before the timer is set
    // would not count towards the first poll.
    ASSERT_TRUE(waitFor([&] { return summary.isPolling(); }));
    const auto started = env().service().requests(QStringLiteral("POST"), kPath);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].formValue(QStringLiteral("text")), QStringLiteral("A walk by the river. Then tea."));
    // A null QString equals an empty one, so this holds whether the field is absent or blank.
    EXPECT_EQ(started[0].formValue(QStringLiteral("id")), QString());
    ASSERT_EQ(progress.size(), 1);
    EXPECT_TRUE(progress[0][0].toBool());

    // Two empty answers, then the summary.
    for (int poll = 1; poll <= 3; ++poll)
        ASSERT_TRUE(pollAnswered(poll));
    // The log counts a request when it reaches the service, which can be before the summary object
    // has handled the answer, so the signal needs its own wait.
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 1; }));
    EXPECT_EQ(arrived[0][0].toString(), QStringLiteral("A walk by the river."));
    EXPECT_FALSE(summary.isPolling());
    EXPECT_FALSE(progress.last()[0].toBool());

    // Nothing more is asked.
    for (int poll = 0; poll < 3; ++poll)
        env().clock().advance(KRPostSummary::kPollMs);
    // Gives a poll set off by the extra clock steps the chance to go out, without which the count
    // below would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), 3);
    EXPECT_EQ(arrived.size(), 1);
}

TEST_F(KRPostSummaryTest, PollingEndsAfterFortyAsksAndAStopOrACloseDropsTheAnswerStillOut)
{
    // Far more than kPollLimit, so it is the limit that ends the polling and not a summary.
    env().service().state().summaryPollsBeforeReady = 1000;
    KRPostSummary summary([this] { return kPath; });
    QSignalSpy arrived(&summary, &KRPostSummary::summaryArrived);
    summary.generate(QStringLiteral("Never ready."));
    ASSERT_TRUE(waitFor([&] { return summary.isPolling(); }));
    for (int poll = 1; poll <= KRPostSummary::kPollLimit; ++poll)
        ASSERT_TRUE(pollAnswered(poll));
    EXPECT_FALSE(summary.isPolling());
    env().clock().advance(10 * KRPostSummary::kPollMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(polls(), KRPostSummary::kPollLimit);

    // A poll held back by the service answers after the stop: it is ignored.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "stopped");
        env().service().clearLog();
        // The first poll would bring the summary at once, so an answer that was not dropped would
        // show up in arrived.
        env().service().state().summaryPollsBeforeReady = 0;
        summary.generate(QStringLiteral("Ready at once."));
        ASSERT_TRUE(waitFor([&] { return summary.isPolling(); }));
        auto gate = std::make_shared<AnswerGate>();
        ScriptedAnswer held;
        held.gate = gate;
        held.fromRoute = true;
        env().service().script(QStringLiteral("GET"), kPath, held);
        env().clock().advance(KRPostSummary::kPollMs);
        ASSERT_TRUE(waitFor([&] { return polls() == 1; }));
        if (close)
            summary.finishClose();
        else
            summary.stop();
        gate->open();
        // If the timer were still running, three more intervals would raise the poll count above
        // 1.
        env().clock().advance(3 * KRPostSummary::kPollMs);
        // The held answer comes back unseen (a short bound: nothing is expected).
        EXPECT_FALSE(waitFor([&] { return !arrived.isEmpty(); }, 300));
        EXPECT_EQ(polls(), 1);
    }

    // Once closed, nothing more is asked at all.
    env().service().clearLog();
    summary.generate(QStringLiteral("After the close."));
    QCoreApplication::processEvents();
    EXPECT_EQ(env().service().count(QStringLiteral("POST"), kPath), 0);
}
