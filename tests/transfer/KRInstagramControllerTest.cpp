/*
 * Checks the photo importers end to end: a test builds an export on disk, runs a controller over
 * it and reads back what a local server received. A photo travels as an upload first and then as a
 * post that refers to it, so failures are scripted at either step. runImport() picks entries by
 * their position in photos() and waits for the run to end, after which the recorded requests are
 * compared. The export has to be complete on disk before a controller is constructed, because its
 * list of photos is read straight after construction.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

#include "platform/KeychainStore.h"
#include "shell/service/SecretTransport.h"
#include "testing/LocalWeblog.h"
#include "tests/transfer/ExportTest.h"
#include "transfer/KRInstagramController.h"
#include "transfer/QBGlassController.h"

class KRInstagramControllerTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        SecretTransport::reset();
        KRSettings::setString(true, SettingsKeys::HasBrindleBlog);
        // The root of the export. Paths in the index are relative to it, while the index itself
        // lies two folders further down.
        m_root = env().root() + QStringLiteral("/export");
        // QFile::open() creates no folders, so the index's folder must exist before a test opens
        // postsPath() directly.
        QDir().mkpath(m_root + QStringLiteral("/your_instagram_activity/media"));
    }
    void TearDown() override
    {
        // Only the weblog test stores this password, but removing it here also covers a test that
        // an ASSERT ended early.
        KeychainStore::remove(KeychainServices::ExternalBlog, QStringLiteral("editor"));
        HttpClient::clearSharedConnectionCache();
        ExportTest::TearDown();
    }

    // Returns void because the ASSERT macros return from the function they stand in. A failed save
    // is therefore recorded as a failure, but the calling test carries on. The format is passed on
    // explicitly, so a ".png" path needs "PNG" as well.
    static void writeImage(const QString& path, const QSize& size, const char* format = "JPG")
    {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(size, QImage::Format_RGB32);
        // A QImage made from a size starts with undefined pixels, so it is filled before saving.
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(path, format));
    }
    static void writeJSON(const QString& path, const QVariant& value)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope, so a controller built after
        // this call reads the whole text.
        file.write(QJsonDocument::fromVariant(value).toJson());
    }
    // One picture of an entry. The timestamp is in seconds since 1970 in UTC: 1000 is published as
    // 00:16:40 on the first day.
    static QVariantMap media(const QString& uri, qint64 timestamp, const QString& title)
    {
        return {{"uri", uri}, {"creation_timestamp", timestamp}, {"title", title}};
    }
    // An entry may hold several pictures. Selections count entries, while uploads and posts count
    // pictures, so selecting one entry with two pictures gives two posts.
    static QVariantMap entry(const QVariantList& items) { return {{"media", items}}; }

    QString postsPath() const { return m_root + QStringLiteral("/your_instagram_activity/media/posts_1.json"); }

    bool runImport(KRInstagramController& importer, const QSet<int>& selection)
    {
        importer.window();
        importer.setSelected(selection);
        importer.import();
        // A halted import counts as ended here, so true says nothing about success. Callers tell
        // the two apart by isHalted() or the summary text.
        return waitFor([&] { return !importer.isRunning() || importer.isHalted(); });
    }

    // The path is matched whole: "/micropub" does not take in the uploads to "/micropub/media", so
    // posts and uploads can be counted apart.
    QList<RecordedRequest> hostedPosts() { return env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub")); }
    int hostedUploads() { return env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub/media")); }

    QString m_root;
};

// Mixes good pictures with items that must be passed over, spread over the posts index and the
// Threads index. Four entries are listed, yet three posts go out, and what is passed over raises
// no alert.
TEST_F(KRInstagramControllerTest, InstagramAndThreadsGiveOnePostPerPhoto)
{
    writeImage(m_root + QStringLiteral("/media/posts/202401/a.jpg"), {40, 30});
    writeImage(m_root + QStringLiteral("/media/posts/202401/b.png"), {30, 40}, "PNG");
    writeImage(m_root + QStringLiteral("/media/threads/t.jpg"), {20, 20});
    // A real picture just above the export's root. Following "../outside.jpg" would add a fourth
    // upload, so the count of 3 below shows that the path is not followed.
    writeImage(env().root() + QStringLiteral("/outside.jpg"), {20, 20});
    QFile video(m_root + QStringLiteral("/media/posts/202401/v.mp4"));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("not a picture");
    video.close();
    // The entries are deliberately out of time order, so the listing has to sort them. The last
    // element is no entry at all and must not spoil the others.
    writeJSON(postsPath(),
              QVariantList{entry({media("media/posts/202401/b.png", 2000, "second"), media("media/posts/202401/v.mp4", 2001, "video")}),
                           entry({media("media/posts/202401/a.jpg", 1000, "@ann at the sea @bo")}),
                           entry({media("../outside.jpg", 1500, "climbs"), media("/etc/hostname", 1600, "absolute"),
                                  media("media//a.jpg", 1700, "empty part")}),
                           QVariant(QStringLiteral("not an entry"))});
    writeJSON(m_root + QStringLiteral("/your_instagram_activity/threads/threads_and_replies.json"),
              QVariantMap{{"text_post_app_text_posts",
                           QVariantList{entry({media("", 2500, "text only")}), entry({media("media/threads/t.jpg", 500, "thread")})}}});

    KRInstagramController importer(postsPath());
    // The root is worked out from the path of the index alone, by dropping the file name and the
    // two folders above it.
    EXPECT_EQ(importer.rootFolder(), QDir(m_root).absolutePath());
    // Oldest first, the Threads post among them.
    ASSERT_EQ(importer.photos().size(), 4);
    // The order is 500, 1000, 1500, 2000. Position 2 is the entry whose three paths are all
    // refused: it is still listed, but nothing is published for it. The Threads post without a
    // picture is not listed.
    EXPECT_EQ(importer.photos().at(0).first().title, QStringLiteral("thread"));
    EXPECT_EQ(importer.photos().at(1).first().title, QStringLiteral("@ann at the sea @bo"));
    EXPECT_EQ(importer.photos().at(3).first().title, QStringLiteral("second"));
    importer.window();
    EXPECT_EQ(importer.summaryText(), QStringLiteral("4 photos (0 selected)"));
    // With nothing selected there is nothing to import.
    EXPECT_FALSE(importer.canImport());

    ASSERT_TRUE(runImport(importer, {0, 1, 2, 3}));
    EXPECT_EQ(importer.summaryText(), QStringLiteral("Import finished"));
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_EQ(hostedUploads(), 3);
    const QList<RecordedRequest> posts = hostedPosts();
    ASSERT_EQ(posts.size(), 3);
    // 500 seconds are 8:20, 1000 are 16:40 and 2000 are 33:20. The title keeps its leading "@" in
    // the list, but the published text drops it; the "@" before "bo" stays, as it is not at the
    // start.
    const QList<std::pair<QString, QString>> expected = {{"thread", "1970-01-01T00:08:20+0000"},
                                                         {"ann at the sea @bo", "1970-01-01T00:16:40+0000"},
                                                         {"second", "1970-01-01T00:33:20+0000"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(posts[i].formValue("content"), expected[i].first);
        EXPECT_EQ(posts[i].formValue("published"), expected[i].second);
        EXPECT_EQ(posts[i].formValue("name"), QString(""));
        EXPECT_EQ(posts[i].formValue("mp-destination"), QStringLiteral("blog-uid"));
        EXPECT_TRUE(posts[i].formValue("photo").startsWith(env().service().baseUrl() + QStringLiteral("/uploads/")));
    }
    // Uploads go as JPEG, named by the client.
    const auto parts = env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub/media")).at(0).multipartParts();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1].filename, QStringLiteral("image.jpg"));
    EXPECT_EQ(parts[1].contentType, QByteArray("image/jpeg"));
    // JPEG data opens with these two bytes, so the content is checked and not just the declared
    // type.
    EXPECT_TRUE(parts[1].data.startsWith("\xff\xd8"));
}

TEST_F(KRInstagramControllerTest, AnUnreadableExportListsNothing)
{
    // An object where a list is expected, text that does not parse, and a list whose elements are
    // not entries. Each must give an empty list and still let the controller be constructed.
    for (const QByteArray& text : {QByteArray("{\"media\": []}"), QByteArray("not json"), QByteArray("[1, \"a\"]")}) {
        QFile file(postsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closed before the controller is built, so that the text has left the buffer when it is
        // read.
        file.close();
        KRInstagramController importer(postsPath());
        EXPECT_TRUE(importer.photos().isEmpty()) << text.toStdString();
    }
}

TEST_F(KRInstagramControllerTest, ATimeOutOfRangeIsNoTime)
{
    // The large values are valid JSON numbers but lie far beyond the range of qint64, about 9.2e18
    // either way. Converting such a double to an integer is undefined in C++, so the time has to
    // be dropped first. The item itself stays in the entry, with no timestamp.
    const QByteArray text = "[{\"media\": [{\"uri\": \"a.jpg\", \"creation_timestamp\": 1704067200},"
                            "{\"uri\": \"b.jpg\", \"creation_timestamp\": 8.8e88},"
                            "{\"uri\": \"c.jpg\", \"creation_timestamp\": -1e300}]}]";
    const QList<KRInstagramController::Entry> entries = KRInstagramController::postsEntries(text);
    ASSERT_EQ(entries.size(), 1);
    ASSERT_EQ(entries.first().size(), 3);
    EXPECT_EQ(entries.first().at(0).timestamp, std::optional<qint64>(1704067200));
    EXPECT_FALSE(entries.first().at(1).timestamp.has_value());
    EXPECT_FALSE(entries.first().at(2).timestamp.has_value());
}

TEST_F(KRInstagramControllerTest, AGlassFolderGivesOnePostPerImageAndPassesLinksOver)
{
    const QString folder = env().root() + QStringLiteral("/glass");
    writeImage(folder + QStringLiteral("/one.jpg"), {10, 10});
    writeImage(folder + QStringLiteral("/two.png"), {10, 10}, "PNG");
    writeImage(folder + QStringLiteral("/inner/three.jpg"), {10, 10});
    writeImage(env().root() + QStringLiteral("/elsewhere.jpg"), {10, 10});
    QFile::link(env().root() + QStringLiteral("/elsewhere.jpg"), folder + QStringLiteral("/link.jpg"));
    QFile text(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    QFile one(folder + QStringLiteral("/one.jpg"));
    // Opened for reading and writing because WriteOnly alone would truncate the picture, and
    // setFileTime() needs an open file.
    ASSERT_TRUE(one.open(QIODevice::ReadWrite));
    // A Glass folder has no index, so the file's modification time becomes the publication date:
    // 1700000000 is 22:13:20 UTC on 14 November 2023.
    one.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime);
    one.close();

    QBGlassController importer(folder);
    ASSERT_EQ(importer.photos().size(), 2);
    EXPECT_EQ(importer.window()->windowTitle(), QStringLiteral("Import from Glass"));
    // runImport() takes the Instagram controller by reference, so the Glass importer is run
    // through the same base class and the same steps.
    ASSERT_TRUE(runImport(importer, {0, 1}));
    const QList<RecordedRequest> posts = hostedPosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].formValue("content"), QString(""));
    EXPECT_EQ(posts[0].formValue("published"), QStringLiteral("2023-11-14T22:13:20+0000"));
}

TEST_F(KRInstagramControllerTest, WeblogPostsCarryThePhotoAsAnEscapedImageElement)
{
    struct Case
    {
        QSizeF size;
        QString element;
    };
    // The longer side is limited to 1200 and the other follows in proportion: 4000 by 3000 is
    // scaled by 0.3 to 1200 by 900. Smaller pictures are not enlarged, and an empty size must not
    // lead to a division by zero.
    const Case cases[] = {
        {{4000, 3000}, QStringLiteral("<img src=\"u\" width=\"1200\" height=\"900\">")},
        {{3000, 4000}, QStringLiteral("<img src=\"u\" width=\"900\" height=\"1200\">")},
        {{800, 600}, QStringLiteral("<img src=\"u\" width=\"800\" height=\"600\">")},
        {{0, 0}, QStringLiteral("<img src=\"u\" width=\"0\" height=\"0\">")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRInstagramController::imageElement(QStringLiteral("u"), c.size), c.element);
    // A quote in the address would end the src attribute early, so quotes and ampersands are
    // written as entities.
    EXPECT_EQ(KRInstagramController::imageElement(QStringLiteral("x\" onerror=\"alert(1)&y"), {1, 1}),
              QStringLiteral("<img src=\"x&quot; onerror=&quot;alert(1)&amp;y\" width=\"1\" height=\"1\">"));

    LocalWeblog weblog;
    ASSERT_TRUE(weblog.start());
    weblog.setAccount(QStringLiteral("editor"), QStringLiteral("p4ss"));
    // From here on, posts go to the weblog server instead of the hosted service. The user name and
    // password must match the account set on the server above.
    KRSettings::setString(true, SettingsKeys::ExternalBlogIsPreferred);
    KRSettings::setString(weblog.endpointUrl(), SettingsKeys::ExternalBlogEndpoint);
    KRSettings::setString(QStringLiteral("1"), SettingsKeys::ExternalBlogID);
    KRSettings::setString(QStringLiteral("editor"), SettingsKeys::ExternalBlogUsername);
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, QStringLiteral("editor"), QStringLiteral("p4ss")));

    writeImage(m_root + QStringLiteral("/media/a.jpg"), {40, 30});
    // One entry with the same file twice, so selecting position 0 gives two uploads and two posts.
    // The first has no caption, to show the element standing alone.
    writeJSON(postsPath(), QVariantList{entry({media("media/a.jpg", 1000, ""), media("media/a.jpg", 1001, "@caption")})});
    KRInstagramController importer(postsPath());
    ASSERT_TRUE(runImport(importer, {0}));
    EXPECT_EQ(importer.summaryText(), QStringLiteral("Import finished"));
    // The streamed message is evaluated only when the check fails, so last() is not called on an
    // empty list of alerts.
    EXPECT_TRUE(env().alerts().shown().isEmpty()) << env().alerts().last().message.toStdString();
    ASSERT_EQ(weblog.media().size(), 2);
    EXPECT_EQ(weblog.media().at(0).value("type").toString(), QStringLiteral("image/jpeg"));
    const QString url = weblog.media().at(0).value("url").toString();
    const QList<QVariantMap> posts = weblog.posts();
    ASSERT_EQ(posts.size(), 2);
    // blogger.newPost: the text alone, the image element without leading line breaks.
    EXPECT_EQ(posts[0].value("content").toString(), QStringLiteral("<img src=\"%1\" width=\"40\" height=\"30\">").arg(url));
    EXPECT_EQ(posts[1].value("content").toString(),
              QStringLiteral("caption\n\n<img src=\"%1\" width=\"40\" height=\"30\">").arg(weblog.media().at(1).value("url").toString()));
}

// One importer lives through all the runs, because what it remembers between them is the point:
// finished uploads and published photos must not be sent again.
TEST_F(KRInstagramControllerTest, FailuresHaltAndImportAfterStopPublishesNothingTwice)
{
    writeImage(m_root + QStringLiteral("/media/a.jpg"), {10, 10});
    writeImage(m_root + QStringLiteral("/media/b.jpg"), {10, 10});
    writeJSON(postsPath(), QVariantList{entry({media("media/a.jpg", 1000, "a")}), entry({media("media/b.jpg", 2000, "b")})});
    KRInstagramController importer(postsPath());

    struct Case
    {
        const char* path;
        ScriptedAnswer answer;
        QString title;
    };
    // The first two cases fail at the upload, the second of them with a success status but an
    // empty answer. The third lets the upload through and refuses the post, which leaves an upload
    // to reuse.
    const Case cases[] = {
        {"/micropub/media", ScriptedAnswer::json(QVariantMap{{"error", "x"}}, 500), QStringLiteral("Error Uploading Photo")},
        {"/micropub/media", ScriptedAnswer::text("", "text/plain", 202), QStringLiteral("Error Uploading Photo")},
        {"/micropub", ScriptedAnswer::json(QVariantMap{{"error", "invalid"}, {"error_description", "Nope."}}, 400),
         QStringLiteral("Error Sending Post")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared for each case, so that the count of one alert below belongs to this failure.
        env().alerts().clear();
        env().service().script(QStringLiteral("POST"), QString::fromLatin1(c.path), c.answer);
        ASSERT_TRUE(runImport(importer, {0, 1}));
        EXPECT_TRUE(importer.isHalted());
        ASSERT_EQ(env().alerts().shown().size(), 1);
        EXPECT_EQ(env().alerts().last().title, c.title);
        // On a halted import the same call ends it instead of starting another. The selection
        // survives, so the next case can run at once.
        importer.import(); // Stop
        EXPECT_FALSE(importer.isRunning());
        EXPECT_EQ(importer.summaryText(), QStringLiteral("2 photos (2 selected)"));
    }
    // The alert shows the server's description rather than its error code "invalid".
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Nope."));
    // The next run publishes each photo once, reusing the upload the failed publish left.
    const int uploadsBefore = env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub/media"));
    ASSERT_TRUE(runImport(importer, {0, 1}));
    EXPECT_EQ(importer.summaryText(), QStringLiteral("Import finished"));
    EXPECT_EQ(env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub/media")), uploadsBefore + 1);
    // Both photos are published by now, so running the same selection again must add no post.
    ASSERT_TRUE(runImport(importer, {0, 1}));
    // The matching posts are "a" refused, "a" accepted and "b" accepted, which makes 3. Taking off
    // the refused one leaves 2.
    QStringList contents;
    for (const RecordedRequest& post : hostedPosts()) {
        if (post.formValue("content") == QLatin1String("a") || post.formValue("content") == QLatin1String("b"))
            contents << post.formValue("content");
    }
    EXPECT_EQ(contents.size() - 1, 2) << contents.join(',').toStdString(); // one scripted failure plus each once
}

TEST_F(KRInstagramControllerTest, StopWhileAPhotoIsSentThenImportPublishesEachPhotoOnce)
{
    writeImage(m_root + QStringLiteral("/media/a.jpg"), {10, 10});
    writeImage(m_root + QStringLiteral("/media/b.jpg"), {10, 10});
    writeJSON(postsPath(), QVariantList{entry({media("media/a.jpg", 1000, "a")}), entry({media("media/b.jpg", 2000, "b")})});
    KRInstagramController importer(postsPath());
    QWidget* window = importer.window();
    window->show();
    QPushButton* button = nullptr;
    // The button is found by its caption and then kept by pointer, since the same button later
    // reads "Stop".
    for (QPushButton* candidate : window->findChildren<QPushButton*>())
        button = candidate->text() == QLatin1String("Import") ? candidate : button;
    ASSERT_TRUE(button);
    // Selected before the click, because nothing can be imported from an empty selection.
    importer.setSelected({0, 1});

    // The first photo's upload is held while the user presses Stop, then Import.
    const auto gate = std::make_shared<AnswerGate>();
    env().service().script(QStringLiteral("POST"), QStringLiteral("/micropub/media"), ScriptedAnswer::held(gate));
    QTest::mouseClick(button, Qt::LeftButton);
    // Waiting for the upload to reach the server makes sure that Stop meets a request under way,
    // not one still to be sent.
    ASSERT_TRUE(waitFor([&] { return hostedUploads() == 1; }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(importer.isRunning());
    EXPECT_EQ(button->text(), QStringLiteral("Import"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(importer.isRunning());
    EXPECT_EQ(button->text(), QStringLiteral("Stop"));
    gate->open();
    // The click has already started the run, so runImport() would be wrong here: its call to
    // import() would stop it.
    ASSERT_TRUE(waitFor([&] { return importer.summaryText() == QLatin1String("Import finished"); }));

    QStringList contents;
    for (const RecordedRequest& post : hostedPosts())
        contents << post.formValue("content");
    contents.sort();
    EXPECT_EQ(contents, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // One upload for each photo: the answer to the held upload still counts after Stop and Import,
    // so the first photo is not sent again.
    EXPECT_EQ(hostedUploads(), 2);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}
