// The Links tab against the local service: which links are listed and when a
// list counts, superseded loads, deleting, and thumbnails from another host.

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "library/QBLinkThumbnails.h"
#include "library/QBLinksController.h"
#include "library/QBRecordsListView.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/HostileImages.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Only for lists: a link is deleted under /bookmarks/links/, without /posts.
const QString kList = QStringLiteral("/posts/bookmarks/links");

// An invalid QVariant as the id makes an item without a usable one, which the list must skip.
QVariantMap linkItem(const QVariant& id, const QString& url, const QString& title = {}, const QString& thumbnail = {})
{
    QVariantMap item{{QStringLiteral("id"), id}, {QStringLiteral("url"), url}, {QStringLiteral("title"), title}};
    // The picture's address sits in a nested "_quillby" object, left out altogether when there is
    // none, so the plain items also cover a missing key.
    if (!thumbnail.isEmpty())
        item.insert(QStringLiteral("_quillby"), QVariantMap{{QStringLiteral("thumbnail_url"), thumbnail}});
    return item;
}

// Builds a list to script, which bypasses the service's state and allows a status other than 200.
ScriptedAnswer listAnswer(const QVariantList& items, int status = 200)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), items}}, status);
}

// Encodes a real 40 by 30 picture in memory, for tests where decoding must succeed.
QByteArray pngBytes()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Keeps the order of the list, so comparing the result checks the order of the rows too.
QStringList idsOf(const QList<QBBookmarkLink>& links)
{
    QStringList ids;
    for (const QBBookmarkLink& link : links)
        ids << link.linkID;
    return ids;
}

} // namespace

// Runs the real tab in a shown host window. Most tests set the service's links, call reload() and
// then act on a row; scripted answers replace the state for one request, and the thumbnail tests
// bring in a second server as the other host. Both servers record their requests, which is how the
// tests see what was sent and what was not.
class QBLinksControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // A tab lives in a window: its alerts go on it.
        m_host.resize(600, 700);
        m_links = new QBLinksController(&m_host);
        m_links->resize(600, 700);
        // Appends loading() at each notice, even when the value is unchanged: two overlapping
        // loads give true twice.
        m_links->setLoadingDidChange([this] { m_loadingStates << m_links->loading(); });
        m_host.show();
    }
    void TearDown() override
    {
        // Deleted by hand while the test environment still stands; a QWidget child takes itself
        // off its parent, so m_host does not delete it again.
        delete m_links;
        QuillbyTest::TearDown();
    }

    void setLinks(const QList<QVariantMap>& links)
    {
        ServiceState& state = env().service().state();
        std::lock_guard guard(state.mutex);
        state.savedLinks[QStringLiteral("ann")] = links;
    }
    // Loads the list and waits for its answer.
    void reload()
    {
        // Counted before the call, so the wait is for this load's request and not for an earlier
        // one.
        const int lists = env().service().count(QStringLiteral("GET"), kList);
        m_links->reloadLinks();
        ASSERT_TRUE(waitFor([&] {
            return env().service().count(QStringLiteral("GET"), kList) > lists && !m_links->loading();
        }));
    }
    // Searches from the newest back. If there is none it returns an empty record, whose empty path
    // then fails the caller's comparison.
    RecordedRequest lastRequest(const QString& method)
    {
        const QList<RecordedRequest> all = env().service().requests();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->method == method)
                return *it;
        }
        return {};
    }
    bool messageShows(const QString& text) const
    {
        return m_links->messageLabel()->isVisible() && m_links->messageLabel()->text() == text;
    }

    QWidget m_host;
    QBLinksController* m_links = nullptr;
    QList<bool> m_loadingStates;
};

TEST_F(QBLinksControllerTest, ListsLinksWithAWebAddressAndAnIDFromAnAnswerOfExactly200)
{
    // Five items, two rows: 43 is not a web address, 44 has no host and the fourth has no id. The
    // number 42 is listed as "42", and "b-2" shows that an id need not be a number.
    setLinks({linkItem(42, QStringLiteral("https://example.org/a"), QStringLiteral("A")),
              linkItem(43, QStringLiteral("ftp://example.org/file")), linkItem(44, QStringLiteral("https:///nohost")),
              linkItem(QVariant(), QStringLiteral("https://example.org/no-id")),
              linkItem(QStringLiteral("b-2"), QStringLiteral("http://example.net"))});
    reload();
    EXPECT_EQ(idsOf(m_links->links()), (QStringList{QStringLiteral("42"), QStringLiteral("b-2")}));
    EXPECT_FALSE(m_links->messageLabel()->isVisible());
    EXPECT_FALSE(m_links->retryButton()->isVisible());
    EXPECT_EQ(m_loadingStates, (QList<bool>{true, false}));
    const RecordedRequest list = env().service().requests(QStringLiteral("GET"), kList).last();
    // The token from the sign-in in SetUp, after the word Token.
    EXPECT_EQ(list.header("authorization"), QByteArray("Token tok-ann"));

    // Any other answer is a failure that keeps the rows listed.
    const struct
    {
        // Names the case in the trace, since all the cases fail on the same lines.
        const char* what;
        ScriptedAnswer answer;
    } failures[] = {
        {"201", listAnswer({linkItem(1, QStringLiteral("https://x.example"))}, 201)},
        {"500", listAnswer({}, 500)},
        {"no items", ScriptedAnswer::json(QVariantMap{{QStringLiteral("links"), QVariantList{}}})},
        {"an array", ScriptedAnswer::json(QVariantList{})},
        {"not JSON", ScriptedAnswer::text("<html></html>", "text/html")},
        {"dropped", ScriptedAnswer::dropped()},
    };
    for (const auto& failure : failures) {
        // Also labels failures raised inside reload(), whose ASSERT returns to this loop instead
        // of ending the test.
        SCOPED_TRACE(failure.what);
        env().service().script(QStringLiteral("GET"), kList, failure.answer);
        reload();
        EXPECT_TRUE(messageShows(QBLinksController::loadFailedMessage()));
        EXPECT_TRUE(m_links->retryButton()->isVisible());
        // Still the two rows of the first good load, after each of the failures. Had the "201"
        // answer counted there would be 1, and with the "500" one 0.
        EXPECT_EQ(m_links->links().size(), 2);
    }

    // Retry loads again; the message goes as the load starts.
    setLinks({});
    // click() runs its handler before it returns, so the next line sees the label hidden before
    // any answer can be handled.
    m_links->retryButton()->click();
    EXPECT_FALSE(m_links->messageLabel()->isVisible());
    // The two old rows stay until the new answer is taken in, so the wait cannot end early on an
    // empty list.
    ASSERT_TRUE(waitFor([&] { return m_links->links().isEmpty() && !m_links->loading(); }));
    EXPECT_TRUE(messageShows(QStringLiteral("No saved links yet.")));
    EXPECT_FALSE(m_links->retryButton()->isVisible());
}

TEST_F(QBLinksControllerTest, OnlyTheLatestOfTwoLoadsIsShown)
{
    // The service takes scripted answers in the order requests arrive, so the
    // second load starts only once the first has arrived; both answers are held
    // until then, and the first goes back first.
    auto firstGate = std::make_shared<AnswerGate>();
    auto secondGate = std::make_shared<AnswerGate>();
    ScriptedAnswer first = listAnswer({linkItem(1, QStringLiteral("https://one.example"))});
    // The test keeps its own pointer to the gate, so it can open it after the answer has been
    // handed over to the service.
    first.gate = firstGate;
    ScriptedAnswer second = listAnswer({linkItem(2, QStringLiteral("https://two.example")),
                                        linkItem(3, QStringLiteral("https://three.example"))});
    second.gate = secondGate;
    // Counts requests that have arrived, including those whose answer is still held. The waits for
    // exactly 1 and then 2 rely on no earlier list request in this test.
    const auto arrived = [&] { return env().service().requests(QStringLiteral("GET"), kList).size(); };
    env().service().script(QStringLiteral("GET"), kList, first);
    m_links->reloadLinks();
    ASSERT_TRUE(waitFor([&] { return arrived() == 1; }));
    env().service().script(QStringLiteral("GET"), kList, second);
    m_links->reloadLinks();
    ASSERT_TRUE(waitFor([&] { return arrived() == 2; }));
    firstGate->open();
    secondGate->open();
    ASSERT_TRUE(waitFor([&] { return !m_links->loading(); }));
    // Link 1 from the older answer must not show, even though that answer was let go first.
    EXPECT_EQ(idsOf(m_links->links()), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    // The first answer ended nothing: loading was set twice and cleared once.
    EXPECT_EQ(m_loadingStates, (QList<bool>{true, true, false}));
}

TEST_F(QBLinksControllerTest, DeletingAsksThenSendsTheEncodedIDAndDropsTheRowOnAnyEmptyOrObject2xx)
{
    // One item with a title, one whose id needs encoding and has no title, and one left over for
    // the cancelled delete at the end.
    const QList<QVariantMap> items{linkItem(42, QStringLiteral("https://example.org/a"), QStringLiteral("An essay")),
                                   linkItem(QStringLiteral("a/b c"), QStringLiteral("https://example.org/b")),
                                   linkItem(7, QStringLiteral("https://example.org/c"))};
    setLinks(items);
    reload();
    ASSERT_EQ(m_links->links().size(), 3);

    const struct
    {
        ScriptedAnswer answer;
        QByteArray rawPath;
        // The alert names the link by its title, or by its address when the title is empty, as for
        // the second item.
        const char* alertText;
    } deletions[] = {
        {ScriptedAnswer::text(QByteArray(), QByteArray(), 204), "/bookmarks/links/42", "An essay"},
        {ScriptedAnswer::json(QVariantMap{}), "/bookmarks/links/a%2Fb%20c", "https://example.org/b"},
    };
    QList<QVariantMap> remaining = items;
    for (const auto& deletion : deletions) {
        SCOPED_TRACE(deletion.rawPath.toStdString());
        // A copy, because the row leaves the list during the delete while its id is still needed
        // below.
        const QBBookmarkLink link = m_links->links().first();
        // Scripts match the decoded path, here "/bookmarks/links/a/b c". Whether the id was
        // encoded is therefore checked separately, on rawPath: the slash must be sent as %2F or it
        // would split the id into two segments.
        env().service().script(QStringLiteral("DELETE"), QUrl::fromPercentEncoding(deletion.rawPath), deletion.answer);
        // The scripted answer takes the place of the service's own delete, so the test removes the
        // item from the state. Otherwise the load that follows would bring the row back.
        remaining.removeFirst();
        setLinks(remaining);
        // Cleared for each pass, so that the count of 1 below means this delete's question alone.
        env().alerts().clear();
        const int lists = env().service().count(QStringLiteral("GET"), kList);
        // The alert is answered within the call by the default answer, Delete, so the alert and
        // the running delete can be checked as soon as it returns.
        m_links->deleteLink(link);
        ASSERT_EQ(env().alerts().shown().size(), 1);
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Delete Saved Link?"));
        EXPECT_EQ(env().alerts().last().message, QString::fromLatin1(deletion.alertText));
        EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("Delete"), QStringLiteral("Cancel")}));
        EXPECT_TRUE(m_links->isDeleting(link.linkID));
        ASSERT_TRUE(waitFor([&] { return !m_links->isDeleting(link.linkID); }));
        // Gone at once, then listed again from the service.
        EXPECT_FALSE(idsOf(m_links->links()).contains(link.linkID));
        // A second wait, because the delete ends before the list it asks for has come back.
        ASSERT_TRUE(waitFor([&] {
            return env().service().count(QStringLiteral("GET"), kList) > lists && !m_links->loading();
        }));
        EXPECT_EQ(m_links->links().size(), remaining.size());
        const RecordedRequest sent = lastRequest(QStringLiteral("DELETE"));
        EXPECT_EQ(sent.rawPath, deletion.rawPath);
        EXPECT_TRUE(sent.body.isEmpty());
        // The content type is sent even though the body is empty.
        EXPECT_EQ(sent.header("content-type"), QByteArray("application/json"));
    }

    // Cancel sends nothing.
    env().alerts().answerNext(Alerts::kSecondButton);
    const int requests = env().service().requests().count();
    // Only item 7 is left by now; the second button is Cancel, as the list of buttons above shows.
    m_links->deleteLink(m_links->links().first());
    EXPECT_EQ(env().service().requests().count(), requests);
}

TEST_F(QBLinksControllerTest, AFailedDeleteSaysSoAndKeepsTheRow)
{
    setLinks({linkItem(42, QStringLiteral("https://example.org/a"), QStringLiteral("An essay"))});
    reload();
    const struct
    {
        const char* what;
        ScriptedAnswer answer;
    } failures[] = {
        {"refused", ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("No.")}}, 403)},
        {"a list", ScriptedAnswer::json(QVariantList{})},
        {"text", ScriptedAnswer::text("deleted", "text/plain")},
        {"dropped", ScriptedAnswer::dropped()},
    };
    // Getting an answer is not enough: an array or plain text counts as a failure just as the 403
    // does, since the body must be empty or an object.
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        env().service().script(QStringLiteral("DELETE"), QStringLiteral("/bookmarks/links/42"), failure.answer);
        env().alerts().clear();
        const int lists = env().service().count(QStringLiteral("GET"), kList);
        m_links->deleteLink(m_links->links().first());
        // The first alert is the question and the second reports the failure, so waiting for two
        // means the delete has ended.
        ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 2; }));
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Could Not Delete Link"));
        EXPECT_EQ(env().alerts().last().message,
                  QStringLiteral("Please try again. The link has not been removed from this list."));
        EXPECT_EQ(env().alerts().last().window, m_host.window());
        EXPECT_EQ(idsOf(m_links->links()), QStringList{QStringLiteral("42")});
        // The mark must be cleared, or the next pass could not delete the same link again.
        EXPECT_FALSE(m_links->isDeleting(QStringLiteral("42")));
        // A failed delete asks for no new list; the row is still there because it was never taken
        // out.
        EXPECT_EQ(env().service().count(QStringLiteral("GET"), kList), lists);
    }
}

TEST_F(QBLinksControllerTest, TheContextMenuActsOnItsRowAndWaitsWhileItIsDeleted)
{
    setLinks({linkItem(42, QStringLiteral("https://example.org/a"), QStringLiteral("An essay"))});
    reload();
    // A row past the end gets an empty menu, not a null one, so callers can use the result
    // unchecked.
    EXPECT_TRUE(m_links->menuForRow(5)->isEmpty());
    QMenu* menu = m_links->menuForRow(0);
    QStringList titles;
    // Separators are written as "-", so that their place is compared along with the titles.
    for (QAction* item : menu->actions())
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Open in Browser"), QStringLiteral("Copy Link"),
                                   QStringLiteral("-"), QStringLiteral("Delete")}));
    // No row was selected: the item acts on the row the menu was made for.
    menu->actions().first()->trigger();
    EXPECT_EQ(env().opener().opened(), QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});

    // While its delete is out, the row's items wait.
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{});
    // Holds the answer back for 300 ms, long enough to build and read a menu while the delete is
    // out.
    slow.delayMs = 300;
    env().service().script(QStringLiteral("DELETE"), QStringLiteral("/bookmarks/links/42"), slow);
    m_links->deleteLink(m_links->links().first());
    // Asks for a new menu, as the items were enabled in the earlier one. Separators are passed
    // over because their enabled state means nothing.
    for (QAction* item : m_links->menuForRow(0)->actions())
        EXPECT_TRUE(item->isSeparator() || !item->isEnabled()) << item->text().toStdString();
    // Lets the delete finish inside the test instead of during tear down.
    ASSERT_TRUE(waitFor([&] { return !m_links->isDeleting(QStringLiteral("42")); }));
}

TEST_F(QBLinksControllerTest, ReturnAndDoubleClickOpenTheRowInTheBrowser)
{
    setLinks({linkItem(1, QStringLiteral("https://one.example/")), linkItem(2, QStringLiteral("https://two.example/"))});
    reload();
    // Without a row and with no selection there is nothing to open.
    m_links->openSelectedLink();
    EXPECT_TRUE(env().opener().opened().isEmpty());
    m_links->tableView()->selectRow(1);
    QTest::keyClick(m_links->tableView(), Qt::Key_Return);
    // A given row goes before the selection: row 1 is still selected, yet row 0 opens. The opener
    // therefore holds two.example first and one.example second.
    m_links->openSelectedLink(0);
    EXPECT_EQ(env().opener().opened(),
              (QList<QUrl>{QUrl(QStringLiteral("https://two.example/")), QUrl(QStringLiteral("https://one.example/"))}));
}

TEST_F(QBLinksControllerTest, ThumbnailsComeFromTheirHostWithoutServiceHeadersOrCookies)
{
    // A server apart from the service, so the requests it records show what a foreign host gets to
    // see.
    LocalService& web = env().otherHost();
    ServiceRoutes::installThumbnailRoutes(web);
    const QString first = web.baseUrl() + QStringLiteral("/thumbnails/first.png");
    setLinks({linkItem(1, QStringLiteral("https://one.example/"), QStringLiteral("One"), first)});
    reload();

    // Shown rows ask for their images.
    m_links->tableView()->viewport()->grab();
    // Waiting for the cache, not for the request, means the picture has been downloaded and
    // decoded before the row is read.
    ASSERT_TRUE(waitFor([&] { return m_links->thumbnails()->cachedCount() == 1; }));
    EXPECT_FALSE(m_links->thumbnailForRow(0).isNull());
    const RecordedRequest fetched = web.requests(QStringLiteral("GET"), QStringLiteral("/thumbnails/first.png")).last();
    // The list request carries "Token tok-ann"; sent here, it would hand the user's account to
    // whichever host a saved page names.
    EXPECT_FALSE(fetched.hasHeader("authorization"));
    EXPECT_FALSE(fetched.hasHeader("cookie"));
    EXPECT_FALSE(fetched.header("user-agent").startsWith("Quillby"));

    // A kept image is shown without another download.
    m_links->tableView()->viewport()->grab();
    // Gives a download that the second paint might have started the chance to go out before the
    // requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(web.count(QStringLiteral("GET"), QStringLiteral("/thumbnails/first.png")), 1);
}

TEST_F(QBLinksControllerTest, HostileThumbnailsAreRefusedWithoutTakingTheMemory)
{
    // A saved page names its preview image: its server may never stop sending,
    // or send kilobytes that unpack into 100 MB to draw.
    LocalService& web = env().otherHost();
    const QString endless = web.baseUrl() + QStringLiteral("/thumbnails/endless.png");
    const QString bomb = web.baseUrl() + QStringLiteral("/thumbnails/bomb.png");
    // Shared between the server's answer, which reports how far it got, and the test, which reads
    // it while the answer may still be running.
    auto progress = std::make_shared<HostileImages::StreamProgress>();
    // The stream is bounded by kEndlessBytes, so the test ends even if the client reads it all,
    // and there is a total to measure against below.
    web.script(QStringLiteral("GET"), QStringLiteral("/thumbnails/endless.png"),
               HostileImages::endlessImage(HostileImages::kEndlessBytes, progress));
    web.script(QStringLiteral("GET"), QStringLiteral("/thumbnails/bomb.png"),
               ScriptedAnswer::text(HostileImages::decodingBomb(), "image/png"));
    setLinks({linkItem(1, QStringLiteral("https://one.example/"), QStringLiteral("One"), endless),
              linkItem(2, QStringLiteral("https://two.example/"), QStringLiteral("Two"), bomb)});
    reload();

    // grab() paints the viewport at once, and painting is what asks for the images, so nothing
    // depends on when the window system draws the window.
    m_links->tableView()->viewport()->grab();
    const auto loading = [&] {
        return m_links->thumbnails()->isLoading(QUrl(endless)) ||
               m_links->thumbnails()->isLoading(QUrl(bomb));
    };
    // Both requests must have arrived before loading() is asked, as it is also false before
    // anything has started.
    for (const char* path : {"/thumbnails/endless.png", "/thumbnails/bomb.png"})
        ASSERT_TRUE(waitFor([&] { return web.count(QStringLiteral("GET"), QString::fromLatin1(path)) == 1; }))
            << path;
    ASSERT_TRUE(waitFor([&] { return !loading(); }));
    // Neither picture may be kept, whether it was stopped for its download or for its unpacked
    // size.
    EXPECT_EQ(m_links->thumbnails()->cachedCount(), 0);
    EXPECT_TRUE(m_links->thumbnailForRow(0).isNull());
    EXPECT_TRUE(m_links->thumbnailForRow(1).isNull());
    // The server learns that the client has gone only when it sends on, so the end of its stream
    // needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return progress->ended.load(); }));
    EXPECT_FALSE(progress->complete.load());
    // The download was cut off on the way. A client that took everything and then refused it would
    // have had all the bytes served.
    EXPECT_LT(progress->served.load(), HostileImages::kEndlessBytes / 2);
}

TEST_F(QBLinksControllerTest, ARowShowingAnotherLinkNeverShowsTheOldThumbnail)
{
    LocalService& web = env().otherHost();
    ServiceRoutes::installThumbnailRoutes(web);
    const QString slow = web.baseUrl() + QStringLiteral("/thumbnails/slow.png");
    // A picture that decodes, so an empty row at the end can only come from the row's change of
    // link.
    ScriptedAnswer late = ScriptedAnswer::text(pngBytes(), "image/png");
    late.delayMs = 300;
    web.script(QStringLiteral("GET"), QStringLiteral("/thumbnails/slow.png"), late);
    setLinks({linkItem(1, QStringLiteral("https://one.example/"), QStringLiteral("One"), slow)});
    reload();
    m_links->tableView()->viewport()->grab();
    // The old download must be under way before the list changes, or the late arrival would not be
    // tested.
    ASSERT_TRUE(waitFor([&] { return m_links->thumbnails()->isLoading(QUrl(slow)); }));

    // The row now shows another link, without a picture, before the old one arrives.
    setLinks({linkItem(2, QStringLiteral("https://two.example/"), QStringLiteral("Two"))});
    reload();
    // The old download is not thrown away: it still arrives and is kept under its own address, as
    // the next line checks.
    ASSERT_TRUE(waitFor([&] { return m_links->thumbnails()->cachedCount() == 1; }));
    EXPECT_FALSE(m_links->thumbnails()->cachedImage(QUrl(slow)).isNull());
    // Row 0 now belongs to link 2, which has no picture, so the image that arrived for link 1 must
    // not appear in it.
    EXPECT_TRUE(m_links->thumbnailForRow(0).isNull());
}

TEST_F(QBLinksControllerTest, AFailedThumbnailIsTriedAgainWhenTheRowShowsAgain)
{
    LocalService& web = env().otherHost();
    ServiceRoutes::installThumbnailRoutes(web);
    const QString path = QStringLiteral("/thumbnails/broken.png");
    // Labelled image/png, but the body does not decode: the content type alone does not make a
    // picture.
    web.script(QStringLiteral("GET"), path, ScriptedAnswer::text("not a picture", "image/png"));
    setLinks({linkItem(1, QStringLiteral("https://one.example/"), QString(), web.baseUrl() + path)});
    reload();
    m_links->tableView()->viewport()->grab();
    // The scripted answer is used once: the next request gets a picture.
    ASSERT_TRUE(waitFor([&] {
        // The request has been made and has ended, so the failure is settled before the row is
        // painted again.
        return web.count(QStringLiteral("GET"), path) >= 1 && !m_links->thumbnails()->isLoading(QUrl(web.baseUrl() + path));
    }));
    // A failure is not remembered, so this paint asks again and the installed route answers with a
    // picture that is kept.
    m_links->tableView()->viewport()->grab();
    ASSERT_TRUE(waitFor([&] { return m_links->thumbnails()->cachedCount() == 1; }));
    // At least two, not exactly two, because the window may repaint by itself between the failure
    // and the second grab and so ask earlier.
    EXPECT_GE(web.count(QStringLiteral("GET"), path), 2);
}
