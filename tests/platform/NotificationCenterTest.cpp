/*
 * Exercises the process-wide notification center: observers register under a name with an owner
 * object, and a post calls those whose name and optional sender match. The tests share that one
 * center, so they use names of their own and owners that die with the test. Posts made on the main
 * thread are checked without waiting; a post from another thread needs the event loop to run
 * before it arrives.
 */
#include <thread>

#include <QThread>

#include "platform/NotificationCenter.h"
#include "tests/support/QuillbyTest.h"

class NotificationCenterTest : public QuillbyTest
{
};

TEST_F(NotificationCenterTest, DeliversInOrderWithSenderAndPayload)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QObject owner;
    QObject sender;
    QStringList seen;
    center.addObserver(&owner, QStringLiteral("A"), [&](const Notification& n) {
        seen << QStringLiteral("first:") + n.userInfo.value(QStringLiteral("row")).toString();
        EXPECT_EQ(n.sender, &sender);
    });
    center.addObserver(&owner, QStringLiteral("A"), [&](const Notification&) { seen << QStringLiteral("second"); });
    center.addObserver(&owner, QStringLiteral("B"), [&](const Notification&) { seen << QStringLiteral("other"); });
    center.post(QStringLiteral("A"), &sender, {{QStringLiteral("row"), 3}});
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first:3"), QStringLiteral("second")}));
}

TEST_F(NotificationCenterTest, ObserversGoAwayWithTheirOwner)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    int calls = 0;
    {
        QObject owner;
        center.addObserver(&owner, QStringLiteral("Gone"), [&](const Notification&) { ++calls; });
        EXPECT_EQ(center.observerCount(QStringLiteral("Gone")), 1);
    }
    // The callback holds a reference to a local, and its owner is already destroyed, so this post
    // must reach nobody.
    center.post(QStringLiteral("Gone"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center.observerCount(QStringLiteral("Gone")), 0);
}

TEST_F(NotificationCenterTest, SenderFilterAndExplicitRemoval)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QObject owner, mine, theirs;
    int calls = 0;
    // The last argument limits the observer to posts from that sender, so of the next two posts
    // one counts.
    center.addObserver(&owner, QStringLiteral("S"), [&](const Notification&) { ++calls; }, &mine);
    center.post(QStringLiteral("S"), &theirs);
    center.post(QStringLiteral("S"), &mine);
    EXPECT_EQ(calls, 1);
    center.removeObserver(&owner, QStringLiteral("S"));
    center.post(QStringLiteral("S"), &mine);
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, PostsFromOtherThreadsArriveOnTheMainThread)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QObject owner;
    QThread* deliveredOn = nullptr;
    center.addObserver(&owner, QStringLiteral("Background"),
                       [&](const Notification&) { deliveredOn = QThread::currentThread(); });
    std::thread poster([&] { center.post(QStringLiteral("Background")); });
    poster.join();
    // Joining the thread proves only that the post was made; delivery waits for the main thread's
    // event loop.
    ASSERT_TRUE(waitFor([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST_F(NotificationCenterTest, AnObserverMayRemoveItselfWhileHandling)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // On the heap, because the handler itself deletes it. The center must cope with an observer
    // vanishing in the middle of a delivery, and the second post must find none.
    auto* owner = new QObject;
    int calls = 0;
    center.addObserver(owner, QStringLiteral("Once"), [&](const Notification&) {
        ++calls;
        delete owner;
    });
    center.post(QStringLiteral("Once"));
    center.post(QStringLiteral("Once"));
    EXPECT_EQ(calls, 1);
}
