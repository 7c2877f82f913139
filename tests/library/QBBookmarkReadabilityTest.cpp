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
    EXPECT_TRUE(lines.contains(QStringLiteral("By seven the bakery opens, the spell breaks, and the day begins for real.")));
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
        EXPECT_EQ(QBBookmarkReadability::textContent(QString::fromUtf8(c.html)), QString::fromUtf8(c.text));
    }
}

TEST(QBBookmarkReadabilityTest, EqualScoresGiveTheSameTextEveryTime)
{
    // The row and the cell score the same; the row, which comes first, wins on every run.
    const QString page = QStringLiteral("<table><tr><td>cell one, long enough to count as a paragraph</td>"
                                        "<td><p>inner p, long enough to count as a paragraph</p></td></tr></table>");
    for (int run = 0; run < 16; ++run) {
        QHashSeed::resetRandomGlobalSeed();
        EXPECT_EQ(QBBookmarkReadability::textContent(page),
                  QStringLiteral("cell one, long enough to count as a paragraph\n"
                                 "inner p, long enough to count as a paragraph"));
    }
    QHashSeed::resetRandomGlobalSeed();
}

class QBBookmarkReadabilityAsyncTest : public QuillbyTest
{
};

TEST_F(QBBookmarkReadabilityAsyncTest, AnswersLaterOnTheMainThreadOnce)
{
    int calls = 0;
    QString text;
    QBBookmarkReadability::textContentFromHTML(QStringLiteral("<p>Hello there, reader of pages.</p>"),
                                               QStringLiteral("https://example.org"), [&](const QString& t) {
                                                   ++calls;
                                                   text = t;
                                               });
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(text, QStringLiteral("Hello there, reader of pages."));
}
