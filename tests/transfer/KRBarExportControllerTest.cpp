/*
 * Exercises the .bar export from start to archive: posts and uploads are put into the local
 * service, a KRBarExportController runs headless through exportToPath or from its window, and the
 * zip it leaves is read back by entry name. The exportTo helper drives a run and hands back what
 * the completion reported, while the static helpers for image sources, host names and escaping are
 * checked directly against tables of cases. Pauses in an export end when runToEnd advances the
 * manual clock, so a test starts the export first and looks at the archive or the completion's
 * flags after that.
 */
#include <QJsonDocument>

#include "tests/support/ZipContents.h"
#include "tests/transfer/ExportTest.h"
#include "transfer/KRBarExportController.h"

class KRBarExportControllerTest : public ExportTest
{
protected:
    // Runs a headless export into `destination`; the outcome of its completion.
    bool exportTo(const QString& destination, KRBarExportController& exporter, int* calls = nullptr)
    {
        // Starts false, so a completion that never runs reads as a failed export.
        bool succeeded = false;
        // A fixed zone makes the local times in the page and the feed predictable: 08:07:09 UTC on
        // 5 March has to come out as 09:07:09+0100, whatever zone the machine is in.
        exporter.setTimeZone(QTimeZone("Europe/Berlin"));
        // The pointer is captured by value and may be null; a test passes it when it also checks
        // how often the completion ran.
        exporter.exportToPath(destination, {}, {}, [&succeeded, calls](bool ok, const QString&) {
            succeeded = ok;
            if (calls)
                ++*calls;
        });
        // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
        // function that returns bool.
        EXPECT_TRUE(runToEnd(exporter));
        return succeeded;
    }

    // A std::map is walked in key order, so the names come out sorted however the zip stores them,
    // and the expected lists have to be written sorted too.
    static QStringList names(const std::map<QString, QByteArray>& entries)
    {
        QStringList list;
        for (const auto& [name, data] : entries)
            list << name;
        return list;
    }
};

TEST_F(KRBarExportControllerTest, TheArchiveHoldsThePageTheFeedAndTheUploads)
{
    // An upload dated in another year keeps its address's year, so readers find it.
    const QString photo = addUpload(QStringLiteral("/uploads/2024/photo.jpg"), utc(2023, 12, 31, 23, 30), "JPEG");
    const QString clip = addUpload(QStringLiteral("/uploads/2024/clip.mov"), utc(2024, 5, 1), "MOV");
    // The title needs escaping in HTML but not in JSON, and the text holds an image and a video
    // because the page treats the two differently.
    addPost({QStringLiteral("2"), QStringLiteral("Fish & <chips>"),
             QStringLiteral("Look: <img src=\"%1\" alt=\"p\">\n\n<video src=\"%2\"></video>").arg(photo, clip),
             utc(2024, 3, 5, 8, 7, 9), QStringLiteral("https://127.0.0.2/2024/03/05/fish.html")});
    // With no title, the page has to leave out the heading and the feed the title key. The
    // Markdown table has to come out as an HTML table.
    addPost({QStringLiteral("1"), QString(), QStringLiteral("| a |\n|---|\n| 1 |"), utc(2024, 1, 1),
             QStringLiteral("https://127.0.0.2/2024/01/01/t.html")});

    const QString destination = env().root() + QStringLiteral("/blog.bar");
    KRBarExportController exporter;
    int calls = 0;
    ASSERT_TRUE(exportTo(destination, exporter, &calls));
    EXPECT_EQ(calls, 1);
    bool readable = false;
    const auto entries = zipContents(destination, &readable);
    ASSERT_TRUE(readable);
    EXPECT_EQ(names(entries), (QStringList{QStringLiteral("feed.json"), QStringLiteral("index.html"),
                                           QStringLiteral("uploads/2024/clip.mov"), QStringLiteral("uploads/2024/photo.jpg")}));
    EXPECT_EQ(entries.at(QStringLiteral("uploads/2024/photo.jpg")), QByteArray("JPEG"));

    const QString page = QString::fromUtf8(entries.at(QStringLiteral("index.html")));
    // Compared whole, so a change in markup or spacing shows. The image names its archived copy,
    // while the video keeps its full address although clip.mov is archived as well. The datetime
    // attribute carries Berlin time and the visible text UTC: 12:00:00 +0000 stands beside
    // 13:00:00+0100.
    EXPECT_EQ(page,
              QStringLiteral("<html><body><div class=\"h-feed\">"
                             "<div class=\"h-entry\"><h1 class=\"p-name\">Fish &amp; &lt;chips&gt;</h1>"
                             "<a href=\"https://127.0.0.2/2024/03/05/fish.html\" class=\"u-url\">"
                             "<time datetime=\"2024-03-05T09:07:09+0100\" class=\"dt-published\">2024-03-05 08:07:09 +0000</time></a>"
                             "<div class=\"e-content\"><p>Look: <img src=\"uploads/2024/photo.jpg\" alt=\"p\"></p>\n"
                             "<p><video src=\"%1\"></video></p>\n</div></div>"
                             "<div class=\"h-entry\"><a href=\"https://127.0.0.2/2024/01/01/t.html\" class=\"u-url\">"
                             "<time datetime=\"2024-01-01T13:00:00+0100\" class=\"dt-published\">2024-01-01 12:00:00 +0000</time></a>"
                             "<div class=\"e-content\"><table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n"
                             "<tr>\n<td>1</td>\n</tr>\n</tbody>\n</table>\n</div></div>"
                             "</div></body></html>")
                  .arg(clip));

    // A missing key reads as an empty variant from QVariantMap::value, so an absent field fails
    // its comparison below instead of stopping the test.
    const QVariantMap feed = QJsonDocument::fromJson(entries.at(QStringLiteral("feed.json"))).toVariant().toMap();
    EXPECT_EQ(feed.value("version").toString(), QStringLiteral("https://jsonfeed.org/version/1.1"));
    EXPECT_EQ(feed.value("title").toString(), QStringLiteral("Blog Archive"));
    const QVariantList items = feed.value("items").toList();
    // ASSERT, because both items are indexed below and a shorter list would be read past its end.
    ASSERT_EQ(items.size(), 2);
    const QVariantMap first = items[0].toMap();
    EXPECT_EQ(first.value("id").toString(), QStringLiteral("2"));
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("Fish & <chips>"));
    // The feed keeps every address as the blog has it.
    EXPECT_TRUE(first.value("content_text").toString().contains(photo));
    EXPECT_TRUE(first.value("content_html").toString().contains(QStringLiteral("<img src=\"%1\"").arg(photo)));
    EXPECT_EQ(first.value("url").toString(), QStringLiteral("https://127.0.0.2/2024/03/05/fish.html"));
    EXPECT_EQ(first.value("date_published").toString(), QStringLiteral("2024-03-05T09:07:09+0100"));
    // The key itself must be absent for the untitled post; an empty string would not do.
    EXPECT_FALSE(items[1].toMap().contains("title"));
    EXPECT_TRUE(temporaryFoldersRemoved(exporter));
}

// These helpers work on text and settings alone, so no export is run. In a rewritten tag only the
// source's value may change: the quotes, the spaces around the equals sign, the tag's letter case
// and the other attributes have to survive.
TEST_F(KRBarExportControllerTest, ImageSourcesNameTheArchivedCopies)
{
    const QString host = QStringLiteral("blog.example");
    // Keys are the lower-case host and the decoded path without a scheme, so http and https
    // addresses of one file share an entry. Values are decoded archive paths, which have to be
    // encoded again in the page: "a b#c.jpg" is written as "a%20b%23c.jpg".
    QHash<QString, QString> stored{
        {QStringLiteral("blog.example/uploads/2024/photo.jpg"), QStringLiteral("uploads/2024/photo.jpg")},
        {QStringLiteral("blog.example/media/photo.jpg"), QStringLiteral("uploads/2024/photo-2.jpg")},
        {QStringLiteral("blog.example/uploads/2024/a b#c.jpg"), QStringLiteral("uploads/2024/a b#c.jpg")},
    };
    struct Case
    {
        const char* html;
        const char* rewritten;
    };
    // The host has to match in full and without regard to case: BLOG.example is rewritten, but
    // blog.example.evil, which merely begins with the blog's host, is left alone.
    const Case cases[] = {
        {"<img src=\"https://blog.example/uploads/2024/photo.jpg\">", "<img src=\"uploads/2024/photo.jpg\">"},
        {"<img src='https://blog.example/uploads/2024/photo.jpg' alt=x>", "<img src='uploads/2024/photo.jpg' alt=x>"},
        {"<IMG SRC=\"https://BLOG.example/uploads/2024/photo.jpg\">", "<IMG SRC=\"uploads/2024/photo.jpg\">"},
        {"<img alt=\"x\" src = \"http://blog.example/uploads/2024/photo.jpg\" width=\"5\">",
         "<img alt=\"x\" src = \"uploads/2024/photo.jpg\" width=\"5\">"},
        // A clash: the second address was stored under a name of its own.
        {"<img src=\"https://blog.example/media/photo.jpg\">", "<img src=\"uploads/2024/photo-2.jpg\">"},
        {"<img src=\"https://blog.example/uploads/2024/a%20b%23c.jpg\">", "<img src=\"uploads/2024/a%20b%23c.jpg\">"},
        // Another host (the image CDN), and a file of the blog that was not fetched, keep their sources.
        {"<img src=\"https://cdn.example/uploads/2024/photo.jpg\">", "<img src=\"https://cdn.example/uploads/2024/photo.jpg\">"},
        {"<img src=\"https://blog.example/uploads/2024/other.jpg\">", "<img src=\"https://blog.example/uploads/2024/other.jpg\">"},
        {"<img src=\"https://blog.example.evil/uploads/2024/photo.jpg\">",
         "<img src=\"https://blog.example.evil/uploads/2024/photo.jpg\">"},
        // Only images: links and videos stay.
        {"<a href=\"https://blog.example/uploads/2024/photo.jpg\">x</a><video src=\"https://blog.example/uploads/2024/photo.jpg\">",
         "<a href=\"https://blog.example/uploads/2024/photo.jpg\">x</a><video src=\"https://blog.example/uploads/2024/photo.jpg\">"},
        {"<img src=\"https://blog.example/uploads/2024/photo.jpg\"><p>and</p><img src=\"https://blog.example/media/photo.jpg\">",
         "<img src=\"uploads/2024/photo.jpg\"><p>and</p><img src=\"uploads/2024/photo-2.jpg\">"},
        {"no images", "no images"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KRBarExportController::HTMLByRewritingDownloadedImageSourcesInHTML(QString::fromUtf8(c.html), host, stored),
                  QString::fromUtf8(c.rewritten))
            << c.html;
    }
    // With an empty host there is nothing to match against, so even the first row's image,
    // rewritten in the loop above, comes back unchanged.
    EXPECT_EQ(KRBarExportController::HTMLByRewritingDownloadedImageSourcesInHTML(QString::fromUtf8(cases[0].html), QString(), stored),
              QString::fromUtf8(cases[0].html));

    struct HostCase
    {
        const char* destination;
        const char* site;
        const char* host;
    };
    // The destination's name comes first, lower-cased and cut down to the host if it is an
    // address; the account's default site counts when that name is empty. A name that is no
    // address passes through, as "My Blog" does to "my blog".
    const HostCase hosts[] = {
        {"Blog.Example", "", "blog.example"},
        {"https://Blog.Example/", "", "blog.example"},
        {"My Blog", "", "my blog"},
        {"", "Site.Example", "site.example"},
        {"", "", ""},
    };
    for (const HostCase& h : hosts) {
        // Both settings are written for each row, so a value from the row before can't decide the
        // result.
        KRSettings::setString(QString::fromUtf8(h.destination), SettingsKeys::CurrentDestinationName);
        KRSettings::setString(QString::fromUtf8(h.site), SettingsKeys::AccountDefaultSite);
        EXPECT_EQ(KRBarExportController::currentExportBlogHostname(), QString::fromUtf8(h.host)) << h.destination;
    }
    // The single quote stays as it is, which fits the page because its attributes are written in
    // double quotes.
    EXPECT_EQ(KRBarExportController::escapedHTMLAttributeString(QStringLiteral("a&b<c>\"d'")),
              QStringLiteral("a&amp;b&lt;c&gt;&quot;d'"));
}

TEST_F(KRBarExportControllerTest, AnEmptyBlogAndAFolderInTheWay)
{
    const QString folder = env().root() + QStringLiteral("/taken.bar");
    QDir().mkpath(folder);
    KRBarExportController blocked;
    EXPECT_FALSE(exportTo(folder, blocked));
    // A refused export must leave the folder as it was: still a folder, and with nothing written
    // into it.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(temporaryFoldersRemoved(blocked));

    const QString destination = env().root() + QStringLiteral("/empty.bar");
    KRBarExportController empty;
    ASSERT_TRUE(exportTo(destination, empty));
    const auto entries = zipContents(destination);
    EXPECT_EQ(names(entries), (QStringList{QStringLiteral("feed.json"), QStringLiteral("index.html")}));
    EXPECT_EQ(entries.at(QStringLiteral("index.html")), QByteArray("<html><body><div class=\"h-feed\"></div></body></html>"));
    // QJsonObject keeps its keys sorted, so items, title and version can be compared as exact
    // bytes.
    EXPECT_EQ(entries.at(QStringLiteral("feed.json")),
              QByteArray("{\"items\":[],\"title\":\"Blog Archive\",\"version\":\"https://jsonfeed.org/version/1.1\"}"));
}

TEST_F(KRBarExportControllerTest, CancelledHeadlessExportReportsOnce)
{
    addUpload(QStringLiteral("/uploads/2024/a.jpg"), utc(2024, 1, 1));
    addPost({QStringLiteral("1"), QStringLiteral("P"), QStringLiteral("T"), utc(2024, 1, 1)});
    int calls = 0;
    // Starts true, so that the completion has to run with false for the check below to pass.
    bool succeeded = true;
    KRBarExportController exporter;
    const QString destination = env().root() + QStringLiteral("/cancelled.bar");
    exporter.exportToPath(destination, {}, {}, [&](bool ok, const QString&) {
        succeeded = ok;
        ++calls;
    });
    // Cancelled before the test has waited for anything, so the run is stopped at its very
    // beginning.
    exporter.cancelExport();
    ASSERT_TRUE(runToEnd(exporter));
    // Cancelling an export that has already ended must not run the completion again. Processing
    // events next gives a queued second call the chance to arrive before the count is read.
    exporter.cancelExport();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(temporaryFoldersRemoved(exporter));
}

TEST_F(KRBarExportControllerTest, InteractiveExportSavesWhereTheUserChooses)
{
    addPost({QStringLiteral("1"), QStringLiteral("P"), QStringLiteral("T"), utc(2024, 1, 1)});
    const QString chosen = env().root() + QStringLiteral("/Chosen.bar");
    // The answer is queued beforehand, since the export asks for a place by itself while runToEnd
    // waits.
    m_savePanel.answerNext(chosen);
    KRBarExportController exporter;
    QStringList statuses;
    QObject::connect(&exporter, &KRExportController::statusChanged, &exporter, [&](const QString& status) { statuses << status; });
    // Showing the window is what starts the export here; startExport is not called.
    exporter.window()->show();
    ASSERT_TRUE(runToEnd(exporter));
    EXPECT_EQ(m_savePanel.asked().value(0).proposedName, QStringLiteral("Quillby.bar"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Creating archive..."));
    EXPECT_EQ(names(zipContents(chosen)), (QStringList{QStringLiteral("feed.json"), QStringLiteral("index.html")}));
    EXPECT_FALSE(exporter.window()->isVisible());
}
