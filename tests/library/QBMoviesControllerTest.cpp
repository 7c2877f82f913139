// The Movies section against the local service: the discover list and search,
// a late discover answer, the outline of shows, seasons and episodes, the
// arrows, the indents, posters, and what the post button and the menu do.

#include <atomic>
#include <thread>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "library/QBMovie.h"
#include "library/QBMovieCell.h"
#include "library/QBMoviePosterImageView.h"
#include "library/QBMoviesController.h"
#include "library/QBMoviesModel.h"
#include "library/QBMoviesTableView.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/HostileImages.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/QBProgressSpinner.h"

namespace {

QStringList titlesOf(const QBMovie::List& movies)
{
    QStringList titles;
    for (const QBMovie::Pointer& movie : movies)
        titles << movie->title;
    return titles;
}

// The table rows below go through this so that each names just the fields that matter to it; the
// rest keep a fresh record's defaults.
QBMovie record(const std::function<void(QBMovie&)>& fill)
{
    QBMovie movie;
    fill(movie);
    return movie;
}

} // namespace

// Each test starts signed in as ann, with the sample movies on the local service and their
// pictures on a second host. Making the pane is left to the test, so routes and scripted answers
// can be in place before its first request.
class QBMoviesControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        ServiceRoutes::installThumbnailRoutes(env().otherHost());
        ServiceRoutes::installSampleMovies(env().service().state(), env().otherHost().baseUrl());
    }
    void TearDown() override
    {
        // The pane goes first, while the base class has not yet torn down the environment it was
        // talking to. Deleting null does nothing, so a test that stops before making a pane is
        // fine too.
        delete m_pane;
        QuillbyTest::TearDown();
    }

    // A shown pane whose discover list has arrived.
    QBMoviesController& pane()
    {
        // Call this once per test: the pointer is overwritten, and TearDown deletes just the last
        // pane. The wait uses EXPECT because an ASSERT cannot be used in a function that returns a
        // value.
        m_pane = new QBMoviesController;
        m_pane->resize(600, 700);
        m_pane->show();
        EXPECT_TRUE(waitFor([&] { return m_pane->model()->rowCount() == 3; }));
        return *m_pane;
    }
    // Needs a pane. The wait ends at once if the list already has that many rows, so callers pick
    // a search whose count differs from what is listed before it, such as 3 discover rows and then
    // 2 for "dune".
    void searchFor(const QString& text, int rows)
    {
        m_pane->searchField()->setText(text);
        m_pane->search();
        EXPECT_TRUE(waitFor([&] { return m_pane->model()->rowCount() == rows; })) << text.toStdString();
    }
    int requests(const QString& path) { return env().service().count(QStringLiteral("GET"), path); }
    QStringList titles() { return titlesOf(m_pane->model()->movies()); }
    void select(int row) { m_pane->tableView()->selectRow(row); }

    // Null until the test makes a pane; owned by the fixture from then on.
    QBMoviesController* m_pane = nullptr;
};

TEST_F(QBMoviesControllerTest, DiscoverThenSearchFromThreeCharacters)
{
    QBMoviesController& p = pane();
    EXPECT_EQ(titles(), (QStringList{"Dune: Part Two", "Severance", "Parasite"}));
    // The reference keeps no record alive, so it is read before the searches below replace the
    // list.
    const QBMovie& first = *p.model()->movieAt(0);
    EXPECT_EQ(first.username, QStringLiteral("ada"));
    EXPECT_EQ(first.displayUsername(), QStringLiteral("@ada • quillby.example"));
    EXPECT_TRUE(first.profileImageURL.endsWith(QStringLiteral("/thumbnails/avatar-ada.png")));

    p.searchField()->setText(QStringLiteral("du"));
    p.search();
    // Checked without a wait: two characters are too few, and the old rows must be gone by the
    // time search() returns.
    EXPECT_EQ(p.model()->rowCount(), 0);
    EXPECT_EQ(requests(QStringLiteral("/movies/search")), 0);
    searchFor(QStringLiteral("dun"), 2);
    EXPECT_EQ(env().service().requests(QStringLiteral("GET"), QStringLiteral("/movies/search")).last().queryValue("q"),
              QStringLiteral("dun"));
    const QBMovie& dune = *p.model()->movieAt(0);
    EXPECT_EQ(dune.displayYearDirector(), QStringLiteral("2021 • Directed by Denis Villeneuve"));
    EXPECT_EQ(dune.tmdbID, QStringLiteral("438631"));
    EXPECT_FALSE(dune.postText.isEmpty());
    // An answer that is no JSON object empties the list and stops the spinner.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/movies/search"), ScriptedAnswer::text("<html>", "text/html"));
    p.searchField()->setText(QStringLiteral("severance"));
    p.search();
    // The spinner has to start within search() itself. Otherwise the wait for it to stop could
    // pass before anything was sent.
    EXPECT_TRUE(p.progressSpinner()->isAnimating());
    ASSERT_TRUE(waitFor([&] { return !p.progressSpinner()->isAnimating(); }));
    // The two Dune rows were listed before this search, so zero rows means they were really
    // cleared.
    EXPECT_EQ(p.model()->rowCount(), 0);
}

TEST_F(QBMoviesControllerTest, ASearchThatFindsNothingSaysSo)
{
    QBMoviesController& p = pane();
    // A message over the list, as a person sees it.
    const auto saysNoResults = [&] {
        // The search goes through children at any depth, and a label counts only while visible,
        // since one that is merely hidden keeps its text.
        for (const QLabel* label : p.tableView()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QLatin1String("No results"))
                return true;
        }
        return false;
    };
    // Without this check a label that is always on show would pass the test below.
    EXPECT_FALSE(saysNoResults());

    // Typed and sent with Return, as a person searches.
    QTest::keyClicks(p.searchField(), QStringLiteral("zzzz"));
    QTest::keyClick(p.searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor(saysNoResults));
    EXPECT_EQ(p.model()->rowCount(), 0);

    // Too short to search: nothing was searched, so nothing is said.
    p.searchField()->clear();
    // The field is cleared first because typed keys add to the text already there.
    QTest::keyClicks(p.searchField(), QStringLiteral("du"));
    QTest::keyClick(p.searchField(), Qt::Key_Return);
    // The message from the search before was still up, so this also checks that a short search
    // takes it down at once.
    EXPECT_FALSE(saysNoResults());

    // Found: the rows, no message.
    QTest::keyClicks(p.searchField(), QStringLiteral("ne"));
    // The field still held "du", so the two new letters make "dune", which finds two films.
    QTest::keyClick(p.searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return p.model()->rowCount() == 2; }));
    EXPECT_FALSE(saysNoResults());
}

TEST_F(QBMoviesControllerTest, ALateDiscoverAnswerDoesNotReplaceTheSearch)
{
    // The discover list answers only when the test lets it.
    std::atomic<bool> release{false};
    // Both flags are atomic because the route's handler waits on one and raises the other while
    // the test's own thread carries on.
    std::atomic<int> answered{0};
    env().service().route(QStringLiteral("GET"), QStringLiteral("/movies/discover"),
                          [&](const RecordedRequest&, ServiceState&) {
                              // The ten-second limit lets the handler finish even when the test
                              // fails before it sets the flag.
                              QDeadlineTimer deadline(10000);
                              while (!release.load() && !deadline.hasExpired())
                                  std::this_thread::yield();
                              // Counted just before the answer is returned, so a raised count
                              // means the answer is about to leave, not that the pane has it. The
                              // half-second watch in the helper below covers that gap.
                              ++answered;
                              return ScriptedAnswer::json(QVariantMap{{"items", QVariantList{QVariantMap{{"title", "Late"}}}}});
                          });
    // Lets the held answer go and watches that the titles stay as expected. The inner wait is
    // meant to run out: it ends early only if the list changes. A failed ASSERT leaves just this
    // lambda, not the test.
    const auto lateAnswerIsIgnored = [&](const QStringList& expected) {
        release = true;
        ASSERT_TRUE(waitFor([&] { return answered.load() > 0; }));
        // Were it applied, it would show within moments.
        EXPECT_FALSE(waitFor([&] { return titles() != expected; }, 500));
        // Set back so that the next discover request is held again and counted from zero.
        release = false;
        answered = 0;
    };
    // Made by hand, since pane() would wait for three discover rows that are being held back here.
    m_pane = new QBMoviesController;
    m_pane->show();
    searchFor(QStringLiteral("chernobyl"), 1);
    lateAnswerIsIgnored({"Chernobyl"});

    // Nor does it fill a list emptied by a short search.
    m_pane->fetchDiscover();
    m_pane->searchField()->setText(QStringLiteral("ch"));
    // This search sends nothing, so no newer answer can displace the discover list; the short
    // search itself has to make the pending one stale.
    m_pane->search();
    lateAnswerIsIgnored({});
}

TEST_F(QBMoviesControllerTest, ShowsOpenIntoSeasonsAndSeasonsIntoEpisodes)
{
    pane();
    searchFor(QStringLiteral("severance"), 1);
    QBMoviesModel* model = m_pane->model();
    const int show = 0;
    const QBMovie::Pointer severance = model->movieAt(show);
    EXPECT_EQ(severance->displayYearSeasons(), QStringLiteral("2022 • 2 seasons"));
    // The show counts as open as soon as it is asked to expand, before its seasons arrive, which
    // is why the open state is checked without a wait and the rows with one.
    m_pane->expandSeasons(severance, show);
    EXPECT_TRUE(model->isMovieOpen(*severance));
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 3; }));
    EXPECT_EQ(titles().mid(show, 3), (QStringList{"Severance", "Season 1", "Season 2"}));
    const QBMovie::Pointer second = model->movieAt(show + 2);
    EXPECT_EQ(second->seasonNumber, 2);
    EXPECT_EQ(second->displayEpisodes(), QStringLiteral("10 episodes"));
    // The row passed is the season's own, and its episodes go in right after it: 1 show, 2 seasons
    // and 10 episodes make 13 rows, with the first episode at row 3.
    m_pane->expandEpisodes(second, show + 2);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 13; }));
    EXPECT_EQ(env().service().requests(QStringLiteral("GET"), QStringLiteral("/movies/discover/95396/seasons/2")).size(), 1);
    const QBMovie::Pointer episode = model->movieAt(show + 3);
    EXPECT_TRUE(episode->isSearchedEpisode);
    EXPECT_EQ(episode->airDate, QStringLiteral("2019-02-11"));
    // A parent is the nearest row one level up, not simply the row above: episode row 3 belongs to
    // season row 2, and that season to show row 0, past its sibling at row 1. A top-level row
    // gives -1.
    EXPECT_EQ(model->parentRowForRow(show + 3), show + 2);
    EXPECT_EQ(model->parentRowForRow(show + 2), show);
    EXPECT_EQ(model->parentRowForRow(show), -1);

    // Closing the show takes its seasons and the open season's episodes, and forgets both.
    m_pane->movieCellDidToggleDisclosure(show);
    // Closing needs no answer from the service, so all 12 rows below the show must be gone at
    // once.
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(model->openSeasons().isEmpty());
    EXPECT_TRUE(model->openEpisodes().isEmpty());
    EXPECT_FALSE(model->isMovieOpen(*severance));
}

// An open show with nothing to list must close again, whether the service sent an empty list or a
// failure. If it stayed marked as open, the next click would close it instead of asking again.
TEST_F(QBMoviesControllerTest, AShowWithoutSeasonsStaysClosedAndAsksAgain)
{
    pane();
    searchFor(QStringLiteral("chernobyl"), 1);
    const QBMovie::Pointer show = m_pane->model()->movieAt(0);
    EXPECT_EQ(show->displayYearSeasons(), QStringLiteral("2019 • 1 season"));
    for (const ScriptedAnswer& answer : {ScriptedAnswer::json(QVariantMap{{"items", QVariantList{}}}),
                                         ScriptedAnswer::text("not found", "text/plain", 404)}) {
        env().service().script(QStringLiteral("GET"), QStringLiteral("/movies/discover/87108"), answer);
        // Requests add up over both rounds, so each round compares with its own starting count.
        // Two opens in a row must add exactly one.
        const int before = requests(QStringLiteral("/movies/discover/87108"));
        m_pane->openRow(0);
        EXPECT_TRUE(m_pane->model()->isMovieOpen(*show));
        // A second open while loading sends nothing.
        m_pane->openRow(0);
        ASSERT_TRUE(waitFor([&] { return !m_pane->model()->isMovieOpen(*show); }));
        EXPECT_EQ(requests(QStringLiteral("/movies/discover/87108")), before + 1);
        EXPECT_EQ(m_pane->model()->rowCount(), 1);
    }
    // The scripted answers are used up by now, so this open gets the sample season. It shows that
    // neither an empty answer nor a 404 blocks a later try.
    m_pane->openRow(0);
    ASSERT_TRUE(waitFor([&] { return m_pane->model()->rowCount() == 2; }));
    EXPECT_EQ(m_pane->model()->movieAt(1)->displayEpisodes(), QStringLiteral("5 episodes"));
}

TEST_F(QBMoviesControllerTest, ArrowsMoveThroughTheOutline)
{
    pane();
    searchFor(QStringLiteral("severance"), 1);
    QBMoviesModel* model = m_pane->model();
    m_pane->tableView()->setFocus();
    select(0);
    QTest::keyClick(m_pane->tableView(), Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 3; }));
    select(1);
    QTest::keyClick(m_pane->tableView(), Qt::Key_Right);
    // One show, two seasons and the nine episodes of Season 1 make 12 rows: episodes at rows 2 to
    // 10, Season 2 at row 11.
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 12; }));

    // The cases run in order and each starts from the outline the one before left. Closing Season
    // 1 takes 9 of the 12 rows, so row 2, an episode in the first case, is Season 2 in the third.
    // Reordering them changes what the row numbers mean.
    const struct
    {
        const char* name;
        int selected;
        int key;
        int selectedAfter;
        int rowsAfter;
    } cases[] = {
        {"left on an episode selects its season", 2, Qt::Key_Left, 1, 12},
        {"left on an open season closes it", 1, Qt::Key_Left, 1, 3},
        {"left on a closed season selects its show", 2, Qt::Key_Left, 0, 3},
        {"left on an open show closes it", 0, Qt::Key_Left, 0, 1},
        {"left on a top-level row does nothing", 0, Qt::Key_Left, 0, 1},
    };
    for (const auto& c : cases) {
        select(c.selected);
        QTest::keyClick(m_pane->tableView(), Qt::Key(c.key));
        EXPECT_EQ(m_pane->selectedRow(), c.selectedAfter) << c.name;
        // Read straight after the key press, because moving the selection and closing rows both
        // happen without the service.
        EXPECT_EQ(model->rowCount(), c.rowsAfter) << c.name;
    }
    // Right on an open show closes it.
    QTest::keyClick(m_pane->tableView(), Qt::Key_Right);
    // Row 0 is still selected from the last case. Opening has to wait for the seasons, while the
    // closing below is checked at once.
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 3; }));
    QTest::keyClick(m_pane->tableView(), Qt::Key_Right);
    EXPECT_EQ(model->rowCount(), 1);
}

TEST_F(QBMoviesControllerTest, RowsAreIndentedByWhatTheyAreAndWhatTheListHolds)
{
    // The address has no host to show, so the subtitle is "@ada" alone, without the dot and host
    // that a full address adds.
    const auto discover = record([](QBMovie& m) { m.username = "ada"; m.url = "weird"; });
    const auto show = record([](QBMovie& m) { m.seasonsCount = 3; m.year = "2019"; });
    const auto season = record([](QBMovie& m) { m.episodesCount = 1; m.seasonNumber = 1; });
    const auto movie = record([](QBMovie& m) { m.year = "2019"; m.director = "Someone"; });
    const auto episode = record([](QBMovie& m) { m.isSearchedEpisode = true; m.airDate = "2019-05-06"; });
    const auto other = record([](QBMovie&) {});
    // Levels step by 20: show 44, season 64, episode 84. A show starts at 44 even when no inset is
    // asked for, as its triangle sits at 18. Plain movies use 44 to line up with shows and 18 when
    // there are none, while a discover row stays at 18 even with the inset on.
    const struct
    {
        const char* name;
        QBMovie movie;
        bool needsInset;
        const char* subtitle;
        int left;
        int disclosure;
        bool triangle;
    } cases[] = {
        {"discover row", discover, true, "@ada", 18, 18, false},
        {"show", show, false, "2019 • 3 seasons", 44, 18, true},
        {"season", season, true, "1 episode", 64, 36, true},
        {"movie with a show listed", movie, true, "2019 • Directed by Someone", 44, 18, false},
        {"movie without", movie, false, "2019 • Directed by Someone", 18, 18, false},
        {"episode", episode, true, "2019-05-06", 84, 18, false},
        {"other with a show listed", other, true, "", 44, 18, false},
        {"other without", other, false, "", 18, 18, false},
    };
    for (const auto& c : cases) {
        // The layout depends on nothing but the record and the flag, so the whole table is checked
        // before any pane exists.
        const QBMovieCell::Layout layout = QBMovieCell::layoutForMovie(c.movie, c.needsInset);
        EXPECT_EQ(layout.subtitle, QString::fromUtf8(c.subtitle)) << c.name;
        EXPECT_EQ(layout.left, c.left) << c.name;
        EXPECT_EQ(layout.disclosureInset, c.disclosure) << c.name;
        EXPECT_EQ(layout.triangleShown, c.triangle) << c.name;
    }
    // The list decides: a show anywhere indents every movie.
    pane();
    searchFor(QStringLiteral("dune"), 2);
    EXPECT_FALSE(m_pane->model()->needsInset());
    searchFor(QStringLiteral("severance"), 1);
    EXPECT_TRUE(m_pane->model()->needsInset());
}

TEST_F(QBMoviesControllerTest, PostersComeFromTheirHostAndStayWithTheirRecord)
{
    pane();
    searchFor(QStringLiteral("dune"), 2);
    // Grabbing paints the rows right here, without waiting for the window system, so they have
    // been drawn before the posters are awaited.
    m_pane->tableView()->viewport()->grab();
    ASSERT_TRUE(waitFor([&] {
        return !m_pane->model()->movieAt(0)->posterImage.isNull() && !m_pane->model()->movieAt(1)->posterImage.isNull();
    }));
    // The account's token is for the service alone; no request for a picture on the other host may
    // carry it.
    for (const RecordedRequest& request : env().otherHost().requests())
        EXPECT_FALSE(request.hasHeader("authorization")) << request.path.toStdString();
    EXPECT_EQ(env().otherHost().count(QStringLiteral("GET"), QStringLiteral("/thumbnails/poster-438631.png")), 1);
    // Each record has its own poster.
    EXPECT_NE(m_pane->model()->movieAt(0)->posterImage.pixel(5, 5), m_pane->model()->movieAt(1)->posterImage.pixel(5, 5));

    // Left-aligned, centred vertically, scaled down only when asked.
    const struct
    {
        QSizeF image;
        bool downOnly;
        QRectF drawn;
    } cases[] = {
        {{80, 120}, true, {1, 1, 40, 60}},
        {{20, 20}, true, {1, 21, 20, 20}},
        {{20, 20}, false, {1, 1, 60, 60}},
        {{0, 20}, false, {}},
    };
    // The area is 100 by 62 with a margin of 1, which leaves 60 in height. An 80 by 120 image is
    // halved to 40 by 60. A 20 by 20 one keeps its size at y = 1 + (60 - 20) / 2 = 21, or grows to
    // 60 by 60 when enlarging is allowed. An image without width gives an empty rectangle.
    for (const auto& c : cases)
        EXPECT_EQ(QBMoviePosterImageView::rectForImage(c.image, QRectF(0, 0, 100, 62), c.downOnly), c.drawn);
}

TEST_F(QBMoviesControllerTest, APosterThatNeverEndsIsRefusedWhileItArrives)
{
    // A poster's address may lead to a server that never stops sending.
    auto progress = std::make_shared<HostileImages::StreamProgress>();
    // This is the poster of the first "dune" row; the second row's poster is served as usual. The
    // progress record is shared with the stream, so the test can see how far the sending got.
    env().otherHost().script(QStringLiteral("GET"), QStringLiteral("/thumbnails/poster-438631.png"),
                             HostileImages::endlessImage(HostileImages::kEndlessBytes, progress));
    pane();
    searchFor(QStringLiteral("dune"), 2);
    m_pane->tableView()->viewport()->grab();
    // The other poster arrives; the endless one is cut short and shows nothing.
    ASSERT_TRUE(waitFor([&] { return !m_pane->model()->movieAt(1)->posterImage.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return progress->ended.load(); }));
    EXPECT_FALSE(progress->complete.load());
    // Fewer than half of the bytes sent shows that the load was stopped on the way, not judged
    // after it had all arrived.
    EXPECT_LT(progress->served.load(), HostileImages::kEndlessBytes / 2);
    // Lets results already queued for this thread be handled first, so that the null check is not
    // merely early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_pane->model()->movieAt(0)->posterImage.isNull());
}
TEST_F(QBMoviesControllerTest, RowsOpenOnlyWebPagesAndCopyTheirLinks)
{
    pane();
    searchFor(QStringLiteral("dune"), 2);
    m_pane->openRow(0);
    ASSERT_EQ(env().opener().opened().size(), 1);
    EXPECT_EQ(env().opener().opened().last().toString(), QStringLiteral("https://www.themoviedb.org/movie/438631"));
    // The pointer leads to the model's own record, so the change is what the pane sees. Both ways
    // of opening, by row and by selection, must then leave the count at one.
    m_pane->model()->movieAt(1)->url = QStringLiteral("file:///etc/passwd");
    m_pane->openRow(1);
    select(1);
    m_pane->openInBrowser();
    EXPECT_EQ(env().opener().opened().size(), 1);
    m_pane->model()->movieAt(1)->url.clear();
    m_pane->openRow(1);
    EXPECT_EQ(env().opener().opened().size(), 1);

    select(0);
    m_pane->copyLink();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://www.themoviedb.org/movie/438631"));
    m_pane->copyMarkdown();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[Dune](https://www.themoviedb.org/movie/438631)"));
}

TEST_F(QBMoviesControllerTest, ThePostButtonOpensANewPostWithTheServicesText)
{
    // Declared before the observer, and so destroyed after it, because the callback writes into
    // this list.
    QList<QVariantMap> posted;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, ShellNotifications::OpenQuillbyURL,
                                                    [&](const Notification& n) { posted << n.userInfo; });
    pane();
    searchFor(QStringLiteral("parasite"), 1);
    QBMoviesTableView* table = m_pane->tableView();
    select(0);
    const QRect row = table->visualRect(m_pane->model()->index(0));
    // The button is part of the drawn row and not a widget, so its place is worked out from the
    // row's rectangle and the click goes to the viewport, whose coordinates visualRect() uses.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, m_pane->cell()->postButtonRect(row).center());
    ASSERT_EQ(posted.size(), 1);
    const QString url = posted.first().value(ShellNotifications::KeyURL).toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("quillby://post?text=Watching%3A%20%5BParasite%5D%28https%3A%2F%2F")));
    // Non-ASCII letters pass as they are, and come back as the same text.
    QBMovie movie;
    movie.postText = QStringLiteral("Vu : « Amélie » 🍿 & co");
    const QString encoded = QBMovieCell::postURL(movie);
    // Cutting off the fixed start leaves just the encoded text, which must decode to exactly what
    // went in. A bare "&" would end the text parameter early, hence the check below.
    EXPECT_EQ(QUrl::fromPercentEncoding(encoded.mid(int(strlen("quillby://post?text="))).toUtf8()), movie.postText);
    EXPECT_FALSE(encoded.contains(QLatin1Char(' ')));
    EXPECT_FALSE(encoded.contains(QLatin1Char('&')));
    // No post text, no post; a discover row has no button.
    movie.postText.clear();
    EXPECT_TRUE(QBMovieCell::postURL(movie).isEmpty());
    movie.username = QStringLiteral("ada");
    EXPECT_FALSE(QBMovieCell::showsPostButton(movie, true));
}

TEST_F(QBMoviesControllerTest, TmdbIdsGoIntoPathsAsOneSegment)
{
    pane();
    auto show = std::make_shared<QBMovie>();
    // The slashes, dots and question mark would change the path or start a query if they were sent
    // as they are.
    show->tmdbID = QStringLiteral("12/../3?x");
    show->seasonsCount = 2;
    // Inserted after row 0, the made-up show sits at row 1, which is the row passed on to
    // expandSeasons().
    m_pane->model()->insertAfter(0, {show});
    m_pane->expandSeasons(show, 1);
    // The show closes again once the request has failed or come back empty, so by then the service
    // has recorded it.
    ASSERT_TRUE(waitFor([&] { return !m_pane->model()->isMovieOpen(*show); }));
    const QList<RecordedRequest> sent = env().service().requests();
    // Compared in raw form, because a decoded path would look the same whether or not the slashes
    // were escaped.
    EXPECT_EQ(sent.last().rawPath, QByteArray("/movies/discover/12%2F..%2F3%3Fx"));
}
