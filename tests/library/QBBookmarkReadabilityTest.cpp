/*
 * Checks how the readable text of a saved page is drawn from its HTML, both directly through
 * textContent and through textContentFromHTML, which hands the text to a callback. The direct
 * tests are plain functions from markup to text and compare exact words, line breaks and length.
 * They cover a sample article, pages with little or no prose, ties between candidates and very
 * large pages. The callback test needs a running event loop, so it alone uses the application
 * fixture.
 */
#include <gtest/gtest.h>

#include <QHashFunctions>

#include "library/QBBookmarkReadability.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/QuillbyTest.h"

TEST(QBBookmarkReadabilityTest, FindsTheArticleAmongTheClutter)
{
    const QString text = QBBookmarkReadability::textContent(QString::fromUtf8(ServiceRoutes::bookmarkArticle()));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Early mornings are the quietest part of the day")));
    EXPECT_TRUE(text.contains(QStringLiteral("the day begins for real.")));
    // Matching against the list of lines is stricter than searching the text: the paragraph must
    // stand as a line of its own, with nothing joined to either end.
    EXPECT_TRUE(lines.contains(QStringLiteral("By seven the bakery opens, the spell breaks, and the day begins for real.")));
    // "document.title" and "color:red" are script and style source; they must not leak into the
    // article any more than the words around it.
    for (const char* clutter : {"Subscribe", "Copyright", "document.title", "Archive", "color:red", "Home"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(clutter))) << clutter;
}

TEST(QBBookmarkReadabilityTest, PagesWithoutParagraphsGiveTheirTextOrNothing)
{
    struct Case
    {
        const char* html;
        const char* text;
    };
    // "Tiny." shows that a text too short to look like an article is still returned when there is
    // nothing better. A <br> becomes a line break, and the content of a script and the attributes
    // of an image give no text.
    const Case cases[] = {
        {"", ""},
        {"<html><body></body></html>", ""},
        {"<div>Short note.<br>Second line.</div><script>alert(1)</script>", "Short note.\nSecond line."},
        {"<p>Tiny.</p>", "Tiny."},
        {"<img src=x onerror=alert(1)><p>An article paragraph that is long enough, with commas, to count.</p>",
         "An article paragraph that is long enough, with commas, to count."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // Qt compares a null and an empty QString as equal, so a page with nothing to read may
        // give either.
        EXPECT_EQ(QBBookmarkReadability::textContent(QString::fromUtf8(c.html)), QString::fromUtf8(c.text));
    }
}

TEST(QBBookmarkReadabilityTest, EqualScoresGiveTheSameTextEveryTime)
{
    // The row and the cell score the same; the row, which comes first, wins on every run.
    const QString page = QStringLiteral("<table><tr><td>cell one, long enough to count as a paragraph</td>"
                                        "<td><p>inner p, long enough to count as a paragraph</p></td></tr></table>");
    // The order in which a QHash is walked depends on the global seed. A tie settled by that order
    // could come out right by luck in one run, so the seed is changed before each of the 16.
    for (int run = 0; run < 16; ++run) {
        QHashSeed::resetRandomGlobalSeed();
        EXPECT_EQ(QBBookmarkReadability::textContent(page),
                  QStringLiteral("cell one, long enough to count as a paragraph\n"
                                 "inner p, long enough to count as a paragraph"));
    }
    QHashSeed::resetRandomGlobalSeed();
}

TEST(QBBookmarkReadabilityTest, HostilePagesGiveABoundedArticle)
{
    // Pages of the largest size a bookmark downloads, their prose where every
    // level is a candidate holding all of it: a reader gets the article's
    // beginning, in whole lines where it has lines, never megabytes.
    const QString sentence = QStringLiteral("A sentence of prose, with commas, and more commas, to score high. ");
    // The page is 5,242,880 characters and the limit 524,288, so about nine tenths of each page
    // has to be left out.
    const qsizetype pageSize = 5 * 1024 * 1024;
    const qsizetype limit = 512 * 1024;
    struct Case
    {
        const char* name;
        QString page;
        QString start;
        bool longArticle;
    };
    // The 120 list levels are never closed, so each of them encloses the whole text, and that text
    // is one line with no break to cut at.
    QString deepLists = QStringLiteral("<html><body>");
    for (int depth = 0; depth < 120; ++depth)
        deepLists += QStringLiteral("<ul><li>");
    deepLists += QStringLiteral("Start of the list. ");
    while (deepLists.size() < pageSize)
        deepLists += sentence;
    QString tables = QStringLiteral("<html><body>");
    // Each round adds 60 tables, one inside the other with a sentence at every level, and then
    // closes them all. The outer level thus holds 60 sentences and the innermost one.
    while (tables.size() < pageSize) {
        for (int depth = 0; depth < 60; ++depth)
            tables += QStringLiteral("<table><tr><td>") + sentence;
        for (int depth = 0; depth < 60; ++depth)
            tables += QStringLiteral("</td></tr></table>");
    }
    QString paragraphs = QStringLiteral("<html><body><article>");
    for (int i = 0; paragraphs.size() < pageSize; ++i)
        paragraphs += QStringLiteral("<p>Paragraph %1. ").arg(i) + sentence + QStringLiteral("</p>");
    // The last value says whether the text must nearly fill the limit. The tables are exempt,
    // since the chosen part may be a single nest and far shorter.
    const Case cases[] = {
        {"one line at the bottom of deeply nested lists", deepLists, "Start of the list. A sentence", true},
        {"cells of tables in tables", tables, sentence.trimmed(), false},
        {"an article of many paragraphs", paragraphs, "Paragraph 0. A sentence", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QBBookmarkReadability::textContent(c.page);
        EXPECT_LE(text.size(), limit);
        EXPECT_TRUE(text.startsWith(c.start)) << text.left(80).toStdString();
        if (!c.longArticle)
            continue;
        // The lower bound is 524,032. A paragraph line here is under 100 characters, so dropping
        // the one that would cross the limit stays well within the 256 allowed.
        EXPECT_GT(text.size(), limit - 256);
        // A cut line ends in a sentence cut short; lines are kept whole.
        if (text.contains(QLatin1Char('\n')))
            EXPECT_TRUE(text.endsWith(sentence.trimmed())) << text.right(80).toStdString();
    }
}

// A separate name is needed because GoogleTest does not allow TEST and TEST_F in the same suite.
class QBBookmarkReadabilityAsyncTest : public QuillbyTest
{
};

TEST_F(QBBookmarkReadabilityAsyncTest, AnswersLaterOnTheMainThreadOnce)
{
    int calls = 0;
    QString text;
    // The callback refers to locals of this test, so the test has to wait for it before returning.
    QBBookmarkReadability::textContentFromHTML(QStringLiteral("<p>Hello there, reader of pages.</p>"),
                                               QStringLiteral("https://example.org"), [&](const QString& t) {
                                                   ++calls;
                                                   text = t;
                                               });
    // Still zero straight after the call: the callback must not run inside it, even for a page
    // this small.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    // Another turn of the event loop gives a second, unwanted call the chance to show itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(text, QStringLiteral("Hello there, reader of pages."));
}
