// The reading calendar: one month of ten books drawn with its covers must take
// under 2 ms; scrolling through 120 months whose pictures are cached, under
// 8 ms a frame.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "library/QBCalendarController.h"
#include "library/QBCalendarMonthView.h"
#include "library/QBCalendarPictures.h"
#include "testing/TestEnvironment.h"

namespace {

// Counts months from January 2020: number 0 gives year 2020, month 1, and number 13 gives 2021,
// month 2. Cover addresses depend on the book's index alone, so different months ask for the same
// covers, and all months share one background.
QVariantMap monthOfBooks(int number, int books)
{
    QVariantList list;
    for (int i = 0; i < books; ++i) {
        // Day i + 1 puts each book on its own day, which holds while a month has no more books
        // than days.
        list << QVariantMap{{QStringLiteral("title"), QStringLiteral("A book with a fairly long title, number %1").arg(i)},
                            {QStringLiteral("author"), QStringLiteral("Some Author")},
                            {QStringLiteral("isbn"), QStringLiteral("97800000%1").arg(i)},
                            {QStringLiteral("cover_url"), QStringLiteral("https://covers.example.org/%1.jpg").arg(i)},
                            {QStringLiteral("day"), i + 1},
                            {QStringLiteral("finished_label"), QStringLiteral("in 2 weeks")},
                            {QStringLiteral("page_count"), 320}};
    }
    return {{QStringLiteral("year"), 2020 + number / 12}, {QStringLiteral("month"), number % 12 + 1},
            {QStringLiteral("books"), list}, {QStringLiteral("book_count"), books},
            {QStringLiteral("page_count"), books * 320}, {QStringLiteral("background_color"), QStringLiteral("#3B5B7A")},
            {QStringLiteral("background_url"), QStringLiteral("https://covers.example.org/background.jpg")}};
}

QImage picture(int width, int height, int hue)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue, 120, 200));
    return image;
}

} // namespace

static void BM_DrawMonthOfTenBooks(benchmark::State& state)
{
    QBCalendarMonthView view;
    view.setMonth(monthOfBooks(0, 10));
    // The height comes from the view's own rule for ten books, matching the month set above; the
    // canvas below takes its size from it.
    view.resize(600, QBCalendarMonthView::heightForBookCount(10));
    const QImage cover = picture(300, 450, 30);
    const QImage background = picture(1200, 400, 200);
    // Answers at once from memory, so no loading enters the timing. All ten covers are one image;
    // both pictures are captured by reference and must stay alive while the view draws.
    view.setImageForURL([&](const QString& url) { return url.contains(QLatin1String("background")) ? background : cover; });
    QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Made anew each pass, because a painter has to end before another can begin on the same
        // image.
        QPainter painter(&canvas);
        view.drawMonth(painter, view.size(), false);
    }
}
BENCHMARK(BM_DrawMonthOfTenBooks)->Unit(benchmark::kMillisecond);

static void BM_ScrollThrough120MonthsWithCachedPictures(benchmark::State& state)
{
    TestEnvironment env;
    QVariantList months;
    // Months hold 1, 2, 3, 4, 1, ... books, so no cover index passes 3 and the four covers stored
    // below serve all 120 months.
    for (int i = 0; i < 120; ++i)
        months << monthOfBooks(i, 1 + i % 4);
    QBCalendarController calendar;
    calendar.resize(700, 800);
    calendar.setMonths(months);
    QBCalendarPictures* pictures = calendar.pictures();
    // The addresses here must match those in monthOfBooks() exactly, or the calendar would not
    // find its pictures under them.
    pictures->store(QStringLiteral("https://covers.example.org/background.jpg"), picture(1200, 400, 200));
    for (int i = 0; i < 4; ++i)
        pictures->store(QStringLiteral("https://covers.example.org/%1.jpg").arg(i), picture(300, 450, 30 * i));
    calendar.show();
    QBCalendarTableView* table = calendar.tableView();
    QImage frame(table->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int offset = 0;
    for (auto _ : state) {
        // A fast scroll: a third of the window a frame, back to the top at the end.
        offset += 260;
        // With a limit of 1000 the offsets run 260, 520, 780, then 1040 is past it and becomes 0.
        // The offset carries over between passes, so each one draws a new position.
        if (offset > table->contentHeight() - table->visibleHeight())
            offset = 0;
        table->scrollToOffset(offset);
        table->viewport()->render(&frame);
    }
}
BENCHMARK(BM_ScrollThrough120MonthsWithCachedPictures)->Unit(benchmark::kMillisecond);
