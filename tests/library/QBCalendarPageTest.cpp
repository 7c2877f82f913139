// The offer to publish the reading calendar as a page: when it shows, how the
// blog's pages are scanned, the page it creates, and what follows a change of
// destination or a failure.

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "library/QBCalendarController.h"
#include "library/QBCalendarPublishHeaderView.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Scans go to this path as GET and the new page as POST, so the method tells them apart in the
// request log.
const QString kMicropub = QStringLiteral("/micropub");
const QString kBlog = QStringLiteral("https://ann.example/");

// Wraps the content exactly as given. A proper page has a list here; tests also pass a bare text
// or a list with a number to get pages that can't be read.
QVariantMap page(const QVariant& content)
{
    return {{QStringLiteral("type"), QVariantList{QStringLiteral("h-entry")}},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("content"), content}}}};
}

QVariantMap plainPage(int n)
{
    return page(QVariantList{QStringLiteral("About page %1").arg(n)});
}

} // namespace

// Fixture for an account whose settings allow the offer from the start. calendar() loads the
// controller and waits until the expected number of scans was made; scans() and creations() then
// read the service's log. A test changes the blog with setPages() before the check runs, since the
// controller learns of pages only by scanning.
class QBCalendarPageTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // Together these settings make the offer possible: a hosted blog, a name to show and a
        // destination to ask about. Individual tests take one or the other away.
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        KRSettings::setString(QStringLiteral("Ann's Blog"), SettingsKeys::CurrentDestinationName);
        KRSettings::setString(kBlog, SettingsKeys::CurrentDestinationUID);
        KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
    }
    void TearDown() override
    {
        delete m_controller;
        QuillbyTest::TearDown();
    }

    void setPages(const QList<QVariantMap>& pages)
    {
        // The pages are shared with the code that answers requests, so they are replaced under the
        // service's mutex.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().blogPages = pages;
    }
    QList<RecordedRequest> scans()
    {
        QList<RecordedRequest> scans;
        for (const RecordedRequest& request : env().service().requests(QStringLiteral("GET"), kMicropub)) {
            // Other questions may go to the same path, so only those for the "pages" channel count
            // as scans.
            if (request.queryValue(QStringLiteral("mp-channel")) == QLatin1String("pages"))
                scans << request;
        }
        return scans;
    }
    QList<RecordedRequest> creations() { return env().service().requests(QStringLiteral("POST"), kMicropub); }

    // A shown calendar whose check has ended: `scans` scans answered.
    QBCalendarController& calendar(int expectedScans)
    {
        m_controller = new QBCalendarController;
        m_controller->show();
        m_controller->reloadCalendar();
        // The count covers the whole log, not just this controller. A second call in one test must
        // include earlier scans or clear the log first.
        EXPECT_TRUE(waitFor([&] { return !m_controller->loading() && scans().size() == expectedScans; }));
        // The last answer is applied on the main thread.
        QCoreApplication::processEvents();
        // The result is ignored on purpose: several tests expect the bar to stay away, and for
        // them this only gives it time to appear wrongly.
        waitFor([&] { return m_controller->isPublishHeaderVisible(); }, 300);
        return *m_controller;
    }

    QBCalendarController* m_controller = nullptr;
};

// With 199 pages the first scan returns a full 100 and so can't be the end. The second returns 99,
// which ends the search without a calendar page, and the offer appears.
TEST_F(QBCalendarPageTest, AScanOfAHundredPagesGoesOnAndOneOfFewerOffersThePage)
{
    QList<QVariantMap> pages;
    for (int i = 0; i < 199; ++i)
        pages << plainPage(i);
    setPages(pages);
    QBCalendarController& c = calendar(2);
    const QList<RecordedRequest> sent = scans();
    EXPECT_EQ(sent.at(0).queryValue(QStringLiteral("offset")), QStringLiteral("0"));
    // The next scan starts where the full one ended, at 0 + 100.
    EXPECT_EQ(sent.at(1).queryValue(QStringLiteral("offset")), QStringLiteral("100"));
    for (const RecordedRequest& scan : sent) {
        EXPECT_EQ(scan.queryValue(QStringLiteral("q")), QStringLiteral("source"));
        EXPECT_EQ(scan.queryValue(QStringLiteral("mp-destination")), kBlog);
        EXPECT_EQ(scan.queryValue(QStringLiteral("limit")), QStringLiteral("100"));
    }
    ASSERT_TRUE(c.isPublishHeaderVisible());
    EXPECT_EQ(c.publishHeaderHeight(), 48);
    // The name comes from the destination's setting, not from the site, which is used only when
    // the name is empty.
    EXPECT_EQ(c.publishLabel()->toolTip(), QStringLiteral("Publish calendar as a page on Ann's Blog?"));
    EXPECT_TRUE(c.publishButton()->isEnabled());
}

TEST_F(QBCalendarPageTest, APageHoldingTheCalendarOrAnUnreadableAnswerOffersNothing)
{
    using Scan = QBCalendarController::PageScan;
    // This calls for the grid, while the page the controller creates asks for a list. Either one
    // counts as a calendar page.
    const QString marker = QStringLiteral("<p>{{< bookcalendar view=\"grid\" >}}</p>");
    const struct
    {
        const char* name;
        QVariant answer;
        Scan scan;
    } cases[] = {
        {"text content", QVariantMap{{"items", QVariantList{plainPage(1), page(QVariantList{marker})}}}, Scan::Yes},
        {"html used when text is no text",
         QVariantMap{{"items", QVariantList{page(QVariantList{QVariantMap{{"text", 5}, {"html", marker}}})}}}, Scan::Yes},
        {"text preferred to html",
         QVariantMap{{"items", QVariantList{page(QVariantList{QVariantMap{{"text", "plain"}, {"html", marker}}})}}},
         Scan::No},
        {"no pages", QVariantMap{{"items", QVariantList{}}}, Scan::No},
        {"content holding a number", QVariantMap{{"items", QVariantList{page(QVariantList{5})}}}, Scan::Undetermined},
        {"content not a list", QVariantMap{{"items", QVariantList{page(marker)}}}, Scan::Undetermined},
        {"object without text or html", QVariantMap{{"items", QVariantList{page(QVariantList{QVariantMap{}})}}},
         Scan::Undetermined},
        {"item without properties", QVariantMap{{"items", QVariantList{QVariantMap{{"type", "h-entry"}}}}},
         Scan::Undetermined},
        {"an error", QVariantMap{{"items", QVariantList{}}, {"error", "forbidden"}}, Scan::Undetermined},
        {"no items", QVariantMap{}, Scan::Undetermined},
        {"a list", QVariantList{}, Scan::Undetermined},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBCalendarController::responseContainsCalendarPage(c.answer), c.scan) << c.name;

    // Against the service: an undetermined first page stops the scan.
    QList<QVariantMap> pages{page(QVariantList{5})};
    for (int i = 0; i < 99; ++i)
        pages << plainPage(i);
    setPages(pages);
    EXPECT_FALSE(calendar(1).isPublishHeaderVisible());
    delete m_controller;
    setPages({plainPage(1), page(QVariantList{QVariantMap{{"html", marker}}})});
    // The log still holds the scan of the first controller, so 2 means one new scan. It finds the
    // marker in the second page's html.
    EXPECT_FALSE(calendar(2).isPublishHeaderVisible());
}

TEST_F(QBCalendarPageTest, WithoutAHostedBlogOrANameNothingIsAsked)
{
    const struct
    {
        bool hosted;
        const char* name;
        const char* site;
        // Without a hosted blog, or with neither name nor site, no request is made. The site alone
        // is enough and stands in for the name.
        int scans;
    } cases[] = {{false, "Ann's Blog", "ann.example", 0}, {true, "", "", 0}, {true, "", "ann.example", 1}};
    for (const auto& c : cases) {
        KRSettings::setBool(c.hosted, SettingsKeys::HasBrindleBlog);
        KRSettings::setString(QString::fromUtf8(c.name), SettingsKeys::CurrentDestinationName);
        KRSettings::setString(QString::fromUtf8(c.site), SettingsKeys::AccountDefaultSite);
        // Each case counts from zero, so calendar() can be given that case's own number of scans.
        env().service().clearLog();
        delete m_controller;
        QBCalendarController& calendarShown = calendar(c.scans);
        EXPECT_EQ(scans().size(), c.scans) << c.name << c.site;
        EXPECT_EQ(calendarShown.isPublishHeaderVisible(), c.scans > 0) << c.name << c.site;
    }
    // The controller of the last case is still there, and that case had an empty name.
    EXPECT_EQ(m_controller->publishLabel()->toolTip(), QStringLiteral("Publish calendar as a page on ann.example?"));
}

// Follows one creation from the click to the closed bar, then checks that a later scan finds the
// new page.
TEST_F(QBCalendarPageTest, AddPageCreatesThePublishedPageAndHidesTheOfferWithAnimation)
{
    QBCalendarController& c = calendar(1);
    ASSERT_TRUE(c.isPublishHeaderVisible());
    QList<QObject*> closings;
    QObject observer;
    // Registered before the click so that no announcement is missed. The sender is kept because
    // the controller tells its own announcement from those of others by it.
    NotificationCenter::defaultCenter().addObserver(&observer, ShellNotifications::ClosePosting,
                                                    [&](const Notification& n) { closings << n.sender; });
    QTest::mouseClick(c.publishButton(), Qt::LeftButton);
    EXPECT_TRUE(c.publishingPage());
    // The button is off while the request runs, so a second click can't create the page twice.
    EXPECT_FALSE(c.publishButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !c.publishingPage(); }));
    ASSERT_EQ(creations().size(), 1);
    const QList<QPair<QString, QString>> expected{{"name", "Book calendar"},
                                                  {"content", "{{< bookcalendar view=\"list\" >}}"},
                                                  {"mp-channel", "pages"},
                                                  {"mp-destination", kBlog},
                                                  {"mp-syndicate-to[]", ""},
                                                  {"post-status", "published"}};
    // The order of form fields carries no meaning, so both lists are sorted before they are
    // compared.
    QList<QPair<QString, QString>> sent = creations().first().formFields();
    std::sort(sent.begin(), sent.end());
    QList<QPair<QString, QString>> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sent, sorted);
    EXPECT_EQ(closings, QList<QObject*>{&c});
    // Its own announcement starts no new check.
    EXPECT_EQ(scans().size(), 1);

    // The bar closes over 0.2 s.
    env().clock().advance(100);
    // After 100 of 200 ms the bar is partly closed. Another 120 bring it to 220, past the end,
    // where the height is 0 and the header is hidden. The test moves the clock itself, so the
    // result doesn't depend on the machine's speed.
    EXPECT_GT(c.publishHeaderHeight(), 0);
    EXPECT_LT(c.publishHeaderHeight(), 48);
    env().clock().advance(120);
    EXPECT_EQ(c.publishHeaderHeight(), 0);
    EXPECT_FALSE(c.isPublishHeaderVisible());
    EXPECT_TRUE(c.publishHeader()->isHidden());

    // The page is on the blog now: another pane's announcement checks and finds it.
    NotificationCenter::defaultCenter().post(ShellNotifications::ClosePosting, nullptr);
    ASSERT_TRUE(waitFor([&] { return scans().size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(c.isPublishHeaderVisible());
}

// Changes the destination while the page is being created, when the answer and the offer belong to
// different blogs.
TEST_F(QBCalendarPageTest, ADestinationChangeDuringAddPageHidesTheOfferAndChecksAgain)
{
    QBCalendarController& c = calendar(1);
    ScriptedAnswer slow = ScriptedAnswer::text(QByteArray(), "text/plain", 201);
    // The delay leaves the creation unanswered while the destination changes below.
    slow.delayMs = 300;
    env().service().script(QStringLiteral("POST"), kMicropub, slow);
    c.addCalendarPage();
    ASSERT_TRUE(c.publishingPage());
    // The setting changes before the announcement, because the controller reads the new
    // destination from the settings.
    KRSettings::setString(QStringLiteral("https://other.example/"), SettingsKeys::CurrentDestinationUID);
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog);
    EXPECT_FALSE(c.isPublishHeaderVisible());
    // The check waits for the creation's answer, then runs for the new destination.
    EXPECT_EQ(scans().size(), 1);
    ASSERT_TRUE(waitFor([&] { return scans().size() == 2; }));
    EXPECT_EQ(scans().last().queryValue(QStringLiteral("mp-destination")), QStringLiteral("https://other.example/"));
    // The scripted answer took the place of the service's own, so no page was stored. The new
    // check finds none and offers the page again.
    ASSERT_TRUE(waitFor([&] { return c.isPublishHeaderVisible(); }));
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

// Each failure leaves the bar as it was, so the same controller can go through all the cases one
// after another.
TEST_F(QBCalendarPageTest, AFailedCreationSaysWhyAndKeepsTheOffer)
{
    const struct
    {
        ScriptedAnswer answer;
        const char* message;
    } cases[] = {
        {ScriptedAnswer::json(QVariantMap{{"error", "forbidden"}, {"error_description", "Pages need a plan."}}, 403),
         "Pages need a plan."},
        {ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"}}), "The calendar page could not be created. Please try again."},
        {ScriptedAnswer::text("oops", "text/plain", 500), "The server returned HTTP 500 (internal server error)."},
    };
    QBCalendarController& c = calendar(1);
    for (const auto& f : cases) {
        env().alerts().clear();
        // The script applies to the next creation only, so each round has its own answer: a
        // description from the service is shown as it is, an error without one gets the general
        // text, and an answer that isn't JSON is described by its status.
        env().service().script(QStringLiteral("POST"), kMicropub, f.answer);
        c.addCalendarPage();
        ASSERT_TRUE(waitFor([&] { return !c.publishingPage(); }));
        // Checked with ASSERT because the next line takes the last alert and needs one to exist.
        ASSERT_EQ(env().alerts().shown().size(), 1) << f.message;
        const Alerts::Request alert = env().alerts().last();
        EXPECT_EQ(alert.title, QStringLiteral("Error Adding Calendar Page"));
        EXPECT_EQ(alert.message, QString::fromUtf8(f.message));
        EXPECT_EQ(alert.window, c.window());
        EXPECT_TRUE(c.isPublishHeaderVisible());
        EXPECT_TRUE(c.publishButton()->isEnabled());
    }
    // A hidden calendar shows no alert.
    env().alerts().clear();
    // The creation still runs and fails while the calendar is hidden. Only the alert is left out,
    // since there is no visible pane it would belong to.
    c.hide();
    env().service().script(QStringLiteral("POST"), kMicropub, cases[0].answer);
    c.addCalendarPage();
    ASSERT_TRUE(waitFor([&] { return !c.publishingPage(); }));
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}
