/*
 * Runs KRPublishingRoad against web servers on the local machine and checks both the outcome it
 * hands to its callback and the requests those servers received. A test first chooses a road by
 * calling useMicropub or useWeblog, which start a server and write matching settings and a keyring
 * entry; publish or upload then sends through the shared road object and waits for the answer. The
 * road object exists before any of those settings are written, so the tests rely on it reading
 * them when it is called. External roads need HasBrindleBlog off, which SetUp sees to; the last
 * test turns it on for its hosted pass.
 */
#include <optional>

#include <QFile>

#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/KRPublishingRoad.h"
#include "shell/service/SecretTransport.h"
#include "testing/LocalIndieAuth.h"
#include "testing/LocalWeblog.h"
#include "tests/support/QuillbyTest.h"

// Posts and photos sent to an external blog: a local Micropub site signed in
// with IndieAuth, or a local WordPress weblog over XML-RPC.
class KRPublishingRoadTest : public QuillbyTest
{
protected:
    // Each test starts signed in to the hosted service but with HasBrindleBlog off, so that the
    // sign-in alone does not decide where a post goes. The last test uses this same sign-in for
    // its hosted pass.
    void SetUp() override
    {
        QuillbyTest::SetUp();
        SecretTransport::reset();
        env().signIn(username(), QStringLiteral("service-token"));
        KRSettings::setBool(false, SettingsKeys::HasBrindleBlog);
    }
    // Both keyring entries are removed whichever road the test took, since the keyring outlives
    // the test. GoogleTest runs TearDown after a failed ASSERT in the test body too, so an early
    // exit still cleans up.
    void TearDown() override
    {
        KeychainStore::remove(KeychainServices::ExternalBlog, username());
        KeychainStore::remove(KeychainServices::ExternalMicropub, username());
        HttpClient::clearSharedConnectionCache();
        QuillbyTest::TearDown();
    }

    // Tests run side by side on one keyring: each has names of its own.
    static QString username()
    {
        // The test's own name makes the account unique, for example
        // "road-WeblogPhotosAreNamedAndTypedByTheirKind". current_test_info() is null when no test
        // is running, so this must not be called from a static initialiser.
        return QStringLiteral("road-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // With mediaKnown false the media address is left blank, and the road has to ask the site for
    // it before it can upload. An ASSERT that fails in here ends only this helper, not the test
    // that called it.
    void useMicropub(bool mediaKnown)
    {
        site = std::make_unique<LocalIndieAuth>();
        ASSERT_TRUE(site->start());
        // The site's token and the one in the keyring have to stay the same text; tests also look
        // for it in the authorization header as "Bearer bearer-token".
        site->setIssuedToken(QStringLiteral("bearer-token"));
        ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, username(), QStringLiteral("bearer-token")));
        KRSettings::setString(site->siteUrl(), SettingsKeys::ExternalMicropubMe);
        KRSettings::setString(site->micropubEndpoint(), SettingsKeys::ExternalBlogURL);
        KRSettings::setString(mediaKnown ? site->mediaEndpoint() : QString(), SettingsKeys::ExternalMediaURL);
    }

    // Each call replaces the weblog with a new one, so its recorded calls, posts and media start
    // from none. Tests that loop over cases rely on this when they expect exactly one call or one
    // post per case. An empty format means that none is configured.
    void useWeblog(const QString& app, const QString& format = QString())
    {
        weblog = std::make_unique<LocalWeblog>();
        ASSERT_TRUE(weblog->start());
        weblog->setAccount(username(), QStringLiteral("p4ss"));
        // The blog ID is given to the server and to the settings as the same text; tests later
        // read it back from the call as the number 3.
        weblog->setBlogID(QStringLiteral("3"));
        // Clears what useMicropub may have left. The last test goes from Micropub to the weblog
        // within one set of settings and needs the site address gone by then.
        KRSettings::setString(QString(), SettingsKeys::ExternalMicropubMe);
        KRSettings::setString(weblog->endpointUrl(), SettingsKeys::ExternalBlogEndpoint);
        KRSettings::setString(QStringLiteral("3"), SettingsKeys::ExternalBlogID);
        KRSettings::setString(username(), SettingsKeys::ExternalBlogUsername);
        KRSettings::setString(app, SettingsKeys::ExternalBlogApp);
        KRSettings::setString(format, SettingsKeys::ExternalBlogFormat);
        ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, username(), QStringLiteral("p4ss")));
    }

    // Turns the callback into a return value: the lambda fills a local variable, and waitFor holds
    // this function open until it has. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value. If the wait runs out, the failure is recorded and the optional comes
    // back empty.
    std::optional<KRPublishingRoad::Outcome> publish(const KRPublishingRoad::Post& post)
    {
        std::optional<KRPublishingRoad::Outcome> outcome;
        road.publish(post, [&](const KRPublishingRoad::Outcome& answer) { outcome = answer; });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        return outcome;
    }
    std::optional<KRPublishingRoad::Outcome> upload(const KRPublishingRoad::Upload& file)
    {
        std::optional<KRPublishingRoad::Outcome> outcome;
        road.upload(file, [&](const KRPublishingRoad::Outcome& answer) { outcome = answer; });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        return outcome;
    }
    // Gives the set of field names, without repeats and in sorted order, so a comparison does not
    // depend on the order of sending. A form with h, photo[], content, photo[] gives content, h,
    // photo[]. How often a field occurs, and with what values, has to be checked through
    // formValues.
    static QStringList fieldNames(const RecordedRequest& request)
    {
        QStringList names;
        for (const auto& [key, value] : request.formFields())
            names << key;
        names.removeDuplicates();
        names.sort();
        return names;
    }

    // Declared before road because road is given its address: members are built in this order and
    // destroyed in reverse, so owner outlives road.
    QObject owner;
    KRPublishingRoad road{&owner, nullptr};
    std::unique_ptr<LocalIndieAuth> site;
    std::unique_ptr<LocalWeblog> weblog;
};

TEST_F(KRPublishingRoadTest, WeblogPostsCarryTheirAttachmentsAsEscapedElements)
{
    using Attachment = KRPublishingRoad::Attachment;
    // Sizes wider than 600 are scaled down to that width with their proportions kept: 900 by 600
    // becomes 600 by 400, and 1280 by 720 becomes 600 by 337.5, which is rounded to 338. A width
    // of 300 stays as it is, even when the height is larger.
    const struct
    {
        const char* name;
        QString text;
        // The values stand in the order address, alternative text, whether it is a video, and
        // size. The video flag picks the element: true gives a video element with controls and a
        // closing tag, false an img.
        QList<Attachment> attachments;
        // A blank line parts the text from the first element and is left out when there is no
        // text. Elements follow one another with nothing between them. An empty alternative text
        // still gives alt="", and quotes, angle brackets, ampersands and apostrophes in attribute
        // values come out as entities.
        QString content;
    } cases[] = {
        {"landscape fitted to 600", QStringLiteral("Hi"),
         {{QStringLiteral("https://b/1.jpg"), QStringLiteral("Sea"), false, QSizeF(900, 600)}},
         QStringLiteral("Hi\n\n<img src=\"https://b/1.jpg\" width=\"600\" height=\"400\" alt=\"Sea\">")},
        {"small portrait kept", QStringLiteral("Hi"),
         {{QStringLiteral("https://b/2.jpg"), QString(), false, QSizeF(300, 500)}},
         QStringLiteral("Hi\n\n<img src=\"https://b/2.jpg\" width=\"300\" height=\"500\" alt=\"\">")},
        {"square and a video, no text", QString(),
         {{QStringLiteral("https://b/3.jpg"), QStringLiteral("a"), false, QSizeF(900, 900)},
          {QStringLiteral("https://b/4.mov"), QStringLiteral("b"), true, QSizeF(1280, 720)}},
         QStringLiteral("<img src=\"https://b/3.jpg\" width=\"600\" height=\"600\" alt=\"a\">"
                        "<video controls=\"controls\" src=\"https://b/4.mov\" width=\"600\" height=\"338\" "
                        "alt=\"b\"></video>")},
        {"attribute values escaped", QStringLiteral("x"),
         {{QStringLiteral("https://b/5.jpg?a=1&b=\"2\""), QStringLiteral("\"><script>x</script> Tom's"), false,
           QSizeF(10, 10)}},
         QStringLiteral("x\n\n<img src=\"https://b/5.jpg?a=1&amp;b=&quot;2&quot;\" width=\"10\" height=\"10\" "
                        "alt=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt; Tom&#39;s\">")},
        {"no attachments", QStringLiteral("Only text"), {}, QStringLiteral("Only text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KRPublishingRoad::contentWithAttachments(c.text, c.attachments), c.content);
    }
}

TEST_F(KRPublishingRoadTest, MicropubCreatesSendOnlyWhatThePostHas)
{
    useMicropub(true);
    KRPublishingRoad::Post text;
    // An empty title still goes out: "name" is among the fields expected for both posts.
    text.title = QStringLiteral("");
    text.content = QStringLiteral("Hello");
    text.status = QStringLiteral("published");
    text.summary = QStringLiteral("Not sent without attachments");
    ASSERT_TRUE(publish(text)->succeeded);

    // A copy of the first post, so that only the summary and the attachments can account for the
    // extra fields in the second request.
    KRPublishingRoad::Post photos = text;
    photos.summary = QStringLiteral("Two photos and a film");
    // The second attachment has a null alternative text and the third an empty one; both are
    // expected to be sent as an empty value.
    photos.attachments = {{QStringLiteral("https://m/1.jpg"), QStringLiteral("One"), false, {}},
                          {QStringLiteral("https://m/2.mov"), QString(), true, {}},
                          {QStringLiteral("https://m/3.png"), QStringLiteral(""), false, {}}};
    ASSERT_TRUE(publish(photos)->succeeded);

    const QList<RecordedRequest> sent = site->server().requests(QStringLiteral("POST"), QStringLiteral("/micropub"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(fieldNames(sent[0]), (QStringList{"content", "h", "name", "post-status"}));
    EXPECT_EQ(sent[0].formValue("h"), QStringLiteral("entry"));
    EXPECT_EQ(sent[0].formValue("post-status"), QStringLiteral("published"));
    EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bearer bearer-token"));
    EXPECT_EQ(fieldNames(sent[1]), (QStringList{"content", "h", "mp-photo-alt[]", "mp-video-alt[]", "name", "photo[]",
                                                "post-status", "summary", "video[]"}));
    // Photos and their alternative texts are matched by position, so an empty text must be sent
    // and not skipped. Of the three attachments, 1.jpg and 3.png go to photo[] with "One" and "",
    // while 2.mov goes to video[] with a text list of its own. Dropping empty texts would leave
    // the lists with different lengths.
    EXPECT_EQ(sent[1].formValues("photo[]"), (QStringList{"https://m/1.jpg", "https://m/3.png"}));
    EXPECT_EQ(sent[1].formValues("mp-photo-alt[]"), (QStringList{"One", ""}));
    EXPECT_EQ(sent[1].formValues("video[]"), QStringList{"https://m/2.mov"});
    EXPECT_EQ(sent[1].formValues("mp-video-alt[]"), QStringList{""});
    EXPECT_EQ(sent[1].formValue("summary"), QStringLiteral("Two photos and a film"));
}

TEST_F(KRPublishingRoadTest, TheMediaEndpointIsKeptOnlyWhenItIsAWebAddress)
{
    useMicropub(false);
    const struct
    {
        const char* name;
        // No value means that nothing is scripted and the local site gives its own answer.
        std::optional<ScriptedAnswer> answer;
        // What the setting must hold afterwards. "site" is a marker, replaced in the loop by the
        // site's real media address; empty means that the answer was turned down. In the failure
        // case the address itself is acceptable, as the second case shows, so it is the status 500
        // that rules it out.
        QString stored;
    } cases[] = {
        {"named by the site", std::nullopt, QStringLiteral("site")},
        {"https elsewhere", ScriptedAnswer::json(QVariantMap{{"media-endpoint", "https://media.example/up"}}),
         QStringLiteral("https://media.example/up")},
        {"a file address", ScriptedAnswer::json(QVariantMap{{"media-endpoint", "file:///etc/passwd"}}), QString()},
        {"another scheme", ScriptedAnswer::json(QVariantMap{{"media-endpoint", "ftp://media.example/up"}}), QString()},
        {"a relative path", ScriptedAnswer::json(QVariantMap{{"media-endpoint", "/media"}}), QString()},
        {"not text", ScriptedAnswer::json(QVariantMap{{"media-endpoint", QVariantList{"https://a/"}}}), QString()},
        {"none named", ScriptedAnswer::json(QVariantMap{{"syndicate-to", QVariantList{}}}), QString()},
        {"a failure", ScriptedAnswer::json(QVariantMap{{"media-endpoint", "https://media.example/up"}}, 500),
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must begin without a known address. One left from the case before would be
        // used without asking, and the count of requests below would fall short.
        KRSettings::setString(QString(), SettingsKeys::ExternalMediaURL);
        if (c.answer)
            site->server().script(QStringLiteral("GET"), QStringLiteral("/micropub"), *c.answer);
        // The optional keeps "not answered yet" apart from an answer of false, which most of these
        // cases expect.
        std::optional<bool> known;
        KRPublishingRoad::checkMediaEndpoint(&owner, [&](bool answer) { known = answer; });
        ASSERT_TRUE(waitFor([&] { return known.has_value(); }));
        const QString expected = c.stored == QLatin1String("site") ? site->mediaEndpoint() : c.stored;
        // The answer passed to the callback has to agree with the setting: true exactly when an
        // address was stored.
        EXPECT_EQ(*known, !expected.isEmpty());
        EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMediaURL), expected);
    }
    const QList<RecordedRequest> asked = site->server().requests(QStringLiteral("GET"), QStringLiteral("/micropub"));
    // Eight cases, one question each. A case added to the table changes this number and the one at
    // the end of the test.
    ASSERT_EQ(asked.size(), 8);
    EXPECT_EQ(asked.first().queryValue(QStringLiteral("q")), QStringLiteral("config"));

    // Once known, it is not asked again.
    KRSettings::setString(site->mediaEndpoint(), SettingsKeys::ExternalMediaURL);
    std::optional<bool> known;
    KRPublishingRoad::checkMediaEndpoint(&owner, [&](bool answer) { known = answer; });
    ASSERT_TRUE(waitFor([&] { return known.has_value(); }));
    EXPECT_TRUE(*known);
    EXPECT_EQ(site->server().count(QStringLiteral("GET"), QStringLiteral("/micropub")), 8);
}

TEST_F(KRPublishingRoadTest, AMicropubPhotoWaitsForTheMediaEndpointAndSendsTheToken)
{
    useMicropub(false);
    // An upload is given as its bytes, file name, type and whether it is a photo; a path on disk
    // may follow. The name is empty here, so one has to be made from the type: image/png gives the
    // "image.png" looked for below.
    const auto sent = upload({QByteArray("PNG bytes"), QString(), QStringLiteral("image/png"), true});
    ASSERT_TRUE(sent->succeeded) << sent->message.toStdString();
    EXPECT_EQ(sent->url, site->baseUrl() + QStringLiteral("/uploads/1.jpg"));
    // The address found on the way to this upload is also kept in the settings, which is why it
    // has to be cleared before the second half of the test.
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalMediaURL), site->mediaEndpoint());
    const QList<RecordedRequest> media = site->server().requests(QStringLiteral("POST"), QStringLiteral("/media"));
    ASSERT_EQ(media.size(), 1);
    EXPECT_EQ(media[0].header("authorization"), QByteArray("Bearer bearer-token"));
    EXPECT_TRUE(media[0].body.contains("filename=\"image.png\"")) << media[0].body.left(300).toStdString();
    EXPECT_TRUE(media[0].body.contains("Content-Type: image/png"));

    // Without an endpoint the upload fails with the reason and sends nothing.
    KRSettings::setString(QString(), SettingsKeys::ExternalMediaURL);
    // The scripted answer is a valid but empty object, so the question itself succeeds and only
    // the address is lacking.
    site->server().script(QStringLiteral("GET"), QStringLiteral("/micropub"), ScriptedAnswer::json(QVariantMap{}));
    const auto failed = upload({QByteArray("JPEG"), QString(), QStringLiteral("image/jpeg"), true});
    EXPECT_FALSE(failed->succeeded);
    EXPECT_EQ(failed->title, QStringLiteral("Error Uploading Photo"));
    EXPECT_EQ(failed->message, QStringLiteral("Micropub media-endpoint was not found."));
    // Still the one request from the first upload.
    EXPECT_EQ(site->server().count(QStringLiteral("POST"), QStringLiteral("/media")), 1);
}

TEST_F(KRPublishingRoadTest, ATokenForAPlainHttpMediaEndpointWaitsForTheUser)
{
    useMicropub(true);
    // Replaces the local site's address with a plain http one on a named host, which is what
    // brings up the question to the user.
    KRSettings::setString(QStringLiteral("http://media.example/up"), SettingsKeys::ExternalMediaURL);
    // The answer has to be lined up before the upload starts, because the alert is shown while
    // upload is still waiting for the outcome.
    env().alerts().answerNext(Alerts::kSecondButton);
    const auto declined = upload({QByteArray("JPEG"), QString(), QStringLiteral("image/jpeg"), true});
    EXPECT_FALSE(declined->succeeded);
    // A refusal by the user counts as a failure but carries no title, unlike the failures
    // elsewhere that come with one such as "Error Uploading Photo".
    EXPECT_TRUE(declined->title.isEmpty());
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Send Sign-In Details Without Encryption?"));
    EXPECT_TRUE(env().alerts().last().message.contains(QStringLiteral("media.example")));
}

TEST_F(KRPublishingRoadTest, WeblogPhotosAreNamedAndTypedByTheirKind)
{
    useWeblog(QStringLiteral("WordPress"));
    // The type decides both the extension and the type sent. An upload with no type is treated as
    // a JPEG: it is named .jpg and sent as image/jpeg.
    const struct
    {
        QString type;
        QString extension;
        QString sentType;
    } cases[] = {
        {QStringLiteral("image/png"), QStringLiteral(".png"), QStringLiteral("image/png")},
        {QStringLiteral("image/gif"), QStringLiteral(".gif"), QStringLiteral("image/gif")},
        {QStringLiteral("image/jpeg"), QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
        {QString(), QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        // The type is written into the bytes, so every case sends different content and the check
        // on "bits" cannot be met by an earlier upload.
        const auto sent = upload({QByteArray("bytes of ") + c.type.toUtf8(), QString(), c.type, true});
        ASSERT_TRUE(sent->succeeded) << sent->message.toStdString();
        // The weblog is set up once, before the loop, so its media pile up and the last one
        // belongs to this case.
        const QVariantMap stored = weblog->media().last();
        EXPECT_EQ(sent->url, stored.value("url").toString());
        // Only the ending is fixed here; the rest of the name is left open.
        EXPECT_TRUE(stored.value("name").toString().endsWith(c.extension)) << stored.value("name").toString().toStdString();
        EXPECT_EQ(stored.value("type").toString(), c.sentType);
        EXPECT_EQ(stored.value("bits").toByteArray(), QByteArray("bytes of ") + c.type.toUtf8());
    }
    EXPECT_EQ(weblog->calls().last().method, QStringLiteral("metaWeblog.newMediaObject"));
    EXPECT_EQ(weblog->calls().last().params.value(0).toInt(), 3);
}

TEST_F(KRPublishingRoadTest, WordPressPostsTakeTheFormatTheirTitleCallsFor)
{
    // "Standard" replaces the configured format only when three things hold: a format is
    // configured, the post has a title, and standardFormatWhenTitled is set. With "aside"
    // configured, a titled editor post is sent as "Standard", while an untitled one and a titled
    // import both keep "aside".
    const struct
    {
        const char* name;
        QString format;
        QString title;
        bool standardWhenTitled;
        // No value means that post_format must be absent from the call altogether, not sent as
        // empty text.
        std::optional<QString> sent;
    } cases[] = {
        {"titled editor post", QStringLiteral("aside"), QStringLiteral("A title"), true, QStringLiteral("Standard")},
        {"untitled editor post", QStringLiteral("aside"), QString(), true, QStringLiteral("aside")},
        {"no format configured", QString(), QStringLiteral("A title"), true, std::nullopt},
        {"titled import", QStringLiteral("aside"), QStringLiteral("A title"), false, QStringLiteral("aside")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew for each case, so that the single call expected below is this case's own.
        useWeblog(QStringLiteral("WordPress"), c.format);
        weblog->setCategories({{12, QStringLiteral("Links")}});
        KRSettings::setString(QStringLiteral("12"), SettingsKeys::ExternalBlogCategory);
        KRPublishingRoad::Post post;
        post.title = c.title;
        post.content = QStringLiteral("Words");
        post.standardFormatWhenTitled = c.standardWhenTitled;
        post.attachments = {{QStringLiteral("https://b/1.jpg"), QStringLiteral("alt"), false, QSizeF(900, 600)}};
        ASSERT_TRUE(publish(post)->succeeded);
        ASSERT_EQ(weblog->calls().size(), 1);
        const LocalWeblog::Call call = weblog->calls().first();
        EXPECT_EQ(call.method, QStringLiteral("wp.newPost"));
        // wp.newPost takes the blog ID, user name and password first; the post itself is the
        // fourth parameter.
        const QVariantMap content = call.params.value(3).toMap();
        EXPECT_EQ(content.contains("post_format"), c.sent.has_value());
        if (c.sent)
            EXPECT_EQ(content.value("post_format").toString(), *c.sent);
        // The post's status was never set, and it goes out as "publish".
        EXPECT_EQ(content.value("post_status").toString(), QStringLiteral("publish"));
        EXPECT_EQ(content.value("post_content").toString(),
                  QStringLiteral("Words\n\n<img src=\"https://b/1.jpg\" width=\"600\" height=\"400\" alt=\"alt\">"));
        // The category comes from the setting, since the post names none, and is sent as the text
        // "12".
        EXPECT_EQ(content.value("terms").toMap().value("category").toList(), QVariantList{"12"});
        EXPECT_FALSE(content.contains("post_date"));
    }
}

TEST_F(KRPublishingRoadTest, OtherWeblogsTakeTheBloggerMethodWithATrueFlag)
{
    useWeblog(QStringLiteral("Movable Type"));
    KRPublishingRoad::Post post;
    post.content = QStringLiteral("Words");
    ASSERT_TRUE(publish(post)->succeeded);
    ASSERT_EQ(weblog->calls().size(), 1);
    const LocalWeblog::Call call = weblog->calls().first();
    EXPECT_EQ(call.method, QStringLiteral("blogger.newPost"));
    // The blogger.newPost parameters are an application key, sent empty, then the blog ID, user
    // name, password, content and the publish flag.
    ASSERT_EQ(call.params.size(), 6);
    EXPECT_EQ(call.params[0], QVariant(QStringLiteral("")));
    EXPECT_EQ(call.params[1].toInt(), 3);
    EXPECT_EQ(call.params[4].toString(), QStringLiteral("Words"));
    // The publish flag goes as a boolean, not as a number.
    const QByteArray body = weblog->server().requests(QStringLiteral("POST"), QStringLiteral("/xmlrpc.php")).last().body;
    // Looks at the raw XML because a decoded value could be converted and hide its type. The blog
    // ID is 3, so an integer 1 in the body could only be the flag.
    EXPECT_TRUE(body.contains("<boolean>1</boolean>")) << body.toStdString();
    EXPECT_FALSE(body.contains("<int>1</int>")) << body.toStdString();
}

TEST_F(KRPublishingRoadTest, AWeblogKeepsADraftADraftAndFilesThePostUnderItsCategories)
{
    // An empty status, as in the import case, is published like "published"; only "draft" is kept
    // back. The Blogger cases file nothing, even when the post names a category.
    const struct
    {
        const char* name;
        QString app;
        QString status;
        QStringList categories;
        QString kept;
        // The weblog starts with "Links" alone. "links" must end up under that existing name
        // whatever its case, and "Trips & Walks", which the weblog lacks, must still be there
        // afterwards with its ampersand intact.
        QStringList filed;
    } cases[] = {
        {"WordPress draft", QStringLiteral("WordPress"), QStringLiteral("draft"),
         {QStringLiteral("Links"), QStringLiteral("Trips & Walks")}, QStringLiteral("draft"),
         {QStringLiteral("Links"), QStringLiteral("Trips & Walks")}},
        {"WordPress post", QStringLiteral("WordPress"), QStringLiteral("published"), {QStringLiteral("links")},
         QStringLiteral("publish"), {QStringLiteral("Links")}},
        {"WordPress import", QStringLiteral("WordPress"), QString(), {}, QStringLiteral("publish"), {}},
        {"Blogger draft", QStringLiteral("Movable Type"), QStringLiteral("draft"), {QStringLiteral("Links")},
         QStringLiteral("draft"), {}},
        {"Blogger post", QStringLiteral("Movable Type"), QStringLiteral("published"), {}, QStringLiteral("publish"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useWeblog(c.app);
        weblog->setCategories({{12, QStringLiteral("Links")}});
        KRPublishingRoad::Post post;
        post.title = QStringLiteral("A title");
        post.content = QStringLiteral("Words");
        post.status = c.status;
        post.categories = c.categories;
        ASSERT_TRUE(publish(post)->succeeded);
        ASSERT_EQ(weblog->posts().size(), 1);
        // Checks the post as the weblog stored it and not the call's parameters, so one set of
        // checks serves both the WordPress and the Blogger method.
        const QVariantMap made = weblog->posts().first();
        EXPECT_EQ(made.value("status").toString(), c.kept);
        EXPECT_EQ(made.value("categories").toStringList(), c.filed);
    }
}

TEST_F(KRPublishingRoadTest, WeblogFailuresSayWhyAndMissingSettingsSendNothing)
{
    useWeblog(QStringLiteral("WordPress"));
    // Overwrites the password that useWeblog stored, so the weblog is reached but turns the
    // sign-in down.
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, username(), QStringLiteral("wrong")));
    KRPublishingRoad::Post post;
    post.content = QStringLiteral("Words");
    const auto fault = publish(post);
    EXPECT_FALSE(fault->succeeded);
    EXPECT_EQ(fault->title, QStringLiteral("Error Sending Post"));
    // The message carries the weblog's reason together with its fault code.
    EXPECT_EQ(fault->message, QStringLiteral("Incorrect username or password. (error: 403)"));
    EXPECT_EQ(weblog->calls().size(), 1);

    // The passes add up: the password stays removed when the user name is blanked, so the second
    // one runs with both gone.
    for (const QString& missing : {QStringLiteral("password"), QStringLiteral("user name")}) {
        SCOPED_TRACE(missing.toStdString());
        if (missing == QLatin1String("password"))
            KeychainStore::remove(KeychainServices::ExternalBlog, username());
        else
            KRSettings::setString(QString(), SettingsKeys::ExternalBlogUsername);
        const auto refused = publish(post);
        EXPECT_FALSE(refused->succeeded);
        EXPECT_EQ(refused->title, QStringLiteral("Error Sending Post"));
        EXPECT_EQ(refused->message, KRPublishingRoad::kSettingsMessage);
        // The count stays at the one call made with the wrong password: missing settings are
        // noticed before anything is sent.
        EXPECT_EQ(weblog->calls().size(), 1);
    }
}

TEST_F(KRPublishingRoadTest, AFileOnDiskGoesOutAsItsBytesOnEveryRoad)
{
    // 262,149 bytes, which is 5 more than 256 KiB, so reading in blocks of a power of two such as
    // 64 KiB ends on a short block. The i * 37 part alone would repeat every 256 bytes; adding i /
    // 97 breaks that pattern, so lost or misplaced bytes are easier to notice.
    QByteArray content;
    for (int i = 0; i < (1 << 18) + 5; ++i)
        content.append(char((i * 37 + i / 97) & 0xff));
    const QString path = env().tempFolder() + QStringLiteral("/clip.m4a");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out what is still buffered; the upload opens the file by its path and must
    // find all of it there.
    file.close();
    const QString missing = env().tempFolder() + QStringLiteral("/gone.m4a");

    enum class Road { Hosted, Micropub, Weblog };
    for (const Road r : {Road::Hosted, Road::Micropub, Road::Weblog}) {
        SCOPED_TRACE(int(r));
        // On for the hosted pass only. It has to go off again for the other two, which would
        // otherwise not use the external settings.
        KRSettings::setBool(r == Road::Hosted, SettingsKeys::HasBrindleBlog);
        if (r == Road::Micropub)
            useMicropub(true);
        if (r == Road::Weblog)
            useWeblog(QStringLiteral("WordPress"));
        // What reached the blog: the file part's bytes, name and type.
        auto received = [&]() -> std::optional<MultipartPart> {
            // Meant for the hosted and Micropub passes. site is still null during the hosted pass,
            // which is fine because the conditional evaluates only the branch it picks.
            const QList<RecordedRequest> sent = r == Road::Hosted
                                                    ? env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub/media"))
                                                    : site->server().requests(QStringLiteral("POST"), QStringLiteral("/media"));
            for (const MultipartPart& part : sent.isEmpty() ? QList<MultipartPart>() : sent.last().multipartParts()) {
                if (part.name == QLatin1String("file"))
                    return part;
            }
            return std::nullopt;
        };
        // Counts what has arrived on the current road: stored media for the weblog, POST requests
        // to the media address for the other two.
        auto sentCount = [&] {
            if (r == Road::Weblog)
                return int(weblog->media().size());
            return int(r == Road::Hosted ? env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub/media")).size()
                                         : site->server().requests(QStringLiteral("POST"), QStringLiteral("/media")).size());
        };

        // The bytes are left empty and the path is given, so the content compared below can only
        // have come from the disk.
        const auto sent = upload({QByteArray(), QStringLiteral("clip.m4a"), QStringLiteral("audio/mp4"), false, path});
        ASSERT_TRUE(sent.has_value());
        ASSERT_TRUE(sent->succeeded) << sent->message.toStdString();
        if (r == Road::Weblog) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both byte arrays in full
            // on a mismatch.
            EXPECT_TRUE(weblog->media().last().value("bits").toByteArray() == content);
            EXPECT_EQ(weblog->media().last().value("type").toString(), QStringLiteral("audio/mp4"));
        } else {
            const std::optional<MultipartPart> part = received();
            ASSERT_TRUE(part.has_value());
            EXPECT_TRUE(part->data == content) << "the bytes sent differ from the file's";
            EXPECT_EQ(part->filename, QStringLiteral("clip.m4a"));
            EXPECT_EQ(part->contentType, QByteArray("audio/mp4"));
        }

        // A file gone by the time it is sent: the upload fails naming it, and nothing goes out.
        const int before = sentCount();
        const auto failed = upload({QByteArray(), QStringLiteral("gone.m4a"), QStringLiteral("audio/mp4"), false, missing});
        ASSERT_TRUE(failed.has_value());
        EXPECT_FALSE(failed->succeeded);
        // With the photo flag false the title speaks of a file; the failed photo upload in the
        // Micropub test says "Error Uploading Photo".
        EXPECT_EQ(failed->title, QStringLiteral("Error Uploading File"));
        EXPECT_TRUE(failed->message.contains(QStringLiteral("gone.m4a"))) << failed->message.toStdString();
        EXPECT_EQ(sentCount(), before);
    }
}
