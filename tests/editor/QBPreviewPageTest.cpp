/*
 * Checks the text steps behind the preview on plain strings and bytes, with no window, network or
 * file. In use they form a chain: a blog's home page yields the address of its newest entry, that
 * entry's page is turned into a template without scripts, and build() fills the template's
 * placeholders. A step that fails returns an empty result, with a warning text where the caller
 * needs one to show.
 */
#include <gtest/gtest.h>

#include "editor/QBPreviewPage.h"

TEST(QBPreviewPageTest, ThePageHoldsTheTitleAsTextTheHtmlAndOneImagePerPhoto)
{
    // The title's placeholder stands twice to show that each occurrence is filled. Title and text
    // are treated differently: the title is escaped, while the text is read as Markdown.
    const QString page = QBPreviewPage::build(
        QStringLiteral("<title>[TITLE]</title><h1>[TITLE]</h1><main>[CONTENT]</main><div>[PHOTOS]</div>"),
        QStringLiteral("<b>x</b> & y"), QStringLiteral("Some **bold** text.\n\n| a | b |\n|---|---|\n| 1 | 2 |"),
        {QStringLiteral("quillby-preview://preview/photo/one"), QStringLiteral("quillby-preview://preview/photo/two")});
    // Each special character is escaped once: < becomes &lt; and is not escaped again to &amp;lt;.
    EXPECT_TRUE(page.startsWith(QStringLiteral("<title>&lt;b&gt;x&lt;/b&gt; &amp; y</title><h1>&lt;b&gt;x&lt;/b&gt; &amp; y</h1>")))
        << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<p>Some <strong>bold</strong> text.</p>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<table>")));
    // The images follow the order of the list, with nothing between them.
    EXPECT_TRUE(page.endsWith(QStringLiteral("<div><img src=\"quillby-preview://preview/photo/one\">"
                                             "<img src=\"quillby-preview://preview/photo/two\"></div>")));
    // Without photos the placeholder goes.
    EXPECT_EQ(QBPreviewPage::build(QStringLiteral("[PHOTOS]|[CONTENT]"), {}, QStringLiteral("Hi"), {}),
              QStringLiteral("|<p>Hi</p>\n"));
}

TEST(QBPreviewPageTest, TemplatesLoseTheirScriptsAndEventAttributes)
{
    // The input mixes a script with a body, one with a src, and event attributes in lower and
    // upper case, next to a stylesheet link and a class that must stay.
    const QString cleaned = QBPreviewPage::withoutScripts(QStringLiteral(
        "<html><head><script>alert(1)</script><link rel=stylesheet href=\"https://b.example/s.css\"></head>"
        "<body onload=\"x()\"><p ONCLICK=\"y()\" class=\"keep\">Text</p><script src=\"t.js\"></script></body></html>"));
    EXPECT_FALSE(cleaned.contains(QStringLiteral("script"), Qt::CaseInsensitive)) << cleaned.toStdString();
    EXPECT_FALSE(cleaned.contains(QStringLiteral("onload"), Qt::CaseInsensitive));
    EXPECT_FALSE(cleaned.contains(QStringLiteral("onclick"), Qt::CaseInsensitive));
    // The attribute goes together with the space around it; a gap left in the tag would make this
    // exact match fail.
    EXPECT_TRUE(cleaned.contains(QStringLiteral("<p class=\"keep\">Text</p>")));
    EXPECT_TRUE(cleaned.contains(QStringLiteral("https://b.example/s.css")));
}

TEST(QBPreviewPageTest, AHomePageLeadsToItsNewestEntryOrSaysWhyNot)
{
    const QString home = QStringLiteral("https://blog.example/");
    // Each row expects either an address or a warning, with the other one empty.
    const struct
    {
        const char* name;
        const char* html;
        QString url;
        QString warning;
    } cases[] = {
        {"h-entry", R"HTML(<div class="h-entry"><a class="u-url" href="/2026/12/a.html">a</a></div>)HTML",
         "https://blog.example/2026/12/a.html", {}},
        {"first h-entry only",
         R"HTML(<div class="h-entry"><p>x</p></div><div class="h-entry"><a class="u-url" href="/b">b</a></div>)HTML", {},
         "Error parsing permalink in template"},
        {"dated article", R"HTML(<article><a class="u-url" href="/u">u</a></article>
             <article><a class="u-url" href="https://blog.example/d"><time class="dt-published">1</time></a></article>)HTML",
         "https://blog.example/d", {}},
        {"undated article", R"HTML(<article><a class="u-url" href="/u">u</a></article>)HTML", {},
         "This theme does not support previews"},
        {"nothing", "<p>Hello</p>", {}, "This theme does not support previews"},
        // Only pages of the web are fetched.
        {"file permalink", R"HTML(<div class="h-entry"><a class="u-url" href="file:///etc/passwd">x</a></div>)HTML", {},
         "Error parsing permalink in template"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBPreviewPage::Permalink found = QBPreviewPage::permalinkOfHomePage(QByteArray(c.html), home);
        EXPECT_EQ(found.url, c.url);
        // The two warnings tell how far the search got: no usable entry at all, or an entry
        // without a usable link.
        EXPECT_EQ(found.warning, c.warning);
    }
}

TEST(QBPreviewPageTest, TheEntryPageBecomesATemplateWithAbsoluteHeadLinks)
{
    QString warning;
    const QString made = QBPreviewPage::templateFromEntryPage(
        QByteArray(R"HTML(<html><head><link rel="stylesheet" href="/s.css"><link rel="icon" href="i.png">
            <link rel="preconnect" href="//cdn.example/"><script>x()</script></head>
            <body><header>Blog</header><article class="h-entry" onclick="y()"><p>Old</p></article></body></html>)HTML"),
        QStringLiteral("blog.example"), &warning);
    EXPECT_TRUE(warning.isEmpty());
    EXPECT_TRUE(made.contains(QStringLiteral("href=\"https://blog.example/s.css\""))) << made.toStdString();
    // A link relative to the page itself is left as it is, while //cdn.example/ only gains the
    // scheme.
    EXPECT_TRUE(made.contains(QStringLiteral("href=\"i.png\"")));
    EXPECT_TRUE(made.contains(QStringLiteral("href=\"https://cdn.example/\"")));
    EXPECT_TRUE(made.contains(QStringLiteral("<header>Blog</header>")));
    // The old entry's content gives way to a heading and the placeholders that build() fills; the
    // header outside the entry stays.
    EXPECT_TRUE(made.contains(QStringLiteral("<h1 class=\"p-name\">[TITLE]</h1>")));
    EXPECT_TRUE(made.contains(QStringLiteral("[CONTENT]")));
    EXPECT_TRUE(made.contains(QStringLiteral("[PHOTOS]")));
    EXPECT_FALSE(made.contains(QStringLiteral("Old")));
    EXPECT_FALSE(made.contains(QStringLiteral("script")));
    EXPECT_FALSE(made.contains(QStringLiteral("onclick")));

    // A blog at an address of its own keeps its scheme and port.
    const QString local = QBPreviewPage::templateFromEntryPage(
        QByteArray(R"HTML(<html><head><link rel="stylesheet" href="/s.css"></head>
            <body><div class="h-entry">Old</div></body></html>)HTML"),
        QStringLiteral("http://127.0.0.1:8080/blog/"), &warning);
    // A link that begins with a slash starts at the server's root, so /blog/ is not part of the
    // result.
    EXPECT_TRUE(local.contains(QStringLiteral("href=\"http://127.0.0.1:8080/s.css\""))) << local.toStdString();

    // The empty template is the sign of failure, and the warning then holds the text to show.
    EXPECT_TRUE(QBPreviewPage::templateFromEntryPage("<p>No entry</p>", QStringLiteral("b.example"), &warning).isEmpty());
    EXPECT_EQ(warning, QStringLiteral("This theme does not support previews"));
}

TEST(QBPreviewPageTest, OnlyPlainHostsNameATemplateFile)
{
    // An empty file name means that the host is refused. The host becomes part of a path, so a/b
    // or .. could lead out of the templates folder. Underscores and letters outside ASCII are
    // refused too, and capitals are lowered, so Blog.Example and blog.example share one file.
    const struct
    {
        const char* host;
        const char* file;
    } cases[] = {
        {"Blog.Example", "blog.example.html"},
        {"127.0.0.2", "127.0.0.2.html"},
        {"my-blog.example", "my-blog.example.html"},
        {"", ""},
        {"..", ""},
        {"a/b", ""},
        {"a_b.example", ""},
        {"bücher.example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // Both sides are read as UTF-8, because one row holds a letter outside ASCII that must
        // reach the check intact.
        EXPECT_EQ(QBPreviewPage::templateFileNameForHost(QString::fromUtf8(c.host)), QString::fromUtf8(c.file));
    }
}
