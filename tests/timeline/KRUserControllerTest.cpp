/*
 * Drives a user's profile page against the local test service: the header, following, reporting
 * and links. A test sets up users in the service's state, loads a profile and waits until both
 * header answers are in, then presses buttons and compares the page, the logged requests, the
 * alerts and the opened addresses. Alerts are answered from a queue filled beforehand, so an
 * answer must be queued before the action that asks. The service's state is shared, so every
 * access here takes its mutex and lets go before waiting.
 */
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "platform/NotificationCenter.h"
#include "shell/helpers/ServiceURLs.h"
#include "tests/timeline/SignedInTest.h"
#include "timeline/KRUserController.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"

using namespace TimelineNotifications;

class KRUserControllerTest : public SignedInTest
{
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        // Held until SetUp returns, so nothing that waits for the service may be added below it.
        std::lock_guard guard(service().state().mutex);
        ServiceState& state = service().state();
        // The account follows neither of them, so their profiles start out with a Follow button.
        state.profiles.insert(QStringLiteral("bob"), {{QStringLiteral("name"), QStringLiteral("Bob Baker")}});
        state.profiles.insert(QStringLiteral("carol"), {{QStringLiteral("name"), QStringLiteral("Carol Chen")}});
    }

    // A profile with its header filled, both answers in.
    std::unique_ptr<KRUserController> loaded(const QString& username)
    {
        auto profile = std::make_unique<KRUserController>(username);
        int changes = 0;
        // Connected before viewDidLoad() so that no change is missed. The page reports one change
        // for each of the two answers, in whichever order they come.
        QObject::connect(profile.get(), &KRUserController::headerChanged, [&] { ++changes; });
        profile->viewDidLoad();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has one to return. After a timeout the test goes on with a half filled header.
        EXPECT_TRUE(waitFor([&] { return changes == 2; }));
        // The lambda counts in a local variable, while the profile lives on in the caller. Left
        // connected, a later change would write to a dead stack frame.
        QObject::disconnect(profile.get(), &KRUserController::headerChanged, nullptr, nullptr);
        return profile;
    }
    // Presses Follow or Unfollow and waits for the answer.
    void press(KRUserController& profile)
    {
        // The button must be enabled beforehand, as click() does nothing on a disabled one.
        profile.followButton()->click();
        // Has to hold directly after the click: if the button stayed enabled, the wait below would
        // end at once, before any answer.
        EXPECT_FALSE(profile.followButton()->isEnabled());
        EXPECT_TRUE(waitFor([&] { return profile.followButton()->isEnabled(); }));
        EXPECT_FALSE(profile.progressSpinner()->isAnimating());
    }
    // Replaces what the service knew about the user, including whom that user follows. Call it
    // before loaded(), since the header is filled from the answers to that load.
    void setProfile(const QString& username, const QVariantMap& fields, const QStringList& follows)
    {
        std::lock_guard guard(service().state().mutex);
        service().state().profiles.insert(username, fields);
        service().state().following.insert(username, follows);
    }
};

TEST_F(KRUserControllerTest, TheHeaderShowsTheFeedThenThePostsPageLoads)
{
    // The length at which a biography is still shown whole. Bob's has 301 characters and is cut to
    // 300 plus "..."; Carol's has exactly 300 and stays as it is.
    const QString x300(300, QLatin1Char('b'));
    {
        std::lock_guard guard(service().state().mutex);
        // The account follows eve: she is no news, nor is the account itself.
        service().state().following.insert(m_user, {QStringLiteral("eve")});
    }
    struct Case
    {
        QString username;
        QString bio;
        QString url; // "" for none
        QStringList follows;
        QString shownBio;
        // Bob follows four users; without the account itself and eve, two are left. Carol's single
        // one takes the singular "user". Dan follows nobody, so the text is empty and the button
        // hidden.
        QString following;
        // Dan has no address of his own, so his page on the service stands in for it.
        QString site;
    };
    const QString base = service().baseUrl();
    const Case cases[] = {
        {QStringLiteral("bob"), x300 + QLatin1Char('!'), QStringLiteral("https://bob.example/"),
         {QStringLiteral("carol"), QStringLiteral("dan"), m_user, QStringLiteral("eve")}, x300 + QStringLiteral("..."),
         QStringLiteral("Following 2 users you aren't following"), QStringLiteral("https://bob.example/")},
        {QStringLiteral("carol"), x300, QStringLiteral("https://carol.example/"), {QStringLiteral("dan")}, x300,
         QStringLiteral("Following 1 user you aren't following"), QStringLiteral("https://carol.example/")},
        {QStringLiteral("dan"), QString(), QString(), {}, QString(), QString(), base + QStringLiteral("/dan")},
    };
    for (const Case& c : cases) {
        setProfile(c.username,
                   {{QStringLiteral("name"), c.username.toUpper()}, {QStringLiteral("bio"), c.bio},
                    {QStringLiteral("url"), c.url}},
                   c.follows);
        // The profile lives until the end of the loop body, which covers the wait for its posts
        // page.
        const auto profile = loaded(c.username);
        const std::string what = c.username.toStdString();
        EXPECT_EQ(profile->headerField()->text(), c.username.toUpper()) << what;
        EXPECT_EQ(profile->bioField()->text(), c.shownBio) << what;
        // Without a biography it takes no room; the divider shows anyway.
        EXPECT_EQ(profile->bioField()->isHidden(), c.shownBio.isEmpty()) << what;
        EXPECT_FALSE(profile->bioDivider()->isHidden()) << what;
        EXPECT_EQ(profile->followingUsersButton()->text(), c.following) << what;
        EXPECT_EQ(profile->followingUsersButton()->isHidden(), c.following.isEmpty()) << what;
        EXPECT_EQ(profile->siteURL(), c.site) << what;
        EXPECT_EQ(profile->websiteButton()->text(), c.site) << what;
        EXPECT_FALSE(profile->followButton()->isHidden()) << what;
        EXPECT_EQ(profile->followButton()->text(), QStringLiteral("Follow")) << what;
        // The posts page is asked for separately from the two header answers, so its request may
        // not be logged yet when loaded() returns.
        EXPECT_TRUE(waitFor([&] {
            return service().count(QStringLiteral("GET"), QStringLiteral("/hybrid/posts/") + c.username) == 1;
        })) << what;
    }
    // The feed without its posts, and the following state, each asked once per profile.
    EXPECT_EQ(requests(QStringLiteral("GET"), QStringLiteral("/posts/bob"), "count=0").size(), 1);
    const auto asked = requests(QStringLiteral("GET"), QStringLiteral("/users/is_following"), "username=carol");
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(KRUserControllerTest, TheAccountsOwnProfileOffersNeitherFollowNorOptions)
{
    // loaded() has waited for both answers here too, so the buttons are hidden by decision and not
    // because the header is still empty.
    const auto own = loaded(m_user);
    EXPECT_TRUE(own->followButton()->isHidden());
    EXPECT_TRUE(own->optionsButton()->isHidden());
    const auto other = loaded(QStringLiteral("bob"));
    EXPECT_FALSE(other->followButton()->isHidden());
    EXPECT_FALSE(other->optionsButton()->isHidden());
}

TEST_F(KRUserControllerTest, FollowAndUnfollowChangeTheButtonOnlyWhenTheServiceAgrees)
{
    const auto profile = loaded(QStringLiteral("bob"));
    press(*profile);
    const auto follows = service().requests(QStringLiteral("POST"), QStringLiteral("/users/follow"));
    ASSERT_EQ(follows.size(), 1);
    EXPECT_EQ(follows.first().body, QByteArray("username=bob"));
    EXPECT_EQ(profile->followButton()->text(), QStringLiteral("Unfollow"));
    EXPECT_TRUE(profile->isFollowing());

    // A failure leaves the button as it was and says why.
    service().script(QStringLiteral("POST"), QStringLiteral("/users/unfollow"), ScriptedAnswer::text("", "text/plain", 500));
    press(*profile);
    // The button can be enabled again before the alert is recorded, so the alert gets a wait of
    // its own.
    ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 1; }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Unfollowing User"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("The server returned HTTP 500 (internal server error)."));
    EXPECT_EQ(profile->followButton()->text(), QStringLiteral("Unfollow"));

    // A JSON answer that carries an error counts as a failure as well, and its description becomes
    // the message in place of the HTTP text.
    service().script(QStringLiteral("POST"), QStringLiteral("/users/unfollow"),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("blocked")},
                                                      {QStringLiteral("error_description"),
                                                       QStringLiteral("Try again in a minute.")}}));
    press(*profile);
    ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 2; }));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Try again in a minute."));
    EXPECT_TRUE(profile->isFollowing());

    // Nothing is scripted any more, so this press changes the service's own state: bob leaves the
    // account's list and the number of alerts stays at two.
    press(*profile);
    EXPECT_EQ(profile->followButton()->text(), QStringLiteral("Follow"));
    EXPECT_EQ(env().alerts().shown().size(), 2);
    std::lock_guard guard(service().state().mutex);
    EXPECT_FALSE(service().state().following.value(m_user).contains(QStringLiteral("bob")));
}

TEST_F(KRUserControllerTest, TheReportSheetReportsCancelsOrOpensTheGuidelines)
{
    const auto profile = loaded(QStringLiteral("bob"));
    QMenu* menu = profile->optionsMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->title(), QStringLiteral("Options"));
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Mute @bob"));
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Report @bob"));

    // Queued first, because the trigger below asks its question and acts on the reply before it
    // returns.
    env().alerts().answerNext(Alerts::kThirdButton);
    menu->actions().at(1)->trigger();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    // A copy, so later alerts cannot change what is compared here.
    const Alerts::Request sheet = env().alerts().last();
    EXPECT_EQ(sheet.title, QStringLiteral("Report @bob to Quillby for review? "));
    EXPECT_EQ(sheet.message,
              QStringLiteral("We'll look at this user's posts to determine if they violate our community guidelines."));
    EXPECT_EQ(sheet.buttons, (QStringList{QStringLiteral("Report"), QStringLiteral("Cancel"),
                                          QStringLiteral("Community Guidelines")}));
    EXPECT_EQ(env().opener().opened(), (QList<QUrl>{QUrl(ServiceHelpURL() + QStringLiteral("/community-guidelines/"))}));

    // Cancel, then Report. Together with the guidelines above, three sheets have been answered,
    // yet the service must see a single request.
    env().alerts().answerNext(Alerts::kSecondButton);
    profile->reportUser();
    env().alerts().answerNext(Alerts::kFirstButton);
    profile->reportUser();
    // The service logs a request before its route files the report.
    ASSERT_TRUE(waitFor([&] {
        // Locked anew for each look and released in between, so that the service can file the
        // report while the test waits.
        std::lock_guard guard(service().state().mutex);
        return !service().state().reports.isEmpty();
    }));
    EXPECT_EQ(service().count(QStringLiteral("POST"), QStringLiteral("/users/report")), 1);
    EXPECT_EQ(service().requests(QStringLiteral("POST"), QStringLiteral("/users/report")).first().body,
              QByteArray("username=bob"));
    {
        std::lock_guard guard(service().state().mutex);
        EXPECT_EQ(service().state().reports, (QList<QPair<QString, QString>>{{m_user, QStringLiteral("bob")}}));
    }

    // A report the service refuses says so.
    service().script(QStringLiteral("POST"), QStringLiteral("/users/report"), ScriptedAnswer::dropped());
    // The fourth sheet, answered with Report. The error that follows is the fifth alert, the
    // number waited for below.
    env().alerts().answerNext(Alerts::kFirstButton);
    profile->reportUser();
    // The question, then what went wrong.
    ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 5; }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Reporting User"));
    // Still the one address from the guidelines button: neither cancelling nor reporting opens a
    // page.
    EXPECT_EQ(env().opener().opened().size(), 1);
}

TEST_F(KRUserControllerTest, LinksOfTheHeaderGoWhereTheyShould)
{
    const auto profile = loaded(QStringLiteral("bob"));
    profile->muteUser();
    // Muting happens on a web page, so an address is opened. value(0) gives an empty URL if
    // nothing was, which fails the comparison without reading past the end.
    EXPECT_EQ(env().opener().opened().value(0), QUrl(ServiceBaseURL() + QStringLiteral("/account/muting?username=bob")));

    // The site is the author's text: only a web address reaches the browser.
    for (const char* site : {"javascript:alert(1)", "file:///etc/passwd", "quillby://signin/abc", "HTTPS://bob.example/x"}) {
        // Fills in the address directly, without asking the service, so each site can be tried on
        // the same profile.
        profile->updateAppearanceFromDictionary(
            {{QStringLiteral("author"), QVariantMap{{QStringLiteral("url"), QString::fromLatin1(site)}}}});
        profile->openSite();
    }
    // mid(1) skips the muting page. Of the four sites one is left: its scheme is accepted in
    // capitals, and QUrl writes it in lower case.
    EXPECT_EQ(env().opener().opened().mid(1), (QList<QUrl>{QUrl(QStringLiteral("https://bob.example/x"))}));

    QList<Notification> seen;
    for (const QString& name : {ShowUserFollowing, PopNavigation})
        NotificationCenter::defaultCenter().addObserver(profile.get(), name, [&](const Notification& n) { seen << n; });
    // Both clicks post their notification before they return, so the list is checked without a
    // wait and keeps the order of the clicks.
    profile->followingUsersButton()->click();
    profile->backButton()->click();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(0).name, ShowUserFollowing);
    EXPECT_EQ(seen.at(0).userInfo.value(KeyUsername).toString(), QStringLiteral("bob"));
    EXPECT_EQ(seen.at(1).name, PopNavigation);
    // The sender is the profile itself and not the button that was clicked.
    EXPECT_EQ(seen.at(1).sender, profile.get());
}
