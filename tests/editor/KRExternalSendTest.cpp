/*
 * Sends posts from a real editor window to local blog servers and checks what those servers
 * received. A typical test points the settings and the keyring at one server, opens an editor
 * through the command router, sends, and waits until no window is left, or for an alert when it
 * expects a failure. Only then does it read the server's record of requests or calls, since
 * sending finishes later than the call that starts it. Settings and keyring entries are the state
 * that links a server to the editor, so they must be in place before the post is sent. The last
 * test turns to the hosted blog instead.
 */
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/KeychainStore.h"
#include "shell/seams/KRCommands.h"
#include "editor/KRPhotoAltController.h"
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
        // The starting point for the whole class; a test about the hosted blog has to switch it
        // off again in its own body.
        KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    }
    void TearDown() override
    {
        // Keyring entries outlast the test, so both kinds are removed whichever one the test
        // wrote. The weblog name can still be worked out here because googletest keeps the current
        // test info until TearDown is over.
        KeychainStore::remove(KeychainServices::ExternalBlog, weblogUser());
        KeychainStore::remove(KeychainServices::ExternalMicropub, QStringLiteral("ann"));
        HttpClient::clearSharedConnectionCache();
        EditorTest::TearDown();
    }

    // Tests run side by side on one keyring: a weblog user of this test's own.
    static QString weblogUser()
    {
        // The test info is null when no test is running, so this may be called only from a test
        // body, SetUp or TearDown. In AWeblogFaultShowsItsTextAndKeepsTheEditorOpen the result is
        // "editor-AWeblogFaultShowsItsTextAndKeepsTheEditorOpen".
        return QStringLiteral("editor-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // The argument goes only into the keyring, while the server always accepts "p4ss". Passing the
    // same word gives a working account, and passing another makes the server refuse the login. A
    // failed ASSERT leaves this helper only, not the test that called it.
    void useWeblog(const QString& password)
    {
        weblog = std::make_unique<LocalWeblog>();
        ASSERT_TRUE(weblog->start());
        weblog->setAccount(weblogUser(), QStringLiteral("p4ss"));
        KRSettings::setString(weblog->endpointUrl(), SettingsKeys::ExternalBlogEndpoint);
        KRSettings::setString(QStringLiteral("7"), SettingsKeys::ExternalBlogID);
        KRSettings::setString(weblogUser(), SettingsKeys::ExternalBlogUsername);
        KRSettings::setString(QStringLiteral("WordPress"), SettingsKeys::ExternalBlogApp);
        // Differs on purpose from the "Standard" that a titled post is expected to carry, so the
        // two can be told apart.
        KRSettings::setString(QStringLiteral("aside"), SettingsKeys::ExternalBlogFormat);
        ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, weblogUser(), password));
    }

    // The tests stop using the returned pointer once they have waited for the window to go.
    KRPostController* openNewPost(const QString& text)
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        KRPostController* post = editor();
        post->textView()->setPlainText(text);
        return post;
    }

    // The caller owns the site and must keep it alive until the last request has been checked. The
    // same token goes to the site and to the keyring. The media address is not set here, so
    // attaching a photo has to find it out.
    void useMicropub(LocalIndieAuth& site)
    {
        ASSERT_TRUE(site.start());
        site.setIssuedToken(QStringLiteral("bearer-token"));
        ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, QStringLiteral("ann"), QStringLiteral("bearer-token")));
        KRSettings::setString(site.siteUrl(), SettingsKeys::ExternalMicropubMe);
        KRSettings::setString(site.micropubEndpoint(), SettingsKeys::ExternalBlogURL);
    }
    // Qt picks the file format from the suffix of the name, so "far.png" becomes a PNG and "a.jpg"
    // a JPEG.
    QString image(const QString& name, QSize size)
    {
        const QString path = QDir(env().home()).filePath(name);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // An ASSERT cannot be used in a function that returns a value, hence the EXPECT.
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // Null until useWeblog fills it. It is a member so that the server outlives the helper that
    // starts it.
    std::unique_ptr<LocalWeblog> weblog;
};

TEST_F(KRExternalSendTest, AMicropubSiteGetsTheFourFieldsOfATextPost)
{
    LocalIndieAuth site;
    useMicropub(site);

    openNewPost(QStringLiteral("Hello from afar"))->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    const QList<RecordedRequest> sent = site.server().requests(QStringLiteral("POST"), QStringLiteral("/micropub"));
    // Stops the test here if nothing arrived, because sent[0] would then be out of range.
    ASSERT_EQ(sent.size(), 1);
    QStringList names;
    for (const auto& [key, value] : sent[0].formFields())
        names << key;
    // Comparing the whole list makes an extra, missing or repeated field fail.
    EXPECT_EQ(names, (QStringList{"content", "h", "name", "post-status"}));
    EXPECT_EQ(sent[0].formValue("content"), QStringLiteral("Hello from afar"));
    // Null and empty QStrings compare equal, so it is the list of names above that shows the field
    // is sent although the post has no title.
    EXPECT_EQ(sent[0].formValue("name"), QStringLiteral(""));
    EXPECT_EQ(sent[0].formValue("post-status"), QStringLiteral("published"));
    EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bearer bearer-token"));
    // Nothing went to the hosted blog.
    EXPECT_EQ(env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub")), 0);
}

TEST_F(KRExternalSendTest, TheApplicationsSendCommandReachesAnExternalEditorJustOpened)
{
    // As the Post menu item and its key send it, before the desktop has made
    // the new window active.
    // The weblog first: a Micropub site, once signed in to, is the one used.
    for (const bool micropub : {false, true}) {
        SCOPED_TRACE(micropub ? "Micropub site" : "weblog");
        // Made anew in each round, but started only by useMicropub, so it stays idle in the weblog
        // round.
        LocalIndieAuth site;
        if (micropub) {
            useMicropub(site);
        } else {
            useWeblog(QStringLiteral("p4ss"));
        }
        openNewPost(QStringLiteral("Sent by the menu"));
        EXPECT_TRUE(delegate().commandRouter().perform(KRCommands::sendPost));
        ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
        if (micropub) {
            const QList<RecordedRequest> sent = site.server().requests(QStringLiteral("POST"), QStringLiteral("/micropub"));
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0].formValue("content"), QStringLiteral("Sent by the menu"));
        } else {
            ASSERT_EQ(weblog->posts().size(), 1);
            // The first three parameters of wp.newPost are the blog ID, the user name and the
            // password; the fourth is the map with the post. If it were absent, value(3) would
            // give an empty text and a failed comparison instead of a crash.
            EXPECT_EQ(weblog->calls()[0].params.value(3).toMap().value("post_content").toString(),
                      QStringLiteral("Sent by the menu"));
        }
    }
}

TEST_F(KRExternalSendTest, AWeblogPostIsCreatedWithItsTitleAndTheStandardFormat)
{
    useWeblog(QStringLiteral("p4ss"));
    KRPostController* post = openNewPost(QStringLiteral("Weblog words"));
    post->toggleTitleField(nullptr);
    post->titleField()->setText(QStringLiteral("On the weblog"));
    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    // With no photo attached there is no upload beforehand, so creating the post is the only call.
    ASSERT_EQ(weblog->calls().size(), 1);
    EXPECT_EQ(weblog->calls()[0].method, QStringLiteral("wp.newPost"));
    const QVariantMap content = weblog->calls()[0].params.value(3).toMap();
    EXPECT_EQ(content.value("post_title").toString(), QStringLiteral("On the weblog"));
    EXPECT_EQ(content.value("post_content").toString(), QStringLiteral("Weblog words"));
    // The settings say "aside", yet this titled post goes out as "Standard".
    EXPECT_EQ(content.value("post_format").toString(), QStringLiteral("Standard"));
    ASSERT_EQ(weblog->posts().size(), 1);
    EXPECT_EQ(weblog->posts()[0].value("title").toString(), QStringLiteral("On the weblog"));
}

TEST_F(KRExternalSendTest, AWeblogFaultShowsItsTextAndKeepsTheEditorOpen)
{
    useWeblog(QStringLiteral("not the password"));
    KRPostController* post = openNewPost(QStringLiteral("Unsent words"));
    post->sendPost(nullptr);
    // Checked straight after the call, so the flag must be set before any answer has come; it has
    // to drop again once the fault is shown.
    EXPECT_TRUE(post->isSending());
    ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_FALSE(post->isSending());
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Post"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Incorrect username or password. (error: 403)"));
    EXPECT_EQ(windowCount(), 1);
    // The text was not sent, so the window must still count as having unsaved changes.
    EXPECT_TRUE(post->window()->isWindowModified());
    EXPECT_TRUE(weblog->posts().isEmpty());
}

TEST_F(KRExternalSendTest, AMicropubPhotoGoesToTheMediaEndpointTheSiteNamed)
{
    LocalIndieAuth site;
    useMicropub(site);
    KRPostController* post = openNewPost(QStringLiteral("A photo from afar"));
    // The media address is still empty at this point, and attaching starts the lookup that fills
    // it.
    post->attachPhotos({image(QStringLiteral("far.png"), QSize(90, 60))});
    // Attaching asks the site where its media go, once.
    ASSERT_TRUE(waitFor([] { return !KRSettings::stringForKey(SettingsKeys::ExternalMediaURL).isEmpty(); }));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMediaURL), site.mediaEndpoint());
    EXPECT_EQ(site.server().requests(QStringLiteral("GET"), QStringLiteral("/micropub")).first().queryValue("q"),
              QStringLiteral("config"));
    // The ampersand and quotes must come through the form encoding unchanged. A weblog post, in
    // contrast, gets them as HTML entities.
    post->attachedPhotos().first()->altText = QStringLiteral("Teal & \"calm\"");

    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    const QList<RecordedRequest> media = site.server().requests(QStringLiteral("POST"), QStringLiteral("/media"));
    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media[0].header("authorization"), QByteArray("Bearer bearer-token"));
    EXPECT_EQ(media[0].multipartParts().first().filename, QStringLiteral("far.png"));
    const QList<RecordedRequest> created = site.server().requests(QStringLiteral("POST"), QStringLiteral("/micropub"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].formValue("h"), QStringLiteral("entry"));
    // The post refers to the address the site gave the upload, which ends in 1.jpg although the
    // file sent was far.png.
    EXPECT_EQ(created[0].formValues("photo[]"), QStringList{site.baseUrl() + QStringLiteral("/uploads/1.jpg")});
    EXPECT_EQ(created[0].formValues("mp-photo-alt[]"), QStringList{QStringLiteral("Teal & \"calm\"")});
    // Searching for name and value as a pair proves that the empty field is really there.
    EXPECT_TRUE(created[0].formFields().contains({QStringLiteral("summary"), QStringLiteral("")}));
    // Sending uses the stored media address, so the count stays at the one request made when
    // attaching.
    EXPECT_EQ(site.server().count(QStringLiteral("GET"), QStringLiteral("/micropub")), 1);
}

TEST_F(KRExternalSendTest, ASiteWithoutAMediaEndpointIsReported)
{
    LocalIndieAuth site;
    useMicropub(site);
    // Has to be in place before the photo is attached, since attaching is what sends the query.
    // The empty object is a valid answer that names no endpoint.
    site.server().script(QStringLiteral("GET"), QStringLiteral("/micropub"), ScriptedAnswer::json(QVariantMap{}));
    KRPostController* post = openNewPost(QStringLiteral("Nowhere to go"));
    post->attachPhotos({image(QStringLiteral("a.jpg"), QSize(20, 20))});
    ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Checking Server"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Micropub media-endpoint was not found."));
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalMediaURL).isEmpty());
}

TEST_F(KRExternalSendTest, AWeblogPostEndsWithItsPhotosAsEscapedImages)
{
    useWeblog(QStringLiteral("p4ss"));
    KRPostController* post = openNewPost(QStringLiteral("Look"));
    post->attachPhotos({image(QStringLiteral("wide.png"), QSize(900, 600))});
    ASSERT_EQ(post->attachedPhotos().size(), 1);
    post->attachedPhotos().first()->altText = QStringLiteral("A \"wide\" <view>");
    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    // The upload comes first because the text of the post needs the address it returns.
    ASSERT_EQ(weblog->calls().size(), 2);
    EXPECT_EQ(weblog->calls()[0].method, QStringLiteral("metaWeblog.newMediaObject"));
    EXPECT_EQ(weblog->media().first().value("type").toString(), QStringLiteral("image/png"));
    EXPECT_TRUE(weblog->media().first().value("name").toString().endsWith(QLatin1String(".png")));
    EXPECT_EQ(weblog->calls()[1].method, QStringLiteral("wp.newPost"));
    const QString url = weblog->media().first().value("url").toString();
    // The 900 by 600 picture is shown 600 wide, and 600 * 600 / 900 gives the height of 400.
    // Quotes and angle brackets in the description become entities, so they cannot end the
    // attribute early.
    EXPECT_EQ(weblog->calls()[1].params.value(3).toMap().value("post_content").toString(),
              QStringLiteral("Look\n\n<img src=\"%1\" width=\"600\" height=\"400\" alt=\"A &quot;wide&quot; &lt;view&gt;\">")
                  .arg(url));
}

TEST_F(KRExternalSendTest, PhotosUploadedToBeDescribedGoWhenTheEditorClosesUnsent)
{
    // The hosted blog, whose service describes photos.
    KRSettings::setBool(false, SettingsKeys::ExternalBlogIsPreferred);
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    for (const bool sent : {false, true}) {
        SCOPED_TRACE(sent ? "sent" : "closed unsent");
        // Both rounds talk to the same service. Without this, the deletion from the unsent round
        // would be counted in the sent one.
        env().service().clearLog();
        KRPostController* post = openNewPost(QStringLiteral("Described"));
        post->attachPhotos({image(QStringLiteral("d.jpg"), QSize(30, 20))});
        post->clickedPhotoAtIndex(0);
        auto* sheet = qobject_cast<KRPhotoAltController*>(post->altController());
        ASSERT_NE(sheet, nullptr);
        // Kept in a variable of its own because its address is compared after the editor has
        // closed.
        const KRPhotoRef photo = post->attachedPhotos().first();
        // Waits for the upload and for the description to finish, so that there is a published
        // photo to delete.
        ASSERT_TRUE(waitFor([&] { return !photo->publishedURL.isEmpty() && !photo->isUploadingForAltText; }));
        sheet->cancelPressed();
        if (sent) {
            post->sendPost(nullptr);
        } else {
            post->window()->setWindowModified(false);
            post->window()->close();
        }
        ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
        QList<RecordedRequest> deletions;
        // A deletion is a POST to the media address with action=delete, and it may arrive after
        // the window has gone. The list is emptied on each poll so that one request is not
        // collected twice.
        if (!sent)
            ASSERT_TRUE(waitFor([&] {
                deletions.clear();
                for (const RecordedRequest& request : env().service().requests("POST", "/micropub/media"))
                    if (request.formValue("action") == QLatin1String("delete"))
                        deletions << request;
                return !deletions.isEmpty();
            }));
        // Gives pending events a turn before counting, so a deletion still waiting in the queue
        // has a chance to show up.
        QCoreApplication::processEvents();
        int deleted = 0;
        for (const RecordedRequest& request : env().service().requests("POST", "/micropub/media"))
            deleted += request.formValue("action") == QLatin1String("delete");
        // A sent post still needs its photo, so nothing may be deleted; an unsent one must remove
        // it exactly once.
        EXPECT_EQ(deleted, sent ? 0 : 1);
        if (!sent)
            EXPECT_EQ(deletions.first().formValue("url"), photo->publishedURL);
    }
}
