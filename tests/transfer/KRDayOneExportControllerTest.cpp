/*
 * Checks how posts are handed to the Day One command line tool, using a shell script that writes
 * down its arguments and standard input. SetUp installs the script and points the controller's
 * tool paths at it, an export runs it for the posts, and calls() turns the log back into ToolCall
 * values. Finding media addresses and replacing them with the attachment placeholder are static
 * functions, tested without an export. The tool paths are static too and outlive a fixture, so a
 * test has to set them before it uses the controller, and TearDown puts them back.
 */
#include "tests/transfer/ExportTest.h"
#include "transfer/KRDayOneExportController.h"

namespace {

// One run of the fake tool: its arguments and what it read on standard input.
struct ToolCall
{
    QStringList arguments;
    // One string with its line breaks, since a post's text may span several lines.
    QString input;
};

} // namespace

class KRDayOneExportControllerTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        m_tool = env().root() + QStringLiteral("/bin/dayone2");
        installTool(m_tool, 0);
        // Two candidates in order of preference. Only the second exists after SetUp, so a normal
        // export has to pass over the missing first path.
        KRDayOneExportController::setToolPaths({env().root() + QStringLiteral("/bin/dayone"), m_tool});
    }
    void TearDown() override
    {
        KRDayOneExportController::setToolPaths(
            {QStringLiteral("/usr/local/bin/dayone"), QStringLiteral("/usr/local/bin/dayone2")});
        ExportTest::TearDown();
    }

    // A tool that records every run and exits with `status`.
    void installTool(const QString& path, int status)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile script(path);
        // A failure here leaves only this helper, not the test that called it; the test then goes
        // on without a newly written tool.
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each run appends one block: ARGS, one argument per line, INPUT, the standard input as it
        // came, then a line break and END. Quoting "$@" keeps an argument with spaces, such as the
        // date, on one line. The exit comes last, so a run that reports failure is recorded as
        // well. calls() depends on this layout.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "log='%1'\n"
                                    "{ printf 'ARGS\\n'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;\n"
                                    "  printf 'INPUT\\n'; cat; printf '\\nEND\\n'; } >> \"$log\"\n"
                                    "exit %2\n")
                         .arg(logPath())
                         .arg(status)
                         .toUtf8());
        // Closing writes out the buffered text, and a system may refuse to run a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString logPath() const { return m_logFolder.path() + QStringLiteral("/calls.log"); }

    // Gives the runs in the order they were logged. A log that does not exist yet reads as empty
    // and gives an empty list, so a test can poll this while it waits for a run.
    QList<ToolCall> calls() const
    {
        QList<ToolCall> found;
        const QString log = QString::fromUtf8(readFile(logPath()));
        // The line break before END belongs to the separator, so the input comes back without one
        // added at its end.
        for (const QString& block : log.split(QStringLiteral("\nEND\n"), Qt::SkipEmptyParts)) {
            const int input = int(block.indexOf(QStringLiteral("INPUT\n")));
            ToolCall call;
            // The 5 skips "ARGS\n" and the 6 below skips "INPUT\n". In
            // "ARGS\n-j\nTravel\nINPUT\nhi" the marker stands at 15, so mid(5, 10) gives the two
            // arguments and mid(21) gives "hi".
            call.arguments = block.mid(5, input - 5).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            call.input = block.mid(input + 6);
            found << call;
        }
        return found;
    }

    QString m_tool;
    // A directory of its own for each fixture, so a test starts with no recorded runs and the log
    // is deleted with it.
    QTemporaryDir m_logFolder;
};

TEST_F(KRDayOneExportControllerTest, FindsAttachmentsInHtmlAndMarkdown)
{
    struct Case
    {
        const char* text;
        QStringList urls;
    };
    // The expected order goes by kind, not by place in the text: images, then videos, then audio.
    // The first row has the audio before the video and still lists it last. Repeated addresses are
    // kept, an image without a source adds nothing, and a plain link is no attachment.
    const Case cases[] = {
        {"<p>a <img src=\"https://b/1.jpg\"> <audio src=\"https://b/3.mp3\"></audio> <video src=\"https://b/2.mov\"></video>"
         "<img src=\"https://b/1.jpg\"><img alt=\"no source\"></p>",
         {"https://b/1.jpg", "https://b/1.jpg", "https://b/2.mov", "https://b/3.mp3"}},
        {"Words ![alt](https://b/m.jpg) and [a link](https://b/page)", {"https://b/m.jpg"}},
        {"Plain words, no media", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        KRPost post;
        post.text = QString::fromUtf8(c.text);
        EXPECT_EQ(KRDayOneExportController::extractAttachmentURLs(post), c.urls) << c.text;
    }
}

TEST_F(KRDayOneExportControllerTest, OnlyTheMatchedElementBecomesThePlaceholder)
{
    // The plus sign would act as a repeat in an unescaped pattern, where "a+b" matches "aab"; a
    // row below holds just that address and must stay untouched.
    const QString url = QStringLiteral("https://b/uploads/2024/a+b.jpg?w=1");
    struct Case
    {
        QString text;
        QString rewritten;
    };
    // The whole element goes, including a video's closing tag, and the text around it stays. An
    // image inside a link loses only its own part, which leaves the link's brackets around the
    // placeholder. An address that merely begins with the wanted one, like the .png row, is no
    // match.
    const Case cases[] = {
        // Words, the image and a link on one line keep the words and the link.
        {QStringLiteral("Words <img src=\"%1\" alt=\"x\"> and <a href=\"https://b/p\">a link</a>").arg(url),
         QStringLiteral("Words [{attachment}] and <a href=\"https://b/p\">a link</a>")},
        {QStringLiteral("<IMG class=\"x\" SRC='%1'>").arg(url), QStringLiteral("[{attachment}]")},
        {QStringLiteral("<video src=\"%1\" controls></video> after").arg(url), QStringLiteral("[{attachment}] after")},
        {QStringLiteral("<img src=\"https://b/uploads/2024/a+b.jpg?w=1&amp;h=2\">"), QStringLiteral("<img src=\"https://b/uploads/2024/a+b.jpg?w=1&amp;h=2\">")},
        // "+" and "?" are matched as themselves.
        {QStringLiteral("<img src=\"https://b/uploads/2024/aab.jpg?w=1\">"), QStringLiteral("<img src=\"https://b/uploads/2024/aab.jpg?w=1\">")},
        // A Markdown image is the attachment's place too, with a title or without.
        {QStringLiteral("Look: ![x](%1) here").arg(url), QStringLiteral("Look: [{attachment}] here")},
        {QStringLiteral("![a [b] c](<%1> \"Title\")\n![](%1 'x')").arg(url), QStringLiteral("[{attachment}]\n[{attachment}]")},
        {QStringLiteral("[![x](%1)](https://b/p)").arg(url), QStringLiteral("[[{attachment}]](https://b/p)")},
        // A link to the file, or an image of another address, stays.
        {QStringLiteral("[x](%1) ![y](%1.png)").arg(url), QStringLiteral("[x](%1) ![y](%1.png)").arg(url)},
        {QStringLiteral("<img src=\"%1\">\n<img src=\"%1\">").arg(url), QStringLiteral("[{attachment}]\n[{attachment}]")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRDayOneExportController::rewriteText(c.text, url), c.rewritten) << c.text.toStdString();
    // The markup writes the ampersand as &amp; while the address is passed with a plain one, and
    // the two have to be seen as equal.
    EXPECT_EQ(KRDayOneExportController::rewriteText(QStringLiteral("<img src=\"https://b/x.jpg?a=1&amp;b=2\">"),
                                                    QStringLiteral("https://b/x.jpg?a=1&b=2")),
              QStringLiteral("[{attachment}]"));
}

TEST_F(KRDayOneExportControllerTest, SendsEachPostToTheToolInOrder)
{
    // The journal is stored for this account, the same one the exporter is built with below, which
    // is how it finds the name.
    KRSettings::setString(QStringLiteral("Travel"), SettingsKeys::DayOneJournalName,
                          KRAccount(username()));
    const QString photo = addUpload(QStringLiteral("/uploads/2024/photo.jpg"), utc(2024, 3, 5), "JPEG");
    const QString song = addUpload(QStringLiteral("/uploads/2024/song.mp3"), utc(2024, 3, 5), "MP3");
    const QString line = QStringLiteral("Some words <img src=\"%1\" alt=\"p\"> then <a href=\"https://x.example/\">a link</a>").arg(photo);
    addPost({QStringLiteral("1"), QStringLiteral("Photo"), line + QStringLiteral("\n\n<audio src=\"%1\"></audio>").arg(song),
             utc(2024, 3, 5, 14, 7, 9)});
    addPost({QStringLiteral("2"), QStringLiteral("Plain"), QStringLiteral("Just *text*"), utc(2024, 3, 6)});
    addPost({QStringLiteral("3"), QStringLiteral("Markdown"), QStringLiteral("![m](%1)").arg(photo), utc(2024, 3, 7)});
    addPost({QStringLiteral("4"), QStringLiteral("Elsewhere"), QStringLiteral("<img src=\"https://cdn.example/x.jpg\">"), utc(2024, 3, 8)});

    // Braces matter here: with round brackets this line would declare a function instead of an
    // exporter.
    KRDayOneExportController exporter{KRAccount(username())};
    EXPECT_EQ(exporter.journalName(), QStringLiteral("Travel"));
    exporter.startExport();
    ASSERT_TRUE(runToEnd(exporter));
    const QString uploads = exporter.exportFolder() + QStringLiteral("/uploads/2024/");
    const QList<ToolCall> runs = calls();
    ASSERT_EQ(runs.size(), 4);
    // Both files follow a single -a, as paths of the downloaded copies in the export folder. The
    // date is passed in UTC, and the post's title appears neither here nor in the input.
    EXPECT_EQ(runs[0].arguments, (QStringList{"-a", uploads + "photo.jpg", uploads + "song.mp3", "-j", "Travel", "-d",
                                              "2024-03-05 14:07:09 +0000", "--", "new"}));
    EXPECT_EQ(runs[0].input, QStringLiteral("Some words [{attachment}] then <a href=\"https://x.example/\">a link</a>\n\n[{attachment}]"));
    EXPECT_EQ(runs[1].arguments, (QStringList{"-j", "Travel", "-d", "2024-03-06 12:00:00 +0000", "--", "new"}));
    EXPECT_EQ(runs[1].input, QStringLiteral("Just *text*"));
    // A Markdown image is attached and its place taken by the placeholder.
    EXPECT_EQ(runs[2].arguments.mid(0, 2), (QStringList{"-a", uploads + "photo.jpg"}));
    EXPECT_EQ(runs[2].input, QStringLiteral("[{attachment}]"));
    // Media hosted elsewhere: no attachment at all.
    EXPECT_EQ(runs[3].arguments.first(), QStringLiteral("-j"));
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_TRUE(temporaryFoldersRemoved(exporter));
}

TEST_F(KRDayOneExportControllerTest, CountsPostsTheToolRefused)
{
    // Replaces the script from SetUp at the same path with one that logs its run and then exits
    // with 1.
    installTool(m_tool, 1);
    addPost({QStringLiteral("1"), QStringLiteral("One"), QStringLiteral("a"), utc(2024, 3, 5)});
    KRDayOneExportController exporter{KRAccount(username())};
    exporter.window()->show();
    ASSERT_TRUE(runToEnd(exporter));
    EXPECT_EQ(calls().size(), 1);
    EXPECT_EQ(exporter.failedPosts(), 1);
    // The alert may turn up after the export has stopped running, so it is waited for before the
    // alerts are counted.
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("1 post could not be added to Day One."));
    // Asked directly for the plural, since the run above has a single failure and shows only "1
    // post".
    EXPECT_EQ(KRDayOneExportController::failureMessage(3), QStringLiteral("3 posts could not be added to Day One."));
}

TEST_F(KRDayOneExportControllerTest, ChecksForTheToolBeforeAnExport)
{
    // Both present: the first path is used.
    const QString first = env().root() + QStringLiteral("/bin/dayone");
    installTool(first, 0);
    EXPECT_EQ(KRDayOneExportController::dayOneCommandLinePath(), first);
    EXPECT_TRUE(KRDayOneExportController::checkForDayOne());
    // The check runs the tool itself, without arguments. The log is polled because the run may
    // finish after the check has returned.
    EXPECT_TRUE(waitFor([&] { return calls().size() == 1; }));
    EXPECT_TRUE(calls().value(0).arguments.isEmpty());

    KRDayOneExportController::setToolPaths({env().root() + QStringLiteral("/missing")});
    // Queued before the check, so that the answer is ready when the alert appears.
    env().alerts().answerNext(1000);
    EXPECT_FALSE(KRDayOneExportController::checkForDayOne());
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Day One Not Found"));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("Show Help"), QStringLiteral("Cancel")}));
    EXPECT_EQ(env().opener().opened(), QList<QUrl>{QUrl(KRDayOneExportController::kHelpURL)});
}
