/*
 * Feeds a swipe recogniser with scripted wheel events and checks the verdict on each: leave it
 * alone, go back, or swallow it. The recogniser keeps its state between calls, so the steps of a
 * gesture must run in order on one object. Times are passed in as arguments, so no test waits. The
 * last argument of wheel(), left out in the first test, says whether there is anything to go back
 * to.
 */
#include <gtest/gtest.h>

#include "timeline/QBSwipeGesture.h"

namespace {

using Verdict = QBSwipeGesture::Verdict;

struct Step
{
    Qt::ScrollPhase phase;
    QPoint delta;
    // A point in time, not the time since the previous step; the quiet period is judged from the
    // differences.
    qint64 msecs;
    Verdict verdict;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

} // namespace

TEST(QBSwipeGestureTest, GoesBackOncePerGesture)
{
    // In the wheel case the pause counts from the latest event, not from the one that went back:
    // the third event comes kQuietMs after the second, so later still after the first, and is
    // swallowed. The fourth follows 301 ms after the third and goes back again.
    const Case cases[] = {
        {"touchpad swipe right, then momentum",
         {{Qt::ScrollBegin, {0, 0}, 0, Verdict::Ignore},
          {Qt::ScrollUpdate, {10, 2}, 10, Verdict::GoBack},
          {Qt::ScrollUpdate, {30, 1}, 20, Verdict::Swallow},
          {Qt::ScrollEnd, {0, 0}, 30, Verdict::Ignore},
          {Qt::ScrollMomentum, {20, 0}, 40, Verdict::Swallow}}},
        {"two touchpad swipes go back twice",
         {{Qt::ScrollBegin, {0, 0}, 0, Verdict::Ignore},
          {Qt::ScrollUpdate, {10, 0}, 10, Verdict::GoBack},
          {Qt::ScrollEnd, {0, 0}, 20, Verdict::Ignore},
          {Qt::ScrollBegin, {0, 0}, 30, Verdict::Ignore},
          {Qt::ScrollUpdate, {10, 0}, 40, Verdict::GoBack}}},
        {"vertical scrolling and swipes to the left are not going back",
         {{Qt::ScrollBegin, {0, 0}, 0, Verdict::Ignore},
          {Qt::ScrollUpdate, {3, 40}, 10, Verdict::Ignore},
          {Qt::ScrollUpdate, {-30, 0}, 20, Verdict::Swallow},
          {Qt::ScrollUpdate, {-30, 0}, 30, Verdict::Swallow}}},
        {"a tilting wheel: close events are one gesture, a pause starts another",
         {{Qt::NoScrollPhase, {120, 0}, 1000, Verdict::GoBack},
          {Qt::NoScrollPhase, {120, 0}, 1100, Verdict::Swallow},
          {Qt::NoScrollPhase, {120, 0}, 1100 + QBSwipeGesture::kQuietMs, Verdict::Swallow},
          {Qt::NoScrollPhase, {120, 0}, 1401 + QBSwipeGesture::kQuietMs, Verdict::GoBack},
          {Qt::NoScrollPhase, {0, -120}, 5000, Verdict::Ignore}}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that no gesture of one case carries over into the next.
        QBSwipeGesture gesture;
        int i = 0;
        for (const Step& step : c.steps)
            EXPECT_EQ(gesture.wheel(step.phase, step.delta, step.msecs), step.verdict) << c.name << ", step " << i++;
    }
}

TEST(QBSwipeGestureTest, WithNothingToGoBackToAPageScrollsSideways)
{
    QBSwipeGesture gesture;
    // Either way, also when the gesture ends on a page with an overlay again.
    EXPECT_EQ(gesture.wheel(Qt::ScrollBegin, {0, 0}, 0, false), Verdict::Ignore);
    // Ignored, not swallowed: with nothing to go back to, movement to either side is left to the
    // page.
    EXPECT_EQ(gesture.wheel(Qt::ScrollUpdate, {20, 1}, 10, false), Verdict::Ignore);
    EXPECT_EQ(gesture.wheel(Qt::ScrollUpdate, {-20, 1}, 20, false), Verdict::Ignore);
    EXPECT_EQ(gesture.wheel(Qt::NoScrollPhase, {120, 0}, 1000, false), Verdict::Ignore);
    // The rest of a gesture that went back stays with it after the last overlay left.
    EXPECT_EQ(gesture.wheel(Qt::ScrollBegin, {0, 0}, 2000, true), Verdict::Ignore);
    EXPECT_EQ(gesture.wheel(Qt::ScrollUpdate, {20, 0}, 2010, true), Verdict::GoBack);
    EXPECT_EQ(gesture.wheel(Qt::ScrollUpdate, {20, 0}, 2020, false), Verdict::Swallow);
    EXPECT_EQ(gesture.wheel(Qt::ScrollMomentum, {20, 0}, 2030, false), Verdict::Swallow);
}
