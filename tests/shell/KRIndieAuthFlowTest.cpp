/*
 * Runs complete sign-ins through the shared KRIndieAuth object against a weblog server started
 * locally, with recorded alerts and recorded browser openings standing in for the user's screen.
 * The usual path is start(), which yields the authorization address, then the weblog's approve()
 * or deny(), which yields a callback query, then finish(), which hands that query back. The tests
 * then look at three places: the stored settings and keychain, the last alert, and the requests
 * the weblog received. Pending sign-ins and keychain entries outlive a single test object, so the
 * fixture clears them around each test.
 */
#include <mutex>

#include <QLineEdit>
#include <QUrlQuery>

#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/preferences/KRGeneralPane.h"
#include "shell/preferences/KRPreferencesController.h"
#include "shell/preferences/KRWeblogSettings.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRIndieAuth.h"
#include "shell/service/KRMicropub.h"
#include "testing/LocalIndieAuth.h"
#include "tests/support/QuillbyTest.h"

// The whole sign-in against a local weblog that speaks IndieAuth and Micropub.
class KRIndieAuthFlowTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().service(); // the client id and redirect address are the local service's
        KRIndieAuth::shared().clear();
        KRSettings::addAccount(KRAccount(QStringLiteral("ann")));
        KRSettings::addAccount(KRAccount(QStringLiteral("bo")));
        // bo is the current account while many tests sign in ann, so a value stored for the
        // current account and not for the one that was asked for would be noticed.
        UserDefaults::standard().setObject(QStringLiteral("bo"), SettingsKeys::CurrentUsername);
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a weblog that did not start.
        ASSERT_TRUE(blog.start());
    }
    void TearDown() override
    {
        // `blog` is a member and is destroyed only after TearDown returns, so the cached
        // connections are dropped while their server still exists.
        HttpClient::clearSharedConnectionCache();
        KRIndieAuth::shared().clear();
        for (const char* account : {"ann", "bo", "default"})
            KeychainStore::remove(KeychainServices::ExternalMicropub, QString::fromLatin1(account));
        QuillbyTest::TearDown();
    }

    // Turns the asynchronous fetch into a blocking call. The lock lets the completion run on
    // another thread than the one polling `body`. If no answer comes, the wait is reported as a
    // failure and the page is empty.
    QByteArray homePage()
    {
        std::mutex mutex;
        std::optional<QByteArray> body;
        KRClient::withURL(blog.siteUrl()).getWithCompletion([&](const HttpResponse& response) {
            std::lock_guard guard(mutex);
            body = response.data;
        });
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard guard(mutex);
            return body.has_value();
        }));
        return body.value_or(QByteArray());
    }

    // Starts a sign-in for `account` and gives the authorization address opened.
    QString start(const QString& account, const QString& site = QString())
    {
        // Clearing first means that the last opened address can only come from this sign-in, also
        // when a test starts several.
        env().opener().clear();
        // Alerts pile up during a test, so a new one is recognised by a grown count. Checking for
        // a non-empty list would be satisfied by an older alert.
        const auto alertsBefore = env().alerts().shown().size();
        std::optional<bool> started;
        // `site` stands for what the user typed and may be spelled differently, while the page
        // always comes from the weblog's own address.
        KRIndieAuth::shared().startSignIn(KRAccount(account), site.isEmpty() ? blog.siteUrl() : site, homePage(),
                                          blog.siteUrl(), [&](bool ok) { started = ok; });
        EXPECT_TRUE(waitFor([&] { return started.has_value(); }));
        // No opened address counts as a failure too. In that case an alert must appear, and
        // callers see the null string as an empty one.
        if (!started.value_or(false) || env().opener().opened().isEmpty()) {
            EXPECT_TRUE(waitFor([&] { return env().alerts().shown().size() > alertsBefore; }));
            return QString();
        }
        // The address is passed on with its escapes intact, so the weblog parses the same text a
        // browser would send.
        return env().opener().opened().last().toString(QUrl::FullyEncoded);
    }

    // Finishes with a callback; a failure also waits for its alert.
    bool finish(const QString& query)
    {
        const auto alertsBefore = env().alerts().shown().size();
        std::optional<bool> succeeded;
        KRIndieAuth::shared().finishSignIn(QStringLiteral("quillby://micropub?") + query, [&](bool ok) { succeeded = ok; });
        EXPECT_TRUE(waitFor([&] { return succeeded.has_value(); }));
        if (!succeeded.value_or(false)) {
            EXPECT_TRUE(waitFor([&] { return env().alerts().shown().size() > alertsBefore; }));
        }
        return succeeded.value_or(false);
    }

    LocalIndieAuth blog;
};

TEST_F(KRIndieAuthFlowTest, SignInCompletesForTheAccountItWasStartedFor)
{
    // The browser leg starts here. The state later ties the callback to this sign-in, and the
    // challenge ties the code to a verifier that only this side knows.
    const QString authorization = start(QStringLiteral("ann"));
    ASSERT_FALSE(authorization.isEmpty());
    const QUrlQuery query{QUrl(authorization)};
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("state")).isEmpty());
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("code_challenge")).isEmpty());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // Nothing is stored before the sign-in succeeds, and no verifier ever reaches the settings.
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, KRAccount(QStringLiteral("ann"))).isNull());

    const QString callback = blog.approve(authorization);
    ASSERT_FALSE(callback.isEmpty());
    ASSERT_TRUE(finish(callback)) << env().alerts().last().message.toStdString();

    const KRAccount ann(QStringLiteral("ann"));
    EXPECT_EQ(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("ann")).value, blog.issuedToken());
    // Reading bo's entry as well shows that the token went to ann alone.
    EXPECT_FALSE(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("bo")).found());
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe, ann), blog.siteUrl());
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, ann), blog.micropubEndpoint());
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, ann));
    EXPECT_FALSE(KRSettings::hasMicropubBlog()); // bo, the current account, is untouched
    const auto exchange = blog.server().requests(QStringLiteral("POST"), QStringLiteral("/token"));
    ASSERT_EQ(exchange.size(), 1);
    // The token request carries no credentials in a header. What proves the caller is the
    // verifier, here 43 characters long, the shortest that PKCE permits.
    EXPECT_FALSE(exchange[0].hasHeader("authorization"));
    EXPECT_EQ(exchange[0].formValue(QStringLiteral("code_verifier")).size(), 43);

    // The same callback again is refused before anything is sent.
    EXPECT_FALSE(finish(callback));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Authorization state did not match."));
    // The count is still 1 from the first exchange, so the repeated callback caused no second
    // token request.
    EXPECT_EQ(blog.server().count(QStringLiteral("POST"), QStringLiteral("/token")), 1);

    // Ann publishes with her token: the configuration query carries it.
    UserDefaults::standard().setObject(QStringLiteral("ann"), SettingsKeys::CurrentUsername);
    std::mutex mutex;
    std::optional<HttpResponse> config;
    KRMicropub::withURL(blog.micropubEndpoint())
        .getWithQueryArguments({{QStringLiteral("q"), QStringLiteral("config")}}, [&](const HttpResponse& response) {
            std::lock_guard guard(mutex);
            config = response;
        });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(mutex);
        return config.has_value();
    }));
    EXPECT_TRUE(config->succeeded());
    EXPECT_EQ(config->parsedMap().value(QStringLiteral("media-endpoint")).toString(), blog.mediaEndpoint());
}

TEST_F(KRIndieAuthFlowTest, TheServerRefusesAWrongVerifier)
{
    const QString authorization = start(QStringLiteral("ann"));
    const QUrlQuery callback(blog.approve(authorization));
    std::optional<int> status;
    std::mutex mutex;
    // This request goes to the token endpoint directly and skips finishSignIn(). The code,
    // redirect address and client id are the right ones. Only the verifier is freshly made, so it
    // cannot match the challenge sent at the start, and the 400 comes down to that.
    KRMicropub::forTokenRequest(blog.tokenEndpoint())
        .postWithParams({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                         {QStringLiteral("code"), callback.queryItemValue(QStringLiteral("code"))},
                         {QStringLiteral("redirect_uri"), KRIndieAuth::redirectUri()},
                         {QStringLiteral("client_id"), KRIndieAuth::clientId()},
                         {QStringLiteral("code_verifier"), KRIndieAuth::makeCodeVerifier()}},
                        [&](const HttpResponse& response) {
                            std::lock_guard guard(mutex);
                            status = response.statusCode;
                        });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(mutex);
        return status.has_value();
    }));
    EXPECT_EQ(*status, 400);
}

TEST_F(KRIndieAuthFlowTest, FailuresShowTheirAlertAndStoreNothing)
{
    // A wrong state.
    EXPECT_FALSE(finish(QStringLiteral("code=x&state=0123")));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Micropub Error"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Authorization state did not match."));

    // A weblog that answers for another site on the same host, whose page
    // sends sign-ins to its own authorization endpoint.
    LocalIndieAuth other;
    ASSERT_TRUE(other.start());
    blog.setAnsweredMe(other.siteUrl());
    const QString authorization = start(QStringLiteral("bo"));
    EXPECT_FALSE(finish(blog.approve(authorization)));
    EXPECT_EQ(env().alerts().last().message, KRIndieAuth::otherSiteMessage(blog.siteUrl()));
    // The one request for the other site's page shows that the refusal came after looking the
    // profile up, not from comparing addresses alone.
    EXPECT_EQ(other.server().count(QStringLiteral("GET"), QStringLiteral("/")), 1);

    // A home page without the endpoints.
    blog.setHomePage(false, true, true);
    // Here the failure comes before the browser opens, so start() gives back nothing and there is
    // no callback to finish.
    EXPECT_TRUE(start(QStringLiteral("bo")).isEmpty());
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Discovering Settings"));

    // Both failed sign-ins were for bo, who is also the current account, so the lookups without an
    // account check the same person.
    EXPECT_FALSE(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("bo")).found());
    EXPECT_FALSE(KRSettings::hasMicropubBlog());
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL).isNull());
}

TEST_F(KRIndieAuthFlowTest, APublishedIssuerMustMatchTheCallback)
{
    // The fourth flag makes the weblog publish its issuer, which then has to agree with the `iss`
    // value of the callback.
    blog.setHomePage(true, true, true, true);
    const QString authorization = start(QStringLiteral("bo"));
    QString callback = blog.approve(authorization);
    // The pattern stops at the next "&", so the code and state stay valid and the issuer is the
    // only thing wrong.
    callback.replace(QRegularExpression(QStringLiteral("iss=[^&]*")), QStringLiteral("iss=https%3A%2F%2Fevil.example%2F"));
    EXPECT_FALSE(finish(callback));
    EXPECT_FALSE(KRSettings::hasMicropubBlog());

    // The counterpart with an untouched callback: it succeeds, so the refusal above was due to the
    // changed issuer. It uses a new sign-in and does not depend on what became of the first.
    const QString again = start(QStringLiteral("bo"));
    EXPECT_TRUE(finish(blog.approve(again))) << env().alerts().last().message.toStdString();
}

TEST_F(KRIndieAuthFlowTest, TheCallbackLinkFinishesTheSignInAndShowsTheBanner)
{
    KRAppDelegate delegate;
    // The preferences have to be shown before their controller and panes are used below.
    delegate.showPreferences();
    ASSERT_NE(delegate.prefsController(), nullptr);

    // From the Preferences' website check to the browser...
    UserDefaults::standard().setObject(QStringLiteral("ann"), SettingsKeys::CurrentUsername);
    delegate.prefsController()->generalPane()->showSettingsForAccount(KRAccount(QStringLiteral("ann")));
    delegate.prefsController()->generalPane()->weblog()->websiteField()->setText(blog.siteUrl());
    // The website check runs asynchronously, so the test waits for the browser address to appear
    // before approving it.
    delegate.prefsController()->generalPane()->weblog()->websiteReturnButtonPressed();
    ASSERT_TRUE(waitFor([&] { return !env().opener().opened().isEmpty(); }));
    const QString callback = blog.approve(env().opener().opened().last().toString(QUrl::FullyEncoded));
    ASSERT_FALSE(callback.isEmpty());

    // ...and back through the link, which a page may not send.
    delegate.handleURLs({QStringLiteral("quillby://micropub?") + callback}, KRUrlSource::Program);
    EXPECT_EQ(blog.server().count(QStringLiteral("POST"), QStringLiteral("/token")), 0);
    // The very same callback is accepted from the system, so the attempt from a program did not
    // use up the pending sign-in.
    delegate.handleURLs({QStringLiteral("quillby://micropub?") + callback}, KRUrlSource::System);
    ASSERT_TRUE(waitFor([&] { return KRSettings::hasMicropubBlog(); })) << env().alerts().last().message.toStdString();
    // The banner gets a wait of its own, since the settings may be stored before the message is
    // shown.
    EXPECT_TRUE(waitFor([&] { return delegate.prefsController()->message() == KRIndieAuth::successMessage(); }));
    EXPECT_EQ(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("ann")).value, blog.issuedToken());
}

TEST_F(KRIndieAuthFlowTest, AnotherProfileIsAcceptedWhenItsPageNamesTheSameServer)
{
    // The site typed without its trailing "/" is the same profile: no page is asked for.
    const QString typed = blog.baseUrl();
    ASSERT_TRUE(finish(blog.approve(start(QStringLiteral("ann"), typed)))) << env().alerts().last().message.toStdString();
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe, KRAccount(QStringLiteral("ann"))), blog.siteUrl());
    // start() itself fetches this page once. A profile check would have made it two.
    EXPECT_EQ(blog.server().count(QStringLiteral("GET"), QStringLiteral("/")), 1); // the home page, once

    // A user page of the same weblog names the same authorization endpoint.
    blog.setAnsweredMe(blog.profileUrl(QStringLiteral("bo")));
    ASSERT_TRUE(finish(blog.approve(start(QStringLiteral("bo"))))) << env().alerts().last().message.toStdString();
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe, KRAccount(QStringLiteral("bo"))),
              blog.profileUrl(QStringLiteral("bo")));
    EXPECT_EQ(blog.server().count(QStringLiteral("GET"), QStringLiteral("/people/bo/")), 1);
}

TEST_F(KRIndieAuthFlowTest, DenyingShowsTheWeblogsReasonAndForgetsTheSignIn)
{
    const QString authorization = start(QStringLiteral("bo"));
    // Checked before the denial so that the zero afterwards means the sign-in was removed, not
    // that it never existed.
    ASSERT_EQ(KRIndieAuth::shared().pendingCount(), 1);
    EXPECT_FALSE(finish(blog.deny(authorization)));
    EXPECT_EQ(env().alerts().last().title, KRIndieAuth::errorTitle());
    // The message joins the weblog's description with the error code in brackets.
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("The user denied the request. (error: access_denied)"));
    EXPECT_EQ(KRIndieAuth::shared().pendingCount(), 0);

    // Approving afterwards in the same browser tab changes nothing here.
    EXPECT_FALSE(finish(blog.approve(authorization)));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Authorization state did not match."));
    EXPECT_EQ(blog.server().count(QStringLiteral("POST"), QStringLiteral("/token")), 0);
    EXPECT_FALSE(KRSettings::hasMicropubBlog());
}

TEST_F(KRIndieAuthFlowTest, APublishedIssuerMustBeNamedInTheCallback)
{
    blog.setHomePage(true, true, true, true);
    QString callback = blog.approve(start(QStringLiteral("bo")));
    // The optional "&" is removed together with the parameter, so "code=c&iss=x&state=s" becomes
    // "code=c&state=s".
    callback.remove(QRegularExpression(QStringLiteral("&?iss=[^&]*")));
    EXPECT_FALSE(finish(callback));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("The authorization server did not match the weblog's."));
    // The issuer is judged before the exchange, so the code never leaves for the token endpoint.
    EXPECT_EQ(blog.server().count(QStringLiteral("POST"), QStringLiteral("/token")), 0);
}

TEST_F(KRIndieAuthFlowTest, AReplayedCodeRevokesItsToken)
{
    const QString callback = blog.approve(start(QStringLiteral("ann")));
    ASSERT_TRUE(finish(callback)) << env().alerts().last().message.toStdString();
    // Without this check the empty token at the end would prove nothing, as it could have been
    // empty all along.
    ASSERT_FALSE(blog.issuedToken().isEmpty());

    // Someone who caught the code tries it again: the server takes back what it gave.
    const QString code = QUrlQuery(callback).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // An empty Pending supplies the ordinary request fields but no usable verifier. insert()
    // replaces the value under an existing key, so the request ends up with one well-formed
    // verifier that is not the original.
    QVariantMap replay = KRIndieAuth::tokenRequestFields(KRIndieAuth::Pending{}, code);
    replay.insert(QStringLiteral("code_verifier"), KRIndieAuth::makeCodeVerifier());
    std::mutex mutex;
    std::optional<HttpResponse> answer;
    KRMicropub::forTokenRequest(blog.tokenEndpoint()).postWithParams(replay, [&](const HttpResponse& response) {
        std::lock_guard guard(mutex);
        answer = response;
    });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(mutex);
        return answer.has_value();
    }));
    EXPECT_EQ(answer->statusCode, 400);
    EXPECT_EQ(answer->parsedMap().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
    // The refusal alone is not enough: the token that the first, honest exchange obtained must be
    // gone as well.
    EXPECT_TRUE(blog.issuedToken().isEmpty());
}
