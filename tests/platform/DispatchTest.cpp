#include <future>
#include <memory>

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
