/*
 * Checks how WorkQueue shares out a fixed number of threads and how cancelling a ticket acts on
 * waiting and on running jobs. Semaphores put the jobs in a known state: each job releases
 * `started` when it runs, and in the first test it then blocks on `hold` until the test lets it
 * go. The counts can thus be compared without sleeping.
 */
#include <atomic>

#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include "platform/WorkQueue.h"
#include "tests/support/QuillbyTest.h"

// Work that must wait for a free thread of its own queue, and never for the
// shared pool's.
class WorkQueueTest : public QuillbyTest
{
};

TEST_F(WorkQueueTest, AtMostItsThreadsRunAndTheRestWaitInOrderUnlessCancelled)
{
    WorkQueue queue(QStringLiteral("test"), 2);
    QSemaphore started;
    QSemaphore hold;
    QMutex mutex;
    QStringList ran;
    const auto job = [&](const QString& name) {
        // `name` is copied because the factory's parameter is gone by the time the job runs; the
        // rest outlives the call.
        return [&, name](const WorkQueue::TicketRef&) {
            {
                QMutexLocker lock(&mutex);
                ran << name;
            }
            // The mutex is released before the job blocks on `hold`; otherwise the second job
            // could not record its name and `started` would never reach 2.
            started.release();
            hold.acquire();
        };
    };
    queue.async(job(QStringLiteral("first")));
    queue.async(job(QStringLiteral("second")));
    const WorkQueue::TicketRef dropped = queue.async(job(QStringLiteral("dropped")));
    queue.async(job(QStringLiteral("third")));
    ASSERT_TRUE(started.tryAcquire(2, 10000));
    EXPECT_EQ(queue.runningCount(), 2);
    EXPECT_EQ(queue.waitingCount(), 2);
    // Cancelled before its turn: never run.
    dropped->cancel();
    // Frees both threads. With "dropped" cancelled, "third" is the one job left to start, so
    // exactly one more `started` arrives.
    hold.release(2);
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    hold.release(1);
    ASSERT_TRUE(waitFor([&] { return queue.runningCount() == 0 && queue.waitingCount() == 0; }));
    QMutexLocker lock(&mutex);
    ASSERT_EQ(ran.size(), 3);
    EXPECT_EQ(ran.last(), QStringLiteral("third"));
    EXPECT_FALSE(ran.contains(QStringLiteral("dropped")));
}

TEST_F(WorkQueueTest, ARunningJobSeesItsTicketCancelled)
{
    WorkQueue queue(QStringLiteral("test"), 1);
    QSemaphore started;
    std::atomic<bool> sawCancel = false;
    const WorkQueue::TicketRef ticket = queue.async([&](const WorkQueue::TicketRef& mine) {
        started.release();
        // Works until told to stop, as a long conversion checks between frames.
        while (!mine->isCancelled())
            QThread::yieldCurrentThread();
        sawCancel = mine->flag()->load();
    });
    // Cancelling before the job has started would test the waiting case instead, and `sawCancel`
    // would stay false.
    ASSERT_TRUE(started.tryAcquire(1, 10000));
    ticket->cancel();
    ASSERT_TRUE(waitFor([&] { return queue.runningCount() == 0; }));
    EXPECT_TRUE(sawCancel.load());
}
