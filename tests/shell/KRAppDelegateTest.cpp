#include <atomic>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProcess>
#include <QTimeZone>

#include "platform/AppFolders.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SingleInstance.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAutoCompleteCache.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppCommands.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRAppMenus.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/app/KRMacApplication.h"
#include "shell/app/KRWelcomeController.h"
#include "shell/app/KRWindowRegistry.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/seams/KRMainWindowStandIn.h"
#include "shell/seams/KRPostEditors.h"
#include "shell/seams/KRToolWindowStandIn.h"
#include "shell/seams/KRUrlTargetStandIn.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRSession.h"
#include "shell/service/KRSigninRequest.h"
#include "tests/support/QuillbyTest.h"

namespace {

// What the delegate started or asked of the parts above the shell.
struct Started
{
    // The hooks only add to these numbers and do none of the work. Even quitting is just a count,
    // which lets one test quit several times.
    int backups = 0;
    int distributedWork = 0;
    int unloads = 0;
    int expiredImageCleanups = 0;
    int clearedDestinations = 0;
    int clearedNotesCaches = 0;
    int quits = 0;
};

// An editor window that stays open while `refuses` holds, as one whose user
// answered Cancel when asked to save.
class EditorWidget : public QWidget
{
public:
    explicit EditorWidget(const bool& refuses) : m_refuses(refuses) {}

protected:
    // An ignored close event makes QWidget::close() return false and leaves the window open. That
    // refusal is what the delegate must notice when it quits.
    void closeEvent(QCloseEvent* event) override { event->setAccepted(!m_refuses); }

private:
    // A reference and not a copy, so a test can change the answer after the window was made. The
    // flag has to live as long as the widget can still be closed.
    const bool& m_refuses;
};

// Editors as plain windows: enough for the delegate to count them.
class PlainEditors : public KRPostEditors
{
    class Window : public KRPostEditorWindow
    {
    public:
        // The editor comes as a plain QObject, and the cast gives null when it is not a widget.
        explicit Window(QObject* editor) : m_window(qobject_cast<QWidget*>(editor)) {}
        ~Window() override { delete m_window; }
        QWidget* window() override { return m_window; }
        std::optional<KRPostIdentity> editingPost() const override { return std::nullopt; }
        QString channel() const override { return QStringLiteral("default"); }
        QString currentDestinationUID() const override { return QString(); }

    private:
        // Becomes null by itself if the widget is destroyed elsewhere, so the delete in the
        // destructor cannot hit it a second time.
        QPointer<QWidget> m_window;
    };

public:
    bool refuseToClose = false;
    // Only this kind of editor can refuse to close. The others are bare widgets, which accept.
    QObject* makeEditor() override { return new EditorWidget(refuseToClose); }
    QObject* makeEditorWithPost(const QVariant&) override { return new QWidget; }
    QObject* makeEditorWithChannel(const QString&) override { return new QWidget; }
    QObject* makeEditorWithText(const QString&) override { return new QWidget; }
    QObject* makeEditorWithPhoto(const QVariant&) override { return new QWidget; }
    QObject* makeEditorWithReply(const QString&, const QString&) override { return new QWidget; }
    std::unique_ptr<KRPostEditorWindow> windowForController(QObject* editor) override
    {
        return std::make_unique<Window>(editor);
    }
    QVariant makePublishedPhoto(const QString&, const QString&) override { return {}; }
    std::optional<KRPostIdentity> identityOfPost(const QVariant&) const override { return std::nullopt; }
};

} // namespace

class KRAppDelegateTest : public QuillbyTest
{
protected:
    // The base class goes first, because the service and its accounts belong to the environment it
    // sets up. The accounts exist at the service only; a test that needs them signed in on this
    // side calls storeSignedIn().
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().service();
        // Usernames unique to this test: the keyring is shared by tests running at once.
        const QString test =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_ann = QStringLiteral("ann_") + test;
        m_bob = QStringLiteral("bob_") + test;
        env().service().state().addAccount(QStringLiteral("tok-ann"), accountInfo(m_ann));
        env().service().state().addAccount(QStringLiteral("tok-bob"), accountInfo(m_bob));
        // These two names are what the autocomplete cache must hold after the account step has
        // fetched the list.
        env().service().state().following.insert(m_ann, {QStringLiteral("carol"), QStringLiteral("dave")});
    }

    void TearDown() override
    {
        // The delegate goes first, while the environment its windows and requests use is still
        // there. The keyring entries are then removed by hand, since they would otherwise outlive
        // the test.
        m_delegate.reset();
        for (const QString& username : {m_ann, m_bob}) {
            KeychainStore::remove(KeychainServices::Service, username);
            KeychainStore::remove(KeychainServices::ExternalBlog, username + QStringLiteral("_blog"));
        }
        QuillbyTest::TearDown();
    }

    // The full answer to a verification. Flags are real booleans and take both values, so the
    // sign-in test can tell a stored false from one that was mixed up with its neighbour.
    static QVariantMap accountInfo(const QString& username)
    {
        return QVariantMap{{"username", username},
                           {"full_name", "Name of " + username},
                           {"default_site", "site.example"},
                           {"email", username + "@mail.example"},
                           {"gravatar_url", "https://img.example/a.png"},
                           {"has_site", true},
                           {"is_premium", false},
                           {"is_using_ai", true}};
    }

    // Editors for the delegate made next; without them new posts go to m_windows.
    std::shared_ptr<KRPostEditors> m_editors;

    // Builds the delegate on first use and returns the same one until m_delegate is reset. The
    // editors and m_holdQuit are read while building, so a test must set them before its first
    // call here; m_holdEdits is read at each question and can change at any time.
    KRAppDelegate& delegate()
    {
        if (!m_delegate) {
            KRAppServices services;
            services.windows = m_windows;
            services.editors = m_editors;
            services.startBackups = [this] { ++m_started.backups; };
            services.startDistributedWork = [this] { ++m_started.distributedWork; };
            services.unloadLocalModel = [this] { ++m_started.unloads; };
            services.cleanupExpiredProfileImages = [this] { ++m_started.expiredImageCleanups; };
            services.clearCachedDestinations = [this] { ++m_started.clearedDestinations; };
            services.clearNotesCache = [this] { ++m_started.clearedNotesCaches; };
            services.quit = [this] { ++m_started.quits; };
            // Left unset otherwise, so that quitting goes ahead without a question.
            if (m_holdQuit) {
                services.confirmQuit = [this](std::function<void(bool)> done) { m_confirmingQuit = std::move(done); };
            }
            // Unsent edits arrive at once, or the question about them is answered
            // when a test that holds it says so.
            services.confirmAccountChange = [this](KRAccountChange change, std::function<void(bool)> done) {
                // Noted before it is answered, so a test can count the questions whether they are
                // held or not.
                m_accountChanges << change;
                if (m_holdEdits)
                    m_sendingEdits = std::move(done);
                else
                    done(true);
            };
            m_delegate = std::make_unique<KRAppDelegate>(std::move(services));
        }
        return *m_delegate;
    }

    // An account signed in at an earlier run: listed, with its keys and token.
    void storeSignedIn(const QString& username, const QString& token)
    {
        // The service knows the accounts with their full answers (SetUp).
        env().signIn(username, token, TestEnvironment::AtService::Unknown);
    }

    // Null until the delegate has made a main window. Asking also builds the delegate if there is
    // none yet.
    KRMainWindowStandIn* mainWindow()
    {
        return dynamic_cast<KRMainWindowStandIn*>(delegate().timelineController());
    }
    bool mainWindowShown() { return mainWindow() && mainWindow()->isWindowVisible(); }
    // Both conditions are needed: the controller is gone after a sign-in, and may exist without
    // being visible.
    bool welcomeShown()
    {
        return delegate().welcomeController() && delegate().welcomeController()->isVisible();
    }
    int count(const char* method, const QString& path)
    {
        return env().service().count(QString::fromLatin1(method), path);
    }
    QString following(const QString& username) { return QStringLiteral("/users/following/") + username; }

    // Besides opening the sign-in page this records that the user asked to sign in, so the next
    // sign-in link is taken without a question. The assertion leaves only this helper, not the
    // calling test.
    void pressWelcomeButton()
    {
        ASSERT_TRUE(welcomeShown());
        delegate().welcomeController()->openSignin();
    }

    QString m_ann;
    QString m_bob;
    Started m_started;
    bool m_holdEdits = false;
    // Quit waits for a test that holds the question about unsent work.
    bool m_holdQuit = false;
    std::function<void(bool)> m_confirmingQuit;
    // The callback of a question still open. Tests take it out with std::exchange before calling
    // it, so that a question asked during the call would show up here as a new one.
    std::function<void(bool)> m_sendingEdits;
    QList<KRAccountChange> m_accountChanges;
    std::shared_ptr<KRUrlTargetStandIn> m_windows = std::make_shared<KRUrlTargetStandIn>();
    std::unique_ptr<KRAppDelegate> m_delegate;
};

// A username alone does not count as signed in; without its token the launch must end at the
// welcome window as well. The launch step still runs, but the account step and all requests to the
// service must wait for a sign-in.
TEST_F(KRAppDelegateTest, WithoutASignedInAccountTheWelcomeWindowOpensAndOnlyTheLaunchStepRuns)
{
    // Once with nothing stored, once with a username whose token is missing.
    for (bool usernameWithoutToken : {false, true}) {
        SCOPED_TRACE(usernameWithoutToken);
        // The old delegate is dropped before the counters are cleared, so the second round starts
        // from zero and cannot be credited with work of the first.
        m_delegate.reset();
        m_started = {};
        if (usernameWithoutToken) {
            KRSettings::addAccount(KRAccount(m_ann));
            KRSettings::setString(m_ann, SettingsKeys::AccountUsername);
        }
        delegate().applicationDidFinishLaunching();
        EXPECT_TRUE(welcomeShown());
        EXPECT_EQ(delegate().timelineController(), nullptr);

        // The launch step runs some time after launching returns, hence the wait. The checks below
        // rely on it being over.
        ASSERT_TRUE(waitFor([&] { return m_started.backups == 1; }));
        EXPECT_EQ(m_started.distributedWork, 1);
        EXPECT_FALSE(delegate().hasPerformedDeferredAccountSetup());
        EXPECT_TRUE(env().service().requests().isEmpty());
    }

    // Registered defaults answer a read but are no stored values, so a later change of a default
    // reaches everyone who has not chosen their own.
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.integerForKey(SettingsKeys::TextSize), 15);
    EXPECT_TRUE(defaults.boolForKey(SettingsKeys::SaveNotesToFolder));
    EXPECT_TRUE(defaults.boolForKey(SettingsKeys::SaveKeyToCloud));
    EXPECT_TRUE(defaults.boolForKey(SettingsKeys::SaveBackupsToFolder));
    EXPECT_EQ(defaults.integerForKey(SettingsKeys::BackupsToKeep), 2);
    // Registered, never written.
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(SettingsKeys::TextSize));
}

// Follows one sign-in from the button to the stored account: the link carries a token, the service
// turns it into account details, and these land in the keyring and the settings before the main
// window shows. The second half checks that the account step runs once and that one request to
// sign in admits one link.
TEST_F(KRAppDelegateTest, SigninAfterTheWelcomeButtonStoresTheAccountAndShowsTheMainWindow)
{
    int refreshes = 0;
    QObject observer;
    // Added before launching, so that a refresh posted at any stage would be counted; exactly one
    // is expected.
    NotificationCenter::defaultCenter().addObserver(&observer, ShellNotifications::RefreshAccounts,
                                                    [&](const Notification&) { ++refreshes; });
    delegate().applicationDidFinishLaunching();
    pressWelcomeButton();
    ASSERT_EQ(env().opener().opened().size(), 1);
    EXPECT_EQ(env().opener().opened().first(), QUrl(env().service().baseUrl() + "/account/mac"));

    delegate().openArguments({QStringLiteral("quillby://signin/tok-ann")});
    ASSERT_TRUE(waitFor([&] { return mainWindowShown(); }));
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_EQ(delegate().welcomeController(), nullptr);
    const auto verify = env().service().requests("POST", "/account/verify");
    ASSERT_EQ(verify.size(), 1);
    EXPECT_EQ(verify.first().formValue("token"), QStringLiteral("tok-ann"));

    const KRAccount ann(m_ann);
    // The token is kept in the keyring under the username, while the other details go to the
    // account's settings.
    EXPECT_EQ(KeychainStore::read(KeychainServices::Service, m_ann).value, QStringLiteral("tok-ann"));
    EXPECT_EQ(KRSettings::accounts(), QList<KRAccount>{ann});
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountUsername, ann), m_ann);
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountFullName, ann), "Name of " + m_ann);
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountDefaultSite, ann),
              QStringLiteral("site.example"));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountEmail, ann), m_ann + "@mail.example");
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountGravatarURL, ann),
              QStringLiteral("https://img.example/a.png"));
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::HasBrindleBlog, ann));
    EXPECT_FALSE(KRSettings::boolForKey(SettingsKeys::IsPremium, ann));
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::IsUsingAI, ann));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(mainWindow()->shownText(), "Signed in as @" + m_ann);

    // The main window's first page lets the account step run, once.
    ASSERT_TRUE(waitFor([&] {
        return count("POST", "/account/timezone") == 1 && count("GET", following(m_ann)) == 1 &&
               count("GET", "/bookmarks/settings") == 1 && count("POST", "/account/stats") == 1;
    }));
    ASSERT_TRUE(waitFor([&] { return KRAutoCompleteCache::allAutoCompleteStrings().size() == 2; }));
    EXPECT_EQ(KRAutoCompleteCache::allAutoCompleteStrings(), (QStringList{"carol", "dave"}));

    // Says a second time that the first page has loaded. Neither the launch step nor the account
    // step may run again because of it.
    NotificationCenter::defaultCenter().post(ShellNotifications::InitialHybridLoadDidComplete);
    QCoreApplication::processEvents();
    // A second round gives work queued during the first a chance to run before the counts are
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_started.backups, 1);
    EXPECT_EQ(count("POST", "/account/stats"), 1);
    EXPECT_EQ(count("GET", following(m_ann)), 1);

    // The request was used up: a later link, as from the Preferences' new
    // account without pressing it there, asks first; after the request it does not.
    env().alerts().answerNext(1001);
    delegate().openArguments({QStringLiteral("quillby://signin/tok-bob")});
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, "Sign in as @" + m_bob + "?");
    QCoreApplication::processEvents();
    EXPECT_EQ(KRSettings::accounts().size(), 1);
    env().alerts().clear();
    // Has the same effect as the welcome button: it records the request, so the same link now
    // signs in without an alert.
    KRSigninRequest::openSigninPage();
    delegate().openArguments({QStringLiteral("quillby://signin/tok-bob")});
    ASSERT_TRUE(waitFor([&] { return KRSettings::accounts().size() == 2; }));
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

// A link nobody asked for could put someone else's account into the program, so the user has to
// agree first. Until then nothing may reach the settings or the keyring, and the welcome window
// stays.
TEST_F(KRAppDelegateTest, AnUnrequestedSigninAsksFirstAndStoresNothingWhenDeclined)
{
    delegate().applicationDidFinishLaunching();
    env().alerts().answerNext(1001);
    delegate().openArguments({QStringLiteral("quillby://signin/tok-ann")});
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, "Sign in as @" + m_ann + "?");
    EXPECT_EQ(env().alerts().last().buttons.size(), 2);
    QCoreApplication::processEvents();
    // The token is verified before the question, since its title needs the username and only the
    // service can tell whose token it is.
    EXPECT_EQ(count("POST", "/account/verify"), 1);
    EXPECT_TRUE(KRSettings::accounts().isEmpty());
    EXPECT_FALSE(KeychainStore::read(KeychainServices::Service, m_ann).found());
    EXPECT_TRUE(welcomeShown());
    EXPECT_EQ(delegate().timelineController(), nullptr);

    // A failing unasked-for link does not offer to sign out.
    env().alerts().clear();
    env().service().script("POST", "/account/verify",
                           ScriptedAnswer::json(QVariantMap{{"error", "Bad token."}}, 403));
    delegate().openArguments({QStringLiteral("quillby://signin/forged")});
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Unable to Verify Account"));
    EXPECT_EQ(env().alerts().last().buttons, QStringList{"OK"});

    // Accepting signs in.
    env().alerts().clear();
    // No answer is queued this time, so the recorder picks the first button, which accepts.
    delegate().openArguments({QStringLiteral("quillby://signin/tok-ann")});
    ASSERT_TRUE(waitFor([&] { return mainWindowShown(); }));
    EXPECT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(KRSettings::accounts(), QList<KRAccount>{KRAccount(m_ann)});
}

// Notifications may come from content shown in the program, so a sign-in or micropub link sent
// this way is dropped, even though the user has just asked to sign in. Links to posts, photos,
// videos and conversations still reach their windows.
TEST_F(KRAppDelegateTest, LinksFromTheProgramCannotSignInButReachTheirWindows)
{
    delegate().applicationDidFinishLaunching();
    pressWelcomeButton();
    auto& center = NotificationCenter::defaultCenter();
    for (const char* link : {"quillby://signin/tok-ann", "quillby://micropub?code=1&state=2"})
        center.post(ShellNotifications::OpenQuillbyURL, nullptr, {{"url", QUrl(QString::fromLatin1(link))}});
    // Only the first equals sign splits name from value, so the text arrives as "a=b".
    center.post(ShellNotifications::OpenQuillbyURL, nullptr,
                {{"url", QStringLiteral("quillby://post?text=a=b")}});
    center.post(ShellNotifications::OpenPhotoURL, nullptr,
                {{"url", QStringLiteral("https://cdn.example/p.jpg")},
                 {"alt", QStringLiteral("A cat")},
                 {"allow_copy", true}});
    center.post(ShellNotifications::OpenVideoURL, nullptr,
                {{"url", QStringLiteral("https://cdn.example/v.mp4")}});
    QCoreApplication::processEvents();

    // The only call is the post, which shows that the micropub link was dropped along with the
    // sign-in link.
    EXPECT_EQ(m_windows->calls(), QStringList{"post:a=b"});
    // Photo and video windows are new for every request and kept until they close.
    EXPECT_EQ(delegate().registry().photoWindowCount(), 2);
    EXPECT_EQ(count("POST", "/account/verify"), 0);

    // The same link from the system signs in.
    delegate().openArguments({QStringLiteral("quillby://signin/tok-ann")});
    ASSERT_TRUE(waitFor([&] { return mainWindowShown(); }));
    center.post(ShellNotifications::OpenQuillbyURL, nullptr, {{"url", QStringLiteral("quillby://open/77")}});
    delegate().openArguments({QStringLiteral("quillby://user/someone/"), QStringLiteral("quillby://open/1")});
    // Of the two arguments only the first is opened: the profile appears, without the slash at its
    // end, and conversation 1 does not. Conversation 77 came from the notification before.
    EXPECT_EQ(mainWindow()->requests(), (QStringList{"conversation:77", "profile:someone"}));
}

TEST_F(KRAppDelegateTest, FailedVerificationsShowTheirAlertsAndChangeNothing)
{
    // An error text from the service is shown in brackets when it came with status 200 or 403. An
    // empty text, a bare 401, a 500 or a dropped connection gets the general alert instead, so the
    // "Down." sent with the 500 is not shown.
    const struct
    {
        ScriptedAnswer answer;
        const char* title;
        const char* messageEnd;
    } cases[] = {
        {ScriptedAnswer::json(QVariantMap{{"error", "Token revoked."}}, 403), "Error Signing In",
         " (Token revoked.)"},
        {ScriptedAnswer::json(QVariantMap{{"error", "Try later."}}, 200), "Error Signing In",
         " (Try later.)"},
        {ScriptedAnswer::json(QVariantMap{{"error", ""}, {"username", "x"}}, 200), "Unable to Verify Account",
         "has not been changed."},
        {ScriptedAnswer::json(QVariantMap{}, 401), "Unable to Verify Account", "has not been changed."},
        {ScriptedAnswer::json(QVariantMap{{"error", "Down."}}, 500), "Unable to Verify Account",
         "has not been changed."},
        {ScriptedAnswer::dropped(), "Unable to Verify Account", "has not been changed."},
    };
    delegate().applicationDidFinishLaunching();
    // One press serves all the rows, as no sign-in succeeds in between.
    pressWelcomeButton();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        env().alerts().clear();
        env().alerts().answerNext(1001); // "Cancel" where there is a choice
        // The scripted answer takes the place of the account details that the service would give
        // for this token.
        env().service().script("POST", "/account/verify", c.answer);
        delegate().openArguments({QStringLiteral("quillby://signin/tok-ann")});
        ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
        EXPECT_EQ(env().alerts().last().title, QString::fromLatin1(c.title));
        EXPECT_TRUE(env().alerts().last().message.endsWith(QString::fromLatin1(c.messageEnd)))
            << env().alerts().last().message.toStdString();
        QCoreApplication::processEvents();
        EXPECT_TRUE(KRSettings::accounts().isEmpty());
        EXPECT_FALSE(KeychainStore::read(KeychainServices::Service, m_ann).found());
        EXPECT_TRUE(welcomeShown());
    }
}

// At launch the stored account is shown first and verified in the background. Only the service's
// own words about the token interrupt the user; a lost connection says nothing about the account
// and must not hide the main window.
TEST_F(KRAppDelegateTest, AnErrorAtLaunchOffersSignOutWhileOtherFailuresStaySilent)
{
    // Signed in once for both halves, so the second also shows that the failed connection left the
    // account in place.
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    // A failed transport at launch: nothing shown, the main window stays.
    env().service().script("POST", "/account/verify", ScriptedAnswer::dropped());
    delegate().applicationDidFinishLaunching();
    EXPECT_TRUE(mainWindowShown());
    ASSERT_TRUE(waitFor([&] { return count("POST", "/account/verify") == 1; }));
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    // The service's own error text at launch: "Sign Out" signs out.
    m_delegate.reset();
    // Builds the new delegate, since the old one was dropped on the line before.
    mainWindow();
    env().service().script("POST", "/account/verify",
                           ScriptedAnswer::json(QVariantMap{{"error", "Token revoked."}}, 403));
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Signing In"));
    EXPECT_EQ(env().alerts().last().message,
              QStringLiteral(
                  "If your session is no longer active, you may need to sign out of Quillby and sign back "
                  "in. (Token revoked.)"));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{"Sign Out", "Cancel"}));
    // The recorder answers with the first button, "Sign Out", so the sign-out follows without a
    // further step.
    ASSERT_TRUE(waitFor([&] { return welcomeShown(); }));
    EXPECT_FALSE(mainWindow()->isWindowVisible());
    EXPECT_TRUE(KRSettings::accounts().isEmpty());
    EXPECT_FALSE(KeychainStore::read(KeychainServices::Service, m_ann).found());
}

// Fills everything a sign-out has to forget for two accounts, then walks through a declined, a
// repeated and an accepted sign-out. The last part signs in again to show that the main window is
// reused.
TEST_F(KRAppDelegateTest, SignOutForgetsEveryAccountAndASecondSigninReusesTheMainWindow)
{
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    storeSignedIn(m_bob, QStringLiteral("tok-bob"));
    const KRAccount ann(m_ann);
    const KRAccount bob(m_bob);
    KRSettings::setString(m_bob + "_blog", SettingsKeys::ExternalBlogUsername, bob);
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, m_bob + "_blog", QStringLiteral("pw")));
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, m_ann, QStringLiteral("bearer")));
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, QStringLiteral("default"), QStringLiteral("old")));
    // Gives every key a value, so that a key left behind would be noticed. The two usernames are
    // skipped because they name the keyring entries to be removed; replacing them with "v" would
    // lose track of those.
    for (const QString& key : KRSession::signOutKeys()) {
        if (key != SettingsKeys::AccountUsername && key != SettingsKeys::ExternalBlogUsername)
            KRSettings::setString(QStringLiteral("v"), key, ann);
    }

    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(waitFor([&] { return count("POST", "/account/timezone") == 1; }));
    // The launch-time check of the current account has stored its details.
    ASSERT_TRUE(waitFor(
        [&] { return KRSettings::stringForKey(SettingsKeys::AccountFullName, ann) == "Name of " + m_ann; }));
    // Written only after the launch check has stored its own name, which could otherwise overwrite
    // this one later and spoil the comparison after the sign-out.
    KRSettings::setString(QStringLiteral("Ann"), SettingsKeys::AccountFullName, ann);
    KRSettings::setString(QStringLiteral("Bob"), SettingsKeys::AccountFullName, bob);
    KRMainWindow* window = delegate().timelineController();

    // Edits still on their way go with the account's token before it is removed;
    // what cannot go is asked about, and Cancel keeps everything.
    m_holdEdits = true;
    delegate().signOut();
    ASSERT_TRUE(m_sendingEdits);
    EXPECT_EQ(m_accountChanges, QList<KRAccountChange>{KRAccountChange::SignOut});
    // Declining must leave the tokens, the notes cache, the list of accounts and the main window
    // as they were.
    std::exchange(m_sendingEdits, {})(false);
    EXPECT_TRUE(KeychainStore::read(KeychainServices::Service, m_ann).found());
    EXPECT_EQ(m_started.clearedNotesCaches, 0);
    EXPECT_EQ(KRSettings::accounts().size(), 2);
    EXPECT_TRUE(mainWindowShown());
    EXPECT_FALSE(welcomeShown());

    delegate().signOut();
    ASSERT_TRUE(m_sendingEdits);
    EXPECT_TRUE(KeychainStore::read(KeychainServices::Service, m_ann).found());
    EXPECT_EQ(m_started.clearedNotesCaches, 0);
    // The second call comes while the first still waits for its answer. It must not ask again, so
    // the number of questions stays at two: the declined one and this one.
    delegate().signOut();
    std::exchange(m_sendingEdits, {})(true);
    EXPECT_FALSE(m_sendingEdits) << "a second Sign Out while waiting asks nothing more";
    EXPECT_EQ(m_accountChanges.size(), 2);
    // The declined sign-out cleared nothing, so one call in all is expected from each hook.
    EXPECT_EQ(m_started.clearedDestinations, 1);
    EXPECT_EQ(m_started.clearedNotesCaches, 1);
    EXPECT_FALSE(KeychainStore::read(KeychainServices::Service, m_ann).found());
    EXPECT_FALSE(KeychainStore::read(KeychainServices::Service, m_bob).found());
    EXPECT_FALSE(KeychainStore::read(KeychainServices::ExternalBlog, m_bob + "_blog").found());
    EXPECT_FALSE(KeychainStore::read(KeychainServices::ExternalMicropub, m_ann).found());
    EXPECT_FALSE(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("default")).found());
    // A fixed count, so that adding or dropping a key has to be a deliberate step that changes
    // this line too.
    EXPECT_EQ(KRSession::signOutKeys().size(), 16);
    for (const QString& key : KRSession::signOutKeys()) {
        EXPECT_FALSE(KRSettings::objectForKey(key, ann).isValid()) << key.toStdString();
        EXPECT_FALSE(KRSettings::objectForKey(key, bob).isValid()) << key.toStdString();
    }
    // Full names are not among the keys to remove, so both survive the sign-out.
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountFullName, ann), QStringLiteral("Ann"));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountFullName, bob), QStringLiteral("Bob"));
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::CurrentUsername));
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::AccountUsernames));
    EXPECT_TRUE(welcomeShown());
    EXPECT_FALSE(window->isWindowVisible());

    // The next sign-in shows the same window and sends the account's settings
    // again, without running the account step a second time.
    pressWelcomeButton();
    delegate().openArguments({QStringLiteral("quillby://signin/tok-bob")});
    // The settings requests go out one by one: wait for all of them, not
    // only the first, before counting.
    ASSERT_TRUE(waitFor([&] {
        // Time zone and bookmark settings go out for each sign-in and reach 2. The list of
        // followed users belongs to the account step, which ran at launch for the first account,
        // so the sum over both accounts stays at 1.
        return count("POST", "/account/timezone") == 2 && count("GET", "/bookmarks/settings") == 2
            && count("GET", following(m_ann)) + count("GET", following(m_bob)) == 1;
    }));
    // The same pointer as before the sign-out: the window was hidden and kept, not made anew.
    EXPECT_EQ(delegate().timelineController(), window);
    EXPECT_TRUE(window->isWindowVisible());
    EXPECT_EQ(count("POST", "/account/stats"), 1);
}

// That nothing was sent can only be shown once everything already under way has arrived. The test
// therefore sends a request of its own before clearing the log and another after the events in
// question, and expects to find just the last one.
TEST_F(KRAppDelegateTest, SignedOutTheProgramShowsOnlyTheWelcomeWindowAndAsksTheServiceNothing)
{
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    delegate().applicationDidFinishLaunching();
    // Let the launch's own requests arrive first: one still on its way when
    // the log is cleared would count as sent while signed out.
    ASSERT_TRUE(waitFor([&] {
        return count("POST", "/account/timezone") == 1 && count("GET", following(m_ann)) == 1 &&
               count("GET", "/bookmarks/settings") == 1 && count("POST", "/account/stats") == 1;
    }));
    // The first activation only marks itself. Spending it here makes the later ones the kind that
    // would ask the service when signed in.
    delegate().applicationDidBecomeActive();
    delegate().signOut();
    ASSERT_TRUE(welcomeShown());
    std::atomic<bool> settled = false;
    // Goes out after the sign-out and is waited for, so that earlier requests are in the log
    // before it is cleared.
    KRClient::withPath(QStringLiteral("/flush")).getWithCompletion([&](const HttpResponse&) { settled = true; });
    ASSERT_TRUE(waitFor([&] { return settled.load(); }));
    env().service().clearLog();

    // Activations and a new time zone: the welcome window stays alone, nothing is sent.
    delegate().applicationDidBecomeActive();
    delegate().applicationDidBecomeActive();
    delegate().timezoneDidChangeNotification();
    EXPECT_FALSE(mainWindowShown());
    EXPECT_TRUE(welcomeShown());
    // A request of the test's own, after which any of theirs would have arrived.
    std::atomic<bool> flushed = false;
    KRClient::withPath(QStringLiteral("/flush")).getWithCompletion([&](const HttpResponse&) { flushed = true; });
    ASSERT_TRUE(waitFor([&] { return flushed.load(); }));
    QStringList paths;
    for (const auto& request : env().service().requests())
        paths << request.method + " " + request.path;
    // The one request is the flush itself. The joined paths name the culprit if there are more.
    EXPECT_EQ(paths.size(), 1) << paths.join(", ").toStdString();
}

TEST_F(KRAppDelegateTest, WithoutABrowserTheWelcomeButtonShowsTheAddressToCopy)
{
    delegate().applicationDidFinishLaunching();
    // Set after launching, so only the opening of the sign-in page fails.
    env().opener().setFailing(true);
    pressWelcomeButton();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    const QString address = env().service().baseUrl() + QStringLiteral("/account/mac");
    const Alerts::Request alert = env().alerts().last();
    EXPECT_EQ(alert.title, QStringLiteral("Could Not Open a Browser"));
    EXPECT_TRUE(alert.message.contains(address)) << alert.message.toStdString();
    EXPECT_EQ(alert.buttons, (QStringList{"Copy Address", "OK"}));
    // The recorder answered with the first button.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    // The request counts: the link the browser elsewhere hands back signs in at once.
    EXPECT_TRUE(KRSigninRequest::wasRequested());
}

// Quitting has to pass every open editor, and any of them can stop it. The quit hook only counts,
// so the program goes on and the test can follow the count from 0 to 4 through the menu item, the
// last window closed and the exchange of one window for another.
TEST_F(KRAppDelegateTest, QuitClosesTheEditorsAndClosingTheLastWindowQuits)
{
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    auto editors = std::make_shared<PlainEditors>();
    m_editors = editors;
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(mainWindowShown());
    // The File menu's item, as every window's menu bar has it.
    QWidget menuOwner;
    QAction* quit = nullptr;
    // Looks the item up by its text and by its parent menu, so a similar item in another menu
    // would not be taken for it.
    for (QAction* action : KRAppMenus::makeMenuBar(delegate().commandRouter(), &menuOwner)->findChildren<QAction*>())
        if (action->text() == QLatin1String("Quit Quillby") && action->parent()->objectName() == QLatin1String("File"))
            quit = action;
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // Closing and quitting are finished from the event loop, so each step needs it to turn before
    // the count is read.
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // An editor whose user keeps it open keeps the program running.
    delegate().registry().showPostController(editors->makeEditor());
    // The registry adds the new editor at the end, so the last entry is the one just shown.
    QWidget* editor = delegate().registry().postWindows().back()->window();
    editors->refuseToClose = true;
    quit->trigger();
    settle();
    EXPECT_EQ(m_started.quits, 0);
    EXPECT_TRUE(editor->isVisible());
    editors->refuseToClose = false;
    // Quitting again after the refusal must work, which shows that the first attempt left no
    // half-finished quit behind.
    quit->trigger();
    settle();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(m_started.quits, 1);

    // Closing the main window while an editor is open leaves the program
    // running; closing that editor then quits.
    delegate().registry().showPostController(editors->makeEditor());
    editor = delegate().registry().postWindows().back()->window();
    // The editor is still open, so this is not the last window and the count stays at 1.
    mainWindow()->closeWindow();
    settle();
    EXPECT_EQ(m_started.quits, 1);
    editor->close();
    settle();
    EXPECT_EQ(m_started.quits, 2);

    // Alone, the main window quits as it closes; a window that replaces another
    // (the welcome window at sign-out) does not.
    delegate().showMainWindow();
    ASSERT_TRUE(mainWindowShown());
    mainWindow()->closeWindow();
    settle();
    EXPECT_EQ(m_started.quits, 3);
    delegate().showMainWindow();
    // The main window closes here as well, but the welcome window takes its place, so the count
    // stays at 3. Closing that one leaves no window and brings it to 4.
    delegate().signOut();
    settle();
    EXPECT_EQ(m_started.quits, 3);
    delegate().welcomeController()->close();
    settle();
    EXPECT_EQ(m_started.quits, 4);
}

// The active window decides who hears a command first. Its own responder comes before the
// application's commands, and a window without a responder adds nothing to the chain.
TEST_F(KRAppDelegateTest, AWindowInFrontAnswersCommandsThroughItsOwnResponderFirst)
{
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(mainWindowShown());
    QObject responder;
    QWidget tool;
    KRCommandRouter::setResponderForWindow(&tool, &responder);
    tool.show();
    QApplication::setActiveWindow(&tool);
    EXPECT_EQ(delegate().commandChain(), (QList<QObject*>{&responder, &delegate().commands()}));

    // A window without one leaves the commands to the application.
    QWidget plain;
    plain.show();
    QApplication::setActiveWindow(&plain);
    EXPECT_EQ(delegate().commandChain(), QList<QObject*>{&delegate().commands()});
}

// The question about unsent work is answered later, so quitting pauses in between. The test holds
// the answer and checks that repeated attempts ask nothing new and that a refusal leaves a usable
// program.
TEST_F(KRAppDelegateTest, QuitWaitsForWorkThatWouldBeLost)
{
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    // Must be set before the first use of the delegate, which gets the question as a hook only
    // then.
    m_holdQuit = true;
    delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(mainWindowShown());

    // Asked once, however often Quit is chosen meanwhile; "Cancel" keeps the program.
    delegate().terminate();
    ASSERT_TRUE(m_confirmingQuit);
    // Moved out, so the second attempt would fill the empty member if it asked again.
    auto first = std::exchange(m_confirmingQuit, {});
    delegate().terminate();
    EXPECT_FALSE(m_confirmingQuit);
    first(false);
    EXPECT_EQ(m_started.quits, 0);

    // The last window closed, and the user keeps what waits: the window comes back.
    mainWindow()->closeWindow();
    // Closing the last window leads to the question by way of the event loop, unlike terminate(),
    // which asks at once.
    ASSERT_TRUE(waitFor([&] { return bool(m_confirmingQuit); }));
    std::exchange(m_confirmingQuit, {})(false);
    EXPECT_EQ(m_started.quits, 0);
    EXPECT_TRUE(mainWindowShown());

    // A refusal ends that attempt completely, so the next one asks again and this time goes
    // through.
    delegate().terminate();
    ASSERT_TRUE(m_confirmingQuit);
    std::exchange(m_confirmingQuit, {})(true);
    EXPECT_EQ(m_started.quits, 1);
}

// The minutes count westwards, with the opposite sign of a usual UTC offset: 5 hours 30 east gives
// -(5 * 60 + 30) = -330, and 3 hours 30 west gives 210. The clock format, the order of the date
// and its separator follow the locale and not the zone.
TEST_F(KRAppDelegateTest, TheTimeZoneRequestCarriesMinutesWestAndTheLocalesFormats)
{
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    const struct
    {
        const char* zone;
        const char* locale;
        const char* minutes;
        const char* format;
        const char* order;
        const char* separator;
    } cases[] = {
        {"Asia/Kolkata", "en_US", "-330", "h12", "MDY", "/"},    // east of UTC: negative
        {"America/St_Johns", "de_DE", "210", "h24", "DMY", "."}, // west of UTC: positive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // Cleared for each row, so a count of one means the request of this row and first() cannot
        // pick an older one.
        env().service().clearLog();
        delegate().setTimeZoneSource([&] { return QTimeZone(c.zone); });
        delegate().setLocaleSource([&] { return QLocale(QString::fromLatin1(c.locale)); });
        delegate().timezoneDidChangeNotification();
        ASSERT_TRUE(waitFor([&] { return count("POST", "/account/timezone") == 1; }));
        const RecordedRequest request = env().service().requests("POST", "/account/timezone").first();
        EXPECT_EQ(request.formFields(), (QList<QPair<QString, QString>>{{"format", c.format},
                                                                        {"minutes", c.minutes},
                                                                        {"order", c.order},
                                                                        {"separator", c.separator}}));
        EXPECT_EQ(request.header("authorization"), QByteArray("Token tok-ann"));
    }

    // A fixed winter day keeps summer time out of the result: New York is then 5 hours west, 5 *
    // 60 = 300. Kathmandu, 5 hours 45 east, gives -345.
    const QDateTime at(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(KRAppDelegate::timezoneParams(QTimeZone("UTC"), at, {}).value("minutes").toInt(), 0);
    EXPECT_EQ(KRAppDelegate::timezoneParams(QTimeZone("Asia/Kathmandu"), at, {}).value("minutes").toInt(),
              -345);
    EXPECT_EQ(KRAppDelegate::timezoneParams(QTimeZone("America/New_York"), at, {}).value("minutes").toInt(),
              300);
}

// Covers the calls the system makes outside sign-in: a change of theme, gaining and losing the
// front, opening files and the final cleanup. The main window and an editor are opened or closed
// in between, because several of these calls depend on what is open.
TEST_F(KRAppDelegateTest, AppearanceActivationFilesAndQuit)
{
    storeSignedIn(m_ann, QStringLiteral("tok-ann"));
    m_editors = std::make_shared<PlainEditors>();
    // Set at the service before launching, so that the setting read below can only have come from
    // there.
    env().service().state().showingBookmarkSummaries.insert(m_ann);
    int appearanceChanges = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
                                                    ShellNotifications::DarkModeAppearanceDidChange,
                                                    [&](const Notification&) { ++appearanceChanges; });
    delegate().applicationDidFinishLaunching();
    // The request at launch must have arrived first, or it could be mistaken for one caused by an
    // activation.
    ASSERT_TRUE(waitFor([&] { return count("GET", "/bookmarks/settings") == 1; }));
    ASSERT_TRUE(
        waitFor([&] { return KRSettings::boolForKey(QStringLiteral("IsShowingBookmarkSummaries")); }));

    // A theme change reaches every widget; the program hears of it once.
    const QPalette original = QApplication::palette();
    QPalette dark(QColor(30, 30, 30), QColor(40, 40, 40));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QApplication::setPalette(original);
    QCoreApplication::processEvents();
    // One for the dark palette and one for the return to the original, however many widgets were
    // told of each change.
    EXPECT_EQ(appearanceChanges, 2);

    // The first activation only marks itself; later ones read the bookmark setting again.
    delegate().applicationDidBecomeActive();
    EXPECT_EQ(count("GET", "/bookmarks/settings"), 1);
    // With the main window closed, the next activation has two things to do: bring the window back
    // and read the setting again.
    mainWindow()->closeWindow();
    delegate().applicationDidBecomeActive();
    EXPECT_TRUE(mainWindowShown());
    ASSERT_TRUE(waitFor([&] { return count("GET", "/bookmarks/settings") == 2; }));

    // The model is released only while no editor is open.
    delegate().applicationDidResignActive();
    EXPECT_EQ(m_started.unloads, 1);
    delegate().registry().showPostController(PlainEditors().makeEditor());
    delegate().applicationDidResignActive();
    EXPECT_EQ(m_started.unloads, 1);

    // One import file among the arguments is enough for success, and its ending is matched without
    // regard to case. The text file is passed over, and on its own it gives false.
    EXPECT_TRUE(delegate().openFiles({env().root() + "/notes.txt", env().root() + "/Blog.BAR"}));
    EXPECT_FALSE(delegate().openFiles({env().root() + "/notes.txt"}));
    auto* importer =
        dynamic_cast<KRToolWindowStandIn*>(delegate().registry().importer(KRToolWindows::BlogImport));
    ASSERT_TRUE(importer);
    // The path reaches the importer as it was given, capitals included.
    EXPECT_EQ(importer->arguments().value(KRToolWindows::KeyPath).toString(), env().root() + "/Blog.BAR");

    const QString scratch = QDir(AppFolders::temporaryFolder()).filePath("Quillby-export");
    ASSERT_TRUE(QDir().mkpath(scratch));
    // Puts a file into the folder, so the cleanup has to remove a folder that is not empty.
    QFile(scratch + "/file.txt").open(QIODevice::WriteOnly);
    KRSettings::addTemporaryFolder(scratch);
    delegate().applicationWillTerminate();
    EXPECT_FALSE(QFileInfo::exists(scratch));
    EXPECT_EQ(m_started.expiredImageCleanups, 1);
}

// Starts the real program a second time while this process plays the running one. The second start
// must pass its arguments on through the socket and end normally, and what it passes on counts as
// coming from the system, so it may sign in.
TEST_F(KRAppDelegateTest, ASecondStartHandsItsSigninLinkToTheRunningProgram)
{
    const QString runtime = env().root() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // A runtime folder is meant to be open to its owner alone, so the test's own one gets the same
    // permissions.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SingleInstance instance(KRMacApplication::instanceSocketName(), runtime);
    ASSERT_TRUE(instance.listen());
    // Connects the socket to the delegate before the second start, so that its message finds
    // someone to act on it.
    KRMacApplication::attach(instance, delegate());
    delegate().applicationDidFinishLaunching();
    pressWelcomeButton();

    const auto startAgain = [&](const QStringList& arguments) {
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both processes must use the same runtime folder, or the second would not find the socket
        // and would start as a program of its own. The offscreen platform lets it run without a
        // display.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(QUILLBY_EXECUTABLE), arguments);
        // Waits with waitFor() and not with QProcess::waitForFinished(), since this process has to
        // keep handling events to answer the second start.
        EXPECT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    };
    startAgain({QStringLiteral("quillby://signin/tok-ann")});
    ASSERT_TRUE(waitFor([&] { return mainWindowShown(); }));
    // A single verification shows that the link was handled once, by the running program and not
    // by both.
    EXPECT_EQ(count("POST", "/account/verify"), 1);
    EXPECT_EQ(KeychainStore::read(KeychainServices::Service, m_ann).value, QStringLiteral("tok-ann"));
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    // Started again with nothing to open, the program brings its window back.
    mainWindow()->closeWindow();
    startAgain({});
    EXPECT_TRUE(waitFor([&] { return mainWindowShown(); }));
}
