/*
 * Checks how a post is filled from a map of properties and how its text is shortened for display.
 * Each property holds a list, even for a single value, and the post takes the first element except
 * for categories and syndication, which keep their lists. The tests go from a full item to missing
 * and malformed ones, then to the summary, the truncation it resembles, and the page check.
 */
#include <gtest/gtest.h>

#include "shell/helpers/StringExtensions.h"
#include "shell/records/KRPost.h"
#include "tests/support/QtPrinters.h"

namespace {

// Wraps each value in a list of one, the shape initFromProperties reads. Properties with several
// values or none have to be put in the map directly.
QVariantMap properties(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(QString::fromLatin1(key), QVariantList{value});
    return map;
}

} // namespace

TEST(KRPostTest, ReadsTheFirstElementOfEachProperty)
{
    QVariantMap item = properties({{"uid", 1234},
                                   {"name", QStringLiteral("Hello")},
                                   {"content", QStringLiteral("Some *text*")},
                                   {"summary", QStringLiteral("Short")},
                                   {"url", QStringLiteral("https://ann.example/2026/01/hello.html")},
                                   {"published", QStringLiteral("2026-01-15T12:30:00+01:00")},
                                   {"post-status", QStringLiteral("draft")}});
    item.insert(QStringLiteral("category"), QVariantList{QStringLiteral("Photos"), QStringLiteral("Links")});
    item.insert(QStringLiteral("syndication"), QVariantList{QStringLiteral("https://social.example/1")});
    // An unknown property must not disturb the fields that are read.
    item.insert(QStringLiteral("ignored"), QVariantList{QStringLiteral("x")});

    const KRPost post = KRPost::initFromProperties(item);
    EXPECT_EQ(post.postID.toLongLong(), 1234);
    EXPECT_EQ(post.title, QStringLiteral("Hello"));
    EXPECT_EQ(post.text, QStringLiteral("Some *text*"));
    EXPECT_EQ(post.summary, QStringLiteral("Short"));
    EXPECT_EQ(post.url, QStringLiteral("https://ann.example/2026/01/hello.html"));
    // The offset is taken into account: 12:30 at +01:00 is 11:30 UTC. QDateTime compares moments
    // in time, so this holds whichever zone postedAt is kept in.
    EXPECT_EQ(post.postedAt, QDateTime(QDate(2026, 1, 15), QTime(11, 30), Qt::UTC));
    EXPECT_TRUE(post.isDraft);
    EXPECT_EQ(post.categories, (QStringList{QStringLiteral("Photos"), QStringLiteral("Links")}));
    EXPECT_EQ(post.syndication, QVariantList{QStringLiteral("https://social.example/1")});
    // The caller says what it listed.
    EXPECT_TRUE(post.channel.isEmpty());
    EXPECT_FALSE(post.isReply);
}

TEST(KRPostTest, MissingOrOddPropertiesLeaveFieldsEmpty)
{
    // The draft status matches in lower case only, and a date that is not in ISO form leaves
    // postedAt invalid. An empty list counts the same as a missing property, so reading its first
    // element must be guarded.
    const struct
    {
        QVariantMap properties;
        bool isDraft;
        bool hasDate;
    } cases[] = {
        {{}, false, false},
        {properties({{"post-status", QStringLiteral("published")}}), false, false},
        {properties({{"post-status", QStringLiteral("Draft")}}), false, false},
        {properties({{"published", QStringLiteral("15 January 2026")}}), false, false},
        {properties({{"published", QStringLiteral("2026-01-15T12:30:00Z")}}), false, true},
        {{{QStringLiteral("category"), QVariantList{}}, {QStringLiteral("syndication"), QVariantList{}}}, false, false},
        {{{QStringLiteral("name"), QVariantList{}}, {QStringLiteral("uid"), QVariantList{}}}, false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Numbers the row in failure messages, since the maps have no short name to print.
        SCOPED_TRACE(index++);
        const KRPost post = KRPost::initFromProperties(c.properties);
        EXPECT_EQ(post.isDraft, c.isDraft);
        EXPECT_EQ(post.postedAt.isValid(), c.hasDate);
        EXPECT_TRUE(post.categories.isEmpty());
        EXPECT_TRUE(post.syndication.isEmpty());
        EXPECT_FALSE(post.postID.isValid());
        // Stricter than isEmpty: a title that was not given stays null, which differs from an
        // empty one.
        EXPECT_TRUE(post.title.isNull());
    }
}

TEST(KRPostTest, DisplaySummaryIsOnePlainLineOfAtMost300Characters)
{
    // The paragraph's end counts towards the limit of 300. With 299 letters the line feed makes
    // exactly 300 and nothing is cut; with 300 letters it makes 301, so the text is cut back to
    // the letters and gets dots.
    const QString x300(300, QLatin1Char('x'));
    struct Case
    {
        QString text;
        QString summary;
    };
    // The paragraph's closing line feed turns into a space, which is why uncut summaries end with
    // one. Empty text gives an empty summary, without that space.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("Some **bold** and _soft_ words"), QStringLiteral("Some bold and soft words ")},
        {QStringLiteral("One\n\nTwo"), QStringLiteral("One Two ")},
        // Markup goes; character references read as their characters.
        {QStringLiteral("Tom & Jerry <b>x</b>"), QStringLiteral("Tom & Jerry x ")},
        {QStringLiteral("{{< youtube abc >}}"), QStringLiteral("{{< youtube abc >}} ")},
        {QStringLiteral("Fish &amp; chips, 1 &lt; 2, caf&eacute;"), QStringLiteral("Fish & chips, 1 < 2, caf\u00e9 ")},
        // No table extension: the pipes stay text.
        {QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"), QStringLiteral("| a | b | |---|---| | 1 | 2 | ")},
        // Only an image: nothing to read.
        {QStringLiteral("<img src=\"a.jpg\">"), QStringLiteral(" ")},
        // Line feeds count before they become spaces: 299 characters and the paragraph's end.
        {QString(299, QLatin1Char('x')), QString(299, QLatin1Char('x')) + QLatin1Char(' ')},
        {x300, x300 + QStringLiteral("...")},
    };
    for (const Case& c : cases) {
        // A new post for each case, with only the text set, so the summary can come from nothing
        // else.
        KRPost post;
        post.text = c.text;
        EXPECT_EQ(post.displaySummary(), c.summary) << c.text.left(40).toStdString();
    }
}

TEST(KRPostTest, TruncatedTextNeverSplitsACharacter)
{
    // One character to the reader, but two UTF-16 units in a QString, and the limit counts units.
    const QString camera = QStringLiteral("\U0001F4F7");
    EXPECT_EQ(kr_truncatedText(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    // The dots come on top of the limit, so a limit of 3 can return six units. Text that just
    // fits, as above, gets none.
    EXPECT_EQ(kr_truncatedText(QStringLiteral("abcd"), 3), QStringLiteral("abc..."));
    // The camera's two halves straddle the cut: it is left out whole.
    EXPECT_EQ(kr_truncatedText(QStringLiteral("ab") + camera + QStringLiteral("d"), 3), QStringLiteral("ab..."));
    // One unit for the letter and two for the camera fill the limit of 3 exactly, so the pair is
    // kept.
    EXPECT_EQ(kr_truncatedText(QStringLiteral("a") + camera + QStringLiteral("d"), 3), QStringLiteral("a") + camera + QStringLiteral("..."));
}

TEST(KRPostTest, OnlyThePagesChannelIsAPage)
{
    // The first element spells out std::pair because the list's type is deduced from it; the
    // braced elements after it cannot supply one.
    for (const auto& [channel, isPage] : {std::pair{"pages", true}, {"default", false}, {"", false}}) {
        KRPost post;
        post.channel = QString::fromLatin1(channel);
        EXPECT_EQ(post.isPage(), isPage) << channel;
    }
}
