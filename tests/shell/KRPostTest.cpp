#include <gtest/gtest.h>

#include "shell/helpers/StringExtensions.h"
#include "shell/records/KRPost.h"
#include "tests/support/QtPrinters.h"

TEST(KRPostTest, DisplaySummaryIsOnePlainLineOfAtMost300Characters)
{
    const QString x300(300, QLatin1Char('x'));
    struct Case
    {
        QString text;
        QString summary;
    };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("Some **bold** and _soft_ words"), QStringLiteral("Some bold and soft words ")},
        {QStringLiteral("One\n\nTwo"), QStringLiteral("One Two ")},
        // Markup goes, references stay as the page would read them.
        {QStringLiteral("Tom & Jerry <b>x</b>"), QStringLiteral("Tom &amp; Jerry x ")},
        {QStringLiteral("{{< youtube abc >}}"), QStringLiteral("{{< youtube abc &gt;}} ")},
        // Only an image: nothing to read.
        {QStringLiteral("<img src=\"a.jpg\">"), QStringLiteral(" ")},
        // Line feeds count before they become spaces: 299 characters and the paragraph's end.
        {QString(299, QLatin1Char('x')), QString(299, QLatin1Char('x')) + QLatin1Char(' ')},
        {x300, x300 + QStringLiteral("...")},
    };
    for (const Case& c : cases) {
        KRPost post;
        post.text = c.text;
        EXPECT_EQ(post.displaySummary(), c.summary) << c.text.left(40).toStdString();
    }
}

TEST(KRPostTest, TruncatedTextNeverSplitsACharacter)
{
    const QString camera = QStringLiteral("\U0001F4F7");
    EXPECT_EQ(kr_truncatedText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(kr_truncatedText(QStringLiteral("abcd"), 3), QStringLiteral("abc..."));
    // The camera's two halves straddle the cut: it is left out whole.
    EXPECT_EQ(kr_truncatedText(QStringLiteral("ab") + camera + QStringLiteral("d"), 3), QStringLiteral("ab..."));
    EXPECT_EQ(kr_truncatedText(QStringLiteral("a") + camera + QStringLiteral("d"), 3), QStringLiteral("a") + camera + QStringLiteral("..."));
}
