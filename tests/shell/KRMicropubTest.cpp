/*
 * Sends Micropub requests to a local server and reads its log to see which of them carry the
 * account's token. The fixture adds two accounts, points the stored endpoints at the server and
 * removes the keychain entries afterwards. Its wait() turns a completion callback into a return
 * value, so requests run one after another and the log keeps their order. Form encoding and the
 * move of an old shared token are checked as well.
 */
#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/KRMicropub.h"
#include "shell/service/KRRequestBuilder.h"
#include "testing/LocalIndieAuth.h"
#include "tests/support/QuillbyTest.h"

class KRMicropubTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // The tests expect "ann", added first, to be the current account; "bo" is there to be
        // switched to.
        KRSettings::addAccount(KRAccount(QStringLiteral("ann")));
        KRSettings::addAccount(KRAccount(QStringLiteral("bo")));
        blog.start();
        KRSettings::setString(blog.micropubEndpoint(), SettingsKeys::ExternalBlogURL);
        KRSettings::setString(blog.mediaEndpoint(), SettingsKeys::ExternalMediaURL);
    }
    void TearDown() override
    {
        HttpClient::clearSharedConnectionCache();
        // Covers each account name the tests store a token under, so that no entry carries over
        // into the next test.
        for (const char* account : {"ann", "bo", "default"})
            KeychainStore::remove(KeychainServices::ExternalMicropub, QString::fromLatin1(account));
        QuillbyTest::TearDown();
    }

    // Passes send a completion that stores the response, then waits until it has come. If none
    // arrives, the expectation fails and an empty response is returned.
    HttpResponse wait(const std::function<void(KRMicropub::Completion)>& send)
    {
        std::optional<HttpResponse> answer;
        // The completion may run on another thread than the polling condition, so both take this
        // lock around the answer.
        std::mutex mutex;
        send([&](const HttpResponse& response) {
            std::lock_guard guard(mutex);
            answer = response;
        });
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard guard(mutex);
            return answer.has_value();
        }));
        return answer.value_or(HttpResponse());
    }

    LocalIndieAuth blog;
};

TEST_F(KRMicropubTest, FormCarriesOnlyTextAndLists)
{
    const QVariantMap form{{QStringLiteral("a"), 5},
                           {QStringLiteral("b"), QStringLiteral("x y")},
                           {QStringLiteral("c[]"), QVariantList{QStringLiteral("1"), QStringLiteral("2")}},
                           {QStringLiteral("d"), QVariantList{}}};
    // The number is left out, a list repeats its key once for each element, and an empty list adds
    // nothing. A space becomes "%20", while the brackets in the key stay as they are.
    EXPECT_EQ(KRRequestBuilder::formEncoded(form, KRRequestBuilder::Numbers::LeftOut), QByteArray("b=x%20y&c[]=1&c[]=2"));
}

TEST_F(KRMicropubTest, BearerTokenGoesOnlyToTheAccountsEndpoints)
{
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, QStringLiteral("ann"), QStringLiteral("tok-ann")));
    wait([&](auto done) { KRMicropub::withURL(blog.micropubEndpoint()).getWithQueryArguments({{QStringLiteral("q"), QStringLiteral("config")}}, done); });
    wait([&](auto done) { KRMicropub::withURL(blog.mediaEndpoint()).uploadImageData(QByteArray("v"), QStringLiteral("file"), QString(), QStringLiteral("POST"), {}, true, false, false, done); });
    wait([&](auto done) { KRMicropub::withURL(blog.baseUrl() + QStringLiteral("/elsewhere")).postWithParams({}, done); });
    // This goes to the same address as the first request, yet must carry no token: being made by
    // forTokenRequest matters, not only the address.
    wait([&](auto done) { KRMicropub::forTokenRequest(blog.micropubEndpoint()).postWithParams({}, done); });

    const auto logged = blog.server().requests();
    // The size must match before the log is indexed; entries follow the order of the four calls
    // above.
    ASSERT_EQ(logged.size(), 4);
    EXPECT_EQ(logged[0].header("authorization"), QByteArray("Bearer tok-ann"));
    EXPECT_EQ(logged[0].rawQuery, QByteArray("q=config"));
    EXPECT_EQ(logged[1].header("authorization"), QByteArray("Bearer tok-ann"));
    EXPECT_TRUE(logged[1].body.contains("filename=\"video.mov\"\r\nContent-Type: video/quicktime"));
    EXPECT_TRUE(logged[1].header("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_FALSE(logged[2].hasHeader("authorization"));
    EXPECT_FALSE(logged[3].hasHeader("authorization"));
    for (const auto& request : logged) {
        EXPECT_EQ(request.header("accept"), QByteArray("application/json"));
        // A missing header passes too; only a value that begins with the program's name fails.
        EXPECT_FALSE(request.hasHeader("user-agent") && request.header("user-agent").startsWith("Quillby"));
    }
}

TEST_F(KRMicropubTest, TheOldSharedTokenMovesToTheFirstAccountThatReadsIt)
{
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, QStringLiteral("default"), QStringLiteral("old")));
    // Reading has a side effect here: the token found under "default" is written to the current
    // account's entry and the shared entry is deleted, as the next two checks show.
    EXPECT_EQ(KRMicropub::storedToken(), QStringLiteral("old"));
    EXPECT_EQ(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("ann")).value, QStringLiteral("old"));
    EXPECT_FALSE(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("default")).found());
    // Another account does not inherit it.
    UserDefaults::standard().setObject(QStringLiteral("bo"), SettingsKeys::CurrentUsername);
    EXPECT_TRUE(KRMicropub::storedToken().isEmpty());

    // Removal goes by the name given, since "bo" is the current account by now.
    KRMicropub::removeStoredToken(QStringLiteral("ann"));
    EXPECT_FALSE(KeychainStore::read(KeychainServices::ExternalMicropub, QStringLiteral("ann")).found());
}
