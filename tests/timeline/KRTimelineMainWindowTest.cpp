/*
 * Launches a complete application delegate with a timeline main window against a local service
 * that counts requests. One test follows the account requests that come after the first finished
 * page and checks that later pages do not repeat them; the other checks whether the window or the
 * application answers a command. Both sign the user in before launch, because the delegate starts
 * loading from that state. Requests arrive asynchronously, so tests poll the counts with waitFor
 * before relying on them.
 */
#include <QAbstractButton>
#include <QMenuBar>
#include <QWidgetAction>

#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppCommands.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/seams/KRUrlTargetStandIn.h"
#include "testing/routes/HybridPages.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRTimelineCommands.h"
#include "timeline/KRTimelineController.h"
#include "timeline/KRTimelineMainWindow.h"
#include "timeline/KRToolbarController.h"
#include "timeline/TimelineNotifications.h"

class KRTimelineMainWindowTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The test name makes the user differ per test, for example
        // ann_CommandsTravelFromTheSectionToTheApplication.
        m_user = QStringLiteral("ann_") + test;
        LocalService& service = env().service();
        // The guard lives until SetUp returns, so the posts are replaced while the service state's
        // mutex is held.
        std::lock_guard guard(service.state().mutex);
        service.state().timelinePosts = HybridPages::samplePosts(m_user);
    }
    void TearDown() override
    {
        // A member would otherwise outlive TearDown, so the delegate is destroyed here, before the
        // base class tears down the environment. Resetting is harmless if a test never created it.
        m_delegate.reset();
        QuillbyTest::TearDown();
    }
    // Gives a running total, not the requests since the last call, so callers compare with a fixed
    // total or with a number saved earlier.
    int count(const char* method, const QString& path)
    {
        return env().service().count(QString::fromLatin1(method), path);
    }

    QString m_user;
    std::unique_ptr<KRAppDelegate> m_delegate;
};

TEST_F(KRTimelineMainWindowTest, FirstFinishedPageRunsTheDeferredAccountStepOnce)
{
    env().signIn(m_user, QStringLiteral("tok-ann"));
    int announced = 0;
    QObject observer;
    // Registered before launch, so an announcement made while the application starts is counted
    // too.
    NotificationCenter::defaultCenter().addObserver(&observer, TimelineNotifications::InitialHybridLoadDidComplete,
                                                    [&](const Notification&) { ++announced; });

    KRAppServices services;
    services.makeMainWindow = KRTimelineMainWindow::factory();
    services.windows = std::make_shared<KRUrlTargetStandIn>();
    m_delegate = std::make_unique<KRAppDelegate>(std::move(services));
    m_delegate->applicationDidFinishLaunching();

    auto* mainWindow = dynamic_cast<KRTimelineMainWindow*>(m_delegate->timelineController());
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_TRUE(mainWindow->isWindowVisible());
    // This wait also orders the two checks below: they read their values at once and expect both
    // the announcement and the sign-in page request to have happened by now.
    ASSERT_TRUE(waitFor([&] { return count("POST", "/account/timezone") == 1; }));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(count("GET", "/hybrid/signin"), 1);
    ASSERT_TRUE(waitFor([&] { return count("GET", QStringLiteral("/users/following/") + m_user) == 1; }));
    ASSERT_TRUE(waitFor([&] { return count("GET", "/bookmarks/settings") == 1; }));
    ASSERT_TRUE(waitFor([&] { return count("POST", "/account/stats") == 1; }));

    // Later pages announce nothing and send nothing again.
    KRTimelineController* window = mainWindow->controller();
    // The launch may already have requested this page, so the refresh is measured from a saved
    // total: from 1, the wait ends at 2.
    const int timelines = count("GET", "/hybrid/timeline");
    window->refreshTimeline();
    ASSERT_TRUE(waitFor([&] { return count("GET", "/hybrid/timeline") == timelines + 1; }));
    window->showMentions();
    ASSERT_TRUE(waitFor([&] { return count("GET", "/hybrid/mentions") == 1; }));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(count("POST", "/account/timezone"), 1);
    EXPECT_EQ(count("POST", "/account/stats"), 1);
    EXPECT_EQ(count("GET", "/bookmarks/settings"), 1);
    EXPECT_EQ(count("GET", "/hybrid/signin"), 1);
    EXPECT_EQ(count("GET", QStringLiteral("/users/following/") + m_user), 1);
}

TEST_F(KRTimelineMainWindowTest, CommandsTravelFromTheSectionToTheApplication)
{
    env().signIn(m_user, QStringLiteral("tok-ann"));
    KRAppServices services;
    services.makeMainWindow = KRTimelineMainWindow::factory();
    m_delegate = std::make_unique<KRAppDelegate>(std::move(services));
    m_delegate->applicationDidFinishLaunching();
    auto* mainWindow = dynamic_cast<KRTimelineMainWindow*>(m_delegate->timelineController());
    ASSERT_NE(mainWindow, nullptr);
    KRTimelineController* window = mainWindow->controller();
    ASSERT_TRUE(window->menuBar());
    EXPECT_FALSE(window->menuBar()->actions().isEmpty());

    // The window answers its own commands; what it does not answer reaches the application.
    KRCommandRouter& router = m_delegate->commandRouter();
    // Compares object identity: both sides are QObject pointers, so the router must return the
    // very command object that the window or the delegate owns.
    EXPECT_EQ(router.targetFor("showUploads:"), static_cast<QObject*>(window->commands()));
    EXPECT_EQ(router.targetFor("newDocument:"), static_cast<QObject*>(&m_delegate->commands()));
    EXPECT_TRUE(router.perform("showNotes:"));
    // The command went in through the router but the result is read from the window, which shows
    // it was carried out there.
    EXPECT_EQ(window->selectedTimeline(), 13);
    EXPECT_TRUE(router.validate("performFindPanelAction:", 1).enabled);
    EXPECT_FALSE(router.validate("toggleBookmarkSummaries:").enabled);

    // New Post in the toolbar, without any blog: the application says so and opens nothing.
    auto* newPost = qobject_cast<QWidgetAction*>(
        window->toolbarController()->itemForIdentifier(KRToolbarController::kNewPost));
    ASSERT_TRUE(newPost);
    // The toolbar item is a widget action, so the click goes to the button it holds, as a user's
    // click would.
    qobject_cast<QAbstractButton*>(newPost->defaultWidget())->click();
    // Stops the test unless there is exactly one alert, so last() below has an entry to read.
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("No hosted or external blog configured."));
    EXPECT_EQ(m_delegate->postWindowCount(), 0);
}
