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
        ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.example"));
        KRIndieAuth::shared().clear();
    }
    void TearDown() override
    {
        KRIndieAuth::shared().clear();
        KeychainStore::remove(KeychainServices::ExternalMicropub, QStringLiteral("ann"));
        QuillbyTest::TearDown();
    }

    static KRIndieAuth::Endpoints endpoints(const QString& authorization = QStringLiteral("https://blog.example/auth"))
    {
        return {authorization, QStringLiteral("https://blog.example/token"), QStringLiteral("https://blog.example/micropub"),
                QString()};
    }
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
    const QString verifier = KRIndieAuth::makeCodeVerifier();
    EXPECT_GE(verifier.size(), 43);
    EXPECT_NE(verifier, KRIndieAuth::makeCodeVerifier());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(KRIndieAuth::makeState()).hasMatch());
}

TEST_F(KRIndieAuthTest, AuthorizationAddressKeepsTheEndpointsOwnQuery)
{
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
        EXPECT_EQ(query.queryItemValue(QStringLiteral("me"), QUrl::FullyDecoded), QStringLiteral("https://blog.example/"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                  QStringLiteral("https://quillby.example/micropub/redirect"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), QStringLiteral("https://quillby.example/"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("scope")), QStringLiteral("create"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    }
}

TEST_F(KRIndieAuthTest, CallbackChecks)
{
    KRIndieAuth& auth = KRIndieAuth::shared();
    const QString state = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), endpoints()));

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
    const auto replay = auth.takeCallback(QStringLiteral("quillby://micropub?code=a&state=%1").arg(state));
    EXPECT_FALSE(replay.pending.has_value());
    EXPECT_EQ(replay.error, QStringLiteral("Authorization state did not match."));
}

TEST_F(KRIndieAuthTest, AnIssuerThatDiffersIsRefused)
{
    KRIndieAuth& auth = KRIndieAuth::shared();
    auto withIssuer = endpoints();
    withIssuer.issuer = QStringLiteral("https://blog.example/");
    const QString state = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), withIssuer));
    const auto wrong = auth.takeCallback(
        QStringLiteral("quillby://micropub?code=c&state=%1&iss=https%3A%2F%2Fevil.example%2F").arg(state));
    EXPECT_FALSE(wrong.pending.has_value());

    const QString again = stateOf(auth.begin(KRAccount(QStringLiteral("ann")), QStringLiteral("https://blog.example/"), withIssuer));
    EXPECT_TRUE(auth.takeCallback(
                        QStringLiteral("quillby://micropub?code=c&state=%1&iss=https%3A%2F%2Fblog.example%2F").arg(again))
                    .pending.has_value());
}

TEST_F(KRIndieAuthTest, TokenAnswers)
{
    const KRIndieAuth::Pending pending{KRAccount(QStringLiteral("ann")), QStringLiteral("s"), QStringLiteral("v"),
                                       QStringLiteral("https://blog.example/"), endpoints()};
    const QVariantMap good{{QStringLiteral("access_token"), QStringLiteral("tok")},
                           {QStringLiteral("me"), QStringLiteral("https://blog.example/")}};
    const struct
    {
        const char* name;
        QVariant body;
        QString callbackMe;
        bool succeeded;
        QString error;
    } cases[] = {
        {"token and me", good, QString(), true, QString()},
        {"callback me equal", good, QStringLiteral("https://blog.example/"), true, QString()},
        {"callback me differs", good, QStringLiteral("https://blog.example/other"), false, QStringLiteral("*")},
        {"short text", QStringLiteral("Nope."), QString(), false, QStringLiteral("Nope.")},
        {"200 characters", QString(200, QLatin1Char('x')), QString(), false, QString(200, QLatin1Char('x'))},
        {"201 characters", QString(201, QLatin1Char('x')), QString(), false, QString()},
        {"no token", QVariantMap{{QStringLiteral("error_description"), QStringLiteral("Bad code.")}}, QString(), false,
         QStringLiteral("Bad code.")},
        {"no me", QVariantMap{{QStringLiteral("access_token"), QStringLiteral("tok")}}, QString(), false,
         QStringLiteral("*")},
        {"foreign me", QVariantMap{{QStringLiteral("access_token"), QStringLiteral("tok")}, {QStringLiteral("me"), QStringLiteral("https://evil.example/")}},
         QString(), false, QStringLiteral("*")},
        {"nothing", QVariant(), QString(), false, QString()},
    };
    for (const auto& c : cases) {
        const auto outcome = KRIndieAuth::evaluateTokenAnswer(c.body, pending, c.callbackMe);
        EXPECT_EQ(outcome.succeeded, c.succeeded) << c.name;
        if (c.error == QLatin1String("*"))
            EXPECT_FALSE(outcome.error.isEmpty()) << c.name;
        else
            EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

TEST_F(KRIndieAuthTest, SuccessIsStoredForTheAccountItWasStartedFor)
{
    KRSettings::addAccount(KRAccount(QStringLiteral("bo")));
    KRSettings::addAccount(KRAccount(QStringLiteral("ann")));
    const KRIndieAuth::Pending pending{KRAccount(QStringLiteral("ann")), QStringLiteral("s"), QStringLiteral("v"),
                                       QStringLiteral("https://blog.example/"), endpoints()};
    KRIndieAuth::Outcome outcome;
    outcome.succeeded = true;
    outcome.token = QStringLiteral("tok");
    outcome.me = QStringLiteral("https://blog.example/");
    QString error;
    ASSERT_TRUE(KRIndieAuth::store(pending, outcome, &error)) << error.toStdString();

    const KRAccount ann(QStringLiteral("ann"));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe, ann), QStringLiteral("https://blog.example/"));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, ann), QStringLiteral("https://blog.example/micropub"));
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, ann));
    EXPECT_EQ(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("ann")).value, QStringLiteral("tok"));
    // The current account (bo) is untouched.
    EXPECT_FALSE(KRSettings::hasMicropubBlog());
}
