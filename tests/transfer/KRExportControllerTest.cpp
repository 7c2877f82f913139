/*
 * Tests what the exporters have in common: listing uploads and posts page by page, fetching files,
 * writing and saving the result, and removing the temporary folder. Real exporters run against the
 * local service while the test moves the manual clock, and then the files, requests, statuses and
 * alerts they leave are compared. Headless runs report through the callbacks given to
 * exportToPath, while runs without a given path ask the save panel and can show alerts. The later
 * tests cover failing pages, cancelling, links and folders in the way, and a second export begun
 * while the first is running.
 */
#include <optional>
#include <unistd.h>

#include <QCryptographicHash>
#include <QUrlQuery>

#include "platform/AppFolders.h"
#include "platform/UserDefaults.h"
#include "shell/app/KRWindowRegistry.h"
#include "shell/seams/KRToolWindowStandIn.h"
#include "shell/seams/KRUrlTargetStandIn.h"
#include "tests/support/ZipContents.h"
#include "tests/transfer/ExportTest.h"
#include "transfer/KRBarExportController.h"
#include "transfer/KRDayOneExportController.h"
#include "transfer/KRMarkdownExportController.h"
#include "transfer/KRWordPressExportController.h"

namespace {

// The Markdown exporter is expected to name a post's file this way when the id can't serve as a
// file name. For "../x" that gives 64 hex digits without dots or slashes, so the path can't climb
// out of its month's folder.
QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class KRExportControllerTest : public ExportTest
{
};

TEST_F(KRExportControllerTest, MarkdownFolderHoldsEveryPostAndFetchedUpload)
{
    const QTimeZone berlin("Europe/Berlin");
    // Dated 2023 but with 2024 in its address; the saved copy has to follow the address and land
    // in uploads/2024.
    const QString photo = addUpload(QStringLiteral("/uploads/2024/photo.jpg"), utc(2023, 12, 30), "JPEG");
    // The quotes in the title have to be escaped in the front matter, and the category has to
    // appear there as a list.
    addPost({QStringLiteral("1"), QStringLiteral("Hello \"world\""), QStringLiteral("Text with ![x](") + photo + ")",
             utc(2024, 3, 5, 14, 7, 9), QStringLiteral("https://127.0.0.2/2024/03/05/hello.html"),
             {QStringLiteral("Road Trips")}});
    // East of UTC this post is already in the new year.
    addPost({QStringLiteral("2"), QString(), QStringLiteral("Late"), utc(2024, 12, 31, 23, 30),
             QStringLiteral("https://127.0.0.2/2024/12/31/late.html")});
    // A hostile id stays inside the export folder.
    addPost({QStringLiteral("../x"), QStringLiteral("Escape"), QStringLiteral("no"), utc(2024, 1, 2)});
    // Exported like the others: it shows up as 2024/05/4.md and is included in the count of 4 in
    // the last status.
    addPost({QStringLiteral("4"), QStringLiteral("Draft"), QStringLiteral("Not yet"), utc(2024, 5, 1), {}, {}, true});

    const QString saved = env().root() + QStringLiteral("/Saved export");
    m_savePanel.answerNext(saved);
    KRMarkdownExportController exporter;
    // The zone decides the folder but not the date line. 23:30 UTC on 31 December 2024 is 00:30 on
    // 1 January 2025 in Berlin, so post 2 is filed under 2025/01 while its front matter still says
    // 2024-12-31 23:30:00 +0000.
    exporter.setTimeZone(berlin);
    QStringList statuses;
    exporter.setStatusHandler([&](const QString& status) { statuses << status; });
    exporter.startExport();
    ASSERT_TRUE(runToEnd(exporter));
    EXPECT_TRUE(exporter.succeeded());

    ASSERT_EQ(m_savePanel.asked().size(), 1);
    EXPECT_EQ(m_savePanel.asked().first().proposedName, QStringLiteral("Quillby export"));
    EXPECT_EQ(filesBelow(saved), (QStringList{QStringLiteral("2024/01/") + sha256(QStringLiteral("../x")) + ".md",
                                              QStringLiteral("2024/03/1.md"), QStringLiteral("2024/05/4.md"),
                                              QStringLiteral("2025/01/2.md"), QStringLiteral("uploads/2024/photo.jpg")}));
    // The url line holds only the path of the post's address, without the host. The body is kept
    // as written, so the image still points at the blog although a copy lies in uploads.
    EXPECT_EQ(readFile(saved + QStringLiteral("/2024/03/1.md")),
              QByteArray("---\ntitle: \"Hello \\\"world\\\"\"\ndate: 2024-03-05 14:07:09 +0000\n"
                         "url: \"/2024/03/05/hello.html\"\ncategories:\n- \"Road Trips\"\n---\nText with ![x](") +
                  photo.toUtf8() + ")");
    // A missing title is written as an empty string, and without categories that whole key is left
    // out.
    EXPECT_EQ(readFile(saved + QStringLiteral("/2025/01/2.md")),
              QByteArray("---\ntitle: \"\"\ndate: 2024-12-31 23:30:00 +0000\nurl: \"/2024/12/31/late.html\"\n---\nLate"));
    EXPECT_EQ(readFile(saved + QStringLiteral("/uploads/2024/photo.jpg")), QByteArray("JPEG"));
    // The first post request has no count yet; the second names the 4 posts received so far. The
    // empty page that ends a listing adds no status.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Downloading uploaded files..."),
                                     QStringLiteral("Downloading photo.jpg..."), QStringLiteral("Downloading posts..."),
                                     QStringLiteral("Downloading posts (4)...")}));

    // The listings ask for the destination's source, 200 at a time, without the token going to the files' host.
    const auto media = env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub/media"));
    // One page with the upload and one empty page that ends the listing. The offset moves on by
    // the page size of 200, not by the single item received.
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(media[0].rawQuery, QByteArray("limit=200&mp-destination=blog-uid&offset=0&q=source"));
    EXPECT_EQ(media[1].queryValue(QStringLiteral("offset")), QStringLiteral("200"));
    const auto posts = env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub"));
    ASSERT_EQ(posts.size(), 2);
    // Compared as raw bytes, so the order of the parameters counts too. Unlike the uploads'
    // listing, this one also names a channel.
    EXPECT_EQ(posts[0].rawQuery, QByteArray("limit=200&mp-channel=default&mp-destination=blog-uid&offset=0&q=source"));
    EXPECT_EQ(posts[0].header("authorization"), ("Token " + token()).toUtf8());
    const auto fetched = files().requests(QStringLiteral("GET"), QStringLiteral("/uploads/2024/photo.jpg"));
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_FALSE(fetched[0].hasHeader("authorization"));

    EXPECT_TRUE(temporaryFoldersRemoved(exporter));
    // The setting has to be empty again once the folder is gone. It is waited for because the
    // removal runs in the background.
    EXPECT_TRUE(waitFor([] { return KRSettings::stringForKey(SettingsKeys::TemporaryFolders).isEmpty(); }));
}

TEST_F(KRExportControllerTest, SwitchingBlogOrAccountMidExportKeepsTheBlogItBeganWith)
{
    const QString photo = addUpload(QStringLiteral("/uploads/2024/photo.jpg"), utc(2024, 1, 1), "JPEG");
    addPost({QStringLiteral("1"), QStringLiteral("Mine"), QStringLiteral("<img src=\"%1\">").arg(photo), utc(2024, 3, 5)});
    const QString other = username() + QStringLiteral("-other");
    env().signIn(other, token() + QStringLiteral("-other"));
    // Makes the first account current again after the second sign-in, so that the exporter begins
    // with it.
    UserDefaults::standard().setObject(username(), SettingsKeys::CurrentUsername);
    KRBarExportController exporter;
    bool succeeded = false;
    exporter.exportToPath(env().root() + QStringLiteral("/blog.bar"), {}, {},
                          [&](bool ok, const QString&) { succeeded = ok; });
    // The first page has been asked for; then the user picks another blog, and another account.
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), QStringLiteral("/micropub/media")) == 1; }));
    // From here on the settings name another blog and another account, while most of the listing
    // requests are still to come. An exporter that read the settings again for each page would
    // send them to the wrong blog.
    KRSettings::setString(QStringLiteral("other.example"), SettingsKeys::CurrentDestinationName);
    KRSettings::setString(QStringLiteral("other-uid"), SettingsKeys::CurrentDestinationUID);
    UserDefaults::standard().setObject(other, SettingsKeys::CurrentUsername);
    ASSERT_TRUE(runToEnd(exporter));
    EXPECT_TRUE(succeeded);

    QList<RecordedRequest> listings = env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub/media"));
    listings += env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub"));
    // Two requests for uploads and two for posts: in each listing, a page with one item and the
    // empty page that ends it.
    ASSERT_EQ(listings.size(), 4);
    for (const RecordedRequest& listing : listings) {
        EXPECT_EQ(listing.queryValue(QStringLiteral("mp-destination")), QStringLiteral("blog-uid")) << listing.path.toStdString();
        EXPECT_EQ(listing.header("authorization"), ("Token " + token()).toUtf8());
    }
    // The page shows the archived copy: the blog's host is still the one the export began with.
    bool readable = false;
    const auto entries = zipContents(env().root() + QStringLiteral("/blog.bar"), &readable);
    ASSERT_TRUE(readable);
    // Sources are rewritten only if their host is the blog's. Had the exporter taken up
    // other.example halfway, this image would have kept its full address.
    EXPECT_TRUE(entries.at(QStringLiteral("index.html")).contains("src=\"uploads/2024/photo.jpg\""));
}

TEST_F(KRExportControllerTest, UploadsArePagedAndOnlyWebAddressesFetched)
{
    // 450 uploads: pages at 0, 200 and 400, then the empty page at 600.
    for (int i = 0; i < 450; ++i)
        addUpload(QStringLiteral("/uploads/2024/file-%1.txt").arg(i), utc(2024, 1, 1), QByteArray::number(i));
    {
        // The service's state is guarded by a mutex, so the list is changed under the lock. The
        // inner braces release it before the export starts to send requests.
        std::lock_guard guard(env().service().state().mutex);
        // An address that is not on the web: the export has to count and announce it like the
        // others, but must never read the file it names.
        env().service().state().blogUploads.append(BlogFixtures::uploadItem(QStringLiteral("file:///etc/passwd"), utc(2024, 1, 1)));
    }
    KRBarExportController exporter;
    QStringList statuses;
    QList<double> progress;
    bool succeeded = false;
    const QString destination = env().root() + QStringLiteral("/blog.bar");
    exporter.exportToPath(destination, [&](double fraction) { progress << fraction; },
                          [&](const QString& status) {
                              // Leaves out the statuses of the 450 numbered files, so that the
                              // listing's own statuses stand at the front. The odd item's status
                              // does not start this way and is kept.
                              if (!status.startsWith(QStringLiteral("Downloading file-")))
                                  statuses << status;
                          },
                          [&](bool ok, const QString&) { succeeded = ok; });
    ASSERT_TRUE(runToEnd(exporter));
    EXPECT_TRUE(succeeded);
    // The 450 files and the one odd item: the total is what was listed, not what was fetched.
    EXPECT_EQ(exporter.totalUploads(), 451);
    QStringList offsets;
    for (const RecordedRequest& request : env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub/media")))
        offsets << request.queryValue(QStringLiteral("offset"));
    // The page at 400 holds only 51 items, yet 600 is still asked for: a short page does not end
    // the listing, an empty one does.
    EXPECT_EQ(offsets, (QStringList{"0", "200", "400", "600"}));
    EXPECT_EQ(statuses.mid(0, 3), (QStringList{QStringLiteral("Downloading uploaded files..."),
                                              QStringLiteral("Downloading uploaded files (200)..."),
                                              QStringLiteral("Downloading uploaded files (400)...")}));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Downloading passwd...")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Creating archive..."));
    // 0.5 when the listing ends, then rising from 0 towards 0.5, then 0.75 for the posts.
    ASSERT_GE(progress.size(), 3);
    // These compare exactly because the first two values and the last are fixed steps of the
    // export; the values between them depend on the number of files.
    EXPECT_EQ(progress.first(), 0.5);
    EXPECT_EQ(progress.at(1), 0.0);
    EXPECT_EQ(progress.last(), 0.75);
    // One less than the total, since the item that is not a web address is passed over without
    // failing the export.
    EXPECT_EQ(exporter.downloadedUploadPaths().size(), 450);
    EXPECT_FALSE(exporter.downloadedUploadPaths().contains(QStringLiteral("/etc/passwd")));
    // One request for each web address, so no file was fetched twice.
    EXPECT_EQ(files().requests().size(), 450);
}

// A listing that breaks off must not yield an archive that looks complete. Each row makes one page
// fail in its own way and expects a single completion with false, a readable last status, no file
// at the destination and no folder left behind.
TEST_F(KRExportControllerTest, AFailedPageFailsTheWholeExport)
{
    struct Case
    {
        const char* name;
        QString path;
        int page; // which request of that path fails
        ScriptedAnswer answer;
        QString message;
        // A connection dropped after the status line reads, now and then, as a
        // cut-off answer instead of a lost connection.
        QString alternative = {};
    };
    const QVariantMap error{{QStringLiteral("error"), QStringLiteral("oops")}};
    // The failures cover an error status, a lost connection, an answer that is not JSON, and valid
    // JSON without the items key. The last two share one message, since neither can be read as a
    // page.
    const Case cases[] = {
        {"500 on the second post page", QStringLiteral("/micropub"), 1, ScriptedAnswer::json(error, 500),
         QStringLiteral("Export failed: The server returned HTTP 500 (internal server error).")},
        {"dropped connection", QStringLiteral("/micropub/media"), 0, ScriptedAnswer::dropped(),
         QStringLiteral("Export failed: The network connection was lost. Please try again."),
         QStringLiteral("Export failed: The server's answer could not be read.")},
        {"not JSON", QStringLiteral("/micropub"), 0, ScriptedAnswer::text("<html>maintenance</html>", "text/html"),
         QStringLiteral("Export failed: The server's answer could not be read.")},
        {"JSON without items", QStringLiteral("/micropub/media"), 0, ScriptedAnswer::json(error),
         QStringLiteral("Export failed: The server's answer could not be read.")},
    };
    addUpload(QStringLiteral("/uploads/2024/a.jpg"), utc(2024, 1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers left over from the row before would be used up first and shift the failure to
        // another page.
        env().service().clearScripts();
        // The pages before the failing one hold a post each.
        const QVariantMap page{{QStringLiteral("items"),
                                QVariantList{BlogFixtures::postItem(
                                    {QStringLiteral("1"), QStringLiteral("P"), QStringLiteral("T"), utc(2024, 1, 1)})}}};
        // Queues the good pages that come before the failure. With page 1 the loop runs once, so
        // the first request gets a post and the second the error; with page 0 it queues nothing
        // and the very first request fails.
        for (int earlier = 0; earlier < c.page; ++earlier)
            env().service().script(QStringLiteral("GET"), c.path, ScriptedAnswer::json(page));
        env().service().script(QStringLiteral("GET"), c.path, c.answer);

        bool called = false;
        // Starts true, so that only a completion reporting false can satisfy the check below.
        bool succeeded = true;
        int calls = 0;
        auto exporter = std::make_unique<KRBarExportController>();
        const QString destination = env().root() + QStringLiteral("/failed.bar");
        QString lastStatus;
        exporter->exportToPath(destination, {}, [&](const QString& status) { lastStatus = status; },
                               [&](bool ok, const QString&) {
                                   called = true;
                                   succeeded = ok;
                                   ++calls;
                               });
        ASSERT_TRUE(runToEnd(*exporter));
        EXPECT_TRUE(called);
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(calls, 1);
        // A row with an alternative may end in either wording. The test for an empty alternative
        // is needed because an empty last status would otherwise equal it and pass unnoticed.
        if (lastStatus != c.alternative || c.alternative.isEmpty())
            EXPECT_EQ(lastStatus, c.message);
        // A failed run leaves no partial archive where the user would look for one.
        EXPECT_FALSE(QFileInfo::exists(destination));
        EXPECT_TRUE(temporaryFoldersRemoved(*exporter));
        // Headless: nothing asks the user.
        EXPECT_TRUE(env().alerts().shown().isEmpty());
    }

    // With a window, the failure is said.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/micropub/media"), ScriptedAnswer::json(error, 500));
    KRMarkdownExportController shown;
    shown.window()->show();
    ASSERT_TRUE(runToEnd(shown));
    // The alert may appear after the export has stopped running, so it is waited for before it is
    // counted.
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Export failed: The server returned HTTP 500 (internal server error)."));
    // The run failed while listing uploads, before there was anything to save, so the user must
    // not be asked for a place.
    EXPECT_TRUE(m_savePanel.asked().isEmpty());
    EXPECT_FALSE(shown.window()->isVisible());
}

// A blog without uploads or posts still goes through both listings and finishes normally.
TEST_F(KRExportControllerTest, EmptyBlogGoesStraightToThePosts)
{
    KRWordPressExportController exporter;
    QList<double> progress;
    exporter.setProgressHandler([&](double fraction) { progress << fraction; });
    QWidget* window = exporter.window();
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Export for 127.0.0.2"));
    ASSERT_TRUE(runToEnd(exporter));
    // One value at the end of each phase: uploads listed, posts listed, export written. The 0.0
    // that begins the fetching of files in the paging test is missing here, as there are no files
    // to fetch.
    EXPECT_EQ(progress, (QList<double>{0.5, 0.75, 1.0}));
    // Nothing but runToEnd moves this clock, so the time shows exactly how long the pauses were.
    // Two pages were asked for, one of uploads and one of posts, and a further pause would push
    // the time past 12:00:02.
    EXPECT_EQ(env().clock().now(), QDateTime(QDate(2026, 1, 15), QTime(12, 0, 2), Qt::UTC))
        << "one pause after each page";
}

TEST_F(KRExportControllerTest, CancelStopsAtTheNextStepAndRemovesEverything)
{
    for (int i = 0; i < 3; ++i)
        addUpload(QStringLiteral("/uploads/2024/%1.jpg").arg(i), utc(2024, 1, 1));
    auto exporter = std::make_unique<KRMarkdownExportController>();
    QWidget* window = exporter->window();
    window->show();
    // Cancel while the first file is being fetched.
    ASSERT_TRUE(waitFor([&] {
        // The status is checked before the clock is moved, so the loop stops at the first file and
        // doesn't run past it.
        if (exporter->statusText().startsWith(QStringLiteral("Downloading 0.jpg")))
            return true;
        if (env().clock().pendingTimers() > 0)
            env().clock().advance(env().clock().msecsToNextTimer());
        return false;
    }));
    // Only asks the export to stop; the step under way may still have to end, which is why the run
    // is driven on until isRunning turns false.
    exporter->cancel();
    ASSERT_TRUE(runToEnd(*exporter));
    EXPECT_FALSE(exporter->succeeded());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(temporaryFoldersRemoved(*exporter));
    // The run stopped among the uploads, so the posts were never asked for.
    EXPECT_TRUE(env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub")).isEmpty());
    EXPECT_TRUE(m_savePanel.asked().isEmpty());
}

TEST_F(KRExportControllerTest, SavingNeverReplacesAFolder)
{
    addPost({QStringLiteral("1"), QStringLiteral("One"), QStringLiteral("Text"), utc(2024, 1, 1)});
    const QString existing = env().root() + QStringLiteral("/Existing");
    QDir().mkpath(existing);
    QFile marker(existing + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // The panel hands back a folder that already exists and holds a file, which the export has to
    // refuse without touching either.
    m_savePanel.answerNext(existing);
    KRMarkdownExportController exporter;
    exporter.startExport();
    ASSERT_TRUE(runToEnd(exporter));
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Saving Export"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Cannot replace a folder. Please save the export with a new name."));
    // The marker alone is left: the folder was neither replaced nor had the export's files added
    // to it.
    EXPECT_EQ(filesBelow(existing), QStringList{QStringLiteral("keep.txt")});
    EXPECT_TRUE(temporaryFoldersRemoved(exporter));

    // A file in the way is replaced.
    const QString file = env().root() + QStringLiteral("/export.md");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // The second half calls copyItem directly, without an export. The source is a folder and the
    // destination an ordinary file, so after the copy the name export.md belongs to a folder.
    const QString source = env().root() + QStringLiteral("/source");
    QDir().mkpath(source + QStringLiteral("/2024"));
    QFile one(source + QStringLiteral("/2024/1.md"));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.close();
    QString error;
    EXPECT_TRUE(KRExportController::copyItem(source, file, &error)) << error.toStdString();
    // filesBelow finds something only if the path is now a folder, so this shows both that the old
    // file is gone and that the nested file was copied.
    EXPECT_EQ(filesBelow(file), QStringList{QStringLiteral("2024/1.md")});
}

// Deleting a folder with all it holds is guarded by several conditions: it must lie in the
// program's temporary folder, bear an export's name and be a real folder. The test breaks them and
// expects a refusal each time.
TEST_F(KRExportControllerTest, CleanupDeletesOnlyTheFolderItMadeAndNeverALink)
{
    // Building the exporter is enough to create its folders; no export is started in this test.
    KRMarkdownExportController exporter;
    const QString parent = exporter.parentFolder();
    EXPECT_TRUE(QFileInfo(parent).fileName().startsWith(QStringLiteral("Quillby-")));
    EXPECT_EQ(QFileInfo(parent).absolutePath(), AppFolders::temporaryFolder());
    EXPECT_EQ(QFileInfo(exporter.exportFolder()).fileName(), QStringLiteral("Quillby export (127.0.0.2)"));
    EXPECT_TRUE(QFileInfo(exporter.exportFolder()).isDir());

    // The folder replaced by a link to the user's files: the link is left, and what it points at.
    const QString precious = env().root() + QStringLiteral("/precious");
    QDir().mkpath(precious);
    QFile keep(precious + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // Swaps the real folder for a link at the same path. The place and the name still fit, so the
    // link is the only thing left that can make the removal refuse.
    ASSERT_TRUE(QDir(parent).removeRecursively());
    ASSERT_TRUE(QFile::link(precious, parent));
    EXPECT_FALSE(KRExportController::removeTemporaryFolder(parent));
    EXPECT_TRUE(QFileInfo(parent).isSymLink());
    EXPECT_TRUE(QFile::exists(precious + QStringLiteral("/keep.txt")));

    // Folders outside the temporary folder, or not named for an export, stay.
    for (const QString& path : {precious, AppFolders::temporaryFolder() + QStringLiteral("/Other"), QString()})
        EXPECT_FALSE(KRExportController::removeTemporaryFolder(path)) << path.toStdString();
    // Takes away the link itself; the folder it points at is not followed.
    QFile::remove(parent);
}

TEST_F(KRExportControllerTest, WithoutAFolderOfItsOwnTheExportFailsAndWritesNothing)
{
    // The program's temporary folder is taken by a link to somewhere else.
    const QString taken = env().tempFolder() + QStringLiteral("/quillby-") + QString::number(::getuid());
    const QString elsewhere = env().root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The link has to stand before the exporter is built, because the constructor already picks
    // and creates its folder.
    ASSERT_TRUE(QFile::link(elsewhere, taken));
    addUpload(QStringLiteral("/uploads/2024/a.jpg"), utc(2024, 1, 1));

    KRBarExportController exporter;
    // An empty path is how an exporter shows that it has no folder. The constructor raises no
    // error; the failure is reported once the export is started.
    EXPECT_EQ(exporter.parentFolder(), QString());
    // An optional tells a completion that never ran from one that ran with false; a plain bool
    // could not.
    std::optional<bool> succeeded;
    QString lastStatus;
    const QString destination = env().root() + QStringLiteral("/blog.bar");
    exporter.exportToPath(destination, {}, [&](const QString& status) { lastStatus = status; },
                          [&](bool ok, const QString&) { succeeded = ok; });
    ASSERT_TRUE(runToEnd(exporter));
    EXPECT_EQ(succeeded, std::optional<bool>(false));
    // Only the start is compared: the message has to name the folder that could not be used,
    // whatever reason follows.
    EXPECT_TRUE(lastStatus.startsWith(QStringLiteral("Export failed: The folder ") + taken)) << lastStatus.toStdString();
    // The export gives up before its first request, although an upload is waiting to be listed.
    EXPECT_TRUE(env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub/media")).isEmpty());
    // Nothing was written through the link into the folder behind it.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(KRExportControllerTest, TheApplicationsCommandsOpenTheExporters)
{
    // The factory builds the exporters itself and hands other windows, such as the logs, to the
    // factory it was given.
    const KRToolWindow::Factory factory = KRExportController::toolWindowFactory(KRToolWindowStandIn::factory());
    // A dynamic_cast gives null both for an empty result and for another class, so one check
    // covers the two.
    EXPECT_TRUE(dynamic_cast<KRMarkdownExportController*>(factory(KRToolWindows::MarkdownExport, {}).get()));
    EXPECT_TRUE(dynamic_cast<KRWordPressExportController*>(factory(KRToolWindows::WordPressExport, {}).get()));
    EXPECT_TRUE(dynamic_cast<KRBarExportController*>(factory(KRToolWindows::BarExport, {}).get()));
    // This exporter works for one account, which reaches it through the arguments; the next lines
    // check that it arrived.
    const auto dayOne = factory(KRToolWindows::DayOneExport, {{KRToolWindows::KeyAccount, username()}});
    ASSERT_TRUE(dynamic_cast<KRDayOneExportController*>(dayOne.get()));
    EXPECT_EQ(static_cast<KRDayOneExportController*>(dayOne.get())->account().username(), username());
    EXPECT_TRUE(dynamic_cast<KRToolWindowStandIn*>(factory(KRToolWindows::Logs, {}).get()));

    // The export command shows the window, which starts the export; a second
    // command while it runs keeps the first until it has finished.
    addPost({QStringLiteral("1"), QStringLiteral("One"), QStringLiteral("Text"), utc(2024, 1, 1)});
    KRUrlTargetStandIn fallback;
    KRWindowRegistry::Services services;
    services.makeToolWindow = factory;
    KRWindowRegistry registry(services, fallback);
    registry.exportWith(KRToolWindows::BarExport);
    auto* first = dynamic_cast<KRExportController*>(registry.exportController());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_TRUE(first->isRunning());
    // The first export has not ended, so the registry must hold on to it as a finishing one while
    // the new exporter takes its place as the current one.
    registry.exportWith(KRToolWindows::WordPressExport);
    EXPECT_EQ(registry.finishingExportCount(), 1);
    auto* second = dynamic_cast<KRExportController*>(registry.exportController());
    ASSERT_TRUE(second);
    // This waits for the second export only. The clock is shared, so the first one's pauses pass
    // as well, but it may still have work left, which the loop below sees through.
    ASSERT_TRUE(runToEnd(*second));
    EXPECT_TRUE(waitFor([&] {
        if (env().clock().pendingTimers() > 0)
            env().clock().advance(env().clock().msecsToNextTimer());
        return registry.finishingExportCount() == 0;
    }));
    // Both exports got as far as asking where to save, so the first was not dropped when the
    // second began.
    EXPECT_EQ(m_savePanel.asked().size(), 2);
}
