/*
 * Compares rendered HTML with the exact expected text, down to the trailing newlines. The tables
 * pin down which Markdown extensions are on: tables by default, none for summaries. A last test
 * renders one source on several threads at once and compares the results with a rendering made
 * beforehand on a single thread.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/MarkdownRenderer.h"

TEST(MarkdownRendererTest, RendersStandardMarkdownWithTablesOnly)
{
    struct Case
    {
        const char* markdown;
        const char* html;
    };
    const Case cases[] = {
        {"Hello *world*", "<p>Hello <em>world</em></p>\n"},
        {"```swift\nlet a = 1\n```", "<pre><code class=\"language-swift\">let a = 1\n</code></pre>\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |",
         "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
         "<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
        // Raw HTML is the writer's own markup and passes through.
        {"<img src=\"https://example.com/a.jpg\" width=\"600\">",
         "<img src=\"https://example.com/a.jpg\" width=\"600\">\n"},
        {"Hi <b>there</b>", "<p>Hi <b>there</b></p>\n"},
        // No automatic links, no strikethrough, no hard line breaks.
        {"See https://example.com now", "<p>See https://example.com now</p>\n"},
        {"~~gone~~", "<p>~~gone~~</p>\n"},
        {"one\ntwo", "<p>one\ntwo</p>\n"},
        {"![a photo](https://example.com/p.jpg)", "<p><img src=\"https://example.com/p.jpg\" alt=\"a photo\" /></p>\n"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "<p>caf\xc3\xa9 \xe2\x9c\x93</p>\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QString html = MarkdownRenderer::renderHTML(QString::fromUtf8(c.markdown));
        // Checked apart from the text because QString treats null and empty as equal: for the
        // empty source, the comparison below would pass even if a null string came back.
        EXPECT_FALSE(html.isNull()) << c.markdown;
        EXPECT_EQ(html, QString::fromUtf8(c.html)) << c.markdown;
    }
}

TEST(MarkdownRendererTest, SummariesRenderWithoutTheTableExtension)
{
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |");
    // With the extension off, the pipes and dashes stay plain text in one paragraph.
    EXPECT_EQ(MarkdownRenderer::renderHTML(table, MarkdownRenderer::Extensions::None),
              QStringLiteral("<p>| a | b |\n|---|---|\n| 1 | 2 |</p>\n"));
    // Fenced code is standard Markdown, so it stays.
    EXPECT_EQ(MarkdownRenderer::renderHTML(QStringLiteral("```\nx\n```"), MarkdownRenderer::Extensions::None),
              QStringLiteral("<pre><code>x\n</code></pre>\n"));
}

TEST(MarkdownRendererTest, RendersOnManyThreadsAtOnce)
{
    const QString source = QStringLiteral("| a |\n|---|\n| **1** |\n\n```\ncode\n```\n");
    const QString expected = MarkdownRenderer::renderHTML(source);
    // The threads only count differences, 8 × 200 = 1600 renderings in all, and the one assertion
    // is made on the test's own thread after they are joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (MarkdownRenderer::renderHTML(source) != expected)
                    ++mismatches;
            }
        });
    }
    // The threads use locals of this test by reference, so they must end before it does.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
