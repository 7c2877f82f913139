/*
 * Drives a blog import controller from end to end against servers running on the local machine,
 * and checks both what they receive and what the user is shown. A test usually builds an archive,
 * picks where the posts should go, opens the archive, runs the import and then reads the recorded
 * requests, the alerts and the summary text. The helpers share the test environment's service
 * state, request log and settings, so the order matters: the archive is made first, which also
 * clears the log, and answers are scripted before the run that should meet them. The last test
 * needs no server, because it calls the text rewriting functions directly.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "platform/AppFolders.h"
#include "platform/KeychainStore.h"
#include "shell/service/SecretTransport.h"
#include "testing/LocalIndieAuth.h"
#include "testing/LocalWeblog.h"
#include "tests/support/ZipContents.h"
#include "tests/support/ZipFixtures.h"
#include "tests/transfer/ExportTest.h"
#include "transfer/KRBarExportController.h"
#include "transfer/QBBlogImportController.h"

// Archives imported into a blog on each of the three roads: the local service
// (hosted), a local Micropub site, and a local WordPress weblog over XML-RPC.
class QBBlogImportControllerTest : public ExportTest
{
protected:
    // Traces print the road as a number, so 0 is Hosted, 1 is Micropub and 2 is XMLRPC. Reordering
    // the values changes what a failure message means.
    enum class Road { Hosted, Micropub, XMLRPC };

    void SetUp() override
    {
        ExportTest::SetUp();
        SecretTransport::reset();
        KRSettings::setString(true, SettingsKeys::HasBrindleBlog);
    }
    // Both passwords are removed whichever road the test took, so that none is left for the next
    // test. This happens before the base class tears down, while username() still belongs to this
    // test's set-up.
    void TearDown() override
    {
        KeychainStore::remove(KeychainServices::ExternalBlog, QStringLiteral("editor"));
        KeychainStore::remove(KeychainServices::ExternalMicropub, username());
        HttpClient::clearSharedConnectionCache();
        ExportTest::TearDown();
    }

    // Selects a road by writing settings, and starts the local server that road needs. An ASSERT
    // that fails in here returns from this helper only; the calling test carries on, possibly with
    // a server that did not start.
    void useRoad(Road road)
    {
        if (road == Road::Hosted) {
            // The hosted road only turns the preference off. Settings left by an external road
            // stay as they are.
            KRSettings::setString(false, SettingsKeys::ExternalBlogIsPreferred);
            return;
        }
        KRSettings::setString(true, SettingsKeys::ExternalBlogIsPreferred);
        if (road == Road::Micropub) {
            m_site = std::make_unique<LocalIndieAuth>();
            ASSERT_TRUE(m_site->start());
            // The token the site issues and the one in the keychain must be the same text, since
            // sign-in itself is not played through here.
            m_site->setIssuedToken(QStringLiteral("bearer-token"));
            ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, username(), QStringLiteral("bearer-token")));
            KRSettings::setString(m_site->siteUrl(), SettingsKeys::ExternalMicropubMe);
            KRSettings::setString(m_site->micropubEndpoint(), SettingsKeys::ExternalBlogURL);
            KRSettings::setString(m_site->mediaEndpoint(), SettingsKeys::ExternalMediaURL);
            return;
        }
        // When one test walks through the roads, the Micropub round has left its site address in
        // this setting, so it is blanked before the weblog is set up.
        KRSettings::setString(QString(), SettingsKeys::ExternalMicropubMe);
        m_weblog = std::make_unique<LocalWeblog>();
        ASSERT_TRUE(m_weblog->start());
        // Account, password and blog ID repeat the values that useWeblogSettings() stores; change
        // them in both places.
        m_weblog->setAccount(QStringLiteral("editor"), QStringLiteral("p4ss"));
        m_weblog->setBlogID(QStringLiteral("1"));
        useWeblogSettings(m_weblog->endpointUrl());
    }

    // Kept apart from useRoad() so that a test can name an endpoint with no local weblog behind
    // it. It writes both the settings and the keychain password.
    void useWeblogSettings(const QString& endpoint)
    {
        KRSettings::setString(true, SettingsKeys::ExternalBlogIsPreferred);
        KRSettings::setString(endpoint, SettingsKeys::ExternalBlogEndpoint);
        KRSettings::setString(QStringLiteral("1"), SettingsKeys::ExternalBlogID);
        KRSettings::setString(QStringLiteral("editor"), SettingsKeys::ExternalBlogUsername);
        KRSettings::setString(QStringLiteral("WordPress"), SettingsKeys::ExternalBlogApp);
        ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, QStringLiteral("editor"), QStringLiteral("p4ss")));
    }

    // An archive written by the exporter from a blog of two posts, one showing
    // a photo; the blog is emptied afterwards, so that the import goes to a
    // blog of its own.
    QString exportedArchive()
    {
        {
            // The lock is held for this block only and let go before the helpers and the exporter
            // run. Posts from an earlier round would otherwise end up in this archive too.
            std::lock_guard guard(env().service().state().mutex);
            env().service().state().blogPosts.clear();
            env().service().state().blogUploads.clear();
            env().service().state().blogFiles.clear();
        }
        // The address returned here is put into the post twice, as the image source and as the
        // link target, because arg() replaces both places marked %1. Tests count two new addresses
        // after the import for this reason.
        const QString photo = addUpload(QStringLiteral("/uploads/2024/photo.jpg"), utc(2024, 3, 1), "JPEG bytes");
        // The newer post is added first, and tests rely on Fish being at index 0 in the importer
        // and first among the posts sent.
        addPost({QStringLiteral("2"), QStringLiteral("Fish"),
                 QStringLiteral("<p>Look: <img src=\"%1\" alt=\"p\"> <a href=\"%1\">big</a></p>").arg(photo),
                 utc(2024, 3, 5, 8, 7, 9), QStringLiteral("https://127.0.0.2/2024/03/05/fish.html")});
        // This post has no title, which lets the import of untitled posts be checked as well.
        addPost({QStringLiteral("1"), QString(), QStringLiteral("Hello"), utc(2024, 1, 1),
                 QStringLiteral("https://127.0.0.2/2024/01/01/hello.html")});
        const QString archive = env().root() + QStringLiteral("/blog.bar");
        KRBarExportController exporter;
        bool succeeded = false;
        // The callback writes to a local variable by reference, so the exporter has to finish
        // before this function returns. runToEnd() waits for that, and only then is the result
        // checked.
        exporter.exportToPath(archive, {}, {}, [&](bool ok, const QString&) { succeeded = ok; });
        EXPECT_TRUE(runToEnd(exporter));
        EXPECT_TRUE(succeeded);
        {
            std::lock_guard guard(env().service().state().mutex);
            env().service().state().blogPosts.clear();
            env().service().state().blogUploads.clear();
        }
        // Requests logged up to here are dropped, so that later counts cover the import alone.
        env().service().clearLog();
        // The import must name this blog as its destination; the hosted checks look for the same
        // text in mp-destination.
        KRSettings::setString(QStringLiteral("second-blog"), SettingsKeys::CurrentDestinationUID);
        return archive;
    }

    // A blog archive of the given feed items and files.
    QString handmadeArchive(const QVariantList& items, std::vector<ZipFixtureEntry> files = {})
    {
        const QString archive = env().root() + QStringLiteral("/handmade.bar");
        // The JSON first lands in the entry's name, as its first member. The swap moves it to data
        // and leaves the name empty until the next statement sets it. The feed is therefore the
        // last entry in the archive, after the files passed in.
        files.push_back({QJsonDocument::fromVariant(QVariantMap{{"items", items}}).toJson(), {}});
        std::swap(files.back().name, files.back().data);
        files.back().name = "feed.json";
        EXPECT_TRUE(writeZipFixture(archive, files));
        return archive;
    }

    // Returns an importer that has finished reading, whether or not the archive was accepted; the
    // summary text tells which. The check is an EXPECT because GoogleTest's ASSERT macros cannot
    // be used in a function that returns a value.
    std::unique_ptr<QBBlogImportController> open(const QString& archive)
    {
        auto importer = std::make_unique<QBBlogImportController>(archive);
        importer->window();
        EXPECT_TRUE(waitFor([&] { return !importer->isReading(); }));
        return importer;
    }

    // True means that the run ended in time, not that it succeeded. A run stopped by an error
    // returns true as well, so callers look at the alerts and the summary for the outcome.
    bool runImport(QBBlogImportController& importer)
    {
        importer.runImport();
        return waitFor([&] { return !importer.isRunning(); });
    }

    // Reads the log since it was last cleared. Refused posts are included: one answered with 500
    // counts like any other.
    QList<RecordedRequest> hostedPosts() { return env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub")); }
    int hostedUploads() { return env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub/media")); }

    // These are set only once useRoad() has chosen their road, and tests that loop over roads
    // reset them at the end of a round. Do not use one on another road.
    std::unique_ptr<LocalIndieAuth> m_site;
    std::unique_ptr<LocalWeblog> m_weblog;
};

TEST_F(QBBlogImportControllerTest, ImportsAnExportedArchiveOnEveryRoad)
{
    // The archive is exported again in each round, because the helper also empties the blog and
    // the log that the hosted checks read.
    for (const Road road : {Road::Hosted, Road::Micropub, Road::XMLRPC}) {
        SCOPED_TRACE(int(road));
        const QString archive = exportedArchive();
        useRoad(road);
        auto importer = open(archive);
        EXPECT_EQ(importer->summaryText(), QStringLiteral("2 posts (1 upload)"));
        EXPECT_EQ(importer->posts().at(0).title, QStringLiteral("Fish"));
        ASSERT_TRUE(runImport(*importer));
        EXPECT_EQ(importer->summaryText(), QStringLiteral("Import finished."));
        EXPECT_TRUE(env().alerts().shown().isEmpty()) << env().alerts().last().message.toStdString();

        // The roads deliver posts as form fields or as XML-RPC values. Each branch brings them
        // into this one shape, so that the checks after the branches can be shared.
        struct Sent
        {
            QString title, content, published;
        };
        QList<Sent> sent;
        QString uploaded;
        if (road == Road::Hosted) {
            EXPECT_EQ(importer->hostnameText(), QStringLiteral("127.0.0.2"));
            ASSERT_EQ(hostedUploads(), 1);
            const RecordedRequest upload = env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub/media")).at(0);
            const auto parts = upload.multipartParts();
            // The size is asserted because the parts are read by index: the destination comes
            // first and the file second.
            ASSERT_EQ(parts.size(), 2);
            EXPECT_EQ(parts[0].name, QStringLiteral("mp-destination"));
            EXPECT_EQ(parts[0].data, QByteArray("second-blog"));
            EXPECT_EQ(parts[1].filename, QStringLiteral("photo.jpg"));
            EXPECT_EQ(parts[1].contentType, QByteArray("image/jpeg"));
            EXPECT_EQ(parts[1].data, QByteArray("JPEG bytes"));
            // The new address is expected under the year of the run, not the year the photo has in
            // the archive.
            uploaded = env().service().baseUrl() + QStringLiteral("/uploads/%1/photo.jpg").arg(QDate::currentDate().year());
            for (const RecordedRequest& post : hostedPosts()) {
                EXPECT_EQ(post.formValue(QStringLiteral("mp-destination")), QStringLiteral("second-blog"));
                // Hosted posts carry a destination and no h field. On the Micropub road it is the
                // other way round: h is entry and there is no destination.
                EXPECT_TRUE(post.formValue(QStringLiteral("h")).isNull());
                sent << Sent{post.formValue("name"), post.formValue("content"), post.formValue("published")};
            }
        } else if (road == Road::Micropub) {
            EXPECT_EQ(importer->hostnameText(), QStringLiteral("127.0.0.1"));
            ASSERT_EQ(m_site->server().count(QStringLiteral("POST"), QStringLiteral("/media")), 1);
            uploaded = m_site->baseUrl() + QStringLiteral("/uploads/1.jpg");
            for (const RecordedRequest& post : m_site->server().requests(QStringLiteral("POST"), QStringLiteral("/micropub"))) {
                EXPECT_EQ(post.formValue(QStringLiteral("h")), QStringLiteral("entry"));
                EXPECT_TRUE(post.formValue(QStringLiteral("mp-destination")).isNull());
                sent << Sent{post.formValue("name"), post.formValue("content"), post.formValue("published")};
            }
        } else {
            ASSERT_EQ(m_weblog->media().size(), 1);
            EXPECT_EQ(m_weblog->media().at(0).value("type").toString(), QStringLiteral("image/jpeg"));
            EXPECT_EQ(m_weblog->media().at(0).value("bits").toByteArray(), QByteArray("JPEG bytes"));
            EXPECT_TRUE(m_weblog->media().at(0).value("name").toString().endsWith(QLatin1String(".jpg")));
            uploaded = m_weblog->media().at(0).value("url").toString();
            // The weblog hands back a date value rather than text, so it is turned into UTC and
            // written in ISO form, which ends in Z. That is why the expected date below differs by
            // road.
            for (const QVariantMap& post : m_weblog->posts())
                sent << Sent{post.value("title").toString(), post.value("content").toString(),
                             post.value("date").toDateTime().toUTC().toString(Qt::ISODate)};
        }
        // Asserted before the list is indexed; a missing post would otherwise read past its end.
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].title, QStringLiteral("Fish"));
        // The image and the link around it both show the new address.
        EXPECT_EQ(sent[0].content.count(uploaded), 2) << sent[0].content.toStdString();
        EXPECT_FALSE(sent[0].content.contains(QLatin1String("127.0.0.2")));
        EXPECT_EQ(sent[1].content, QStringLiteral("Hello"));
        if (road == Road::XMLRPC) {
            EXPECT_EQ(sent[0].published, QStringLiteral("2024-03-05T08:07:09Z"));
        } else {
            EXPECT_EQ(sent[0].published, QStringLiteral("2024-03-05T08:07:09+0000"));
            // Qt treats a null string and an empty one as equal, so this holds whether the name
            // field is blank or absent.
            EXPECT_EQ(sent[1].title, QString(""));
        }
        // Each round starts its own server, and the check for no alerts expects an empty list, so
        // both are cleared before the next road.
        m_site.reset();
        m_weblog.reset();
        env().alerts().clear();
    }
}

TEST_F(QBBlogImportControllerTest, RestoringABackupKeepsDraftsDrafts)
{
    {
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().blogPosts.clear();
    }
    // The final true makes this post a draft; the one after it leaves the argument out and is
    // published.
    addPost({QStringLiteral("2"), QStringLiteral("Not yet"), QStringLiteral("Half written"), utc(2024, 3, 5),
             QStringLiteral("https://127.0.0.2/drafts/2"), {QStringLiteral("Notes")}, true});
    addPost({QStringLiteral("1"), QStringLiteral("Out"), QStringLiteral("For everyone"), utc(2024, 1, 1),
             QStringLiteral("https://127.0.0.2/2024/01/01/out.html"), {QStringLiteral("Links"), QStringLiteral("Notes")}});
    const QString archive = env().root() + QStringLiteral("/backup.bar");
    KRBarExportController exporter;
    bool succeeded = false;
    exporter.exportToPath(archive, {}, {}, [&](bool ok, const QString&) { succeeded = ok; });
    ASSERT_TRUE(runToEnd(exporter));
    ASSERT_TRUE(succeeded);
    // Other readers of the feed find JSON Feed's members; the status is in the extension.
    const QVariantList items = QJsonDocument::fromJson(zipContents(archive).at(QStringLiteral("feed.json")))
                                   .toVariant().toMap().value("items").toList();
    ASSERT_EQ(items.size(), 2);
    // The whole map is compared, so a further member in the draft's extension would fail here. For
    // the published post only the status is compared.
    EXPECT_EQ(items[0].toMap().value("_quillby").toMap(),
              (QVariantMap{{"status", "draft"}, {"categories", QVariantList{"Notes"}}}));
    EXPECT_EQ(items[1].toMap().value("_quillby").toMap().value("status").toString(), QStringLiteral("published"));
    {
        // Empties the blog again, so that the statuses read after the hosted round come from
        // restored posts alone.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().blogPosts.clear();
    }

    // Both rounds read the same archive, but each opens it with a new importer. An importer
    // remembers what it has published and would send nothing the second time.
    for (const Road road : {Road::Hosted, Road::Micropub}) {
        SCOPED_TRACE(int(road));
        env().service().clearLog();
        useRoad(road);
        auto importer = open(archive);
        ASSERT_TRUE(runImport(*importer));
        EXPECT_EQ(importer->summaryText(), QStringLiteral("Import finished."));
        const QList<RecordedRequest> sent =
            road == Road::Hosted ? hostedPosts() : m_site->server().requests(QStringLiteral("POST"), QStringLiteral("/micropub"));
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].formValue("name"), QStringLiteral("Not yet"));
        // A draft is marked by post-status. A published post is sent without that field at all,
        // which the next check confirms.
        EXPECT_EQ(sent[0].formValue("post-status"), QStringLiteral("draft"));
        EXPECT_TRUE(sent[1].formValue("post-status").isNull());
        if (road == Road::Hosted) {
            // The blog lists the restored draft among its drafts, not its published posts.
            std::lock_guard guard(env().service().state().mutex);
            // Each entry is written as name, colon, status. The published post has no post-status,
            // so value(0) on an empty list gives an empty text and the entry reads "Out: ".
            // Sorting keeps the check free of the order in which the service stores posts.
            QStringList statuses;
            for (const QVariantMap& item : std::as_const(env().service().state().blogPosts)) {
                const QVariantMap properties = item.value("properties").toMap();
                statuses << properties.value("name").toList().value(0).toString() + ": " +
                                properties.value("post-status").toList().value(0).toString();
            }
            statuses.sort();
            EXPECT_EQ(statuses, (QStringList{QStringLiteral("Not yet: draft"), QStringLiteral("Out: ")}));
        }
        m_site.reset();
    }
}

TEST_F(QBBlogImportControllerTest, APublishErrorStopsAndTheNextImportGoesOnWithTheRest)
{
    auto importer = open(exportedArchive());
    // The scripted answer serves one request only. The first post gets the 500, and later ones are
    // answered normally.
    env().service().script(QStringLiteral("POST"), QStringLiteral("/micropub"),
                           ScriptedAnswer::json(QVariantMap{{"error", "server_error"}}, 500));
    ASSERT_TRUE(runImport(*importer));
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Post"));
    // A stopped run shows the counts again.
    EXPECT_EQ(importer->summaryText(), QStringLiteral("2 posts (1 upload)"));
    // One request shows that the second post was not tried after the first had failed.
    EXPECT_EQ(hostedPosts().size(), 1);

    // The second run publishes what is left, and uploads nothing again.
    ASSERT_TRUE(runImport(*importer));
    EXPECT_EQ(importer->summaryText(), QStringLiteral("Import finished."));
    EXPECT_EQ(hostedUploads(), 1);
    // Three requests in all: the failed Fish from the first run, then Fish again and Hello from
    // the second.
    ASSERT_EQ(hostedPosts().size(), 3);
    EXPECT_EQ(hostedPosts().at(1).formValue("name"), QStringLiteral("Fish"));
    EXPECT_EQ(hostedPosts().at(2).formValue("content"), QStringLiteral("Hello"));
    // With nothing left to publish, a further run ends normally and the count stays at three.
    ASSERT_TRUE(runImport(*importer));
    EXPECT_EQ(hostedPosts().size(), 3);
}

// Unlike a failed post, a failed upload does not end the run: the user gets one alert and the
// posts are still sent.
TEST_F(QBBlogImportControllerTest, FailedUploadsAreToldAndTheRunGoesOn)
{
    struct Case
    {
        const char* why;
        ScriptedAnswer answer;
        QString message;
    };
    // The first case fails by status code. The second has a success code, 202, but gives no
    // address for the file, which counts as a failure too.
    const Case cases[] = {
        {"500", ScriptedAnswer::json(QVariantMap{{"error", "boom"}}, 500),
         QStringLiteral("The server returned HTTP 500 (internal server error).")},
        {"no address", ScriptedAnswer::text("", "text/plain", 202), QStringLiteral("Uploaded URL was blank.")},
    };
    const QString archive = exportedArchive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        env().service().clearLog();
        env().alerts().clear();
        // A new importer per case, so that neither the upload nor the posts are remembered from
        // the case before.
        auto importer = open(archive);
        env().service().script(QStringLiteral("POST"), QStringLiteral("/micropub/media"), c.answer);
        ASSERT_TRUE(runImport(*importer));
        ASSERT_EQ(env().alerts().shown().size(), 1);
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Uploading File"));
        EXPECT_EQ(env().alerts().last().message, c.message);
        // The posts still go, with the image's old address.
        ASSERT_EQ(hostedPosts().size(), 2);
        EXPECT_TRUE(hostedPosts().at(0).formValue("content").contains(QLatin1String("127.0.0.2")));
        EXPECT_EQ(importer->summaryText(), QStringLiteral("Import finished."));
    }
}

TEST_F(QBBlogImportControllerTest, SkipsItemsWithoutTextAndSendsUndatedOnesWithoutADate)
{
    // The four entries are one without text, one whose date cannot be read, one with both kinds of
    // text, and one that is not an object. The last is not counted at all, which gives 3 posts in
    // the summary, and the first is skipped, so 2 are sent.
    const QVariantList items = {
        QVariantMap{{"title", "No text"}, {"date_published", "2024-01-01T00:00:00+00:00"}},
        QVariantMap{{"content_html", "<p>html</p>"}, {"date_published", "yesterday"}},
        QVariantMap{{"content_text", "text wins"}, {"content_html", "<p>not this</p>"}, {"date_published", "2024-02-02T10:00:00+01:00"}},
        QVariant(QStringLiteral("not an item")),
    };
    auto importer = open(handmadeArchive(items, {{"uploads/2024/a.png", "png"}, {".hidden", "h"}, {"notes/index.html", "x"}}));
    EXPECT_EQ(importer->summaryText(),
              QStringLiteral("3 posts (1 upload); 1 without text is skipped, 1 without a date is sent undated"));
    // Of the three extra files only the one under uploads counts; the hidden file and the page in
    // notes are left out.
    EXPECT_EQ(importer->files().size(), 1);
    ASSERT_TRUE(runImport(*importer));
    const QList<RecordedRequest> posts = hostedPosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].formValue("content"), QStringLiteral("<p>html</p>"));
    EXPECT_TRUE(posts[0].formValue("published").isNull());
    EXPECT_EQ(posts[1].formValue("content"), QStringLiteral("text wins"));
    // The date is sent in UTC: 10:00 at +01:00 becomes 09:00 at +0000.
    EXPECT_EQ(posts[1].formValue("published"), QStringLiteral("2024-02-02T09:00:00+0000"));
}

TEST_F(QBBlogImportControllerTest, RefusesArchivesThatAreNotBlogArchives)
{
    struct Case
    {
        const char* why;
        std::vector<ZipFixtureEntry> entries;
        QString summary;
    };
    // The cases follow the steps of reading: unpacking, finding feed.json, then parsing it. Entry
    // names that lead outside the folder and symbolic links (mode 0120777) fail at the first step,
    // even beside a usable feed. A directory (mode 0040755) does not pass for the feed. An object
    // without items is accepted as a blog with no posts.
    const std::vector<Case> cases = {
        {"climbs", {{"feed.json", "{}"}, {"../x", "evil"}}, QStringLiteral("Could not uncompress the archive file.")},
        {"absolute", {{"/x", "evil"}}, QStringLiteral("Could not uncompress the archive file.")},
        {"drive", {{"C:\\x", "evil"}}, QStringLiteral("Could not uncompress the archive file.")},
        {"link", {{"feed.json", "/etc/passwd", 0120777}}, QStringLiteral("Could not uncompress the archive file.")},
        {"no feed", {{"index.html", "<html>"}}, QStringLiteral("Could not find JSON Feed in archive file.")},
        {"feed a folder", {{"feed.json/", {}, 0040755}}, QStringLiteral("Could not find JSON Feed in archive file.")},
        {"feed not an object", {{"feed.json", "[1, 2]"}}, QStringLiteral("Could not process JSON Feed.")},
        {"feed not JSON", {{"feed.json", "{items"}}, QStringLiteral("Could not process JSON Feed.")},
        {"no items", {{"feed.json", "{}"}, {"uploads/2024/a.png", "png"}}, QStringLiteral("0 posts (1 upload)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QString archive = env().root() + QStringLiteral("/bad.zip");
        ASSERT_TRUE(writeZipFixture(archive, c.entries));
        auto importer = open(archive);
        EXPECT_EQ(importer->summaryText(), c.summary);
        // Copied now, because the importer that knows the path is destroyed before the folder is
        // looked for again.
        const QString folder = importer->unzippedPath();
        EXPECT_TRUE(folder.startsWith(AppFolders::temporaryFolder() + QStringLiteral("/Quillby-")));
        EXPECT_FALSE(QFileInfo::exists(AppFolders::temporaryFolder() + QStringLiteral("/x")));
        // An entry named ../x would land beside the unpacking folder, so its parent is checked as
        // well as the temporary folder.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).path() + QStringLiteral("/x")));
        importer.reset();
        // The folder goes with its importer, though not necessarily at once, hence the wait.
        EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(folder); }));
    }
}

TEST_F(QBBlogImportControllerTest, StopThenImportPublishesNothingTwice)
{
    auto importer = open(exportedArchive());
    // The gate holds back the server's answer, which lets the test act at a known moment while the
    // request is still open.
    auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held = ScriptedAnswer::held(gate);
    held.fromRoute = true;
    env().service().script(QStringLiteral("POST"), QStringLiteral("/micropub"), held);
    importer->runImport();
    ASSERT_TRUE(waitFor([&] { return hostedPosts().size() == 1 || env().service().count("POST", "/micropub") == 1; }));
    // Stop while the first post is in flight: its answer still counts.
    importer->runImport();
    // Calling runImport() during a run asks it to stop. The run is then stopping but not over, and
    // it ends only after the open request is answered.
    EXPECT_TRUE(importer->isStopping());
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !importer->isRunning(); }));
    // The summary gives the archive's full counts again, not what is left to send.
    EXPECT_EQ(importer->summaryText(), QStringLiteral("2 posts (1 upload)"));
    ASSERT_TRUE(runImport(*importer));
    EXPECT_EQ(hostedUploads(), 1);
    // Two posts over both runs: Fish from the stopped one and Hello from the next. The photo was
    // not uploaded again either.
    ASSERT_EQ(hostedPosts().size(), 2);
    EXPECT_EQ(hostedPosts().at(1).formValue("content"), QStringLiteral("Hello"));
}

TEST_F(QBBlogImportControllerTest, ClosingForAnotherArchiveStopsTheRunBeforeTheFolderGoes)
{
    auto importer = open(exportedArchive());
    const QString folder = importer->unzippedPath();
    auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held = ScriptedAnswer::held(gate);
    held.fromRoute = true;
    env().service().script(QStringLiteral("POST"), QStringLiteral("/micropub/media"), held);
    importer->runImport();
    // Waits until the upload has reached the server, so that closing happens with a request under
    // way.
    ASSERT_TRUE(waitFor([&] { return hostedUploads() == 1; }));
    EXPECT_TRUE(importer->closeWithoutAsking());
    // The importer is destroyed while its upload is unanswered. The folder has to outlive it,
    // since the upload may still need the file.
    importer.reset();
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    // The upload in flight still has its folder.
    QCoreApplication::processEvents();
    // Events were processed just before, so a removal already queued would have happened by now
    // and would show here.
    EXPECT_TRUE(QFileInfo::exists(folder));
    gate->open();
    // Once the answer arrives the last use of the folder is over, and it is removed even though
    // the importer is long gone.
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(folder); }));
    // Nothing more was sent.
    EXPECT_TRUE(hostedPosts().isEmpty());
}

TEST_F(QBBlogImportControllerTest, TheWeblogRoadChecksItsSettingsAndAsksBeforeAPlainPassword)
{
    // Over plain http to another host: the password goes only once the user agrees.
    useWeblogSettings(QStringLiteral("http://blog.example/xmlrpc.php"));
    auto importer = open(exportedArchive());
    // The answer is queued before the run because the question comes up during it. The second
    // button declines, so the run stops and the summary returns to the counts.
    env().alerts().answerNext(Alerts::kSecondButton);
    ASSERT_TRUE(runImport(*importer));
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Send Sign-In Details Without Encryption?"));
    EXPECT_EQ(importer->summaryText(), QStringLiteral("2 posts (1 upload)"));

    // Without a stored password nothing is sent either, and the run stops once.
    env().alerts().clear();
    // The same importer is used again. The single alert is now the one about settings, so the
    // question about encryption is not asked when there is no password to send.
    KeychainStore::remove(KeychainServices::ExternalBlog, QStringLiteral("editor"));
    ASSERT_TRUE(runImport(*importer));
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Uploading File"));
    EXPECT_EQ(env().alerts().last().message,
              QStringLiteral("Your blog settings were not saved correctly. Try signing out and trying again."));
}

TEST_F(QBBlogImportControllerTest, RewritesOnlyImageSourcesThatNameAnUploadedFile)
{
    // These paths need not exist, as the functions under test work on the names alone. The third
    // file has no entry in the address table, which is how a failed upload appears.
    const QStringList files = {QStringLiteral("/t/Quillby-1/uploads/2024/a.jpg"), QStringLiteral("/t/Quillby-1/uploads/2024/b.jpg"),
                               QStringLiteral("/t/Quillby-1/uploads/2024/c.jpg")};
    const QHash<QString, QString> urls = {{files[0], QStringLiteral("https://new/a.jpg")},
                                          {files[1], QStringLiteral("https://new/b.jpg")}};
    struct Case
    {
        QString text;
        QString rewritten;
    };
    // In the first case the same image occurs twice and both sources change. In the last,
    // x/2024/c.jpg has the year and name of a known file, but without a new address the text stays
    // as it was.
    const Case cases[] = {
        {QStringLiteral("<img src=\"uploads/2024/a.jpg\"><img src=\"uploads/2024/a.jpg\">"),
         QStringLiteral("<img src=\"https://new/a.jpg\"><img src=\"https://new/a.jpg\">")},
        // A Markdown image and a plain link keep their address.
        {QStringLiteral("![x](uploads/2024/a.jpg) <a href=\"old/2024/b.jpg\">b</a>"),
         QStringLiteral("![x](uploads/2024/a.jpg) <a href=\"old/2024/b.jpg\">b</a>")},
        // A failed upload (no address) is passed over.
        {QStringLiteral("<img src=\"x/2024/c.jpg\">"), QStringLiteral("<img src=\"x/2024/c.jpg\">")},
    };
    for (const Case& c : cases) {
        KRPost post;
        post.text = c.text;
        // Rewriting takes two steps: first the files that the post mentions are picked out, then
        // only those are replaced in its text.
        const QStringList inPost = QBBlogImportController::uploadedFilesInPost(post, files);
        EXPECT_EQ(QBBlogImportController::rewrittenText(c.text, inPost, urls), c.rewritten) << c.text.toStdString();
    }
    // The key keeps the year folder and the file name, so a file in the unpacking folder can be
    // matched to an address that begins quite differently.
    EXPECT_EQ(QBBlogImportController::fileKey(files[0]), QStringLiteral("2024/a.jpg"));
}
