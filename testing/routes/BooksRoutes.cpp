/*
 * Plays the bookshelf part of a scripted service: shelves, their books, reading goals, a
 * searchable catalogue, a calendar of finished books and cover pictures. Account routes go through
 * forAccount and answer JSON from ServiceState, mostly as a list under "items". Shelves are kept
 * per username but books per shelf id, so handlers check with ownsShelf before they touch a shelf
 * named in a request. The cover routes need no account and draw their pictures with picturePNG.
 * The two sample functions at the end fill the state that the routes read.
 */
#include <chrono>
#include <thread>

#include <QRegularExpression>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

const QString kID = QStringLiteral("id");
const QString kItems = QStringLiteral("items");
const QString kQuillby = QStringLiteral("_quillby");

ScriptedAnswer notFound(const QString& what)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), what + QStringLiteral(" not found.")}}, 404);
}

// Wraps each map in a QVariant, since the JSON answer is built from a QVariantList. An empty list
// still gives an "items" key with an empty array.
ScriptedAnswer items(const QList<QVariantMap>& list)
{
    QVariantList all;
    for (const QVariantMap& item : list)
        all.append(item);
    return ScriptedAnswer::json(QVariantMap{{kItems, all}});
}

// The numbers of a path such as "/books/bookshelves/12/remove/34", in order.
QList<qint64> numbersIn(const QString& path)
{
    QList<qint64> numbers;
    // A number counts only when it fills a whole path part, so the "300x" of a cover path gives
    // nothing. The lookahead checks the next slash without using it up, which lets that slash
    // begin the next match: "/12/34" gives both 12 and 34.
    static const QRegularExpression number(QStringLiteral("/(\\d+)(?=/|$)"));
    for (auto it = number.globalMatch(path); it.hasNext();)
        numbers.append(it.next().captured(1).toLongLong());
    return numbers;
}

// The lists in shelfBooks carry no username, so this check is what keeps one account out of
// another's shelves. A missing or unreadable id arrives here as 0, which matches none of the
// sample shelves.
bool ownsShelf(const ServiceState& state, const QString& username, qint64 shelfID)
{
    for (const QVariantMap& shelf : state.bookshelves.value(username)) {
        if (shelf.value(kID).toLongLong() == shelfID)
            return true;
    }
    return false;
}

QVariantMap bookItem(qint64 id, const QString& title, const QString& author, const QString& isbn, const QString& image)
{
    QVariantMap item{{QStringLiteral("title"), title},
                     {QStringLiteral("image"), image},
                     {kQuillby, QVariantMap{{QStringLiteral("isbn"), isbn}}}};
    // An id of 0 means that the book is on no shelf yet, as in the catalogue, and the key is then
    // left out. An empty author likewise leaves out "authors", while "isbn" and "image" are
    // present even when empty.
    if (id > 0)
        item.insert(kID, id);
    if (!author.isEmpty())
        item.insert(QStringLiteral("authors"), QVariantList{QVariantMap{{QStringLiteral("name"), author}}});
    return item;
}

} // namespace

void installBooksRoutes(LocalService& service)
{
    // GET /books/bookshelves: the account's shelves, with how many books each holds.
    service.route(QStringLiteral("GET"), QStringLiteral("/books/bookshelves"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      // Works on a copy, so the counts go into the answer but not into the stored
                      // shelves, where they would go stale as books move.
                      QList<QVariantMap> shelves = state.bookshelves.value(username);
                      for (QVariantMap& shelf : shelves) {
                          // toMap returns a copy, so the map is changed and then put back.
                          // Starting from the stored one keeps its other keys, such as the "type"
                          // of shelf 104.
                          QVariantMap extra = shelf.value(kQuillby).toMap();
                          extra.insert(QStringLiteral("books_count"),
                                       state.shelfBooks.value(shelf.value(kID).toLongLong()).size());
                          shelf.insert(kQuillby, extra);
                      }
                      return items(shelves);
                  }));

    // GET /books/bookshelves/<id>: the books of one shelf.
    service.route(QStringLiteral("GET"), QStringLiteral("/books/bookshelves/\\d+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      // value(0) gives 0 when the path yields no number, where an index into the
                      // empty list would fail.
                      const qint64 shelfID = numbersIn(request.path).value(0);
                      if (!ownsShelf(state, username, shelfID))
                          return notFound(QStringLiteral("Bookshelf"));
                      return items(state.shelfBooks.value(shelfID));
                  }));

    // GET /books/goals and POST /books/goals/<id> with "value".
    service.route(QStringLiteral("GET"), QStringLiteral("/books/goals"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      return items(state.readingGoals.value(username));
                  }));
    service.route(QStringLiteral("POST"), QStringLiteral("/books/goals/\\d+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const qint64 goalID = numbersIn(request.path).value(0);
                      // Loops by reference over the stored goals, so the new value lasts beyond
                      // this request. The first goal with the id is changed and the handler
                      // returns from inside the loop; getting past the loop means there was none.
                      for (QVariantMap& goal : state.readingGoals[username]) {
                          if (goal.value(kID).toLongLong() != goalID)
                              continue;
                          QVariantMap extra = goal.value(kQuillby).toMap();
                          // Only the target changes; the year and the progress stay in the map.
                          // Text that isn't a number is stored as 0.
                          extra.insert(QStringLiteral("goal_value"), request.formValue(QStringLiteral("value")).toLongLong());
                          goal.insert(kQuillby, extra);
                          return ScriptedAnswer::json(QVariantMap{});
                      }
                      return notFound(QStringLiteral("Goal"));
                  }));

    // GET /books/search?q=: catalogue books whose title or author holds the text.
    service.route(QStringLiteral("GET"), QStringLiteral("/books/search"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      const QString q = request.queryValue(QStringLiteral("q"));
                      QList<QVariantMap> found;
                      for (const QVariantMap& book : std::as_const(state.bookCatalogue)) {
                          // The author list is turned into one JSON text so that a single
                          // contains() covers all the names in it. A book without authors gives an
                          // empty text and can match by title alone.
                          const QString authors = QJsonDocument::fromVariant(book.value(QStringLiteral("authors"))).toJson();
                          // Case is ignored, so "le guin" finds two of the sample books. An empty
                          // search text is contained in any title and returns the whole catalogue.
                          if (book.value(QStringLiteral("title")).toString().contains(q, Qt::CaseInsensitive)
                              || authors.contains(q, Qt::CaseInsensitive))
                              found.append(book);
                      }
                      return items(found);
                  }));

    // POST /books: adds a book to a shelf of the account.
    service.route(QStringLiteral("POST"), QStringLiteral("/books"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const qint64 shelfID = request.formValue(QStringLiteral("bookshelf_id")).toLongLong();
                      if (!ownsShelf(state, username, shelfID))
                          return notFound(QStringLiteral("Bookshelf"));
                      // The id is taken only after the shelf check, so a refused request uses none
                      // up. nextBookID must start above 0, or bookItem would leave the id out.
                      const qint64 id = state.nextBookID++;
                      // New books go to the front of the shelf, and the shelf route sends them in
                      // that order.
                      state.shelfBooks[shelfID].prepend(bookItem(
                          id, request.formValue(QStringLiteral("title")), request.formValue(QStringLiteral("author")),
                          request.formValue(QStringLiteral("isbn")), request.formValue(QStringLiteral("cover_url"))));
                      return ScriptedAnswer::json(QVariantMap{{kID, id}});
                  }));

    // DELETE /books/bookshelves/<id>/remove/<book id>
    service.route(QStringLiteral("DELETE"), QStringLiteral("/books/bookshelves/\\d+/remove/\\d+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      // The shelf id comes first in the path and the book id second:
                      // ".../101/remove/202" gives 101 and 202.
                      const QList<qint64> ids = numbersIn(request.path);
                      if (!ownsShelf(state, username, ids.value(0)))
                          return notFound(QStringLiteral("Bookshelf"));
                      const qint64 bookID = ids.value(1);
                      // Looks on the named shelf alone; a book that stands on another shelf of the
                      // account gives 404 here.
                      if (state.shelfBooks[ids.value(0)].removeIf(
                              [&](const QVariantMap& book) { return book.value(kID).toLongLong() == bookID; })
                          == 0)
                          return notFound(QStringLiteral("Book"));
                      return ScriptedAnswer::json(QVariantMap{});
                  }));

    // POST /books/bookshelves/<id>/assign with "book_id": moves a book there from any shelf of the account.
    service.route(QStringLiteral("POST"), QStringLiteral("/books/bookshelves/\\d+/assign"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const qint64 target = numbersIn(request.path).value(0);
                      const qint64 bookID = request.formValue(QStringLiteral("book_id")).toLongLong();
                      if (!ownsShelf(state, username, target))
                          return notFound(QStringLiteral("Bookshelf"));
                      for (const QVariantMap& shelf : state.bookshelves.value(username)) {
                          // Every shelf of the account is searched, the target included, so a book
                          // already there just moves to its front. The [] adds an empty list for a
                          // shelf that has none yet.
                          QList<QVariantMap>& books = state.shelfBooks[shelf.value(kID).toLongLong()];
                          for (qsizetype i = 0; i < books.size(); ++i) {
                              if (books.at(i).value(kID).toLongLong() != bookID)
                                  continue;
                              // The book is taken out before the target is looked up, because that
                              // lookup may add an entry and make the books reference invalid.
                              // Nothing uses books or i afterwards, as the handler returns at
                              // once. Assigning book 203 to shelf 101 leaves 203, 201, 202 there.
                              const QVariantMap book = books.takeAt(i);
                              state.shelfBooks[target].prepend(book);
                              return ScriptedAnswer::json(QVariantMap{});
                          }
                      }
                      return notFound(QStringLiteral("Book"));
                  }));

    // GET /books/calendar: the months in which the account finished books.
    service.route(QStringLiteral("GET"), QStringLiteral("/books/calendar"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString& username) {
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("months"), state.readingCalendar.value(username)}});
                  }));

    // GET /photos/300x/<address>: a resized cover. Counts how many are sent at once.
    service.route(QStringLiteral("GET"), QStringLiteral("/photos/300x/.+"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      int delayMs = 0;
                      {
                          // The inner block gives the mutex back before the wait. If it were held
                          // while sleeping, covers would be served one after another and
                          // mostCoversAtOnce would stay at 1.
                          std::lock_guard guard(state.mutex);
                          ++state.coversServing;
                          // Keeps the highest count seen. Three overlapping requests bring
                          // coversServing to 3, and mostCoversAtOnce stays at 3 after the count
                          // has fallen back to 0.
                          state.mostCoversAtOnce = std::max(state.mostCoversAtOnce, state.coversServing);
                          delayMs = state.coverDelayMs;
                      }
                      // The time a real resize takes, while the count stays up.
                      if (delayMs > 0)
                          std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                      // Locks again to take this request off the count. Each increase above needs
                      // this decrease, so a return added in between would leave the count too
                      // high.
                      std::lock_guard guard(state.mutex);
                      --state.coversServing;
                      // "/photos/300x/" is 13 characters long, so the picture's colour depends on
                      // the rest of the path, the cover's address.
                      return ScriptedAnswer::text(picturePNG(request.path.mid(13), 120, 180), "image/png");
                  });

    // GET /books/<isbn>/cover.jpg: the service's own cover of a book.
    service.route(QStringLiteral("GET"), QStringLiteral("/books/[^/]+/cover\\.jpg"),
                  [](const RecordedRequest& request, ServiceState&) {
                      // The whole path serves as the name, so the isbn in it picks the colour. The
                      // bytes are PNG and are declared so, although the path ends in ".jpg".
                      return ScriptedAnswer::text(picturePNG(request.path, 120, 180), "image/png");
                  });
}

// Replaces the account's shelves and goals, and also the shared catalogue. Book lists are keyed by
// shelf id alone, so a second account given these samples would share shelves 101 to 104 and their
// books with the first.
void installSampleBooks(ServiceState& state, const QString& username)
{
    const auto shelf = [](qint64 id, const char* title, const char* type = nullptr) {
        QVariantMap extra;
        // A shelf without a type still gets "_quillby", as an empty map.
        if (type)
            extra.insert(QStringLiteral("type"), QString::fromLatin1(type));
        return QVariantMap{{kID, id}, {QStringLiteral("title"), QString::fromUtf8(title)}, {kQuillby, extra}};
    };
    const auto book = [](qint64 id, const char* title, const char* author, const char* isbn) {
        return bookItem(id, QString::fromUtf8(title), QString::fromUtf8(author), QString::fromLatin1(isbn),
                        QStringLiteral("https://covers.example.org/%1.jpg").arg(QString::fromLatin1(isbn)));
    };
    // The sentence is made from the same numbers as the fields: goal(1, 2025, 20, 22) reads "22 of
    // 20 books read", a goal that has been passed.
    const auto goal = [](qint64 id, qint64 year, qint64 value, qint64 progress) {
        return QVariantMap{{kID, id},
                           {QStringLiteral("title"), QStringLiteral("%1 Reading Goal").arg(year)},
                           {QStringLiteral("content_text"), QStringLiteral("%1 of %2 books read").arg(progress).arg(value)},
                           {kQuillby, QVariantMap{{QStringLiteral("goal_year"), year},
                                                  {QStringLiteral("goal_value"), value},
                                                  {QStringLiteral("goal_progress"), progress}}}};
    };
    std::lock_guard guard(state.mutex);
    state.bookshelves[username] = {shelf(101, "Currently reading"), shelf(102, "Want to read"),
                                   shelf(103, "Finished reading"), shelf(104, "Library loans", "loans")};
    state.shelfBooks[101] = {book(201, "The Left Hand of Darkness", "Ursula K. Le Guin", "9780441478125"),
                             book(202, "A Field Guide to Getting Lost", "Rebecca Solnit", "9780143037088")};
    state.shelfBooks[102] = {book(203, "The Overstory", "Richard Powers", "9780393356687")};
    // An empty shelf, for which the shelf list gives a books_count of 0.
    state.shelfBooks[103] = {};
    state.shelfBooks[104] = {book(204, "Braiding Sweetgrass", "Robin Wall Kimmerer", "9781571313560")};
    // The years are deliberately not in order here, and the goals route sends them as stored, so
    // sorting is left to whoever reads them.
    state.readingGoals[username] = {goal(1, 2025, 20, 22), goal(3, 2026, 24, 5), goal(2, 2024, 12, 9)};
    // These carry id 0 and so are sent without an id. The last one has no author, isbn or cover,
    // which covers a search result with just a title.
    state.bookCatalogue = {
        bookItem(0, QStringLiteral("The Dispossessed"), QStringLiteral("Ursula K. Le Guin"), QStringLiteral("9780061054884"),
                 QStringLiteral("https://covers.example.org/9780061054884.jpg")),
        bookItem(0, QStringLiteral("The Lathe of Heaven"), QStringLiteral("Ursula K. Le Guin"),
                 QStringLiteral("9781416556961"), QStringLiteral("https://covers.example.org/9781416556961.jpg")),
        bookItem(0, QStringLiteral("Anonymous Letters"), QString(), QString(), QString()),
    };
}

// Replaces the account's calendar. imageBase should be the address of a host with the thumbnail
// routes, as the picture addresses point to "/thumbnails/"; when it is empty the calendar has no
// pictures.
void installSampleCalendar(ServiceState& state, const QString& username, const QString& imageBase)
{
    const auto picture = [&](const QString& name) {
        return imageBase.isEmpty() ? QString() : QStringLiteral("%1/thumbnails/%2.png").arg(imageBase, name);
    };
    const auto book = [&](const char* title, const char* author, const char* isbn, int day, const char* label,
                          int pages) {
        // "cover_url" is present even without an image base, with an empty text, whereas a month
        // drops its background key in that case.
        return QVariantMap{{QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("author"), QString::fromUtf8(author)},
                           {QStringLiteral("isbn"), QString::fromLatin1(isbn)},
                           {QStringLiteral("cover_url"), picture(QString::fromLatin1(isbn))},
                           {QStringLiteral("day"), day},
                           {QStringLiteral("finished_label"), QString::fromUtf8(label)},
                           {QStringLiteral("page_count"), pages}};
    };
    // The book count comes from the list, but the page total is given by hand and must be kept
    // equal to the sum of the books: 304 + 209 = 513 for November.
    const auto month = [&](int year, int number, const QVariantList& books, int pages, const char* color) {
        QVariantMap month{{QStringLiteral("year"), year},
                          {QStringLiteral("month"), number},
                          {QStringLiteral("books"), books},
                          {QStringLiteral("book_count"), books.size()},
                          {QStringLiteral("page_count"), pages},
                          {QStringLiteral("background_color"), QString::fromLatin1(color)}};
        // Gives names such as "background-2026-11", which fit the characters that the thumbnail
        // route accepts.
        const QString background = picture(QStringLiteral("background-%1-%2").arg(year).arg(number));
        if (!background.isEmpty())
            month.insert(QStringLiteral("background_url"), background);
        return month;
    };
    std::lock_guard guard(state.mutex);
    // Months run from newest to oldest. September is absent altogether while August is present
    // with no books, so a reader of the calendar meets both kinds of gap.
    state.readingCalendar[username] = {
        month(2026, 11,
              {book("The Left Hand of Darkness", "Ursula K. Le Guin", "9780441478125", 24, "in 12 days", 304),
               book("A Field Guide to Getting Lost", "Rebecca Solnit", "9780143037088", 9, "in 5 days", 209)},
              513, "#3B5B7A"),
        month(2026, 10, {book("Braiding Sweetgrass", "Robin Wall Kimmerer", "9781571313560", 30, "in 3 weeks", 408)},
              408, "#6B4A2E"),
        month(2026, 8, {}, 0, "#2E6B4A"),
        month(2026, 7, {book("The Overstory", "Richard Powers", "9780393356687", 2, "in a month", 502)}, 502, "#5A2E6B"),
    };
}

} // namespace ServiceRoutes
