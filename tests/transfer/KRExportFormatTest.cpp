/*
 * Checks what a blog export writes to disk: Markdown text with YAML front matter, folder and file
 * names, records built from listing items, and the paths given to uploads. Most tests feed small
 * tables of cases to the static functions of KRExportFormat, which take everything they need as
 * arguments. Front matter is tested from two sides, first as exact text and then by parsing it
 * back with libyaml. The upload test is different because KRExportUploadStore remembers addresses
 * and names between calls: a path is reserved first, then finished with success or failure, and
 * later rows depend on earlier ones.
 */
#include <gtest/gtest.h>

#include <yaml.h>

#include <QVariantMap>

#include <QCryptographicHash>
#include <QTimeZone>

#include "tests/support/QtPrinters.h"
#include "transfer/KRExportFormat.h"
#include "transfer/KRExportUploadStore.h"

namespace {

// The zone is fixed to UTC so that expected dates do not shift with the local zone of the machine
// that runs the tests.
QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// Gives the digest as lower-case hex of the UTF-8 bytes, 64 characters with no separator or dot
// among them. The tests use it to work out the name expected in place of one that can't be used as
// it is.
QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Sample post in which only the title and categories vary. Its body, address and date are repeated
// literally in the expected texts below, so a change here has to be made there as well.
KRPost post(const QString& title, const QStringList& categories = {})
{
    KRPost p;
    p.postID = QStringLiteral("42");
    p.title = title;
    // The body holds quotes and markup on purpose: it must come out untouched, unlike the front
    // matter values, which are escaped.
    p.text = QStringLiteral("Hello **there**\n\n<img src=\"x.jpg\">");
    p.url = QStringLiteral("https://blog.example/2024/03/05/hello.html");
    p.postedAt = utc(2024, 3, 5, 14, 7, 9);
    p.categories = categories;
    return p;
}

} // namespace

TEST(KRExportFormatTest, MarkdownFilesCarryTheirFrontMatter)
{
    struct Case
    {
        KRPost post;
        const char* file;
    };
    KRPost undated = post(QStringLiteral("Later"));
    // A default QDateTime is invalid. With the address cleared too, the date and url lines are
    // expected to disappear rather than be written with empty values.
    undated.postedAt = {};
    undated.url.clear();
    const Case cases[] = {
        {post(QStringLiteral("Hello")),
         "---\ntitle: \"Hello\"\ndate: 2024-03-05 14:07:09 +0000\nurl: \"/2024/03/05/hello.html\"\n---\n"
         "Hello **there**\n\n<img src=\"x.jpg\">"},
        {post(QStringLiteral("Say \"hi\""), {QStringLiteral("Road Trips"), QStringLiteral("A \"quoted\" one")}),
         "---\ntitle: \"Say \\\"hi\\\"\"\ndate: 2024-03-05 14:07:09 +0000\nurl: \"/2024/03/05/hello.html\"\n"
         "categories:\n- \"Road Trips\"\n- \"A \\\"quoted\\\" one\"\n---\nHello **there**\n\n<img src=\"x.jpg\">"},
        {post(QString()),
         "---\ntitle: \"\"\ndate: 2024-03-05 14:07:09 +0000\nurl: \"/2024/03/05/hello.html\"\n---\n"
         "Hello **there**\n\n<img src=\"x.jpg\">"},
        // A backslash or a line break would otherwise change the title or end the front matter.
        {post(QStringLiteral("C:\\new\n---")),
         "---\ntitle: \"C:\\\\new\\n---\"\ndate: 2024-03-05 14:07:09 +0000\nurl: \"/2024/03/05/hello.html\"\n---\n"
         "Hello **there**\n\n<img src=\"x.jpg\">"},
        {undated, "---\ntitle: \"Later\"\n---\nHello **there**\n\n<img src=\"x.jpg\">"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KRExportFormat::markdownFile(c.post, true), QString::fromUtf8(c.file)) << c.file;
        // With false as second argument no front matter is written, and the result is the post's
        // text alone.
        EXPECT_EQ(KRExportFormat::markdownFile(c.post, false), c.post.text);
    }
    KRPost encoded = post(QStringLiteral("x"));
    // The path is decoded for reading, but not entirely: %C3%A9 turns into one accented letter,
    // while %0A stays encoded. Decoded, it would put a line break into the value, directly before
    // the three dashes. The line breaks around the searched text make the match cover the whole
    // line.
    encoded.url = QStringLiteral("https://blog.example/2024/caf%C3%A9%0A---.html");
    EXPECT_TRUE(KRExportFormat::markdownFile(encoded, true).contains(QStringLiteral("\nurl: \"/2024/caf\u00e9%0A---.html\"\n")));
}

namespace {

// The front matter of a Markdown export file as a YAML reader sees it: the
// mapping between the two "---" lines, its values as text or lists of text;
// empty when the reader refuses it.
QVariantMap readFrontMatter(const QString& file)
{
    const QStringList lines = file.split(QLatin1Char('\n'));
    // The search starts at index 1 to pass over the opening line, and gives -1 when no closing
    // line exists. For the lines "---", "title: x", "---" the end is 2, and mid(1, 1) below takes
    // the single line between them.
    const qsizetype end = lines.indexOf(QStringLiteral("---"), 1);
    if (lines.value(0) != QLatin1String("---") || end < 0)
        return {};
    // The bytes need a named variable because libyaml keeps a pointer to its input instead of
    // copying it. They have to live until the parser is deleted.
    const QByteArray yaml = lines.mid(1, end - 1).join(QLatin1Char('\n')).toUtf8();
    yaml_parser_t parser;
    yaml_document_t document;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(yaml.constData()), size_t(yaml.size()));
    QVariantMap map;
    // On failure the map stays empty, which is how callers learn of the refusal. The document is
    // deleted just in the success branch, since a failed load leaves none to release; the parser
    // is deleted either way.
    if (yaml_parser_load(&parser, &document)) {
        // Looks up a node by its index in the document. The explicit length matters because a
        // value may contain a NUL, where reading up to the terminator would cut it short. Values
        // stay text, so a date is not converted, and a node that is not a scalar gives a null
        // string.
        const auto text = [&](int index) {
            const yaml_node_t* node = yaml_document_get_node(&document, index);
            return node && node->type == YAML_SCALAR_NODE
                       ? QString::fromUtf8(reinterpret_cast<const char*>(node->data.scalar.value),
                                           qsizetype(node->data.scalar.length))
                       : QString();
        };
        const yaml_node_t* root = yaml_document_get_root_node(&document);
        // An empty YAML document loads successfully but has no root node, hence the null check.
        if (root && root->type == YAML_MAPPING_NODE) {
            // In libyaml's stacks, top points one past the last used element, while end marks the
            // allocated capacity, so the loop has to stop at top.
            for (auto* pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
                const yaml_node_t* value = yaml_document_get_node(&document, pair->value);
                if (value && value->type == YAML_SEQUENCE_NODE) {
                    QStringList items;
                    for (auto* item = value->data.sequence.items.start; item < value->data.sequence.items.top; ++item)
                        items << text(*item);
                    map.insert(text(pair->key), items);
                } else {
                    map.insert(text(pair->key), text(pair->value));
                }
            }
        }
        yaml_document_delete(&document);
    }
    yaml_parser_delete(&parser);
    return map;
}

} // namespace

// Writes each post and parses the result, so the escaping is judged by what a YAML reader gets
// back and not by its spelling.
TEST(KRExportFormatTest, FrontMatterReadsBackUnchangedInYAML)
{
    struct Case
    {
        const char* why;
        QString title;
        QString url;
        QString path;
        QStringList categories;
    };
    // Mixes characters that YAML does not allow unescaped with ones it may take for line breaks.
    // The space after \x7f is needed: without it, the C1 that follows would be read as more hex
    // digits of the escape.
    const QString controls = QStringLiteral("Bell\x07 tab\t NUL") + QChar(0) + QStringLiteral(" DEL\x7f C1\u0085 ") +
                             QStringLiteral("line\u2028para\u2029 bom\ufeff end");
    // The two " #" addresses differ in one point. A bare # starts the URL's fragment, leaving the
    // path "/a " with a trailing space that an unquoted YAML value would lose. Encoded as %23 it
    // belongs to the path, where an unquoted value would end at it as a comment.
    const Case cases[] = {
        {"a path holding \": \"", QStringLiteral("Notes"), QStringLiteral("https://b.example/notes/a:%20b.html"),
         QStringLiteral("/notes/a: b.html"), {}},
        {"a path holding \" #\"", QStringLiteral("Hash"), QStringLiteral("https://b.example/a%20#b.html"),
         QStringLiteral("/a "), {}},
        {"a path holding \" #\" encoded", QStringLiteral("Hash"), QStringLiteral("https://b.example/a%20%23b.html"),
         QStringLiteral("/a #b.html"), {}},
        {"control characters in the title", controls, QStringLiteral("https://b.example/c.html"),
         QStringLiteral("/c.html"), {}},
        {"markup of YAML in every value", QStringLiteral("- [x]: {y} & *z #no comment"),
         QStringLiteral("https://b.example/a:%20b%20&%20*c.html"), QStringLiteral("/a: b & *c.html"),
         {QStringLiteral("a: b"), QStringLiteral("# not a comment"), QStringLiteral("'quoted' \"twice\"")}},
        {"a lone half of a surrogate pair", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("\U0001F600"),
         QStringLiteral("https://b.example/e.html"), QStringLiteral("/e.html"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        KRPost p = post(c.title, c.categories);
        p.url = c.url;
        const QVariantMap read = readFrontMatter(KRExportFormat::markdownFile(p, true));
        // An empty map means the reader refused the file. The assertion leaves the whole test, so
        // the rows after a refused one are not run.
        ASSERT_FALSE(read.isEmpty());
        QString title = c.title;
        // Half a surrogate pair has no UTF-8 form, so it is expected back as the replacement
        // character U+FFFD. The emoji after it is a complete pair of other code units, which this
        // replacement does not touch.
        title.replace(QChar(0xD800), QChar(0xFFFD));
        EXPECT_EQ(read.value("title").toString(), title);
        EXPECT_EQ(read.value("url").toString(), c.path);
        EXPECT_EQ(read.value("date").toString(), QStringLiteral("2024-03-05 14:07:09 +0000"));
        // A missing key reads as an empty list, so this also holds for the rows without
        // categories.
        EXPECT_EQ(read.value("categories").toStringList(), c.categories);
    }
}

// One instant can belong to two years: 23:30 UTC on 31 December is 00:30 on 1 January in Berlin,
// but 18:30 on 31 December in New York.
TEST(KRExportFormatTest, FoldersFollowTheUsersTimeZone)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone newYork("America/New_York");
    const QDateTime lateNewYear = utc(2024, 12, 31, 23, 30);
    EXPECT_EQ(KRExportFormat::yearMonthFolder(lateNewYear, berlin), QStringLiteral("2025/01"));
    EXPECT_EQ(KRExportFormat::yearMonthFolder(lateNewYear, newYork), QStringLiteral("2024/12"));
    EXPECT_EQ(KRExportFormat::yearFolder(lateNewYear, berlin), QStringLiteral("2025"));
    // An invalid date has no year or month in any zone and goes to a fixed folder name.
    EXPECT_EQ(KRExportFormat::yearMonthFolder({}, berlin), QStringLiteral("undated"));
    // The date line keeps UTC whatever the zone.
    EXPECT_EQ(KRExportFormat::utcDateText(lateNewYear.toTimeZone(berlin)), QStringLiteral("2024-12-31 23:30:00 +0000"));
}

TEST(KRExportFormatTest, NamesFromTheServiceStayOnePathComponent)
{
    struct Case
    {
        QString name;
        // True when the name must come back unchanged, false when its digest must replace it.
        // Separators of both kinds, a NUL, an empty name and the exact names "." and ".." are
        // replaced; "..x" is an ordinary name and stays.
        bool kept;
    };
    const Case cases[] = {
        {QStringLiteral("12345"), true},
        {QStringLiteral("photo.jpg"), true},
        {QStringLiteral("..x"), true},
        {QStringLiteral("caf\u00e9 \u2713.png"), true},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("."), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRExportFormat::safeComponent(c.name), c.kept ? c.name : sha256(c.name)) << c.name.toStdString();

    KRPost escaping;
    escaping.postID = QStringLiteral("../x");
    // The digest is taken of the ID alone and the extension is added afterwards, so the result
    // still ends in ".md".
    EXPECT_EQ(KRExportFormat::postFileName(escaping), sha256(QStringLiteral("../x")) + QStringLiteral(".md"));
    KRPost numbered;
    numbered.postID = 7;
    EXPECT_EQ(KRExportFormat::postFileName(numbered), QStringLiteral("7.md"));
}

// Listing items wrap each property in a list, as microformats JSON does, and the single-valued
// fields are unwrapped from it.
TEST(KRExportFormatTest, RecordsFromSourceListings)
{
    const QVariantMap item{
        {QStringLiteral("type"), QVariantList{QStringLiteral("h-entry")}},
        {QStringLiteral("properties"),
         QVariantMap{{QStringLiteral("uid"), QVariantList{123}},
                     {QStringLiteral("name"), QVariantList{QStringLiteral("Title")}},
                     {QStringLiteral("content"), QVariantList{QStringLiteral("Text")}},
                     {QStringLiteral("url"), QVariantList{QStringLiteral("https://b.example/p.html")}},
                     {QStringLiteral("published"), QVariantList{QStringLiteral("2024-03-05T15:07:09+01:00")}},
                     {QStringLiteral("post-status"), QVariantList{QStringLiteral("draft")}},
                     {QStringLiteral("category"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}}}};
    const KRPost post = KRExportFormat::postFromSourceItem(item);
    EXPECT_EQ(post.postID, QVariant(123));
    EXPECT_EQ(post.title, QStringLiteral("Title"));
    EXPECT_EQ(post.text, QStringLiteral("Text"));
    EXPECT_EQ(post.url, QStringLiteral("https://b.example/p.html"));
    // 15:07:09 at offset +01:00 is the same instant as 14:07:09 UTC.
    EXPECT_EQ(post.postedAt, utc(2024, 3, 5, 14, 7, 9));
    EXPECT_TRUE(post.isDraft);
    // The item names no channel, so this is the fallback value.
    EXPECT_EQ(post.channel, QStringLiteral("default"));
    EXPECT_EQ(post.categories, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Empty properties give an unset ID, not zero or an empty text, and a post that is not a
    // draft.
    const KRPost bare = KRExportFormat::postFromSourceItem({{QStringLiteral("properties"), QVariantMap{}}});
    EXPECT_FALSE(bare.postID.isValid());
    EXPECT_TRUE(bare.title.isEmpty());
    EXPECT_FALSE(bare.postedAt.isValid());
    EXPECT_FALSE(bare.isDraft);
    EXPECT_TRUE(bare.categories.isEmpty());

    // Upload items are flat, with values outside lists. The height is given as a double, as JSON
    // numbers often arrive, and must still be read as the integer 480.
    const KRUpload upload = KRExportFormat::uploadFromItem({{QStringLiteral("url"), QStringLiteral("https://b.example/uploads/2024/a.jpg")},
                                                            {QStringLiteral("width"), 640},
                                                            {QStringLiteral("height"), 480.0},
                                                            {QStringLiteral("published"), QStringLiteral("2023-12-31T23:30:00Z")}});
    EXPECT_EQ(upload.url(), QStringLiteral("https://b.example/uploads/2024/a.jpg"));
    EXPECT_EQ(upload.width(), 640);
    EXPECT_EQ(upload.height(), 480);
    EXPECT_EQ(upload.createdAt(), utc(2023, 12, 31, 23, 30));
}

TEST(KRExportFormatTest, UploadsAreStoredByTheirAddressesYearAndName)
{
    const QTimeZone zone = QTimeZone::utc();
    const QDateTime in2023 = utc(2023, 6, 1, 12, 0);
    struct Case
    {
        const char* url;
        QDateTime date;
        QString stored; // empty: not fetched
    };
    // Rows run in order against one store. The first takes photo.jpg in 2024, so the two cdn
    // addresses get -2 and -3. The address with an extra /03/ does not have the year-and-name
    // shape, falls back to its 2023 date, and finds photo.jpg free in that folder. The last
    // address has no file name at all, so nothing is stored for it.
    const Case cases[] = {
        // The address's year wins over the upload's date, so readers find the file.
        {"https://b.example/uploads/2024/photo.jpg", in2023, QStringLiteral("uploads/2024/photo.jpg")},
        // The same address again is the same file.
        {"https://b.example/uploads/2024/photo.jpg", in2023, QStringLiteral("uploads/2024/photo.jpg")},
        // Other shapes go by the date; a name taken by another address gets a new one.
        {"https://cdn.example/media/photo.jpg", utc(2024, 2, 2, 0, 0), QStringLiteral("uploads/2024/photo-2.jpg")},
        {"https://cdn.example/other/photo.jpg", utc(2024, 2, 2, 0, 0), QStringLiteral("uploads/2024/photo-3.jpg")},
        {"https://b.example/uploads/2024/03/photo.jpg", in2023, QStringLiteral("uploads/2023/photo.jpg")},
        {"https://b.example/uploads/2024/README", in2023, QStringLiteral("uploads/2024/README")},
        {"https://b.example/uploads/2024/caf%C3%A9%20%E2%9C%93.png", in2023, QStringLiteral("uploads/2024/caf\u00e9 \u2713.png")},
        {"https://b.example/no-date.png", QDateTime(), QStringLiteral("uploads/undated/no-date.png")},
        // A name that would climb out of its folder is named by its digest.
        {"https://b.example/uploads/2024/..%2F..%2Fevil.sh", in2023,
         QStringLiteral("uploads/2024/") + sha256(QStringLiteral("../../evil.sh"))},
        {"https://b.example/uploads/2024/%2E%2E", in2023, QStringLiteral("uploads/2024/") + sha256(QStringLiteral(".."))},
        // Only http and https are fetched.
        {"file:///etc/passwd", in2023, QString()},
        {"ftp://b.example/uploads/2024/a.jpg", in2023, QString()},
        {"https://b.example/", in2023, QString()},
    };
    KRExportUploadStore store;
    for (const Case& c : cases) {
        KRUpload upload{QString::fromUtf8(c.url)};
        upload.setCreatedAt(c.date);
        const QString path = store.reservePath(upload, zone);
        EXPECT_EQ(path, c.stored) << c.url;
        // An empty path means there is nothing to fetch, so no reservation has to be finished.
        if (!path.isEmpty())
            store.finish(upload.url(), path, true);
    }
    // QUrl lower-cases the host when parsing, so this spelling finds the file stored under the
    // lower-case address.
    EXPECT_EQ(store.storedPath(QUrl(QStringLiteral("https://B.EXAMPLE/uploads/2024/photo.jpg"))),
              QStringLiteral("uploads/2024/photo.jpg"));
    EXPECT_TRUE(store.downloadedURLPaths().contains(QStringLiteral("/uploads/2024/photo.jpg")));
    // The set holds paths of the original addresses, not of the stored files: this one was saved
    // as photo-2.jpg.
    EXPECT_TRUE(store.downloadedURLPaths().contains(QStringLiteral("/media/photo.jpg")));

    // A failed first fetch frees its name; a failed later fetch keeps the earlier copy.
    KRExportUploadStore failing;
    KRUpload first(QStringLiteral("https://b.example/a/x.jpg"));
    first.setCreatedAt(in2023);
    const QString reserved = failing.reservePath(first, zone);
    failing.finish(first.url(), reserved, false);
    EXPECT_TRUE(failing.storedPath(QUrl(first.url())).isEmpty());
    KRUpload second(QStringLiteral("https://b.example/b/x.jpg"));
    second.setCreatedAt(in2023);
    // Getting x.jpg and not x-2.jpg for a different address proves that the failed fetch released
    // the name.
    EXPECT_EQ(failing.reservePath(second, zone), QStringLiteral("uploads/2023/x.jpg"));
    failing.finish(second.url(), QStringLiteral("uploads/2023/x.jpg"), true);
    failing.finish(second.url(), QStringLiteral("uploads/2023/x.jpg"), false);
    EXPECT_EQ(failing.storedPath(QUrl(second.url())), QStringLiteral("uploads/2023/x.jpg"));
}
