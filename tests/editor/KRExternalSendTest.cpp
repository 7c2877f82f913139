#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/KeychainStore.h"
#include "shell/seams/KRCommands.h"
#include "shell/service/SecretTransport.h"
#include "testing/LocalIndieAuth.h"
#include "testing/LocalWeblog.h"
#include "tests/editor/EditorTestFixture.h"

// Posts sent from the editor to an external blog the account prefers: a
// Micropub site signed in with IndieAuth, or a WordPress weblog over XML-RPC.
class KRExternalSendTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        SecretTransport::reset();
        KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    }
    void TearDown() override
    {
        KeychainStore::remove(KeychainServices::ExternalBlog, weblogUser());
        KeychainStore::remove(KeychainServices::ExternalMicropub, QStringLiteral("ann"));
        HttpClient::clearSharedConnectionCache();
        EditorTest::TearDown();
    }

    // Tests run side by side on one keyring: a weblog user of this test's own.
    static QString weblogUser()
    {
        return QStringLiteral("editor-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    void useWeblog(const QString& password)
    {
        weblog = std::make_unique<LocalWeblog>();
        ASSERT_TRUE(weblog->start());
        weblog->setAccount(weblogUser(), QStringLiteral("p4ss"));
        KRSettings::setString(weblog->endpointUrl(), SettingsKeys::ExternalBlogEndpoint);
        KRSettings::setString(QStringLiteral("7"), SettingsKeys::ExternalBlogID);
        KRSettings::setString(weblogUser(), SettingsKeys::ExternalBlogUsername);
        KRSettings::setString(QStringLiteral("WordPress"), SettingsKeys::ExternalBlogApp);
        KRSettings::setString(QStringLiteral("aside"), SettingsKeys::ExternalBlogFormat);
        ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, weblogUser(), password));
    }

    KRPostController* openNewPost(const QString& text)
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        KRPostController* post = editor();
        post->textView()->setPlainText(text);
        return post;
    }

    std::unique_ptr<LocalWeblog> weblog;
};

TEST_F(KRExternalSendTest, AMicropubSiteGetsTheFourFieldsOfATextPost)
{
    LocalIndieAuth site;
    ASSERT_TRUE(site.start());
    site.setIssuedToken(QStringLiteral("bearer-token"));
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, QStringLiteral("ann"), QStringLiteral("bearer-token")));
    KRSettings::setString(site.siteUrl(), SettingsKeys::ExternalMicropubMe);
    KRSettings::setString(site.micropubEndpoint(), SettingsKeys::ExternalBlogURL);

    openNewPost(QStringLiteral("Hello from afar"))->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    const QList<RecordedRequest> sent = site.server().requests(QStringLiteral("POST"), QStringLiteral("/micropub"));
    ASSERT_EQ(sent.size(), 1);
    QStringList names;
    for (const auto& [key, value] : sent[0].formFields())
        names << key;
    EXPECT_EQ(names, (QStringList{"content", "h", "name", "post-status"}));
    EXPECT_EQ(sent[0].formValue("content"), QStringLiteral("Hello from afar"));
    EXPECT_EQ(sent[0].formValue("name"), QStringLiteral(""));
    EXPECT_EQ(sent[0].formValue("post-status"), QStringLiteral("published"));
    EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bearer bearer-token"));
    // Nothing went to the hosted blog.
    EXPECT_EQ(env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub")), 0);
}

TEST_F(KRExternalSendTest, AWeblogPostIsCreatedWithItsTitleAndTheStandardFormat)
{
    useWeblog(QStringLiteral("p4ss"));
    KRPostController* post = openNewPost(QStringLiteral("Weblog words"));
    post->toggleTitleField(nullptr);
    post->titleField()->setText(QStringLiteral("On the weblog"));
    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    ASSERT_EQ(weblog->calls().size(), 1);
    EXPECT_EQ(weblog->calls()[0].method, QStringLiteral("wp.newPost"));
    const QVariantMap content = weblog->calls()[0].params.value(3).toMap();
    EXPECT_EQ(content.value("post_title").toString(), QStringLiteral("On the weblog"));
    EXPECT_EQ(content.value("post_content").toString(), QStringLiteral("Weblog words"));
    EXPECT_EQ(content.value("post_format").toString(), QStringLiteral("Standard"));
    ASSERT_EQ(weblog->posts().size(), 1);
    EXPECT_EQ(weblog->posts()[0].value("title").toString(), QStringLiteral("On the weblog"));
}

TEST_F(KRExternalSendTest, AWeblogFaultShowsItsTextAndKeepsTheEditorOpen)
{
    useWeblog(QStringLiteral("not the password"));
    KRPostController* post = openNewPost(QStringLiteral("Unsent words"));
    post->sendPost(nullptr);
    EXPECT_TRUE(post->isSending());
    ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_FALSE(post->isSending());
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Post"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Incorrect username or password. (error: 403)"));
    EXPECT_EQ(windowCount(), 1);
    EXPECT_TRUE(post->window()->isWindowModified());
    EXPECT_TRUE(weblog->posts().isEmpty());
}
