/*
 * Exercises the shared session: where a token may be sent, which account's token is handed out,
 * and what signing in, signing out and verifying leave behind. Tokens live in the keyring under a
 * service and a username, while account details live in the settings, so the tests change one side
 * directly and look at the result through the session. Calls that name no account work on the
 * current one. Verification is the only part here that waits on the scripted service.
 */
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/KRSignInAddress.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRSession.h"
#include "tests/support/QuillbyTest.h"

class KRSessionTest : public QuillbyTest
{
protected:
    // Tests run side by side on one keyring: each has accounts of its own.
    static QString name(const char* prefix)
    {
        // In the sign-in test name("ann") gives ann_SigningInKeepsTheTokenAndTheAccountsKeys.
        // GoogleTest knows the current test only while one runs, so this must be called from
        // within a test.
        return QString::fromLatin1(prefix) + QLatin1Char('_')
               + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    KRSession& session() { return KRSession::shared(); }
};

// A service token may go only to the scheme, host and port of the base address, and a Micropub
// token only to the endpoints stored for the account. Both rules go through mayReceiveToken, which
// gives a plain yes or no and sends nothing.
TEST_F(KRSessionTest, TokensGoOnlyWhereTheRuleAllows)
{
    using Token = KRSession::Token;
    struct Case
    {
        // Picks the rule for the row. Service rows are measured against base, Micropub rows
        // against the two endpoints stored for ann below.
        Token token;
        const char* base;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {Token::Service, "https://quillby.example", "https://quillby.example/posts", true},
        {Token::Service, "https://quillby.example", "https://QUILLBY.Example:443/posts", true},
        {Token::Service, "https://quillby.example", "http://quillby.example/posts", false},
        {Token::Service, "https://quillby.example", "https://quillby.example:8443/posts", false},
        {Token::Service, "https://quillby.example", "https://cdn.quillby.example/a.jpg", false},
        {Token::Service, "https://quillby.example", "https://quillby.example.evil.example/", false},
        {Token::Service, "https://quillby.example", "/posts", false},
        {Token::Service, "http://127.0.0.1:8080", "http://127.0.0.1:8080/posts", true},
        {Token::Service, "http://127.0.0.1:8080", "http://127.0.0.2:8080/posts", false},
        // A service reached in the clear gets no token, not even on its own sign-in page.
        {Token::Service, "http://quillby.example", "http://quillby.example/hybrid/signin", false},
        // Micropub: the account's two endpoints, whatever their query or fragment.
        {Token::Micropub, "", "https://blog.example/micropub", true},
        {Token::Micropub, "", "https://blog.example/micropub?q=config#x", true},
        {Token::Micropub, "", "https://blog.example/media", true},
        {Token::Micropub, "", "https://blog.example/micropub/other", false},
        {Token::Micropub, "", "https://blog.example:444/micropub", false},
        {Token::Micropub, "", "https://other.example/micropub", false},
        {Token::Micropub, "", "https://quillby.example/micropub", false},
        {Token::Micropub, "", "", false},
    };
    // mayReceiveToken takes no account, so ann must be the current one. She is, as the first
    // account listed while no current name is set.
    const KRAccount ann(name("ann"));
    KRSettings::addAccount(ann);
    // The stored endpoint has a query of its own, yet the table allows the address without a query
    // and with a different one, so queries on both sides stay out of the comparison.
    KRSettings::setString(QStringLiteral("https://blog.example/micropub?h=entry"), SettingsKeys::ExternalBlogURL, ann);
    KRSettings::setString(QStringLiteral("https://blog.example/media"), SettingsKeys::ExternalMediaURL, ann);
    for (const Case& c : cases) {
        // Must come before the check, since each row brings its own base address.
        ServiceURLs::overrideBaseURL(QString::fromLatin1(c.base));
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(KRSession::mayReceiveToken(c.token, url), c.allowed) << c.base << " " << c.url;
        // The service's token never goes to a Micropub endpoint, nor the other way round.
        if (c.token == Token::Micropub && c.allowed)
            EXPECT_FALSE(KRSession::mayReceiveToken(Token::Service, url)) << c.url;
    }

    // Without endpoints of its own an account's Micropub token goes nowhere.
    KRSettings::removeObjectForKey(SettingsKeys::ExternalBlogURL, ann);
    KRSettings::removeObjectForKey(SettingsKeys::ExternalMediaURL, ann);
    // The table accepted this same address a moment ago, so the refusal shows that the endpoints
    // are looked up at each call and not remembered.
    EXPECT_FALSE(KRSession::mayReceiveToken(Token::Micropub, QStringLiteral("https://blog.example/media")));
}

TEST_F(KRSessionTest, TheTokenFollowsTheStoreTheCurrentAccountAndSignOut)
{
    const QString ann = name("ann");
    const QString bob = name("bob");
    // ann is signed in first and stays current when bob is added, as the first token read below
    // shows.
    env().signIn(ann, QStringLiteral("tok-ann"), TestEnvironment::AtService::Unknown);
    env().signIn(bob, QStringLiteral("tok-bob"), TestEnvironment::AtService::Unknown);
    // An address at the service itself, so the sending rule allows it and an empty result further
    // down can be blamed on the account or its token.
    const QString signin = KRSignInAddress::page();

    EXPECT_EQ(session().serviceToken(), QStringLiteral("tok-ann"));
    EXPECT_EQ(session().serviceTokenFor(signin), QStringLiteral("tok-ann"));
    EXPECT_EQ(session().serviceTokenFor(QStringLiteral("https://elsewhere.example/")), QString());

    // A token written or removed is read again.
    ASSERT_TRUE(KeychainStore::write(KeychainServices::Service, ann, QStringLiteral("tok-ann-2")));
    // The write went to the keyring without passing through the session, so a copy kept from the
    // reads above would show up here as tok-ann.
    EXPECT_EQ(session().serviceToken(), QStringLiteral("tok-ann-2"));

    session().switchAccount(bob);
    EXPECT_EQ(session().serviceToken(), QStringLiteral("tok-bob"));
    // Work bound to an account keeps its token after a switch, and the rule of
    // where a token may go still holds for it.
    EXPECT_EQ(session().serviceTokenFor(signin, ann), QStringLiteral("tok-ann-2"));
    EXPECT_EQ(session().serviceTokenFor(QStringLiteral("https://elsewhere.example/"), ann), QString());
    // An account with no stored token gives an empty string; it does not fall back to bob, who is
    // current at this point.
    EXPECT_EQ(session().serviceTokenFor(signin, name("nobody")), QString());
    ASSERT_TRUE(KeychainStore::remove(KeychainServices::Service, bob));
    // bob is still the current account, but his entry is gone, and ann's token does not step in
    // for it.
    EXPECT_EQ(session().serviceToken(), QString());
    session().switchAccount(ann);
    EXPECT_EQ(session().serviceToken(), QStringLiteral("tok-ann-2"));

    int signOuts = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, ShellNotifications::SignOut,
                                                    [&](const Notification&) { ++signOuts; });
    EXPECT_TRUE(session().signOut().isEmpty());
    // No event loop runs between the two lines, so the notification has to be delivered before
    // signOut returns.
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(session().serviceToken(), QString());
    // An empty token alone would not tell a missing entry from one that could not be read; the
    // status does.
    EXPECT_EQ(session().item(KeychainServices::Service, ann).status, KeychainStore::Status::NotFound);
    // Sign-out empties the whole list: bob goes too, although ann was the current account.
    EXPECT_TRUE(KRSettings::accounts().isEmpty());
}

// The username in the service's answer decides which account the token and the settings are filed
// under.
TEST_F(KRSessionTest, SigningInKeepsTheTokenAndTheAccountsKeys)
{
    const QString ann = name("ann");
    QString error;
    ASSERT_TRUE(session().signIn(QStringLiteral("tok-new"),
                                 {{"username", ann}, {"full_name", "Ann"}, {"has_site", true}, {"is_premium", false}},
                                 &error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(KeychainStore::read(KeychainServices::Service, ann).value, QStringLiteral("tok-new"));
    EXPECT_EQ(KRSettings::accounts(), QList<KRAccount>{KRAccount(ann)});
    // Read without naming an account, so this also shows that ann has become the current one.
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountUsername), ann);
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountFullName), QStringLiteral("Ann"));
    // The answer's has_site field ends up under this key.
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::HasBrindleBlog));
    EXPECT_EQ(session().serviceToken(), QStringLiteral("tok-new"));

    // A later verification refreshes the keys and leaves the token alone.
    session().updateAccount({{"username", ann}, {"full_name", "Ann B."}});
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::AccountFullName), QStringLiteral("Ann B."));
    EXPECT_EQ(session().serviceToken(), QStringLiteral("tok-new"));
    // The keyring is shared between tests, so the entry is taken out again.
    KeychainStore::remove(KeychainServices::Service, ann);
}

// An answer with a username verifies the token. A non-empty error refuses it, whether the status
// is 200 or 403. The other rows stay unverified with no error text, so a server in trouble is not
// mistaken for a revoked token.
TEST_F(KRSessionTest, VerificationTellsAccountsRefusalsAndFailuresApart)
{
    using Outcome = KRSession::Verification::Outcome;
    struct Case
    {
        const char* name;
        ScriptedAnswer answer;
        Outcome outcome;
        const char* error;
    };
    // Two rows pin down the order of the checks: an empty error spoils an answer that has a
    // username, and with status 500 the error text is ignored, so "Down." is not reported.
    const Case cases[] = {
        {"account", ScriptedAnswer::json(QVariantMap{{"username", "ann"}, {"full_name", "Ann"}}), Outcome::Verified,
         ""},
        {"refused", ScriptedAnswer::json(QVariantMap{{"error", "Token revoked."}}, 403), Outcome::Refused,
         "Token revoked."},
        {"error beside success", ScriptedAnswer::json(QVariantMap{{"error", "Try later."}}), Outcome::Refused,
         "Try later."},
        {"empty error", ScriptedAnswer::json(QVariantMap{{"error", ""}, {"username", "x"}}), Outcome::Unverified, ""},
        {"401 without words", ScriptedAnswer::json(QVariantMap{}, 401), Outcome::Unverified, ""},
        {"server error", ScriptedAnswer::json(QVariantMap{{"error", "Down."}}, 500), Outcome::Unverified, ""},
        {"not JSON", ScriptedAnswer::text("<html>"), Outcome::Unverified, ""},
        {"dropped", ScriptedAnswer::dropped(), Outcome::Unverified, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env().service().script(QStringLiteral("POST"), QStringLiteral("/account/verify"), c.answer);
        // Empty until the callback runs, which lets the wait below tell "no answer yet" from an
        // unverified one. The callback writes into this iteration's variable, so the loop must not
        // move on before it has run.
        std::optional<KRSession::Verification> result;
        session().verify(QStringLiteral("tok"), [&](const KRSession::Verification& v) { result = v; });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->error, QString::fromLatin1(c.error));
        if (c.outcome == Outcome::Verified)
            EXPECT_EQ(result->account.value(QStringLiteral("username")), QStringLiteral("ann"));
    }
    const auto sent = env().service().requests(QStringLiteral("POST"), QStringLiteral("/account/verify"));
    ASSERT_FALSE(sent.isEmpty());
    // The token travels as a form field of the POST, not in the address.
    EXPECT_EQ(sent.first().formValue(QStringLiteral("token")), QStringLiteral("tok"));
    // Nothing was stored on the way.
    EXPECT_TRUE(KRSettings::accounts().isEmpty());
}
