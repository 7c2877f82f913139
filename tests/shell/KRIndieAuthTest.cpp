/*
 * Checks the sign-in logic of KRIndieAuth piece by piece, with made-up addresses and no server.
 * begin() records a pending sign-in and returns the authorization address; takeCallback() finds it
 * again by its state and hands it out once. evaluateTokenAnswer() then sorts the token answer into
 * accepted, refused or needing a look at the profile page, which profileConfirms() judges, and
 * store() writes the result. Pending sign-ins live in a shared object, so exact counts hold only
 * because the fixture clears it before each test.
 */
#include <QUrlQuery>

#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/service/KRIndieAuth.h"
#include "tests/support/QuillbyTest.h"

class KRIndieAuthTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // The client id and the redirect address are built on this base, so it is fixed before any
        // begin() and the expected addresses below can be spelled out.
        ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.example"));
        KRIndieAuth::shared().clear();
    }
    void TearDown() override
    {
        KRIndieAuth::shared().clear();
        KeychainStore::remove(KeychainServices::ExternalMicropub, QStringLiteral("ann"));
        QuillbyTest::TearDown();
    }

    // The values are positional: authorization, token and Micropub endpoint, then the issuer. The
    // null issuer means that the weblog published none, which lets callbacks without `iss` pass.
    static KRIndieAuth::Endpoints endpoints(const QString& authorization = QStringLiteral("https://blog.example/auth"))
    {
        return {authorization, QStringLiteral("https://blog.example/token"), QStringLiteral("https://blog.example/micropub"),
                QString()};
    }
    // The state is random, so tests have to read it out of the address in order to build a
    // matching callback.
    static QString stateOf(const QString& authorizationUrl)
    {
        return QUrlQuery(QUrl(authorizationUrl)).queryItemValue(QStringLiteral("state"));
    }
};

TEST_F(KRIndieAuthTest, CodeChallengeIsTheS256OfTheVerifier)
{
    // The worked example of the PKCE standard.
    EXPECT_EQ(KRIndieAuth::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // 43 characters is the least PKCE allows for a verifier. Two calls must differ, since a
    // repeated verifier would protect nothing.
    const QString verifier = KRIndieAuth::makeCodeVerifier();
    EXPECT_GE(verifier.size(), 43);
    EXPECT_NE(verifier, KRIndieAuth::makeCodeVerifier());
    // The state is 32 lowercase hexadecimal digits, that is 128 bits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(KRIndieAuth::makeState()).hasMatch());
}

TEST_F(KRIndieAuthTest, AuthorizationAddressKeepsTheEndpointsOwnQuery)
{
    // Each row pairs an endpoint with how the full address must begin. Without a query a "?" is
    // added, "?x=1" is continued with "&", and a bare "?" is followed directly by "me=", with no
    // second separator.
    const struct
    {
        const char* endpoint;
        const char* start;
    } cases[] = {
        {"https://blog.example/auth", "https://blog.example/auth?me="},
        {"https://blog.example/auth?x=1", "https://blog.example/auth?x=1&me="},
        {"https://blog.example/auth?", "https://blog.example/auth?me="},
    };
    for (const auto& c : cases) {
        const QString url = KRIndieAuth::shared().begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"),
                                                        endpoints(QString::fromLatin1(c.endpoint)));
        EXPECT_TRUE(url.startsWith(QLatin1String(c.start))) << url.toStdString();
        const QUrlQuery query{QUrl(url)};
        // Values that are addresses are read fully decoded, so the comparison does not depend on
        // which characters were escaped.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("me"), QUrl::FullyDecoded), QStringLiteral("https://blog.example/"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                  QStringLiteral("https://quillby.example/micropub/redirect"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), QStringLiteral("https://quillby.example/"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("scope")), QStringLiteral("create"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        // A SHA-256 digest has 32 bytes, or 256 bits. At six bits a character, unpadded base64url
        // needs 43 characters.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    }
}

TEST_F(KRIndieAuthTest, CallbackChecks)
{
    KRIndieAuth& auth = KRIndieAuth::shared();
    const QString state = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), endpoints()));

    // In order: no code, no state, no query at all, the right state in the wrong letter case, and
    // a foreign state. States are compared exactly, so upper case does not match.
    const struct
    {
        QString url;
        bool accepted;
    } refused[] = {
        {QStringLiteral("quillby://micropub?state=") + state, false},
        {QStringLiteral("quillby://micropub?code=abc"), false},
        {QStringLiteral("quillby://micropub"), false},
        {QStringLiteral("quillby://micropub?code=abc&state=") + state.toUpper(), false},
        {QStringLiteral("quillby://micropub?code=abc&state=other"), false},
    };
    for (const auto& c : refused) {
        const auto callback = auth.takeCallback(c.url);
        EXPECT_FALSE(callback.pending.has_value()) << c.url.toStdString();
        EXPECT_FALSE(callback.error.isEmpty());
    }
    // Refusals do not spend the pending sign-in; the first good callback does.
    const auto good = auth.takeCallback(QStringLiteral("quillby://micropub?code=a%3Db&state=%1#fragment").arg(state));
    ASSERT_TRUE(good.pending.has_value()) << good.error.toStdString();
    EXPECT_EQ(good.code, QStringLiteral("a=b"));
    EXPECT_EQ(good.pending->account.username(), QStringLiteral("ann"));
    // The state was right a moment ago. It fails now because the good callback took the pending
    // sign-in with it.
    const auto replay = auth.takeCallback(QStringLiteral("quillby://micropub?code=a&state=%1").arg(state));
    EXPECT_FALSE(replay.pending.has_value());
    EXPECT_EQ(replay.error, QStringLiteral("Authorization state did not match."));
}

TEST_F(KRIndieAuthTest, ADeclinedSignInSaysWhyAndIsForgotten)
{
    KRIndieAuth& auth = KRIndieAuth::shared();
    const KRAccount ann(QStringLiteral("ann"));
    const QString state = stateOf(auth.begin(ann, QStringLiteral("https://blog.example/"), endpoints()));
    // A second sign-in for the same account does not replace the first. Both wait side by side and
    // are told apart by their states.
    const QString other = stateOf(auth.begin(ann, QStringLiteral("https://blog.example/"), endpoints()));
    ASSERT_EQ(auth.pendingCount(), 2);

    // An error for no pending sign-in is not ours to show.
    const auto stranger = auth.takeCallback(QStringLiteral("quillby://micropub?error=access_denied&state=nope"));
    EXPECT_FALSE(stranger.pending.has_value());
    EXPECT_EQ(stranger.error, QStringLiteral("Authorization state did not match."));

    // The state is known this time, so the weblog's text is shown, with its escapes decoded and
    // the error code added in brackets.
    const auto declined = auth.takeCallback(
        QStringLiteral("quillby://micropub?error=access_denied&error_description=The%20user%20denied%20it.&state=%1")
            .arg(state));
    EXPECT_FALSE(declined.pending.has_value());
    EXPECT_EQ(declined.error, QStringLiteral("The user denied it. (error: access_denied)"));
    // Only the declined sign-in is dropped; the other one still waits.
    EXPECT_EQ(auth.pendingCount(), 1);
    // A code arriving later for the declined sign-in finds nothing to finish.
    EXPECT_EQ(auth.takeCallback(QStringLiteral("quillby://micropub?code=c&state=%1").arg(state)).error,
              QStringLiteral("Authorization state did not match."));

    // Without a description the error code itself is the message and is not repeated in brackets.
    // The order of the parameters makes no difference.
    const auto bare = auth.takeCallback(QStringLiteral("quillby://micropub?state=%1&error=server_error").arg(other));
    EXPECT_EQ(bare.error, QStringLiteral("server_error"));
    EXPECT_EQ(auth.pendingCount(), 0);
}

TEST_F(KRIndieAuthTest, AnIssuerThatDiffersIsRefused)
{
    KRIndieAuth& auth = KRIndieAuth::shared();
    auto withIssuer = endpoints();
    withIssuer.issuer = QStringLiteral("https://blog.example/");
    const QString state = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), withIssuer));
    // Code and state are both valid here, so the differing `iss` alone causes the refusal.
    const auto wrong = auth.takeCallback(
        QStringLiteral("quillby://micropub?code=c&state=%1&iss=https%3A%2F%2Fevil.example%2F").arg(state));
    EXPECT_FALSE(wrong.pending.has_value());

    // A weblog that published its issuer names it in every answer.
    const QString missing = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), withIssuer));
    const auto unnamed = auth.takeCallback(QStringLiteral("quillby://micropub?code=c&state=%1").arg(missing));
    EXPECT_FALSE(unnamed.pending.has_value());
    EXPECT_EQ(unnamed.error, QStringLiteral("The authorization server did not match the weblog's."));

    // Without a published issuer none is needed.
    const QString plain = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), endpoints()));
    EXPECT_TRUE(auth.takeCallback(QStringLiteral("quillby://micropub?code=c&state=%1").arg(plain)).pending.has_value());

    // The accepting case: the issuer is escaped in the callback and must be decoded before it is
    // compared with the published one.
    const QString again = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), withIssuer));
    EXPECT_TRUE(auth.takeCallback(
                        QStringLiteral("quillby://micropub?code=c&state=%1&iss=https%3A%2F%2Fblog.example%2F").arg(again))
                    .pending.has_value());
}

TEST_F(KRIndieAuthTest, ProfileAddressesAreComparedNormalised)
{
    // Normalising ignores letter case in scheme and host, default ports, dot segments and a
    // trailing slash: "/a/../ann/" becomes "/ann/", which equals "/ann". Another scheme, port,
    // path or query remains a difference. Hosts must match whole, so a name that merely starts
    // with the expected one fails.
    const struct
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://blog.example/", "https://blog.example/", true},
        {"https://blog.example", "https://blog.example/", true},
        {"HTTPS://Blog.Example/", "https://blog.example", true},
        {"https://blog.example:443/", "https://blog.example/", true},
        {"http://blog.example:80/ann", "http://blog.example/ann/", true},
        {"https://blog.example/a/../ann/", "https://blog.example/ann", true},
        {"https://blog.example:8443/", "https://blog.example/", false},
        {"http://blog.example/", "https://blog.example/", false},
        {"https://blog.example/ann/", "https://blog.example/bo/", false},
        {"https://blog.example/ann", "https://blog.example/", false},
        {"https://blog.example/?u=ann", "https://blog.example/?u=bo", false},
        {"https://evil.example/", "https://blog.example/", false},
        {"https://blog.example.evil.example/", "https://blog.example/", false},
        // What cannot name a profile equals nothing, not even itself.
        {"https://ann@blog.example/", "https://ann@blog.example/", false},
        {"https://blog.example/#me", "https://blog.example/#me", false},
        {"ftp://blog.example/", "ftp://blog.example/", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRIndieAuth::isSameProfile(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same)
            << c.a << " / " << c.b;
    }
}

TEST_F(KRIndieAuthTest, TokenAnswers)
{
    // The site is kept without its trailing slash, so the first row is an exact match and the
    // second needs normalising. The state and verifier are fillers that no expectation below
    // refers to.
    const KRIndieAuth::Pending pending{KRAccount(QStringLiteral("ann")), QStringLiteral("s"), QStringLiteral("v"),
                                       QStringLiteral("https://blog.example"), endpoints()};
    const auto answer = [](const char* me) {
        return QVariantMap{{QStringLiteral("access_token"), QStringLiteral("tok")}, {QStringLiteral("me"), QString::fromLatin1(me)}};
    };
    const QVariantMap good = answer("https://blog.example/");
    // CheckProfile is neither success nor failure: the answer names another address, and only that
    // address's page can settle it.
    enum Verdict { Accepted, CheckProfile, Refused };
    // A differing `me` in the token answer leads to a profile check, but one that contradicts the
    // callback's own `me` is refused outright. Plain text from the server is passed on up to 200
    // characters; at 201 the error is left empty. A "*" means that some message is required,
    // whatever its wording.
    const struct
    {
        const char* name;
        QVariant body;
        QString callbackMe;
        Verdict verdict;
        QString error;
    } cases[] = {
        {"token and me", answer("https://blog.example"), QString(), Accepted, QString()},
        {"me differs only by a trailing slash", good, QString(), Accepted, QString()},
        {"callback me equal", good, QStringLiteral("https://blog.example"), Accepted, QString()},
        {"callback me differs", good, QStringLiteral("https://blog.example/other"), Refused, QStringLiteral("*")},
        {"another port", answer("https://blog.example:8443/"), QString(), CheckProfile, QString()},
        {"another scheme", answer("http://blog.example/"), QString(), CheckProfile, QString()},
        {"another path", answer("https://blog.example/bo/"), QString(), CheckProfile, QString()},
        {"another host", answer("https://evil.example/"), QString(), CheckProfile, QString()},
        {"me is no profile", answer("javascript:alert(1)"), QString(), Refused, QStringLiteral("*")},
        {"short text", QStringLiteral("Nope."), QString(), Refused, QStringLiteral("Nope.")},
        {"200 characters", QString(200, QLatin1Char('x')), QString(), Refused, QString(200, QLatin1Char('x'))},
        {"201 characters", QString(201, QLatin1Char('x')), QString(), Refused, QString()},
        {"no token", QVariantMap{{QStringLiteral("error_description"), QStringLiteral("Bad code.")}}, QString(), Refused,
         QStringLiteral("Bad code.")},
        {"no me", QVariantMap{{QStringLiteral("access_token"), QStringLiteral("tok")}}, QString(), Refused,
         QStringLiteral("*")},
        {"nothing", QVariant(), QString(), Refused, QString()},
    };
    for (const auto& c : cases) {
        const auto outcome = KRIndieAuth::evaluateTokenAnswer(c.body, pending, c.callbackMe);
        // Both flags are checked in every row, so a refusal has to leave both unset and an
        // accepted answer must not ask for a profile check as well.
        EXPECT_EQ(outcome.succeeded, c.verdict == Accepted) << c.name;
        EXPECT_EQ(outcome.needsProfileCheck, c.verdict == CheckProfile) << c.name;
        if (c.error == QLatin1String("*"))
            EXPECT_FALSE(outcome.error.isEmpty()) << c.name;
        else
            EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

TEST_F(KRIndieAuthTest, AnotherProfileMustNameTheSameAuthorizationEndpoint)
{
    const KRIndieAuth::Pending pending{KRAccount(QStringLiteral("ann")), QStringLiteral("s"), QStringLiteral("v"),
                                       QStringLiteral("https://blog.example/"), endpoints()};
    const QString profile = QStringLiteral("https://blog.example/people/bo/");
    // Only links marked as authorization endpoint count, and the first one is binding: a correct
    // link after a foreign one does not help. A page without such a link, or an empty one,
    // confirms nothing.
    const struct
    {
        const char* name;
        QByteArray page;
        bool confirms;
    } cases[] = {
        {"same endpoint", "<head><link rel=\"authorization_endpoint\" href=\"https://blog.example/auth\"></head>", true},
        {"same endpoint, relative", "<head><link rel=\"authorization_endpoint\" href=\"/auth\"></head>", true},
        {"another endpoint", "<head><link rel=\"authorization_endpoint\" href=\"https://evil.example/auth\"></head>", false},
        {"another port", "<head><link rel=\"authorization_endpoint\" href=\"https://blog.example:8443/auth\"></head>", false},
        {"first link decides",
         "<head><link rel=\"authorization_endpoint\" href=\"https://evil.example/auth\">"
         "<link rel=\"authorization_endpoint\" href=\"https://blog.example/auth\"></head>",
         false},
        {"none", "<head><link rel=\"me\" href=\"https://blog.example/auth\"></head>", false},
        {"no page", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRIndieAuth::profileConfirms(c.page, profile, pending), c.confirms) << c.name;
}

TEST_F(KRIndieAuthTest, SuccessIsStoredForTheAccountItWasStartedFor)
{
    // Both accounts exist before anything is stored, so the checks can tell ann's settings from
    // bo's.
    KRSettings::addAccount(KRAccount(QStringLiteral("bo")));
    KRSettings::addAccount(KRAccount(QStringLiteral("ann")));
    const KRIndieAuth::Pending pending{KRAccount(QStringLiteral("ann")), QStringLiteral("s"), QStringLiteral("v"),
                                       QStringLiteral("https://blog.example/"), endpoints()};
    // The outcome is filled in by hand, which tests storing apart from the judging of token
    // answers.
    KRIndieAuth::Outcome outcome;
    outcome.succeeded = true;
    outcome.token = QStringLiteral("tok");
    outcome.me = QStringLiteral("https://blog.example/");
    QString error;
    ASSERT_TRUE(KRIndieAuth::store(pending, outcome, &error)) << error.toStdString();

    const KRAccount ann(QStringLiteral("ann"));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe, ann), QStringLiteral("https://blog.example/"));
    // The outcome is given no endpoint, so this address has to come from the pending sign-in.
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, ann), QStringLiteral("https://blog.example/micropub"));
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, ann));
    // The token is looked up in the keychain under the account's name, while the other values are
    // read from the settings.
    EXPECT_EQ(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("ann")).value, QStringLiteral("tok"));
    // The current account (bo) is untouched.
    EXPECT_FALSE(KRSettings::hasMicropubBlog());
}
