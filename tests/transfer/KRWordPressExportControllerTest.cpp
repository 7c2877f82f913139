/*
 * Checks the WordPress export by writing posts and uploads as XML and parsing the result again.
 * readItems() flattens each item into its child elements in document order, so tests can compare
 * that order, look up a text by name or reach a category by position. Most checks write to memory
 * with a fixed time zone; one runs the whole export through the save panel, and another compares
 * the output with a file that WordPress itself wrote.
 */
#include <QBuffer>
#include <QLocale>
#include <QXmlStreamReader>

#include "tests/support/TestData.h"
#include "tests/transfer/ExportTest.h"
#include "transfer/KRWordPressExportController.h"

namespace {

// An element of the document: its qualified name, attributes and text.
struct Element
{
    // Kept with its prefix, as in "wp:status".
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
};

// The items of a WXR document, each as its child elements in order; false when
// the document is not well-formed.
bool readItems(const QByteArray& xml, QList<QList<Element>>* items, QXmlStreamAttributes* rss = nullptr)
{
    QXmlStreamReader reader(xml);
    // Without namespace processing, names are compared as they are written and the xmlns
    // declarations show up among the attributes of the rss element. The comparison with
    // WordPress's own file relies on both.
    reader.setNamespaceProcessing(false);
    QList<Element>* item = nullptr;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString name = reader.qualifiedName().toString();
            if (name == QLatin1String("rss") && rss)
                *rss = reader.attributes();
            if (name == QLatin1String("item")) {
                items->append(QList<Element>());
                // Taken anew after each append, since appending may move the lists already stored
                // and leave an older pointer dangling.
                item = &items->last();
            } else if (item) {
                // Copied before readElementText(), which moves the reader on to the end tag.
                const QXmlStreamAttributes attributes = reader.attributes();
                // WordPress nests elements inside some of an item's children. Including them folds
                // their text into the parent, where the default would report an error and end the
                // reading.
                item->append({name, attributes, reader.readElementText(QXmlStreamReader::IncludeChildElements)});
            }
        } else if (reader.isEndElement() && reader.qualifiedName() == QLatin1String("item")) {
            // Elements of the channel that stand outside an item are skipped, because item is null
            // there.
            item = nullptr;
        }
    }
    // atEnd() is also true after an error, so the loop ends at the first one. The items read up to
    // then stay in the list, and the result alone tells that they are incomplete.
    return !reader.hasError();
}

QStringList names(const QList<Element>& item)
{
    QStringList list;
    for (const Element& element : item)
        list << element.name;
    return list;
}

// Gives the first element of that name, so it is no use for repeated ones such as category. The
// marker keeps a missing element apart from an empty one, which QString's comparison would not do
// for a null string.
QString text(const QList<Element>& item, const QString& name)
{
    for (const Element& element : item) {
        if (element.name == name)
            return element.text;
    }
    return QStringLiteral("<absent>");
}

QByteArray writeToMemory(const QList<KRPost>& posts, const std::vector<KRUpload>& uploads, const QTimeZone& zone)
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(KRWordPressExportController::writeWordPressXML(buffer, posts, uploads, zone));
    return xml;
}

// The draft of WordPress's own export in tests/data, with `text` and `categories` as given.
KRPost fishDraft(const QString& text, const QString& url, const QStringList& categories)
{
    KRPost draft;
    draft.title = QStringLiteral("Fish & <chips>");
    draft.text = text;
    draft.url = url;
    // Hour, minute and second have one digit each, so a missing leading zero would show in the
    // dates.
    draft.postedAt = QDateTime(QDate(2024, 3, 5), QTime(8, 7, 9), QTimeZone::utc());
    draft.isDraft = true;
    draft.categories = categories;
    return draft;
}

// Nine names, so the categories that follow them in an item are at positions 9 and 10.
const QStringList kPostOrder{"title", "content:encoded", "wp:status", "wp:post_type", "wp:post_date",
                             "wp:post_date_gmt", "link", "guid", "pubDate"};

} // namespace

class KRWordPressExportControllerTest : public ExportTest
{
};

TEST_F(KRWordPressExportControllerTest, WritesAWellFormedWXRInItsElementOrder)
{
    // Berlin is one hour ahead of UTC in March and two in July, so the two posts cover both
    // offsets.
    const QTimeZone berlin("Europe/Berlin");
    // XML 1.0 does not allow the character \x01 even when escaped, so the writer has to drop it or
    // the document would not parse.
    const KRPost draft = fishDraft(QStringLiteral("A **draft** with <b>HTML</b> & a\x01 control character"),
                                   QStringLiteral("https://blog.example/2024/03/05/fish.html"),
                                   {QStringLiteral("Road Trips"), QStringLiteral("C++ Notes")});
    KRPost untitled;
    untitled.text = QStringLiteral("Just words");
    // 22:30 UTC is 00:30 on the next day in Berlin, so the local date must change along with the
    // time.
    untitled.postedAt = QDateTime(QDate(2024, 7, 1), QTime(22, 30), QTimeZone::utc());
    KRUpload upload(QStringLiteral("https://blog.example/uploads/2024/photo.jpg"));
    upload.setCreatedAt(QDateTime(QDate(2024, 3, 5), QTime(8, 7, 9), QTimeZone::utc()));

    // The user's language never changes what the file says.
    const QLocale previous;
    // With German names, the day and month in pubDate would come out differently. The default
    // belongs to the whole process, so it is restored before an ASSERT can leave the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray xml = writeToMemory({draft, untitled}, {upload}, berlin);
    QLocale::setDefault(previous);

    // The opening is compared byte for byte, because parsing alone would not show the declaration,
    // the indentation or the place of the version before the first item.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss xmlns:wp=\"http://wordpress.org/export/1.2/\" "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                               "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" version=\"2.0\">\n"
                               "  <channel>\n    <wp:wxr_version>1.2</wp:wxr_version>\n    <item>\n"))
        << xml.left(400).toStdString();
    QList<QList<Element>> items;
    ASSERT_TRUE(readItems(xml, &items));
    ASSERT_EQ(items.size(), 3);

    EXPECT_EQ(names(items[0]), kPostOrder + QStringList({"category", "category"}));
    EXPECT_EQ(text(items[0], "title"), QStringLiteral("Fish & <chips>"));
    EXPECT_EQ(text(items[0], "content:encoded"), QStringLiteral("A **draft** with <b>HTML</b> & a control character"));
    EXPECT_EQ(text(items[0], "wp:status"), QStringLiteral("draft"));
    EXPECT_EQ(text(items[0], "wp:post_type"), QStringLiteral("post"));
    // Local time in wp:post_date and UTC in wp:post_date_gmt: 08:07:09 UTC is 09:07:09 in Berlin.
    EXPECT_EQ(text(items[0], "wp:post_date"), QStringLiteral("2024-03-05 09:07:09"));
    EXPECT_EQ(text(items[0], "wp:post_date_gmt"), QStringLiteral("2024-03-05 08:07:09"));
    EXPECT_EQ(text(items[0], "link"), draft.url);
    EXPECT_EQ(text(items[0], "guid"), draft.url);
    EXPECT_EQ(text(items[0], "pubDate"), QStringLiteral("Tue, 05 Mar 2024 09:07:09 +0100"));
    EXPECT_EQ(items[0][9].attributes.value("domain"), QStringLiteral("category"));
    // The nicename is the lower-case name with spaces turned into hyphens; the plus signs stay.
    EXPECT_EQ(items[0][9].attributes.value("nicename"), QStringLiteral("road-trips"));
    EXPECT_EQ(items[0][10].attributes.value("nicename"), QStringLiteral("c++-notes"));
    EXPECT_EQ(items[0][10].text, QStringLiteral("C++ Notes"));

    // A post without a title or categories: an empty title and no category.
    EXPECT_EQ(names(items[1]), kPostOrder);
    EXPECT_EQ(text(items[1], "title"), QString());
    EXPECT_EQ(text(items[1], "wp:status"), QStringLiteral("publish"));
    EXPECT_EQ(text(items[1], "wp:post_date"), QStringLiteral("2024-07-02 00:30:00"));
    EXPECT_EQ(text(items[1], "pubDate"), QStringLiteral("Tue, 02 Jul 2024 00:30:00 +0200"));

    // An attachment has the elements of a post plus its address, placed between the dates and the
    // link.
    EXPECT_EQ(names(items[2]), (QStringList{"title", "content:encoded", "wp:status", "wp:post_type", "wp:post_date",
                                            "wp:post_date_gmt", "wp:attachment_url", "link", "guid", "pubDate"}));
    // An upload has no title of its own, so the last part of its address serves as one.
    EXPECT_EQ(text(items[2], "title"), QStringLiteral("photo.jpg"));
    EXPECT_EQ(text(items[2], "wp:status"), QStringLiteral("inherit"));
    EXPECT_EQ(text(items[2], "wp:post_type"), QStringLiteral("attachment"));
    EXPECT_EQ(text(items[2], "wp:attachment_url"), upload.url());

    // Without uploads only post items follow the version.
    QList<QList<Element>> postsOnly;
    ASSERT_TRUE(readItems(writeToMemory({untitled}, {}, berlin), &postsOnly));
    ASSERT_EQ(postsOnly.size(), 1);
    EXPECT_EQ(text(postsOnly[0], "wp:post_type"), QStringLiteral("post"));
}

TEST_F(KRWordPressExportControllerTest, ExportsTheBlogWithoutFetchingFiles)
{
    addUpload(QStringLiteral("/uploads/2024/photo.jpg"), utc(2024, 3, 5));
    addPost({QStringLiteral("1"), QStringLiteral("Draft"), QStringLiteral("Soon"), utc(2024, 3, 5, 8, 7, 9), {}, {}, true});
    addPost({QStringLiteral("2"), QStringLiteral("Live"), QStringLiteral("Now"), utc(2024, 3, 6)});
    const QString saved = env().root() + QStringLiteral("/blog.xml");
    // The answer is queued before the export starts, since that is when the panel asks for a place
    // to save.
    m_savePanel.answerNext(saved);
    KRWordPressExportController exporter;
    // A fixed zone keeps the expected dates independent of the machine that runs the test.
    exporter.setTimeZone(QTimeZone("Europe/Berlin"));
    exporter.startExport();
    ASSERT_TRUE(runToEnd(exporter));
    EXPECT_TRUE(exporter.succeeded());
    // value(0) gives an empty entry when the panel was not asked, so that case fails here without
    // reading past the list.
    EXPECT_EQ(m_savePanel.asked().value(0).proposedName, QStringLiteral("Quillby.xml"));
    EXPECT_TRUE(files().requests().isEmpty()) << "files are not fetched";

    QList<QList<Element>> items;
    ASSERT_TRUE(readItems(readFile(saved), &items));
    ASSERT_EQ(items.size(), 3);
    // Posts come first and uploads after them.
    EXPECT_EQ(text(items[0], "title"), QStringLiteral("Draft"));
    EXPECT_EQ(text(items[0], "wp:status"), QStringLiteral("draft"));
    EXPECT_EQ(text(items[0], "wp:post_date"), QStringLiteral("2024-03-05 09:07:09"));
    EXPECT_EQ(text(items[1], "wp:status"), QStringLiteral("publish"));
    EXPECT_EQ(text(items[2], "wp:post_type"), QStringLiteral("attachment"));
    EXPECT_TRUE(temporaryFoldersRemoved(exporter));
}

TEST_F(KRWordPressExportControllerTest, NicenamesAndDates)
{
    struct Case
    {
        const char* category;
        const char* nicename;
    };
    // Lower-casing has to reach beyond ASCII, as the accented capital shows.
    const Case cases[] = {{"Road Trips", "road-trips"}, {"C++ Notes", "c++-notes"}, {"\u00c9t\u00e9", "\u00e9t\u00e9"}, {"one", "one"}};
    for (const Case& c : cases)
        EXPECT_EQ(KRWordPressExportController::nicename(QString::fromUtf8(c.category)), QString::fromUtf8(c.nicename));
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    // 14:07:09 UTC less five hours is 09:07:09; New York is still on standard time on 5 March.
    // Kathmandu's offset of 5:45 checks that the minutes are written too: 14:07:09 becomes
    // 19:52:09.
    EXPECT_EQ(KRWordPressExportController::pubDateText(date, QTimeZone("America/New_York")),
              QStringLiteral("Tue, 05 Mar 2024 09:07:09 -0500"));
    EXPECT_EQ(KRWordPressExportController::pubDateText(date, QTimeZone("Asia/Kathmandu")),
              QStringLiteral("Tue, 05 Mar 2024 19:52:09 +0545"));
    // An invalid date gives an empty text.
    EXPECT_EQ(KRWordPressExportController::pubDateText({}, QTimeZone::utc()), QString());
}

TEST_F(KRWordPressExportControllerTest, SpeaksWordPressesOwnExportFormat)
{
    // What WordPress's own exporter wrote for the same draft, read as WordPress's importer reads it.
    const QByteArray reference = TestData::read(QStringLiteral("wordpress-export/export_wp.xml"));
    ASSERT_FALSE(reference.isEmpty());
    QList<QList<Element>> theirs;
    QXmlStreamAttributes theirRss;
    ASSERT_TRUE(readItems(reference, &theirs, &theirRss));
    // Items 0 and 2 are the draft and the photo that are compared below.
    ASSERT_EQ(theirs.size(), 3);

    const KRPost draft = fishDraft(QStringLiteral("A **draft** with <b>HTML</b> & more"),
                                   QStringLiteral("https://blog.example/?p=4"),
                                   {QStringLiteral("C++ Notes"), QStringLiteral("Road Trips")});
    KRUpload photo(QStringLiteral("https://blog.example/wp-content/uploads/2024/03/photo.jpg"));
    photo.setCreatedAt(draft.postedAt);
    QList<QList<Element>> ours;
    QXmlStreamAttributes ourRss;
    ASSERT_TRUE(readItems(writeToMemory({draft}, {photo}, QTimeZone("Europe/Berlin")), &ours, &ourRss));
    ASSERT_EQ(ours.size(), 2);

    // The same namespaces under the same prefixes.
    for (const char* prefix : {"xmlns:wp", "xmlns:dc", "xmlns:content"})
        EXPECT_EQ(ourRss.value(QLatin1String(prefix)), theirRss.value(QLatin1String(prefix))) << prefix;
    EXPECT_EQ(ourRss.value("version"), theirRss.value("version"));

    // Every element written is one WordPress writes, with the same text for the
    // same post; only the publication date is given in the user's zone here.
    const QList<Element>& theirDraft = theirs[0];
    const QList<Element>& theirPhoto = theirs[2];
    // The comparison runs one way: WordPress may write more elements than this export, but the
    // export may write none that WordPress does not.
    for (const Element& element : ours[0]) {
        EXPECT_TRUE(names(theirDraft).contains(element.name)) << element.name.toStdString();
        // Categories repeat and are matched one by one below. The link and guid are checked for
        // presence only, and the publication date differs in its zone.
        if (element.name == QLatin1String("category") || element.name == QLatin1String("link") ||
            element.name == QLatin1String("guid") || element.name == QLatin1String("pubDate"))
            continue;
        EXPECT_EQ(element.text, text(theirDraft, element.name)) << element.name.toStdString();
    }
    // Both texts name the same instant, once at +0100 and once at +0000.
    EXPECT_EQ(text(ours[0], "pubDate"), QStringLiteral("Tue, 05 Mar 2024 09:07:09 +0100"));
    EXPECT_EQ(text(theirDraft, "pubDate"), QStringLiteral("Tue, 05 Mar 2024 08:07:09 +0000"));
    for (int i : {9, 10}) {
        const Element& mine = ours[0][i];
        // Matched by text, so the order of the categories in WordPress's file does not matter.
        const auto theirsCategory = std::find_if(theirDraft.begin(), theirDraft.end(), [&](const Element& e) {
            return e.name == QLatin1String("category") && e.text == mine.text;
        });
        // ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(theirsCategory, theirDraft.end()) << mine.text.toStdString();
        EXPECT_EQ(mine.attributes.value("domain"), theirsCategory->attributes.value("domain"));
    }
    EXPECT_EQ(ours[0][10].attributes.value("nicename"), QStringLiteral("road-trips"));
    for (const Element& element : ours[1]) {
        EXPECT_TRUE(names(theirPhoto).contains(element.name)) << element.name.toStdString();
        if (element.name == QLatin1String("wp:status") || element.name == QLatin1String("wp:post_type") ||
            element.name == QLatin1String("wp:post_date") || element.name == QLatin1String("wp:post_date_gmt") ||
            element.name == QLatin1String("title"))
            EXPECT_EQ(element.text, text(theirPhoto, element.name)) << element.name.toStdString();
    }
}
