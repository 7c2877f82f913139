#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "platform/Dispatch.h"
#include "tests/support/QuillbyTest.h"

class DispatchTest : public QuillbyTest
{
};

TEST_F(DispatchTest, WorkComesBackToTheMainThreadOnlyWhileItsReceiverLives)
{
    auto alive = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    const QPointer<QObject> aliveGuard(alive.get());
    const QPointer<QObject> goneGuard(gone.get());
    std::promise<void> queued;
    QStringList ran;
    bool onMainThread = false;
    // Taken on the main thread, the guards travel to a worker that hands work back.
    Dispatch::background([&, aliveGuard, goneGuard] {
        Dispatch::main(aliveGuard, [&] {
            ran << QStringLiteral("alive");
            onMainThread = Dispatch::isMainThread();
        });
        Dispatch::main(goneGuard, [&] { ran << QStringLiteral("gone"); });
        queued.set_value();
    });
    // Waits without running the main thread's events: the receiver goes before
    // the main thread gets to its work.
    queued.get_future().wait();
    gone.reset();
    ASSERT_TRUE(waitFor([&] { return !ran.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, QStringList{QStringLiteral("alive")});
    EXPECT_TRUE(onMainThread);
}

namespace {

// Notes on the main thread the steps that other threads post to it as Qt's own
// queued calls, with arguments Qt copies.
class StepRecorder : public QObject
{
    Q_OBJECT

public:
    explicit StepRecorder(std::vector<std::vector<int>>& steps) : m_steps(steps) {}
    Q_INVOKABLE void record(int thread, int step) { m_steps[thread].push_back(step); }

private:
    std::vector<std::vector<int>>& m_steps;
};

} // namespace

TEST_F(DispatchTest, WorkKeepsItsPlaceAmongTheOtherEventsItsThreadPosts)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::vector<int>> steps(kThreads);
    StepRecorder recorder(steps);
    // Each thread alternates work for the main thread with Qt's own queued
    // calls; all of them hand work over at the same time.
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&recorder, &steps, thread] {
            for (int round = 0; round < kRounds; ++round) {
                Dispatch::main([&steps, thread, round] { steps[thread].push_back(2 * round); });
                QMetaObject::invokeMethod(&recorder, "record", Qt::QueuedConnection, Q_ARG(int, thread),
                                          Q_ARG(int, 2 * round + 1));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(waitFor([&] {
        for (const auto& seen : steps) {
            if (seen.size() < 2 * kRounds)
                return false;
        }
        return true;
    }));
    for (int thread = 0; thread < kThreads; ++thread) {
        std::vector<int> expected(2 * kRounds);
        for (int step = 0; step < 2 * kRounds; ++step)
            expected[step] = step;
        EXPECT_EQ(steps[thread], expected) << "thread " << thread;
    }
}

#include "DispatchTest.moc"
