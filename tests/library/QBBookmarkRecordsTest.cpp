// The rules of bookmark records, read from the service's answers and shown in
// rows: which addresses are a bookmark's page, which links are listed and how
// they read, how a highlight is quoted, and how tags are filtered.

#include <QJsonDocument>
#include <QTimeZone>
#include <QVariantMap>

#include "library/QBAllTagsController.h"
#include "library/QBBookmark.h"
#include "library/QBBookmarkLink.h"
#include "library/QBBookmarksController.h"
#include "library/QBEditTagsController.h"
#include "library/QBHighlight.h"
#include "library/QBReaderController.h"
#include "shell/helpers/ServiceURLs.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Reads one record from JSON text. Text that does not parse, or is not an object, gives an empty
// map, so a slip in a case below would look like a record without fields and not like an error.
QVariantMap json(const char* text)
{
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

} // namespace

class QBBookmarkRecordsTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // Page addresses are built on and compared with the service's base address. Fixing it lets
        // the cases spell out whole URLs.
        ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.example"));
    }
    void TearDown() override
    {
        // Replaced before the base class tears down, so the example host does not stay in force
        // for later tests.
        ServiceURLs::overrideBaseURL(QString());
        QuillbyTest::TearDown();
    }
};

TEST_F(QBBookmarkRecordsTest, OnlyABookmarksOwnPageOnTheServiceGivesItsID)
{
    // Scheme and host are compared without case, http and https both count, and a query or one
    // trailing slash is ignored. The host must match as a whole: "quillby.example.other.example"
    // only begins like it. After "/bookmarks/" nothing but digits may stand, and an escaped slash,
    // as in "1%2F2", is not a digit.
    const struct
    {
        const char* url;
        const char* id;
    } cases[] = {
        {"https://quillby.example/bookmarks/123/", "123"},
        {"https://quillby.example/bookmarks/123", "123"},
        {"http://QUILLBY.example/bookmarks/123", "123"},
        {"HTTPS://quillby.example/bookmarks/7?from=page", "7"},
        {"https://quillby.example/bookmarks/123/edit", ""},
        {"https://quillby.example/bookmarks/", ""},
        {"https://quillby.example/bookmarks/12a", ""},
        // Escaped digits are the same address.
        {"https://quillby.example/bookmarks/%31%32", "12"},
        {"https://quillby.example/bookmarks/1%2F2", ""},
        {"https://quillby.example/ann/bookmarks/123", ""},
        {"https://other.example/bookmarks/123", ""},
        {"https://quillby.example.other.example/bookmarks/123", ""},
        {"ftp://quillby.example/bookmarks/123", ""},
        {"quillby://bookmarks/123", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBReaderController::bookmarkIDForURL(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.id))
            << c.url;
}

TEST_F(QBBookmarkRecordsTest, SavedLinksNeedAWebAddressWithAHostAndAnID)
{
    // A link is listed when it has both an ID and an http or https address with a host. A number
    // as ID becomes text, 42 giving "42", and a text is kept as it is, even "x/y 1"; null or a
    // list gives an empty ID. The javascript case needs the "j" delimiter because its text
    // contains the two characters that would end a plain raw string.
    const struct
    {
        const char* item;
        bool listed;
        const char* linkID;
    } cases[] = {
        {R"({"id": 42, "title": "T", "url": "https://example.org/a"})", true, "42"},
        {R"({"id": "x/y 1", "url": "http://example.org"})", true, "x/y 1"},
        {R"({"id": 1, "url": "HTTPS://example.org/"})", true, "1"},
        {R"({"id": 1})", false, "1"},
        {R"({"id": 1, "url": 5})", false, "1"},
        {R"({"id": 1, "url": "ftp://example.org/file"})", false, "1"},
        {R"({"id": 1, "url": "file:///etc/passwd"})", false, "1"},
        {R"j({"id": 1, "url": "javascript:alert(1)"})j", false, "1"},
        {R"({"id": 1, "url": "https:///no-host"})", false, "1"},
        {R"({"id": 1, "url": "/relative/path"})", false, "1"},
        {R"({"url": "https://example.org"})", false, ""},
        {R"({"id": "", "url": "https://example.org"})", false, ""},
        {R"({"id": null, "url": "https://example.org"})", false, ""},
        {R"({"id": [1], "url": "https://example.org"})", false, ""},
    };
    for (const auto& c : cases) {
        const QBBookmarkLink link = QBBookmarkLink::fromDictionary(json(c.item));
        EXPECT_EQ(link.isListable(), c.listed) << c.item;
        // The ID is checked for unlisted links too: a bad address makes a link unlistable but does
        // not wipe its ID.
        EXPECT_EQ(link.linkID, QString::fromLatin1(c.linkID)) << c.item;
    }

    // The thumbnail follows the same rule, and only from the "_quillby" object.
    const QBBookmarkLink withThumbnail = QBBookmarkLink::fromDictionary(
        json(R"({"id": 1, "url": "https://a.example", "_quillby": {"thumbnail_url": "https://cdn.example/t.png"}})"));
    // The three items that follow each break one condition: a file address, "_quillby" being a
    // text and not an object, and the thumbnail standing outside "_quillby".
    EXPECT_EQ(withThumbnail.thumbnailURL, QUrl(QStringLiteral("https://cdn.example/t.png")));
    for (const char* item : {R"({"id": 1, "url": "https://a.example", "_quillby": {"thumbnail_url": "file:///t.png"}})",
                             R"({"id": 1, "url": "https://a.example", "_quillby": "https://cdn.example/t.png"})",
                             R"({"id": 1, "url": "https://a.example", "thumbnail_url": "https://cdn.example/t.png"})"})
        EXPECT_TRUE(QBBookmarkLink::fromDictionary(json(item)).thumbnailURL.isEmpty()) << item;
}

TEST_F(QBBookmarkRecordsTest, ALinkRowReadsItsTitleElseItsHostAndAShortAddress)
{
    const struct
    {
        const char* title;
        const char* url;
        const char* shownTitle;
        const char* shownURL;
    } cases[] = {
        {"Essay", "https://example.org/a/b", "Essay", "example.org/a/b"},
        {"", "https://www.example.org/", "www.example.org", "www.example.org"},
        {"", "http://example.org", "example.org", "example.org"},
        {"Q", "https://example.org/?q=1", "Q", "example.org/?q=1"},
        {"F", "https://example.org/#top", "F", "example.org/#top"},
        {"P", "https://example.org:8080/", "P", "example.org:8080"},
        {"S", "https://example.org/dir/", "S", "example.org/dir/"},
    };
    for (const auto& c : cases) {
        QBBookmarkLink link;
        link.title = QString::fromLatin1(c.title);
        link.url = QBBookmarkLink::webURL(QString::fromLatin1(c.url));
        EXPECT_EQ(link.displayTitle(), QString::fromLatin1(c.shownTitle)) << c.url;
        EXPECT_EQ(link.displayURL(), QString::fromLatin1(c.shownURL)) << c.url;
    }
}

TEST_F(QBBookmarkRecordsTest, AHighlightIsQuotedWholeOrCutAtFiftyCharacters)
{
    // The host in front of the title comes from the item's address; the item has no field of its
    // own for it.
    QBHighlight highlight = QBHighlight::fromItem(json(R"({"id": 9, "content_text": "Passage", "title": "On Gardens",
        "url": "https://example.org/garden", "date_published": "2026-03-14T09:30:00+00:00"})"));
    EXPECT_EQ(highlight.highlightID, QStringLiteral("9"));
    EXPECT_EQ(highlight.titleLine(), QStringLiteral("example.org: On Gardens"));
    EXPECT_EQ(highlight.createdAt, QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC));
    // The quote is Markdown: a link to the page, an empty line, then the passage as a block quote.
    EXPECT_EQ(highlight.quotingPostText(), QStringLiteral("[On Gardens](https://example.org/garden)\n\n> Passage"));
    // A date that can't be read leaves createdAt invalid, so callers have to check it before
    // showing it.
    EXPECT_FALSE(QBHighlight::fromItem(json(R"({"date_published": "yesterday"})")).createdAt.isValid());

    // Exactly at the limit: 50 letters are shown whole, and a 51st is replaced by "...".
    const QString fifty(50, QLatin1Char('a'));
    const struct
    {
        QString passage;
        QString quoted;
    } cases[] = {
        {fifty, fifty},
        {fifty + QLatin1Char('b'), fifty + QStringLiteral("...")},
        {QString(), QString()},
        // Characters, not halves of one: 49 letters and an emoji make 50.
        {QString(49, QLatin1Char('a')) + QStringLiteral("\U0001F600"), QString(49, QLatin1Char('a')) + QStringLiteral("\U0001F600")},
        {QString(49, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600"),
         QString(49, QLatin1Char('a')) + QStringLiteral("\U0001F600...")},
    };
    // An emoji outside the basic plane takes two QChars. 49 letters and one emoji therefore have
    // size 51 but count as 50 characters and stay whole; with a second emoji the cut falls after
    // the first, never between its halves.
    for (const auto& c : cases) {
        highlight.selectionText = c.passage;
        EXPECT_EQ(highlight.shortenedSelection(), c.quoted) << c.passage.toStdString();
    }
}

TEST_F(QBBookmarkRecordsTest, ABookmarksTagsComeFromTheFirstItemOfItsAnswer)
{
    // Passes the answer on as a plain variant, not a map, so that lists and other unexpected
    // shapes can be tried too.
    const auto read = [](const char* answer) {
        return QBBookmark::fromAnswer(QJsonDocument::fromJson(answer).toVariant());
    };
    const auto bookmark = read(R"({"items": [{"id": 123, "tags": "a,b"}, {"id": 4, "tags": "c"}]})");
    // Stops the test here if there is no bookmark, since the next lines dereference it.
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->bookmarkID, 123);
    EXPECT_EQ(bookmark->flatTags, QStringLiteral("a,b"));
    // Missing tags are not an error: the bookmark is still read, with empty tags.
    EXPECT_EQ(read(R"({"items": [{"id": 123}]})")->flatTags, QString());
    // In none of these is there an object at the head of an "items" list, so there is no bookmark,
    // not an empty one. The third has an object, but in a bare list.
    for (const char* nothing : {R"({"items": []})", R"({})", R"([{"id": 1}])", R"({"items": [5]})", R"("text")"})
        EXPECT_FALSE(read(nothing)) << nothing;
}

TEST_F(QBBookmarkRecordsTest, TagsAreSentAsTypedAndShownWithASpaceAfterEachComma)
{
    EXPECT_EQ(QBEditTagsController::displayTags(QStringLiteral("a,b")), QStringLiteral("a, b"));
    // A space is added after each comma without looking at what follows, so "a, b" ends up with
    // two.
    EXPECT_EQ(QBEditTagsController::displayTags(QStringLiteral("a, b")), QStringLiteral("a,  b"));
    EXPECT_EQ(QBEditTagsController::displayTags(QString()), QString());

    // An ID is one or more of the digits 0 to 9 and nothing else, so a sign, a space or a slash
    // rules it out. Full-width digits are refused too, although Unicode counts them as digits.
    // Only the form matters, so "0" passes.
    const struct
    {
        const char* id;
        bool opens;
    } ids[] = {{"123", true}, {"0", true}, {"", false}, {"1?x", false}, {"12/3", false}, {"-1", false},
               {"１２", false}, {"12 ", false}};
    // The full-width digits need fromUtf8; read as Latin-1 they would turn into other characters
    // and the case would prove nothing.
    for (const auto& c : ids)
        EXPECT_EQ(QBEditTagsController::isBookmarkID(QString::fromUtf8(c.id)), c.opens) << c.id;
}

TEST_F(QBBookmarkRecordsTest, TheFilterKeepsTagsContainingItWithCase)
{
    const QStringList tags{QStringLiteral("home"), QStringLiteral("Home"), QStringLiteral("photos"),
                           QStringLiteral("recipes")};
    // "photos" matches in its middle and "Home" fails on its capital. What remains keeps the order
    // of the list, and an empty filter returns the list unchanged.
    EXPECT_EQ(QBAllTagsController::filteredTags(tags, QStringLiteral("ho")),
              (QStringList{QStringLiteral("home"), QStringLiteral("photos")}));
    EXPECT_EQ(QBAllTagsController::filteredTags(tags, QString()), tags);
    EXPECT_TRUE(QBAllTagsController::filteredTags(tags, QStringLiteral("zz")).isEmpty());
}

TEST_F(QBBookmarkRecordsTest, TheBookmarksPageOfATagCarriesItPercentEncoded)
{
    // Without a tag there is no query at all, not an empty "tag=".
    EXPECT_EQ(QBBookmarksController::bookmarksURL(QString()).toString(QUrl::FullyEncoded),
              QStringLiteral("https://quillby.example/hybrid/bookmarks"));
    // Left bare, "&" would end the value and the service would see the tag "a b" and a second
    // field "c".
    EXPECT_EQ(QBBookmarksController::bookmarksURL(QStringLiteral("a b&c")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://quillby.example/hybrid/bookmarks?tag=a%20b%26c"));
    // A bare "#" would begin the fragment and a bare "+" is commonly read as a space, so both are
    // escaped. "é" goes out as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(QBBookmarksController::bookmarksURL(QStringLiteral("x#y/z+é")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://quillby.example/hybrid/bookmarks?tag=x%23y%2Fz%2B%C3%A9"));
}
