// The distributed-work client with a machine state set by the test and the
// local service's work feed: when it asks, what it answers and what it refuses.

#include <atomic>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>

#include "ai/model/QBRobotsModel.h"
#include "ai/work/LinuxSystemState.h"
#include "ai/work/QBDistributedWorkController.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/ai/model/FakeMachine.h"
#include "tests/ai/model/RecordingRunner.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Asked from a background thread; the test changes it only between checks.
class FakeSystemState : public QBSystemState
{
public:
    bool lowPower = false;
    bool plugged = true;
    // Five minutes without input, long enough for work to be asked for. No value means that the
    // idle time could not be found out.
    std::optional<double> idle = 300;
    // Running totals, not a current load: the controller needs two readings and judges by the
    // difference between them.
    CPULoadInfo load{1000, 1000, 100000, 0};
    // Atomic because the background check counts while the test reads, and mutable because the
    // counting happens in a const method.
    mutable std::atomic<int> loadReads{0};

    // Has to be kept in step with the initial values above. The atomic member rules out simply
    // assigning a new object.
    void reset()
    {
        lowPower = false;
        plugged = true;
        idle = 300;
        load = CPULoadInfo{1000, 1000, 100000, 0};
        loadReads = 0;
    }

    bool isLowPowerModeEnabled() const override { return lowPower; }
    bool isPluggedIntoPower() const override { return plugged; }
    std::optional<double> idleSeconds() const override { return idle; }
    std::optional<CPULoadInfo> cpuLoadInfo() const override
    {
        // The count shows whether a check got as far as the processors or stopped at an earlier
        // condition.
        ++loadReads;
        return load;
    }
    // A quiet period: the idle counter grows, the busy ones barely.
    void passQuietly()
    {
        // 10 busy against 1000 idle makes about 1% load since the last reading.
        load.user += 10;
        load.idle += 1000;
    }
};

class QBDistributedWorkControllerTest : public QuillbyTest
{
protected:
    // Sets up the conditions for work that lie outside the system state: a signed-in user, the
    // preference, and a model that seems to be installed. A test then has to break just the one it
    // is about.
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("manton"), QStringLiteral("token-1"));
        UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);
        QBRobotsModel::setRunnerForTesting(&runner);
        const QString folder = QBRobotsModel::localModelFolderPath();
        QDir().mkpath(folder);
        for (const QString& name : QBRobotsModel::modelFilenames()) {
            QFile file(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // One byte under each expected name is enough here for the model to pass as
            // downloaded; the prompts go to the recording runner.
            file.write("x");
        }
        // Shared with the controller, so a test can go on changing the state after handing it
        // over.
        state = std::make_shared<FakeSystemState>();
        work = std::make_unique<QBDistributedWorkController>(state);
    }
    void TearDown() override
    {
        // The controller goes first, while the runner and the environment it may still use exist.
        // The runner is then withdrawn from QBRobotsModel, which would otherwise keep a pointer to
        // a member of a destroyed fixture.
        work.reset();
        QBRobotsModel::setRunnerForTesting(nullptr);
        QuillbyTest::TearDown();
    }

    int feedRequests() { return env().service().count(QStringLiteral("GET"), QStringLiteral("/feeds/work/queued")); }
    QList<QVariantMap> finished()
    {
        // The service's state is shared, so it is read under its mutex. The list is copied out
        // before the lock is released, and callers can use it freely.
        std::lock_guard guard(env().service().state().mutex);
        return env().service().state().finishedWork;
    }
    void queue(const QList<QVariantMap>& jobs)
    {
        std::lock_guard guard(env().service().state().mutex);
        // Replaces the user's queue and does not add to it. The key must be the name signed in by
        // SetUp(), or the feed has nothing for this user.
        env().service().state().queuedWork[QStringLiteral("manton")] = jobs;
    }
    // The "Work" log's records, as "url|text".
    QStringList logRecords()
    {
        QStringList records;
        // Records from several files come in whatever order the directory gives, so the tests
        // compare their number and not their sequence.
        QDirIterator it(env().dataFolder(), {QStringLiteral("Work-*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                records += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return records;
    }
    // A tick, and the check it starts asking the machine, to its end.
    void tick()
    {
        // Moving the test clock fires the timer, but the check goes on in a background thread and
        // has to be waited for. If that fails, the assertion leaves tick() and not the test that
        // called it.
        env().clock().advance(QBDistributedWorkController::kCheckIntervalMs);
        ASSERT_TRUE(waitFor([&] { return !work->isCheckingForWork(); }));
    }
    // Two ticks: the first stores a CPU sample, the second asks for work.
    void startAndReachTheFeed()
    {
        // Jobs must be queued before this is called, since the feed is read here. It also expects
        // that the test has made no feed request so far, because it waits for a count of exactly
        // one.
        work->start();
        tick();
        state->passQuietly();
        env().clock().advance(QBDistributedWorkController::kCheckIntervalMs);
        ASSERT_TRUE(waitFor([&] { return feedRequests() == 1 && !work->isCheckingForWork(); }));
    }
    void waitUntilIdle()
    {
        // A report seen by the service does not mean that the controller has finished with the
        // job, so tests wait here before they look at log records or at what was dropped.
        ASSERT_TRUE(waitFor([&] { return !work->isProcessingWork() && work->queuedWorkItems().isEmpty(); }));
        // One more turn of the event loop, for anything posted while the last job was ending.
        QCoreApplication::processEvents();
    }

    ScopedFakeMachine fake;
    RecordingRunner runner;
    std::shared_ptr<FakeSystemState> state;
    // Declared last and therefore destroyed first, ahead of the state and the runner.
    std::unique_ptr<QBDistributedWorkController> work;
};

// Builds a feed item from the parts given. An invalid QVariant leaves its key out, while
// QString("") is valid and gives an item with an empty text; the controller treats the two
// differently. The id is a QVariant because the feed may carry numbers or strings.
QVariantMap job(const QVariant& id, const QString& url, const QVariant& content, const QString& prompt = {})
{
    QVariantMap item{{QStringLiteral("url"), url}};
    if (id.isValid())
        item.insert(QStringLiteral("id"), id);
    if (content.isValid())
        item.insert(QStringLiteral("content_text"), content);
    if (!prompt.isEmpty())
        item.insert(QStringLiteral("_quillby"), QVariantMap{{QStringLiteral("prompt"), prompt}});
    return item;
}

} // namespace

TEST_F(QBDistributedWorkControllerTest, TheFirstTickOnlyTakesACpuSampleAndTheSecondAsks)
{
    work->start();
    work->start();
    EXPECT_EQ(env().clock().pendingTimers(), 1) << "a second start does nothing";
    // Stopping one millisecond short and then adding that one shows that the check begins at the
    // full interval and not before.
    env().clock().advance(QBDistributedWorkController::kCheckIntervalMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(state->loadReads.load(), 0);
    env().clock().advance(1);
    ASSERT_TRUE(waitFor([&] { return !work->isCheckingForWork(); }));
    EXPECT_EQ(state->loadReads.load(), 1);
    // With a single reading there is no difference to judge the load by, so the first check cannot
    // lead to a request.
    EXPECT_EQ(feedRequests(), 0);
    state->passQuietly();
    env().clock().advance(QBDistributedWorkController::kCheckIntervalMs);
    ASSERT_TRUE(waitFor([&] { return feedRequests() == 1; }));
}

// Each case starts with a good first tick and breaks one condition before the second. Without that
// first sample no request would be made anyway, and the case would prove nothing.
TEST_F(QBDistributedWorkControllerTest, NoRequestUnlessEveryConditionHolds)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeSystemState&, FakeMachine&)> change;
        // False where the check must stop before it reads the processors. This fixes the order of
        // the conditions, with the processor load coming after the others.
        bool takesSample;
    };
    // The busy case adds 1000 to user and 1000 to idle, so half of the time since the sample was
    // spent working, against about 1% in passQuietly().
    const Case cases[] = {
        {"model switched off", [](FakeSystemState&, FakeMachine&) { UserDefaults::standard().setObject(false, SettingsKeys::UseLocalAIModels); }, false},
        {"model not supported", [](FakeSystemState&, FakeMachine& m) { m.processor = false; }, false},
        {"power saver", [](FakeSystemState& s, FakeMachine&) { s.lowPower = true; }, false},
        {"on battery", [](FakeSystemState& s, FakeMachine&) { s.plugged = false; }, false},
        {"input 59 seconds ago", [](FakeSystemState& s, FakeMachine&) { s.idle = 59; }, false},
        {"idle time unknown", [](FakeSystemState& s, FakeMachine&) { s.idle.reset(); }, false},
        {"busy processors", [](FakeSystemState& s, FakeMachine&) { s.load.user += 1000; s.load.idle += 1000; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case changed in the preferences, the machine and the state.
        UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);
        fake.machine.processor = true;
        state->reset();
        // A new controller holds no processor sample, so the counters of the previous case cannot
        // enter the comparison.
        work = std::make_unique<QBDistributedWorkController>(state);
        work->start();
        tick(); // a sample of a quiet machine
        // Drops the reading of the first tick, so that the count below is that of the second tick
        // alone.
        state->loadReads = 0;
        c.change(*state, fake.machine);
        tick();
        EXPECT_EQ(feedRequests(), 0);
        EXPECT_EQ(state->loadReads.load(), c.takesSample ? 1 : 0);
    }
}

TEST_F(QBDistributedWorkControllerTest, AnswersJobsInOrderEachAfterThePreviousReport)
{
    queue({job(1, QStringLiteral("https://example.org/1"), QStringLiteral("First post."), QStringLiteral("statement")),
           job(QStringLiteral("two"), QStringLiteral("https://example.org/2"), QStringLiteral("Second post."),
               QStringLiteral("statement"))});
    QList<int> reportsAtPrompt;
    // Notes how many reports the service had when each prompt began. Waiting for the previous
    // report gives 0 and 1; starting both jobs together would give 0 and 0.
    runner.onPrompt = [&](const QString&) { reportsAtPrompt << finished().size(); };
    runner.answers = QStringList{QStringLiteral("Statement one."), QStringLiteral("Statement two.")};
    startAndReachTheFeed();
    ASSERT_TRUE(waitFor([&] { return finished().size() == 2; }));
    waitUntilIdle();

    EXPECT_EQ(reportsAtPrompt, (QList<int>{0, 1}));
    // The id was queued as the number 1 and comes back as text.
    EXPECT_EQ(finished().at(0).value("id"), QStringLiteral("1"));
    EXPECT_EQ(finished().at(0).value("text"), QStringLiteral("Statement one."));
    EXPECT_EQ(finished().at(1).value("id"), QStringLiteral("two"));
    ASSERT_EQ(runner.calls.size(), 2);
    EXPECT_TRUE(runner.calls.first().startsWith(
        QStringLiteral("prompt Write one neutral, third-person sentence stating the main idea of this post.")));
    // The post's text follows the instructions after a blank line.
    EXPECT_TRUE(runner.calls.first().contains(QStringLiteral("value judgments.\n\nFirst post. in ")));
    EXPECT_EQ(logRecords().size(), 2);
}

TEST_F(QBDistributedWorkControllerTest, KeywordsLongerThan200CharactersAreAskedForAgain)
{
    const QString exactly200(200, QLatin1Char('a'));
    queue({job(1, QStringLiteral("https://example.org/1"), QStringLiteral("Text one."), QStringLiteral("keywords")),
           job(2, QStringLiteral("https://example.org/2"), QStringLiteral("Text two."), QStringLiteral("keywords"))});
    // The first job uses one answer, as 200 characters are still accepted. The second job's 201
    // are one too many, so it asks again and takes the third answer. That makes three calls for
    // two jobs, and the repeated prompt asks for 5 keywords where the first asked for 10.
    runner.answers = QStringList{exactly200, QString(201, QLatin1Char('b')), QStringLiteral("fewer, words")};
    startAndReachTheFeed();
    ASSERT_TRUE(waitFor([&] { return finished().size() == 2; }));
    EXPECT_EQ(finished().at(0).value("text"), exactly200);
    EXPECT_EQ(finished().at(1).value("text"), QStringLiteral("fewer, words"));
    ASSERT_EQ(runner.calls.size(), 3);
    EXPECT_TRUE(runner.calls.at(1).startsWith(QStringLiteral("prompt What are about 10 keywords")));
    EXPECT_TRUE(runner.calls.at(2).startsWith(QStringLiteral("prompt What are about 5 keywords")));
}

TEST_F(QBDistributedWorkControllerTest, OtherJobsAnswerWithTheirTextAndIdsDecideTheReport)
{
    // A second server, separate from the service that holds the account, so the test can see
    // whether a page request carries the token.
    LocalService& web = env().otherHost();
    web.route(QStringLiteral("GET"), QStringLiteral("/article"), [](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::text("<p>The page's words.</p>", "text/html; charset=utf-8");
    });
    const QString page = web.baseUrl() + QStringLiteral("/article");
    // Of the four jobs, 42 and 8 are reported and logged. The one without an id has nothing to
    // report to and is logged only. The one without a url is neither reported nor logged. Hence
    // two reports and three records.
    queue({job(42, page, QVariant(), QStringLiteral("translate")), // fetched, echoed
           job(QVariant(), QStringLiteral("https://example.org/no-id"), QStringLiteral("Logged only.")),
           QVariantMap{{QStringLiteral("id"), 7}, {QStringLiteral("content_text"), QStringLiteral("No url.")}},
           job(8, page, QString(""))}); // an empty text is answered as it is, without fetching
    startAndReachTheFeed();
    ASSERT_TRUE(waitFor([&] { return finished().size() == 2; }));
    waitUntilIdle();

    EXPECT_EQ(finished().at(0).value("id"), QStringLiteral("42"));
    EXPECT_EQ(finished().at(0).value("text"), QStringLiteral("<p>The page's words.</p>"));
    EXPECT_EQ(finished().at(1).value("id"), QStringLiteral("8"));
    EXPECT_EQ(finished().at(1).value("text"), QString());
    // Jobs 42 and 8 name the same page, so a single request shows that the empty text of job 8 was
    // not taken for a missing one.
    EXPECT_EQ(web.count(QStringLiteral("GET"), QStringLiteral("/article")), 1);
    EXPECT_TRUE(web.requests().first().header("authorization").isEmpty()) << "the token stays with the service";
    EXPECT_EQ(logRecords().size(), 3);
    EXPECT_TRUE(runner.calls.isEmpty());
}

TEST_F(QBDistributedWorkControllerTest, PagesOutsideThePublicWebAreRefusedWithoutAConnection)
{
    LocalService& web = env().otherHost();
    web.route(QStringLiteral("GET"), QStringLiteral("/to-router"), [](const RecordedRequest&, ServiceState&) {
        // The first address is acceptable and the target of the redirect is not, so the rule has
        // to be applied again to where a redirect leads.
        ScriptedAnswer answer = ScriptedAnswer::text("moved", "text/plain", 302);
        answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://192.168.1.1/admin")));
        return answer;
    });
    web.route(QStringLiteral("GET"), QStringLiteral("/huge"), [](const RecordedRequest&, ServiceState&) {
        // A body of 3145728 bytes, more than the controller accepts for a page.
        return ScriptedAnswer::text(QByteArray(3 * 1024 * 1024, 'x'), "text/plain");
    });
    web.route(QStringLiteral("GET"), QStringLiteral("/fine"), [](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::text("Fine words.", "text/plain");
    });
    // Jobs 1 and 4 have schemes other than the web's, and 2 and 3 have private and link-local
    // addresses. Jobs are handled in order, so the acceptable one comes last: its report shows
    // that the refusals before it did not stop the queue.
    queue({job(1, QStringLiteral("file:///etc/passwd"), QVariant()),
           job(2, QStringLiteral("http://10.1.2.3/internal"), QVariant()),
           job(3, QStringLiteral("http://[fe80::1]/internal"), QVariant()),
           job(4, QStringLiteral("ftp://example.org/file"), QVariant()),
           job(5, web.baseUrl() + QStringLiteral("/to-router"), QVariant()),
           job(6, web.baseUrl() + QStringLiteral("/huge"), QVariant()),
           job(9, web.baseUrl() + QStringLiteral("/fine"), QVariant())});
    startAndReachTheFeed();
    ASSERT_TRUE(waitFor([&] { return finished().size() == 1; }));
    waitUntilIdle();
    EXPECT_EQ(finished().first().value("id"), QStringLiteral("9"));
    EXPECT_EQ(finished().first().value("text"), QStringLiteral("Fine words."));
    EXPECT_EQ(logRecords().size(), 1) << "refused jobs are dropped without a record";
}

namespace {

// A session's idle monitor that takes every call and never answers, as a
// service that hangs does. It lives on a connection of its own, so that its
// calls come through the bus like any other service's.
class HangingIdleMonitor : public QDBusVirtualObject
{
public:
    std::atomic<int> calls{0};

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        // Returning true tells Qt that the call was handled, so no reply is sent and the caller
        // waits until its own time limit. With false, Qt would answer with an error at once and
        // nothing would hang.
        ++calls;
        return true;
    }
};

// The machine's own state but for its power supply, which a test cannot choose.
class OnMains : public LinuxSystemState
{
public:
    using LinuxSystemState::LinuxSystemState;
    // On a machine running on battery the check would otherwise end before it asks for the idle
    // time.
    bool isPluggedIntoPower() const override { return true; }
    std::optional<double> idleSeconds() const override
    {
        const std::optional<double> idle = LinuxSystemState::idleSeconds();
        // Counted after the base class returns, so the number stays at 0 for as long as the D-Bus
        // call is waiting.
        ++answered;
        return idle;
    }
    mutable std::atomic<int> answered{0};
};

} // namespace

// The machine is asked over D-Bus; a service that never answers costs the
// interface thread nothing, and the check ends without work.
TEST_F(QBDistributedWorkControllerTest, AServiceThatHangsNeverHoldsTheInterface)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("hanging"));
    // Guards run in reverse order of declaration: the service name is given up first, then the
    // monitor is destroyed, and the connection is closed after that.
    const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("hanging")); });
    HangingIdleMonitor monitor;
    // The object is registered before the name, so whoever finds the service also finds the
    // object. Claiming the name fails if another program on this bus, such as a running GNOME
    // session, already owns it.
    ASSERT_TRUE(serviceBus.registerVirtualObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &monitor));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    const auto unregister = qScopeGuard([&] { serviceBus.unregisterService(QStringLiteral("org.gnome.Mutter.IdleMonitor")); });

    auto machine = std::make_shared<OnMains>(bus, bus);
    // Replaces the controller made in SetUp(), which uses the fake state and was never started.
    work = std::make_unique<QBDistributedWorkController>(machine);
    work->start();
    env().clock().advance(QBDistributedWorkController::kCheckIntervalMs);
    // The tick has returned with the question still out; the interface thread
    // goes on turning, and the service (served on it) takes the call.
    EXPECT_EQ(machine->answered.load(), 0);
    // Waiting here also turns the event loop that delivers the call to the monitor.
    ASSERT_TRUE(waitFor([&] { return monitor.calls.load() == 1; }));
    EXPECT_EQ(machine->answered.load(), 0) << "the call waits for the service, not the interface";
    // Unanswered in time, the idle time is unknown: no work is asked for.
    ASSERT_TRUE(waitFor([&] { return !work->isCheckingForWork(); }));
    // The question did come back, without a value, once the call had run out of time. A first
    // check would make no feed request in any case, so this count is what shows that the check got
    // past the hanging call.
    EXPECT_EQ(machine->answered.load(), 1);
    EXPECT_EQ(feedRequests(), 0);
}

TEST(LinuxSystemStateTest, ReadsPowerAndLoadAsTheKernelWritesThem)
{
    // A null field stands for a file that the supply does not have, which is different from an
    // empty file.
    struct Supply
    {
        const char* name;
        const char* type;
        const char* online;
        const char* scope;
    };
    struct Case
    {
        const char* name;
        QList<Supply> supplies;
        bool mains;
    };
    // No supplies at all counts as mains power. With a battery present the charger's "online"
    // decides. The mouse's battery has the scope "Device" and must not make a desktop look like a
    // laptop on battery.
    const Case cases[] = {
        {"a desktop without supplies", {}, true},
        {"a laptop on its charger", {{"AC", "Mains", "1", nullptr}, {"BAT0", "Battery", nullptr, nullptr}}, true},
        {"a laptop on battery", {{"AC", "Mains", "0", nullptr}, {"BAT0", "Battery", nullptr, nullptr}}, false},
        {"a desktop with a wireless mouse", {{"hidpp_battery_0", "Battery", nullptr, "Device"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        for (const Supply& supply : c.supplies) {
            // The same path as under the real root, built below a temporary folder that
            // isOnMainsPower() takes as its root.
            const QString folder = root.path() + QStringLiteral("/sys/class/power_supply/") + QString::fromLatin1(supply.name);
            QDir().mkpath(folder);
            const std::pair<const char*, const char*> files[] = {{"type", supply.type}, {"online", supply.online}, {"scope", supply.scope}};
            for (const auto& [file, value] : files) {
                if (!value)
                    continue;
                QFile out(folder + QLatin1Char('/') + QString::fromLatin1(file));
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                // The kernel ends these values with a newline, so the reader has to cope with
                // "1\n" as well as "1".
                out.write(QByteArray(value) + "\n");
            }
        }
        EXPECT_EQ(LinuxSystemState::isOnMainsPower(root.path()), c.mains);
    }
    // The columns are user, nice, system and idle, in that order. The first line is the total over
    // the processors; the "cpu0" line has other numbers, which would show up in the results if it
    // were read or added in.
    const auto load = LinuxSystemState::parseProcStat("cpu  4705 150 1120 16250 520 0 30 0 0 0\ncpu0 1 2 3 4\n");
    ASSERT_TRUE(load);
    EXPECT_EQ(load->user, 4705u);
    EXPECT_EQ(load->nice, 150u);
    EXPECT_EQ(load->system, 1120u);
    EXPECT_EQ(load->idle, 16250u);
    EXPECT_FALSE(LinuxSystemState::parseProcStat("intr 1 2 3\n"));
    // Reads the running system's own counters, so this line needs a real /proc/stat.
    EXPECT_TRUE(LinuxSystemState().cpuLoadInfo());
}

