/*
 * Drives the sign-in sheet for an external weblog against a local one. A sign-in reads the RSD
 * document to find the endpoint, checks the name and password there over XML-RPC, and only then
 * writes the settings and the password. The tests compare the requests the weblog received, the
 * alerts shown, and what was stored for the account. A failed or declined attempt leaves the sheet
 * open and stores nothing. The last test covers the rules for addresses and for naming the
 * weblog's software.
 */
#include <memory>

#include <QLineEdit>

#include "shell/preferences/KRWordpressController.h"
#include "tests/shell/LocalWeblogTest.h"

class KRWordpressControllerTest : public LocalWeblogTest
{
protected:
    // The sheet goes first, while the weblog and the environment it works with still exist.
    void TearDown() override
    {
        sheet.reset();
        LocalWeblogTest::TearDown();
    }

    // Signs in on a sheet for `account` and waits until it ended or gave up.
    void signIn(const KRAccount& account, const QString& username, const QString& password,
                const QString& rsdURL = QString())
    {
        // An empty RSD address stands for the weblog's own. Assigning the new sheet also deletes
        // the one from an earlier sign-in.
        sheet = std::make_unique<KRWordpressController>(
            weblog->siteUrl(), rsdURL.isEmpty() ? weblog->rsdUrl() : rsdURL, account);
        // Connected before finish() is called, so the result is noted however early the sheet
        // ends.
        QObject::connect(sheet.get(), &QDialog::finished, [this](int result) { ended = result; });
        sheet->usernameField()->setText(username);
        sheet->passwordField()->setText(password);
        sheet->finish();
        // finish() has to be working as soon as it returns. Otherwise the wait below would be over
        // at once, and the tests would look at results that are not there yet.
        ASSERT_TRUE(sheet->isWorking());
        ASSERT_TRUE(waitFor([this] { return !sheet->isWorking(); }));
    }

    // Looks at each setting a sign-in writes and at the keychain entry. A null string means that
    // the key was not set, which is different from an empty value.
    bool storedNothing(const KRAccount& account) const
    {
        for (const QString& key :
             {SettingsKeys::ExternalBlogUsername, SettingsKeys::ExternalBlogEndpoint,
              SettingsKeys::ExternalBlogID, SettingsKeys::ExternalBlogApp, SettingsKeys::ExternalBlogURL}) {
            if (!KRSettings::stringForKey(key, account).isNull())
                return false;
        }
        return !KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, account) &&
               !KeychainStore::read(KeychainServices::ExternalBlog, weblog->username()).found();
    }

    std::unique_ptr<KRWordpressController> sheet;
    // Stays -1 while the sheet has not ended. A successful sign-in gives 1 and cancelling gives 0.
    int ended = -1;
};

TEST_F(KRWordpressControllerTest, SignsInForTheAccountItWasOpenedFor)
{
    // Both accounts start with a Micropub identity, so the test can show that signing in clears
    // the one of bob and leaves that of ann.
    KRSettings::setString(QStringLiteral("https://me.example/"), SettingsKeys::ExternalMicropubMe, bob);
    KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::ExternalMicropubMe, ann);

    signIn(bob, weblog->username(), weblog->password());
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    // The RSD document was fetched exactly as linked, then the credentials checked.
    EXPECT_EQ(weblog->server().count(QStringLiteral("GET"), QStringLiteral("/xmlrpc.php")), 1);
    EXPECT_EQ(
        weblog->server().requests(QStringLiteral("GET"), QStringLiteral("/xmlrpc.php")).first().rawQuery,
        "rsd");
    const QList<RecordedRequest> posts =
        weblog->server().requests(QStringLiteral("POST"), QStringLiteral("/xmlrpc.php"));
    // A single POST is expected, the check of the credentials. They travel inside the XML-RPC
    // call, as the parameters below show, and so there is no authorization header.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().header("content-type"), "text/xml");
    EXPECT_FALSE(posts.first().hasHeader("authorization"));
    ASSERT_EQ(weblog->calls().size(), 1);
    EXPECT_EQ(weblog->calls().first().method, QStringLiteral("blogger.getUserInfo"));
    // The first of the three parameters is sent as an empty string, followed by the name and the
    // password.
    EXPECT_EQ(weblog->calls().first().params,
              (QVariantList{QString(), weblog->username(), weblog->password()}));

    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogUsername, bob), weblog->username());
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint, bob), weblog->endpointUrl());
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogID, bob), QStringLiteral("7"));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogApp, bob), QStringLiteral("WordPress"));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, bob), weblog->siteUrl());
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, bob));
    // The account now prefers the XML-RPC weblog, so its earlier Micropub identity is gone.
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe, bob).isNull());
    // The password is kept in the keychain under the weblog's user name, apart from the settings.
    const KeychainStore::Result password =
        KeychainStore::read(KeychainServices::ExternalBlog, weblog->username());
    ASSERT_TRUE(password.found()) << password.error.toStdString();
    EXPECT_EQ(password.value, weblog->password());

    // The current account is left alone.
    EXPECT_EQ(KRSettings::defaultAccount(), ann);
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint, ann).isNull());
    EXPECT_FALSE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, ann));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe, ann),
              QStringLiteral("https://ann.example/"));
}

TEST_F(KRWordpressControllerTest, FailuresShowTheirAlertAndStoreNothing)
{
    struct Case
    {
        const char* name;
        std::function<QString()> arrange; // gives the RSD URL to use, or empty for the weblog's
        QString password;
        QString title;
        QString message;
    };
    // Nothing is expected to listen on this port, so the connection is refused at once and no
    // outside host is involved.
    const QString closedEndpoint = QStringLiteral("http://127.0.0.1:1/xmlrpc.php");
    // The title tells how far the attempt came. The first five rows find an endpoint and fail when
    // signing in; the last two fail earlier, while the settings are being discovered. The messages
    // are compared by containment, so a row may give just the telling part.
    const Case cases[] = {
        {"fault", [] { return QString(); }, QStringLiteral("wrong"), QStringLiteral("Error Signing In"),
         QStringLiteral("Incorrect username or password. (error: 403)")},
        {"empty fields get the weblog's fault", [] { return QString(); }, QString(),
         QStringLiteral("Error Signing In"), QStringLiteral("Incorrect username or password. (error: 403)")},
        {"unreachable endpoint",
         [&] {
             // Uses a path of its own and returns that address, so the weblog's normal RSD
             // document is left as it is.
             weblog->server().route(QStringLiteral("GET"), QStringLiteral("/rsd-closed"),
                                    [&](const RecordedRequest&, ServiceState&) {
                                        return ScriptedAnswer::text(
                                            LocalWeblog::rsdDocument(closedEndpoint, QStringLiteral("7")),
                                            "text/xml");
                                    });
             return weblog->baseUrl() + QStringLiteral("/rsd-closed");
         },
         weblog->password(), QStringLiteral("Error Signing In"),
         QStringLiteral("Could not connect to the server. Please try again.")},
        {"HTTP error",
         [&] {
             // Only the POST is replaced. The RSD document is still served, so the failure falls
             // on the check of the credentials.
             weblog->server().script(QStringLiteral("POST"), QStringLiteral("/xmlrpc.php"),
                                     ScriptedAnswer::text("<html>Internal error</html>", "text/html", 500));
             return QString();
         },
         weblog->password(), QStringLiteral("Error Signing In"),
         QStringLiteral("The server returned HTTP 500")},
        {"answer that is not XML-RPC",
         [&] {
             weblog->server().script(QStringLiteral("POST"), QStringLiteral("/xmlrpc.php"),
                                     ScriptedAnswer::text("<html>Welcome</html>", "text/html"));
             return QString();
         },
         weblog->password(), QStringLiteral("Error Signing In"),
         QStringLiteral("did not answer as an XML-RPC server")},
        {"RSD missing",
         [&] {
             weblog->server().script(QStringLiteral("GET"), QStringLiteral("/xmlrpc.php"),
                                     ScriptedAnswer::text("Not found", "text/plain", 404));
             return QString();
         },
         weblog->password(), QStringLiteral("Error Discovering Settings"),
         QStringLiteral("Could not find the XML-RPC endpoint or Micropub API for your weblog.")},
        {"RSD without Blogger",
         [&] {
             // The document can be read and even names an endpoint, but it lists no Blogger entry,
             // and that is the interface the sign-in calls.
             weblog->server().script(
                 QStringLiteral("GET"), QStringLiteral("/xmlrpc.php"),
                 ScriptedAnswer::text("<rsd><service><apis><api name=\"WordPress\" blogID=\"1\" "
                                      "apiLink=\"http://127.0.0.1/x\"/></apis></service></rsd>",
                                      "text/xml"));
             return QString();
         },
         weblog->password(), QStringLiteral("Error Discovering Settings"),
         QStringLiteral("Could not find the XML-RPC endpoint or Micropub API for your weblog.")},
    };
    for (const Case& c : cases) {
        env().alerts().clear();
        // One fixture serves all rows, so the result and the alerts are reset or they would carry
        // over from the row before.
        ended = -1;
        const QString rsd = c.arrange();
        signIn(bob, weblog->username(), c.password, rsd);
        // The sheet must not end on a failure, so the user can correct the details and try again.
        EXPECT_EQ(ended, -1) << c.name;
        ASSERT_EQ(env().alerts().shown().size(), 1) << c.name;
        EXPECT_EQ(env().alerts().last().title, c.title) << c.name;
        EXPECT_TRUE(env().alerts().last().message.contains(c.message))
            << c.name << ": " << env().alerts().last().message.toStdString();
        EXPECT_FALSE(env().alerts().last().message.isEmpty()) << c.name;
        EXPECT_TRUE(storedNothing(bob)) << c.name;
        // A scripted answer that was not used up would otherwise reach the next row.
        weblog->server().clearScripts();
    }
}

TEST_F(KRWordpressControllerTest, PlainHttpToAnotherHostAsksFirst)
{
    // The RSD document comes from the local weblog but points to another host without encryption.
    // Names under .invalid are reserved and do not resolve, so no real server could receive the
    // password.
    weblog->server().script(
        QStringLiteral("GET"), QStringLiteral("/xmlrpc.php"),
        ScriptedAnswer::text(
            LocalWeblog::rsdDocument(QStringLiteral("http://weblog.invalid/xmlrpc.php"), QStringLiteral("7")),
            "text/xml"));
    // The answer has to be in place beforehand, because the question comes up while signIn is
    // waiting. With this answer the sign-in stops.
    env().alerts().answerNext(1001);
    signIn(bob, weblog->username(), weblog->password());
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Send Sign-In Details Without Encryption?"));
    EXPECT_EQ(ended, -1);
    EXPECT_TRUE(storedNothing(bob));
    // No credentials were posted. Together with the single alert this shows that the question
    // comes before the password is sent.
    EXPECT_EQ(weblog->server().count(QStringLiteral("POST"), QStringLiteral("/xmlrpc.php")), 0);

    // Plain HTTP needs a question unless the host is the local machine, whatever the port. HTTPS
    // needs none.
    EXPECT_TRUE(SecretTransport::needsConfirmation(QStringLiteral("http://blog.example/xmlrpc.php")));
    EXPECT_FALSE(SecretTransport::needsConfirmation(QStringLiteral("https://blog.example/xmlrpc.php")));
    EXPECT_FALSE(SecretTransport::needsConfirmation(weblog->endpointUrl()));
    EXPECT_FALSE(SecretTransport::needsConfirmation(QStringLiteral("http://localhost:8080/xmlrpc.php")));
}

TEST_F(KRWordpressControllerTest, CancelEndsWithZeroAndStoresNothing)
{
    // Built directly instead of through signIn, because the sheet is cancelled before any work has
    // begun.
    KRWordpressController cancelled(weblog->siteUrl(), weblog->rsdUrl(), bob);
    int result = -1;
    QObject::connect(&cancelled, &QDialog::finished, [&](int r) { result = r; });
    cancelled.cancel();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(storedNothing(bob));
    // Opening and cancelling the sheet makes no request; discovery waits for finish().
    EXPECT_EQ(weblog->server().requests().size(), 0);
}

TEST(KRWordpressControllerRulesTest, NormalizesAddressesAndNamesTheApp)
{
    const std::pair<const char*, const char*> addresses[] = {
        {"blog.example", "http://blog.example"},
        {"myhttpblog.example", "http://myhttpblog.example"},
        {"https://blog.example/", "https://blog.example/"},
        {"http://blog.example", "http://blog.example"},
        {"HTTPS://Blog.example", "HTTPS://Blog.example"},
        {"blog.example/path?x=http://y", "http://blog.example/path?x=http://y"},
    };
    for (const auto& [text, expected] : addresses)
        EXPECT_EQ(KRWordpressController::normalizeURL(QString::fromUtf8(text)), QString::fromUtf8(expected))
            << text;

    // The kind is read from the endpoint's address alone: one ending in xmlrpc.php counts as
    // WordPress, and the other address here as "Other".
    EXPECT_EQ(KRWordpressController::appKindForEndpoint(QStringLiteral("https://a.example/xmlrpc.php")),
              QStringLiteral("WordPress"));
    EXPECT_EQ(KRWordpressController::appKindForEndpoint(QStringLiteral("https://a.example/api/rpc")),
              QStringLiteral("Other"));
}
