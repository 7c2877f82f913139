// The Bookshelves pane shows 20 shelves of 50 books whose covers are in the cover
// cache: from making the pane to its first paint must take under 50 ms.

#include <benchmark/benchmark.h>

#include <QImage>

#include "library/KRBookshelfCell.h"
#include "library/KRBookshelvesController.h"
#include "notes/QBBook.h"
#include "testing/TestEnvironment.h"

static void BM_FirstPaintOf20ShelvesOf50CachedCovers(benchmark::State& state)
{
    TestEnvironment env;
    // Its requests are refused: the shelves below are the answer.
    env.service();
    QList<QBBook> books;
    for (int i = 0; i < 50; ++i) {
        QBBook book;
        book.setIsbn(QStringLiteral("isbn-%1").arg(i));
        book.setTitle(QStringLiteral("Book %1").arg(i));
        book.setCoverURL(QStringLiteral("https://covers.example.org/%1.jpg").arg(i));
        QImage cover(200, 300, QImage::Format_RGB32);
        cover.fill(QColor::fromHsv(i * 7, 120, 200));
        book.setCachedCover(cover);
        books.append(book);
    }
    QList<KRBookshelf> shelves;
    for (int i = 0; i < 20; ++i) {
        KRBookshelf shelf;
        shelf.bookshelfID = i + 1;
        shelf.title = QStringLiteral("Shelf %1").arg(i + 1);
        shelf.booksCount = 50;
        shelves.append(shelf);
    }
    for (auto _ : state) {
        KRBookshelvesController pane;
        pane.resize(900, 700);
        pane.setBookshelves(shelves);
        for (int row = 0; row < shelves.size(); ++row)
            pane.cellForRow(row)->setBooks(books);
        pane.show();
        benchmark::DoNotOptimize(pane.grab());
    }
}
BENCHMARK(BM_FirstPaintOf20ShelvesOf50CachedCovers)->Unit(benchmark::kMillisecond);
