/*
 * Starts a first instance on the test's own thread, sends argument lists to it from other threads,
 * and counts or compares what its signal delivers. Both sides meet at one socket in a private
 * folder made anew in SetUp, so a sender finds the first instance only after listen() has
 * succeeded. The listening thread must keep waiting, not block, while a sender works, which is why
 * the tests poll flags set by the threads before they join them.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include "platform/SingleInstance.h"
#include "tests/support/QuillbyTest.h"

class SingleInstanceTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        m_folder = env().root() + QStringLiteral("/runtime");
        QDir().mkpath(m_folder);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Sends from another thread, as another start would, while this one answers.
    bool sendFromAnotherStart(const QStringList& arguments)
    {
        // Holds -1 until the sender is done, then 1 or 0 for its answer, so a refusal can be told
        // from no answer yet.
        std::atomic<int> result{-1};
        std::thread sender([&] {
            SingleInstance later(QStringLiteral("test.socket"), m_folder);
            result = later.sendToRunning(arguments) ? 1 : 0;
        });
        // Joining straight away would block the thread that has to answer the sender.
        waitFor([&] { return result != -1; });
        sender.join();
        return result == 1;
    }

    QString m_folder;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheFirst)
{
    SingleInstance first(QStringLiteral("test.socket"), m_folder);
    EXPECT_FALSE(first.sendToRunning({QStringLiteral("x")}, 500)); // nobody is running yet
    ASSERT_TRUE(first.listen());
    QList<QStringList> received;
    QObject::connect(&first, &SingleInstance::argumentsReceived,
                     [&](const QStringList& a) { received << a; });

    // The last argument holds a non-ASCII letter and a newline, and neither may change or split
    // the list on its way.
    const QStringList arguments{QStringLiteral("quillby://post?text=a%20b&x=1"),
                                QStringLiteral("/home/u/My Blog.bar"), QStringLiteral("\u00E9\n2")};
    EXPECT_TRUE(sendFromAnotherStart(arguments));
    // An empty list must still arrive as a message of its own, hence the count of two below.
    EXPECT_TRUE(sendFromAnotherStart({}));
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received.at(0), arguments);
    EXPECT_EQ(received.at(1), QStringList());

    // Only this user may connect.
    const auto permissions = QFile::permissions(first.socketPath());
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST_F(SingleInstanceTest, ALeftoverSocketIsReplacedAndGarbageIsDropped)
{
    // An ordinary file stands where the socket belongs; nobody answers on it, yet listen() must
    // succeed.
    QFile leftover(m_folder + QStringLiteral("/test.socket"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    SingleInstance first(QStringLiteral("test.socket"), m_folder);
    EXPECT_FALSE(first.sendToRunning({}, 500));
    ASSERT_TRUE(first.listen());
    int received = 0;
    QObject::connect(&first, &SingleInstance::argumentsReceived, [&](const QStringList&) { ++received; });

    std::atomic<bool> done{false};
    std::thread sender([&] {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        if (socket.waitForConnected(3000)) {
            // Valid JSON but an object instead of a list, so it must raise no signal.
            socket.write("{\"not\": \"a list\"}\n");
            socket.waitForBytesWritten(3000);
            socket.waitForDisconnected(3000);
        }
        done = true;
    });
    waitFor([&] { return done.load(); });
    sender.join();
    EXPECT_TRUE(sendFromAnotherStart({QStringLiteral("quillby://open/1")}));
    // Exactly one: the good list was counted and the object before it was not.
    ASSERT_TRUE(waitFor([&] { return received == 1; }));
}
