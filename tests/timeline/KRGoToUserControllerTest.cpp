/*
 * Drives the sheet that takes a typed user name, against the local service, through its text
 * field, its Go button and cancel(). A name goes through usernameFromText(), then the service is
 * asked for it. A known one posts ShowUserProfile and closes the sheet, while an unknown one or a
 * dropped request beeps and leaves it open. Text such as "a/b" skips the request and posts the
 * notification at once. Outcomes that depend on an answer need waitFor(), the others are checked
 * straight after the click.
 */
#include <QLineEdit>
#include <QPushButton>

#include "platform/NotificationCenter.h"
#include "tests/timeline/SignedInTest.h"
#include "timeline/KRGoToUserController.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

class KRGoToUserControllerTest : public SignedInTest
{
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // The profile table belongs to the service's state, so the change is made with that
        // state's mutex held. The guard lasts to the end of SetUp().
        std::lock_guard guard(service().state().mutex);
        service().state().profiles.insert(QStringLiteral("bob"), {{QStringLiteral("name"), QStringLiteral("Bob")}});
    }
    int checks(const QString& name) { return service().count(QStringLiteral("GET"), QStringLiteral("/posts/") + name); }
};

TEST_F(KRGoToUserControllerTest, TheNameIsTakenWithoutOneLeadingAt)
{
    // " @bob " shows the order: spaces go first, or the "@" would not be leading. Only one "@" is
    // dropped, so "@@bob" keeps its second, and a lone "@" stays instead of becoming empty.
    const char* cases[][2] = {{"bob", "bob"}, {"@bob", "bob"}, {" @bob ", "bob"}, {"@", "@"}, {"@@bob", "@bob"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(KRGoToUserController::usernameFromText(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

TEST_F(KRGoToUserControllerTest, AKnownNameOpensTheProfileAndAnUnknownOneBeeps)
{
    QList<Notification> shown;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, ShowUserProfile, [&](const Notification& n) { shown << n; });
    KRGoToUserController sheet;
    sheet.open();

    // Nothing typed: nothing asked, no sound.
    sheet.goButton()->click();
    EXPECT_EQ(service().requests().size(), 0);
    EXPECT_EQ(env().alerts().beeps(), 0);

    // A name the service does not know: the sound, and the sheet stays with the text.
    sheet.usernameField()->setText(QStringLiteral("@nobody"));
    sheet.goButton()->click();
    // The beep count adds up over the whole test: 1 here, 2 after the dropped request, and still 2
    // at the end, which shows that the successful lookup was silent.
    ASSERT_TRUE(waitFor([&] { return env().alerts().beeps() == 1; }));
    EXPECT_EQ(checks(QStringLiteral("nobody")), 1);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.usernameField()->text(), QStringLiteral("@nobody"));

    // A failed request is no user either.
    service().script(QStringLiteral("GET"), QStringLiteral("/posts/bob"), ScriptedAnswer::dropped());
    // The dropped answer is used up by this click; the next one asks for the same name and finds
    // it.
    sheet.usernameField()->setText(QStringLiteral("bob"));
    sheet.goButton()->click();
    ASSERT_TRUE(waitFor([&] { return env().alerts().beeps() == 2; }));
    EXPECT_TRUE(sheet.isVisible());

    sheet.usernameField()->setText(QStringLiteral("@bob"));
    sheet.goButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet.isVisible(); }));
    // A found name ends with 1, cancel() with 0 as the last test shows.
    EXPECT_EQ(sheet.result(), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().userInfo.value(KeyUsername).toString(), QStringLiteral("bob"));
    EXPECT_EQ(shown.first().sender, &sheet);
    // The check asks for the user's feed without its posts: only the status counts.
    const RecordedRequest check = service().requests(QStringLiteral("GET"), QStringLiteral("/posts/bob")).last();
    EXPECT_EQ(check.rawQuery, QByteArray("count=0"));
    EXPECT_EQ(env().alerts().beeps(), 2);
}

TEST_F(KRGoToUserControllerTest, ANameThatIsNoUserNameIsNotAskedAbout)
{
    QList<Notification> shown;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, ShowUserProfile, [&](const Notification& n) { shown << n; });
    // "a/b" would add a path segment to the request and "bob?x=1" would start a query. Each text
    // gets a new sheet, as the click closes it without waiting for an answer.
    for (const char* text : {"@", "a/b", "bob?x=1"}) {
        KRGoToUserController sheet;
        sheet.open();
        sheet.usernameField()->setText(QString::fromUtf8(text));
        sheet.goButton()->click();
        // The window shows the service's page of it in the browser.
        EXPECT_FALSE(sheet.isVisible()) << text;
    }
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.first().userInfo.value(KeyUsername).toString(), QStringLiteral("@"));
    EXPECT_TRUE(service().requests().isEmpty());

    KRGoToUserController sheet;
    sheet.open();
    sheet.cancel();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), 0);
}
