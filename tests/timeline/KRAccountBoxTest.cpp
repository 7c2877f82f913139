/*
 * Presses the account box of a real timeline window and checks the labels, the avatar and the
 * stored current account. The tests sign their accounts in first and then build the window; the
 * first one signed in is the current one. A choice in the menu goes through the handler installed
 * in KRAccountChanges when there is one, and the last test uses this to hold a switch open until
 * it answers.
 */
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>

#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/seams/KRAccountChanges.h"
#include "shell/service/KRUserCache.h"
#include "shell/views/KRAccountPopoverBox.h"
#include "shell/views/KRRoundedImageView.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/PointerEvents.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRTimelineController.h"

// The main window's account box, with accounts signed in as the delegate leaves them.
class KRAccountBoxTest : public QuillbyTest
{
protected:
    // The window goes before the base class tears down its environment. Left to the fixture's
    // destructor, it would be destroyed after that.
    void TearDown() override
    {
        m_window.reset();
        QuillbyTest::TearDown();
    }

    // Signed in with the avatar the local service serves, as a sign-in stores it.
    void signIn(const QString& username)
    {
        // The avatar address is stored for this account alone, so each account brings its own
        // picture.
        const KRAccount account = env().signIn(username, username + QStringLiteral("-token"));
        KRSettings::setString(ServiceRoutes::avatarURL(env().service(), username), SettingsKeys::AccountGravatarURL,
                              account);
    }

    // The reference is good until the next call or TearDown, as the fixture owns the window and a
    // second call replaces it.
    KRTimelineController& window()
    {
        m_window = std::make_unique<KRTimelineController>();
        m_window->resize(900, 700);
        m_window->show();
        return *m_window;
    }

    // Sends only the press, without a release: that alone has to open the menu.
    static void press(QWidget* widget)
    {
        PointerEvents::mouse(widget, QEvent::MouseButtonPress, Qt::LeftButton, QPointF(10, 10));
    }

    std::unique_ptr<KRTimelineController> m_window;
};

TEST_F(KRAccountBoxTest, ShowsTheAvatarAndSwitchesBetweenTwoAccounts)
{
    signIn(QStringLiteral("ann"));
    signIn(QStringLiteral("bob"));
    KRTimelineController& w = window();
    KRRoundedImageView* avatar = w.profileImageView();
    const QString annAvatar = ServiceRoutes::avatarURL(env().service(), QStringLiteral("ann"));
    // The address is known at once, while the picture arrives later and has to be waited for.
    EXPECT_EQ(avatar->currentImageURL(), annAvatar);
    ASSERT_TRUE(waitFor([&] { return !avatar->image().isNull(); }));
    // Kept under "Profile Images" for the next launch.
    const QString file = KRUserCache::existingAvatarCachePathForURL(QUrl(annAvatar));
    EXPECT_TRUE(file.startsWith(KRUserCache::cachedProfileFolder() + QLatin1Char('/'))) << file.toStdString();
    EXPECT_TRUE(file.endsWith(QStringLiteral(".jpg")));

    // isHidden() tells whether the widget itself was hidden.
    EXPECT_FALSE(w.switchAccountView()->isHidden());
    press(w.profileBox());
    QMenu* menu = w.profileBox()->accountsMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("@ann"));
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("@bob"));

    // The window takes the switch: the other account, its name and its avatar.
    menu->actions()[1]->trigger();
    // Triggering an action from code does not close its menu as a click would.
    menu->close();
    // The stored name, the label and the avatar have to change together.
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::CurrentUsername), QStringLiteral("bob"));
    EXPECT_EQ(w.usernameField()->text(), QStringLiteral("@bob"));
    EXPECT_EQ(avatar->currentImageURL(), ServiceRoutes::avatarURL(env().service(), QStringLiteral("bob")));
    // Waits for the request to reach the service, not for the picture to be shown.
    ASSERT_TRUE(waitFor([&] {
        return env().service().count(QStringLiteral("GET"), QStringLiteral("/bob/avatar.jpg")) == 1;
    }));
}

TEST_F(KRAccountBoxTest, WithOneAccountThereIsNoMenu)
{
    signIn(QStringLiteral("ann"));
    KRTimelineController& w = window();
    // With nothing to switch to, the switch view is hidden and a press creates no menu.
    EXPECT_TRUE(w.switchAccountView()->isHidden());
    press(w.profileBox());
    EXPECT_EQ(w.profileBox()->accountsMenu(), nullptr);
}

TEST_F(KRAccountBoxTest, ASwitchWaitsForTheAnswerAboutUnsentWorkAndCancelStays)
{
    signIn(QStringLiteral("ann"));
    signIn(QStringLiteral("bob"));
    QList<KRAccountChange> asked;
    std::function<void(bool)> answer;
    // Keeps the callback instead of calling it, so the question stays open until the test answers.
    KRAccountChanges::install([&](KRAccountChange change, std::function<void(bool)> done) {
        asked << change;
        answer = std::move(done);
    });
    KRTimelineController& w = window();
    // Opens the menu afresh for each choice. A failed ASSERT leaves only this lambda, not the
    // test.
    const auto choose = [&](int item) {
        press(w.profileBox());
        QMenu* menu = w.profileBox()->accountsMenu();
        ASSERT_NE(menu, nullptr);
        menu->actions()[item]->trigger();
        menu->close();
    };

    // Choosing the account already in use asks nothing.
    choose(0);
    EXPECT_TRUE(asked.isEmpty());

    choose(1);
    ASSERT_EQ(asked, QList<KRAccountChange>{KRAccountChange::SwitchAccount});
    // Nothing is switched before the answer: the stored account is still the old one.
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::CurrentUsername), QStringLiteral("ann"));
    // A second choice while the question is open is not a second question.
    choose(1);
    EXPECT_EQ(asked.size(), 1);
    // exchange() empties `answer` before the call, so no callback is used twice and one stored
    // during the call would not be overwritten.
    std::exchange(answer, {})(false);
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::CurrentUsername), QStringLiteral("ann"));
    EXPECT_EQ(w.usernameField()->text(), QStringLiteral("@ann"));

    choose(1);
    // Two in all: the choice made while the question was open added none, and the cancel did not
    // block asking again.
    ASSERT_EQ(asked.size(), 2);
    std::exchange(answer, {})(true);
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::CurrentUsername), QStringLiteral("bob"));
    EXPECT_EQ(w.usernameField()->text(), QStringLiteral("@bob"));
    // The handler refers to locals of this test, so it must be removed before they go.
    KRAccountChanges::install({});
}
