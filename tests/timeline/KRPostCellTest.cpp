/*
 * Tests the rows of the post list on two levels. setupWithPost turns a post into a Row of texts,
 * distances, search marks and photo addresses, and most tests check that result without a widget.
 * The last test paints a row through the delegate in a real list view, with a thumbnail fetched
 * from the local service, to see that the layout and the loading work together.
 */
#include <QBuffer>
#include <QImage>

#include "shell/helpers/ServiceURLs.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRPostCell.h"
#include "timeline/KRPostListModel.h"
#include "timeline/KRPostTableView.h"

namespace {

using Row = KRPostCell::Row;

// The present time is handed to setupWithPost, so rows dated tomorrow or yesterday give the same
// result on whatever day the tests run.
const QDateTime kNow(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);

// Left out, the date is an invalid QDateTime, which stands for a post without a date.
KRPost post(const QString& title, const QString& text, const QDateTime& date = {}, bool draft = false)
{
    KRPost p;
    p.title = title;
    p.text = text;
    p.postedAt = date;
    p.isDraft = draft;
    return p;
}

} // namespace

TEST(KRPostCellTest, BubbleAndDistancesFollowTheRecord)
{
    struct Case
    {
        const char* what;
        QDateTime date;
        bool draft;
        Row::Bubble bubble;
        const char* text;
        int width;
        int right;
    };
    // A draft shows its bubble whatever its date. Otherwise the date must be later than now; a
    // date equal to now gives none. With a bubble the text keeps its width plus 12 free on the
    // right, 28 + 12 = 40 or 62 + 12 = 74; without one it keeps 20.
    const Case cases[] = {
        {"draft", kNow.addDays(-1), true, Row::Bubble::Draft, "draft", 28, 40},
        {"draft dated tomorrow", kNow.addDays(1), true, Row::Bubble::Draft, "draft", 28, 40},
        {"dated tomorrow", kNow.addDays(1), false, Row::Bubble::Scheduled, "scheduled", 62, 74},
        {"dated yesterday", kNow.addDays(-1), false, Row::Bubble::None, "", 0, 20},
        {"dated now", kNow, false, Row::Bubble::None, "", 0, 20},
        {"without a date", QDateTime(), false, Row::Bubble::None, "", 0, 20},
    };
    for (const Case& c : cases) {
        const Row row = KRPostCell::setupWithPost(post(QString(), QStringLiteral("Hello"), c.date, c.draft), true,
                                                  QString(), kNow);
        EXPECT_EQ(row.bubble, c.bubble) << c.what;
        EXPECT_EQ(row.bubbleText, QString::fromLatin1(c.text)) << c.what;
        EXPECT_EQ(row.bubbleWidth, c.width) << c.what;
        EXPECT_EQ(row.textRightDistance, c.right) << c.what;
        EXPECT_EQ(row.dateText.isEmpty(), !c.date.isValid()) << c.what;
    }
    // A title takes a line above the text and moves it down by 25, from 10 to 35.
    EXPECT_EQ(KRPostCell::setupWithPost(post(QStringLiteral("A title"), QStringLiteral("x")), true, {}, kNow).textTopDistance, 35);
    EXPECT_EQ(KRPostCell::setupWithPost(post(QString(), QStringLiteral("x")), true, {}, kNow).textTopDistance, 10);
}

TEST(KRPostCellTest, SearchMarksTheLiteralTextAndRepliesDimTheirLeadingNames)
{
    struct Case
    {
        const char* text;
        const char* search;
        // Start and length of each match, counted in the summary.
        QList<QPair<int, int>> matches;
        // Length of the run of names at the very start of the text, or 0 where nothing is dimmed.
        int replyNames;
    };
    const Case cases[] = {
        // Any mix of cases.
        {"Cat and CAT and cAt", "cat", {{0, 3}, {8, 3}, {16, 3}}, 0},
        // The text as typed, never a pattern: a full stop, a parenthesis, a star are themselves.
        {"cot cut c.t", "c.t", {{8, 3}}, 0},
        {"a (b) c", "(b", {{2, 2}}, 0},
        {"abc x*", "x*", {{4, 2}}, 0},
        // Occurrences do not overlap.
        {"aaaa", "aa", {{0, 2}, {2, 2}}, 0},
        // Only the first run of names, which runs over letters, digits, "_", "@" and ".".
        {"@bob @carol hi", "", {}, 4},
        {"@a.b_c@d9 x", "", {}, 9},
        {"hi @bob", "", {}, 0},
        // While searching, a reply is marked, not dimmed.
        {"@bob hi", "hi", {{5, 2}}, 0},
    };
    for (const Case& c : cases) {
        const Row row = KRPostCell::setupWithPost(post(QString(), QString::fromUtf8(c.text)), true,
                                                  QString::fromUtf8(c.search), kNow);
        // The summary ends where the rendered paragraph ends, in a space.
        EXPECT_EQ(row.summary, QString::fromUtf8(c.text) + QLatin1Char(' ')) << c.text;
        EXPECT_EQ(row.searchMatches, c.matches) << c.text << " / " << c.search;
        EXPECT_EQ(row.replyNamesLength, c.replyNames) << c.text;
    }
}

TEST(KRPostCellTest, ThePhotoStripShowsImagesThenVideoPosters)
{
    const QString text = QStringLiteral(
        "Look <video src=\"v.mp4\" poster=\"https://ex.org/C.jpg\"></video> at <img src=\"https://ex.org/A.jpg\"> "
        "<video src=\"w.mp4\"></video><img src=\"https://ex.org/B.jpg\" alt=\"b\"><img alt=\"none\">");
    Row row = KRPostCell::setupWithPost(post(QString(), text), false, {}, kNow);
    // C comes last although its video stands first in the text, because images are gathered before
    // posters. The image without a src keeps its place as an empty entry, while the video without
    // a poster adds none.
    EXPECT_EQ(row.photoURLs, (QStringList{QStringLiteral("https://ex.org/A.jpg"), QStringLiteral("https://ex.org/B.jpg"),
                                          QString(), QStringLiteral("https://ex.org/C.jpg")}));
    EXPECT_EQ(row.dateTopDistance, 90);

    row = KRPostCell::setupWithPost(post(QString(), text), true, {}, kNow);
    EXPECT_TRUE(row.photoURLs.isEmpty());
    // With photos skipped, the date moves up by 85, the same as for a post that has none.
    EXPECT_EQ(row.dateTopDistance, 5);
    EXPECT_EQ(KRPostCell::setupWithPost(post(QString(), QStringLiteral("No photos")), false, {}, kNow).dateTopDistance, 5);
}

class KRPostCellListTest : public QuillbyTest
{
};

TEST_F(KRPostCellListTest, RowsArePaintedWithTheirThumbnailsOnceTheyArrive)
{
    LocalService& cdn = env().service();
    ServiceURLs::overrideCDNBaseURL(cdn.baseUrl());
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QString photo = QStringLiteral("https://photos.example/red.png");
    // The row does not load the photo from its own host. It asks the CDN address for /photos/200/
    // followed by the photo's full address, so the answer is scripted under that path.
    cdn.script(QStringLiteral("GET"), QStringLiteral("/photos/200/") + photo, ScriptedAnswer::text(png, "image/png"));

    auto reply = std::make_shared<KRPost>(post(QString(), QStringLiteral("@bob Look <img src=\"%1\">").arg(photo),
                                               kNow.addDays(-1)));
    KRPostTableView view;
    KRPostListModel model;
    KRPostCell cell;
    view.setModel(&model);
    view.setItemDelegate(&cell);
    // The thumbnail arrives after the row was painted, so the view has to paint again to show it.
    // qOverload<> picks the update without arguments from among several.
    QObject::connect(&cell, &KRPostCell::thumbnailLoaded, view.viewport(), qOverload<>(&QWidget::update));
    model.setPosts({reply});
    view.resize(500, 300);
    view.show();
    // Room for the strip between the text and the date.
    const int withStrip = view.sizeHintForRow(0);
    cell.setSkipPhotos(true);
    // The height of the row must grow by exactly the distance the date moves down, 85, or the
    // strip would run into the next row.
    EXPECT_EQ(withStrip - view.sizeHintForRow(0), 90 - 5);
    cell.setSkipPhotos(false);

    // Grabbing paints the row, and painting asks for the thumbnail; this first picture is taken
    // without waiting for it.
    view.grab();
    ASSERT_TRUE(waitFor([&] { return !cell.thumbnail(photo).isNull(); }));
    EXPECT_EQ(cdn.count(QStringLiteral("GET"), QStringLiteral("/photos/200/") + photo), 1);
    const QImage shown = view.grab().toImage();
    // The offset of 16 and 30 skips the margin and the line of text, so the count below covers the
    // area of the strip.
    const QRect strip = view.visualRect(model.index(0)).adjusted(16, 30, 0, 0);
    int red_pixels = 0;
    for (int y = strip.top(); y < strip.bottom(); ++y)
        for (int x = strip.left(); x < strip.left() + KRPostCell::kThumbnailSide + 20 && x < shown.width(); ++x)
            if (shown.pixelColor(x, y) == QColor(Qt::red))
                ++red_pixels;
    // Half the square is a loose bound: a 300 x 200 photo shown whole in it would cover two
    // thirds, and a cropped one all of it. Pixels blended at the edges are not counted as red.
    EXPECT_GT(red_pixels, KRPostCell::kThumbnailSide * KRPostCell::kThumbnailSide / 2);
    // Painting again asks for nothing more.
    view.grab();
    EXPECT_EQ(cdn.count(QStringLiteral("GET"), QStringLiteral("/photos/200/") + photo), 1);
}
