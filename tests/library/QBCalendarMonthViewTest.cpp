// The month card of the reading calendar, drawn offscreen: its texts, its
// geometry at the width where the date column grows, the hit test, fitted
// covers and the selected row's grey in light and dark.

#include <QImage>
#include <QLocale>
#include <QPainter>

#include "library/QBCalendarMonthView.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestPalettes.h"

namespace {

// An invalid variant leaves its key out, and any other value goes in with the type it has. Tests
// can therefore hand the view a number where a text belongs.
QVariantMap book(const QVariant& day, const QVariant& label, const QVariant& pages)
{
    QVariantMap book{{QStringLiteral("title"), QStringLiteral("The Dispossessed")},
                     {QStringLiteral("author"), QStringLiteral("Ursula K. Le Guin")}};
    for (const auto& [key, value] : {std::pair{"day", day}, {"finished_label", label}, {"page_count", pages}}) {
        if (value.isValid())
            book.insert(QString::fromLatin1(key), value);
    }
    return book;
}

// Gives March 2024 with books finished on days 1, 2 and so on, 300 pages each, so month(2) totals
// 600 pages. The view gets this map directly, without the controller's preparation, so the book
// count has to be supplied here.
QVariantMap month(int books)
{
    QVariantList list;
    for (int i = 0; i < books; ++i)
        list << book(i + 1, QStringLiteral("in a week"), 300);
    return {{QStringLiteral("year"), 2024}, {QStringLiteral("month"), 3}, {QStringLiteral("books"), list},
            {QStringLiteral("book_count"), books}, {QStringLiteral("page_count"), 300 * books},
            {QStringLiteral("background_color"), QStringLiteral("#336699")}};
}

// Calls the drawing code directly on an image of the view's size, so the view needn't be shown.
// Light or dark follows the view's palette.
QImage render(QBCalendarMonthView& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the pixel comparisons need a known background.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.drawMonth(painter, view.size(), kr_isDarkMode(view.palette()));
    return image;
}

} // namespace

// Each test feeds maps to the view's static functions or renders a view that is never shown. The
// fixture only pins the locale, because month names and the header depend on it.
class QBCalendarMonthViewTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process, so it is put back for the tests that
        // run afterwards.
        QLocale::setDefault(QLocale::system());
        QuillbyTest::TearDown();
    }
};

// Checks the texts without drawing. A value of the wrong kind or out of range must vanish from the
// text, not be converted.
TEST_F(QBCalendarMonthViewTest, TextsReadNumbersAndTextsOnlyOfTheirKind)
{
    EXPECT_EQ(QBCalendarMonthView::headerTitle(month(2)), QStringLiteral("MARCH 2024"));
    EXPECT_EQ(QBCalendarMonthView::headerTotals(month(2)), QStringLiteral("2 books · 600 pages"));
    QVariantMap one = month(1);
    // Zero pages are still written in the header and take the plural, whereas the details of a
    // single book leave zero out.
    one.insert(QStringLiteral("page_count"), 0);
    EXPECT_EQ(QBCalendarMonthView::headerTotals(one), QStringLiteral("1 book · 0 pages"));

    const struct
    {
        QVariant day;
        QVariant label;
        QVariant pages;
        const char* dayText;
        const char* details;
    } cases[] = {
        {12, QStringLiteral("in a week"), 1, "12", "Finished in a week · 1 page"},
        {0, QStringLiteral(""), 0, "", ""},
        {32, QVariant(), 250.9, "", "250 pages"},
        {QVariant(), 42, -3, "", ""},
        {QStringLiteral("5"), QStringLiteral("fast"), QStringLiteral("300"), "", "Finished fast"},
        {31.5, QVariant(), QVariant(), "31", ""},
    };
    for (const auto& c : cases) {
        // Days count from 1 to 31, so 0 and 32 give no text, and 31.5 is cut to 31. Pages are cut
        // and not rounded: 250.9 reads 250. The text "300" isn't taken for a number, nor 42 for a
        // label.
        const QVariantMap b = book(c.day, c.label, c.pages);
        EXPECT_EQ(QBCalendarMonthView::dayText(b), QString::fromUtf8(c.dayText)) << c.details;
        EXPECT_EQ(QBCalendarMonthView::detailsText(b), QString::fromUtf8(c.details)) << c.details;
    }

    QBCalendarMonthView view;
    view.setMonth(month(2));
    // The spoken name writes the month in ordinary case, unlike the header, and puts title, author
    // and details of each book in the order they are read.
    EXPECT_EQ(view.accessibleName(),
              QStringLiteral("March 2024. The Dispossessed, Ursula K. Le Guin, Finished in a week · 300 pages. "
                             "The Dispossessed, Ursula K. Le Guin, Finished in a week · 300 pages"));
}

// The card is the view less 16 on either side. A view of 481 has a card of 449 and a date column
// of 54; at 482 the card reaches 450 and the column grows to 76.
TEST_F(QBCalendarMonthViewTest, TheDateColumnGrowsAtACardOf450Points)
{
    const TestPalettes::Scope light(TestPalettes::light());
    for (const auto& [width, column] : {std::pair{481, 54}, {482, 76}}) {
        EXPECT_EQ(QBCalendarMonthView::dateColumnWidth(width), column);
        QBCalendarMonthView view;
        view.setMonth(month(1));
        view.resize(width, QBCalendarMonthView::heightForBookCount(1));
        const QImage image = render(view);
        // The rule between the date and the cover, below the day's text.
        const QColor base = image.pixelColor(16 + column - 4, 116 + 130);
        // At 481 the rule stands at x = 16 + 54 = 70. The pixel there must differ from the one at
        // 66, and the one at 73 must match it again, which pins the rule's place to a few points.
        EXPECT_NE(image.pixelColor(16 + column, 116 + 130), base) << width;
        EXPECT_EQ(image.pixelColor(16 + column + 3, 116 + 130), base) << width;
    }
    // A view narrower than its insets still draws.
    QBCalendarMonthView narrow;
    narrow.setMonth(month(1));
    // With 20 the card's width would be 20 - 32 = -12. Drawing has to cope with that, since a
    // layout can make a widget this narrow for a moment.
    narrow.resize(20, 260);
    EXPECT_FALSE(render(narrow).isNull());
}

// Pins the edges of the rows: the left and upper edges belong to a book, the right and lower ones
// don't.
TEST_F(QBCalendarMonthViewTest, HitTestFindsTheBookRowUnderAPoint)
{
    // The card spans 16 up to, but not including, 484. With three books the rows cover 116 up to
    // 116 + 3 × 144 = 548, and y = 414 falls in the third, index 2.
    const qreal width = 500;
    const struct
    {
        QPointF point;
        std::optional<int> book;
    } cases[] = {
        {{15, 200}, std::nullopt},
        {{16, 200}, 0},
        {{width - 16, 200}, std::nullopt},
        {{width - 17, 200}, 0},
        {{100, 115}, std::nullopt},
        {{100, 116}, 0},
        {{100, 116 + 2 * 144 + 10}, 2},
        {{100, 116 + 3 * 144}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBCalendarMonthView::bookIndexAtPoint(c.point, width, 3), c.book) << c.point.x() << "," << c.point.y();
}

// The square of 300 is scaled to the place's width of 64. That leaves 104 - 64 = 40 free, 20 above
// and 20 below, so the picture covers the rows 20 to 83.
TEST_F(QBCalendarMonthViewTest, ASquareCoverIsFittedAndCentredWithRoundedCorners)
{
    QImage canvas(64, 104, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QImage cover(300, 300, QImage::Format_RGB32);
    cover.fill(Qt::red);
    {
        // The painter lives in its own block so that it has finished before the pixels are read.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        QBCalendarMonthView::drawImage(painter, cover, QRectF(0, 0, 64, 104), false, false);
    }
    EXPECT_EQ(canvas.pixelColor(32, 19), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(32, 20), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(32, 83), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(32, 84), QColor(Qt::white));
    // Halfway down the picture reaches both sides, so the white corner checked below comes from
    // the rounding and not from a margin.
    EXPECT_EQ(canvas.pixelColor(0, 52), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(63, 52), QColor(Qt::red));
    // Rounded corners leave the corner pixel white.
    EXPECT_EQ(canvas.pixelColor(0, 20), QColor(Qt::white));

    // Filling crops: a wide picture fills a tall place wholly; dimming darkens it.
    QImage filled(40, 80, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::white);
    QImage wide(200, 50, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    {
        QPainter painter(&filled);
        // To fill 40 × 80, the picture of 200 × 50 is enlarged 1.6 times to 320 × 80, and only 40
        // of its width shows.
        QBCalendarMonthView::drawImage(painter, wide, QRectF(0, 0, 40, 80), true, true);
    }
    const QColor corner = filled.pixelColor(0, 0);
    EXPECT_EQ(corner, filled.pixelColor(39, 79));
    // Any white left from the canvas would bring red with it. Blue between 181 and 254 means
    // darkened, but only slightly.
    EXPECT_EQ(corner.red(), 0);
    EXPECT_LT(corner.blue(), 255);
    EXPECT_GT(corner.blue(), 180);
}

TEST_F(QBCalendarMonthViewTest, TheSelectedBookIsGreyInLightAndDark)
{
    for (const auto& [palette, grey] : {std::pair{TestPalettes::light(), 235}, {TestPalettes::dark(), 46}}) {
        // The palette is in force before the view is made, and render() asks the view's palette
        // whether to draw dark.
        const TestPalettes::Scope scope(palette);
        QBCalendarMonthView view;
        view.setMonth(month(2));
        view.resize(600, QBCalendarMonthView::heightForBookCount(2));
        view.setSelectedBookIndex(1);
        const QImage image = render(view);
        // Right of the text, inside the second row only.
        const QPoint selected(560, 116 + 144 + 10), other(560, 116 + 10);
        EXPECT_EQ(image.pixelColor(selected), QColor(grey, grey, grey)) << grey;
        EXPECT_NE(image.pixelColor(other), QColor(grey, grey, grey)) << grey;
        view.setSelectedBookIndex(std::nullopt);
        // The same point without a selection must lose the grey, which shows that the grey wasn't
        // the card's own colour.
        EXPECT_NE(render(view).pixelColor(selected), QColor(grey, grey, grey)) << grey;
    }
}
