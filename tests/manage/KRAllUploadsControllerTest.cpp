// The Uploads section against the local service: the listing and its paging,
// the search and its stale answers, collections, a blog change, thumbnails from
// the CDN, the resizer or the file, and the items' look.

#include <QImage>
#include <QLineEdit>
#include <QToolButton>

#include "manage/KRAllUploadsController.h"
#include "manage/KRDoubleClickCollectionView.h"
#include "manage/KRUploadsModel.h"
#include "manage/UploadsNotifications.h"
#include "platform/HttpResponse.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/BlogFixtures.h"
#include "testing/UploadsLibrary.h"
#include "tests/manage/UploadsPaneTest.h"

namespace {

// The order of the uploads is kept, so comparing the result with an expected list checks the
// grid's order as well as its contents.
QStringList urlsOf(const QList<KRUploadsModel::Upload>& uploads)
{
    QStringList urls;
    for (const auto& upload : uploads)
        urls << upload->url();
    return urls;
}

// Builds an answer by hand, so uploadsFromResponse can be tried without a request. The value goes
// straight into parsed and no JSON text is read, which also lets a failed status be paired with a
// well-formed body.
HttpResponse jsonResponse(const QVariant& parsed, int status = 200)
{
    HttpResponse response;
    response.hasResponse = true;
    response.statusCode = status;
    response.mimeType = QStringLiteral("application/json");
    response.parsed = parsed;
    return response;
}

} // namespace

// Making the pane sends the first listing, so the library and the scripted answers have to be in
// place before that. That listing is counted too: in a library that fits one page,
// waitForListing(2) stands for the first listing a test causes itself.
class KRAllUploadsControllerTest : public UploadsPaneTest
{
};

// Four entries go in and three records come out. The bare string is dropped, while the object
// without an address is kept as a record with an empty url. The positions shift accordingly:
// uploads->at(1) is the third entry, b.mp4.
TEST_F(KRAllUploadsControllerTest, ParsesTheMediaListing)
{
    const QVariantList items{
        QVariantMap{{"url", "https://b.example/a.jpg"},
                    {"alt", "A boat"},
                    {"quillby-ai", true},
                    {"cdn", QVariantMap{{"small", "https://cdn.example/s/a.jpg"}, {"medium", "https://cdn.example/m/a.jpg"}}},
                    {"width", 640},
                    {"height", 480},
                    {"published", "2024-03-05T14:07:09+00:00"}},
        QStringLiteral("not an object"),
        QVariantMap{{"url", "https://b.example/b.mp4"}, {"poster", "https://b.example/b.png"},
                    {"cdn", QVariantMap{{"medium", "https://cdn.example/m/b.png"}}}},
        QVariantMap{{"alt", "no address"}, {"cdn", QStringLiteral("not an object")}, {"published", "yesterday"}},
    };
    const auto uploads = KRAllUploadsController::uploadsFromResponse(jsonResponse(QVariantMap{{"items", items}}));
    ASSERT_TRUE(uploads.has_value());
    ASSERT_EQ(uploads->size(), 3);
    const KRUpload& a = *uploads->at(0);
    EXPECT_EQ(a.alt(), "A boat");
    EXPECT_TRUE(a.isAI());
    // Both CDN sizes are given here and the small one wins. The entry for b.mp4 has medium alone,
    // and its thumbnail falls back to that.
    EXPECT_EQ(a.thumbnail_url(), "https://cdn.example/s/a.jpg");
    EXPECT_EQ(a.width(), 640);
    // The text carries the offset +00:00, so the expected time is 14:07:09 in UTC, whatever the
    // time zone of the machine.
    EXPECT_EQ(a.createdAt(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
    const KRUpload& b = *uploads->at(1);
    EXPECT_EQ(b.poster_url(), "https://b.example/b.png");
    EXPECT_EQ(b.thumbnail_url(), "https://cdn.example/m/b.png");
    EXPECT_FALSE(b.isAI());
    // A missing field takes a neutral value and does not cost the record: no width reads as 0, no
    // quillby-ai as false.
    EXPECT_EQ(b.width(), 0);
    const KRUpload& c = *uploads->at(2);
    // Values of the wrong kind are tolerated as well. A cdn that is a string gives no thumbnail,
    // and a date that cannot be read gives an invalid createdAt, yet the record stays in the list.
    EXPECT_TRUE(c.url().isEmpty());
    EXPECT_TRUE(c.thumbnail_url().isEmpty());
    EXPECT_FALSE(c.createdAt().isValid());

    // Failures: no "items", a body that is no object, a failed status; an empty list is no failure.
    EXPECT_FALSE(KRAllUploadsController::uploadsFromResponse(jsonResponse(QVariantMap{})).has_value());
    EXPECT_FALSE(KRAllUploadsController::uploadsFromResponse(jsonResponse(QVariantList{})).has_value());
    // The body is well formed here, so the status of 500 alone has to make the result a failure.
    EXPECT_FALSE(
        KRAllUploadsController::uploadsFromResponse(jsonResponse(QVariantMap{{"items", QVariantList{}}}, 500)).has_value());
    // The optional keeps two cases apart: one holding an empty list is a library without uploads,
    // one without a value is a failed listing.
    const auto empty = KRAllUploadsController::uploadsFromResponse(jsonResponse(QVariantMap{{"items", QVariantList{}}}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(KRAllUploadsControllerTest, AFullFirstPageIsFollowedByTheRest)
{
    // With 45 photos the first page of 30 comes back full, which is the sign that more may follow.
    // The second request starts at offset 30 and asks for 170, so both together cover 200, the
    // limit that a refresh sends in one request. The last 15 photos arrive with it.
    const QStringList all = addPhotos(45);
    KRAllUploadsController& uploads = pane(2);
    const QList<RecordedRequest> requests = listings();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].queryValue("q"), "source");
    EXPECT_EQ(requests[0].queryValue("limit"), "30");
    // The pair is looked up in the query itself because the parameter has to be sent even though
    // its value is empty.
    EXPECT_TRUE(requests[0].query.contains({QStringLiteral("mp-destination"), QString()}));
    EXPECT_FALSE(requests[0].query.contains({QStringLiteral("offset"), QStringLiteral("0")}));
    EXPECT_EQ(requests[1].queryValue("limit"), "170");
    EXPECT_EQ(requests[1].queryValue("offset"), "30");
    // The joined pages must match the library in order, 30 and then 15, with no gap or repeat
    // where they meet.
    EXPECT_EQ(urlsOf(uploads.allPosts()), all);
}

TEST_F(KRAllUploadsControllerTest, TheRestIsAppendedWithoutAReloadSkippingShownFiles)
{
    // Exactly 30 photos fill the first page, and that is what makes the pane ask for a second one.
    const QStringList first = addPhotos(30);
    // The second page repeats a shown file (the library changed in between) and adds one.
    const QVariantList rest{UploadsLibrary::item({first.at(3)}), UploadsLibrary::item({fileURL("late.png")})};
    // Scripted answers for a route are used up in order, one for each request. This one takes its
    // content from the route and its gate is already open, so it lets the real first page through
    // and leaves the next script for the second listing.
    ScriptedAnswer firstPage;
    firstPage.fromRoute = true;
    firstPage.gate = std::make_shared<AnswerGate>();
    firstPage.gate->open();
    service().script("GET", "/micropub/media", firstPage);
    service().script("GET", "/micropub/media", ScriptedAnswer::json(QVariantMap{{"items", rest}}));
    // The pane is created directly and not through pane(), so that the reset counter is connected
    // before the event loop can deliver the first page.
    m_pane = new KRAllUploadsController;
    int resets = 0;
    QObject::connect(m_pane->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // 30 files shown plus 2 received, less the repeated one, makes 31. The fetch must be over as
    // well, or a reset that came later would go uncounted.
    ASSERT_TRUE(waitFor([&] { return m_pane->allPosts().size() == 31 && !m_pane->isFetchingUploads(); }));
    EXPECT_EQ(resets, 1) << "only the first page replaces the grid";
    EXPECT_EQ(m_pane->allPosts().last()->url(), fileURL("late.png"));
}

TEST_F(KRAllUploadsControllerTest, ShortFirstPageAndFailures)
{
    // One photo fewer than the 30 asked for means that the library is complete, so no second
    // request goes out.
    addPhotos(29);
    KRAllUploadsController& uploads = pane();
    EXPECT_EQ(listings().size(), 1);
    EXPECT_EQ(uploads.allPosts().size(), 29);
    EXPECT_FALSE(uploads.needsUploadsRetry());

    // A failed refresh of the same library keeps the grid and asks for a retry.
    service().script("GET", "/micropub/media", ScriptedAnswer::text("oops", "text/plain", 500));
    uploads.fetchUploads();
    ASSERT_TRUE(waitForListing(2));
    EXPECT_EQ(uploads.allPosts().size(), 29);
    EXPECT_TRUE(uploads.needsUploadsRetry());
    // The files on show still belong to the chosen library, so the failure must not leave the grid
    // faded.
    EXPECT_EQ(uploads.gridAlpha(), 1.0);
}

TEST_F(KRAllUploadsControllerTest, SearchAsksOnlyFromTheFourthCharacter)
{
    addPhotos(3);
    // The word harb occurs in this address and not in those of the other photos, so a single
    // result shows that the filter took effect.
    UploadsLibrary::addUpload(service(), {fileURL("harbour.png"), {}, 0, 0, QStringLiteral("Boats at dawn")});
    KRAllUploadsController& uploads = pane();
    ASSERT_EQ(uploads.allPosts().size(), 4);

    // Three characters are one too few. The grid is emptied at once all the same, and the pane
    // does not count as fetching.
    uploads.searchField()->setText("har");
    uploads.search();
    EXPECT_TRUE(uploads.allPosts().isEmpty());
    EXPECT_FALSE(uploads.isFetchingUploads());
    // A request waiting in the event queue would go out here, so the count that follows can be
    // relied on.
    QCoreApplication::processEvents();
    EXPECT_EQ(listings().size(), 1) << "a short search sends nothing";

    uploads.searchField()->setText("harb");
    uploads.search();
    ASSERT_TRUE(waitForListing(2));
    const RecordedRequest search = listings().last();
    EXPECT_EQ(search.queryValue("filter"), "harb");
    // A search sends no limit at all, unlike the refresh below with its 200.
    EXPECT_FALSE(search.query.contains({QStringLiteral("limit"), QStringLiteral("200")}));
    EXPECT_TRUE(search.queryValues("limit").isEmpty());
    EXPECT_EQ(urlsOf(uploads.allPosts()), QStringList{fileURL("harbour.png")});

    // Refresh shows the whole library again, though the field keeps the search.
    uploads.fetchUploads();
    ASSERT_TRUE(waitForListing(3));
    EXPECT_EQ(listings().last().queryValue("limit"), "200");
    EXPECT_EQ(uploads.allPosts().size(), 4);
    EXPECT_EQ(uploads.currentSearch(), "harb");

    // Emptying the field ends the search at once, without a request.
    uploads.searchField()->clear();
    // Clearing the field is enough: the pane follows the text itself, without a call to search().
    EXPECT_TRUE(uploads.currentSearch().isEmpty());
    EXPECT_EQ(listings().size(), 3);
}

TEST_F(KRAllUploadsControllerTest, AnOvertakenAnswerChangesNothing)
{
    addPhotos(2);
    KRAllUploadsController& uploads = pane();
    // Once the gate opens, the held request gets the route's real result, which contains p0.png. A
    // pane that applied it would show a file in a grid that has to stay empty.
    const auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held = ScriptedAnswer::held(gate);
    held.fromRoute = true;

    // An answer overtaken by a short search.
    service().script("GET", "/micropub/media", held);
    uploads.searchField()->setText("p0.png");
    uploads.search();
    // This waits for the request to reach the service, not for its answer, which cannot come
    // before the gate opens.
    ASSERT_TRUE(waitFor([&] { return listings().size() == 2; }));
    // Two characters are below the minimum, so this search empties the grid without a request. No
    // newer answer follows that could cover up a stale one applied by mistake.
    uploads.searchField()->setText("p0");
    uploads.search();
    gate->open();
    ASSERT_TRUE(waitFor([&] { return service().requests().size() >= 3; }));
    // The held answer has been sent: give its completion time to come back.
    const auto ticks = QDeadlineTimer(300);
    // Nothing is supposed to happen, so there is no condition to wait for. The event loop runs for
    // a fixed 300 ms instead.
    while (!ticks.hasExpired())
        QCoreApplication::processEvents();
    EXPECT_TRUE(uploads.allPosts().isEmpty());
    // The stale answer must not be recorded as the loaded content either.
    EXPECT_FALSE(uploads.loadedUploadsContext().has_value());
}

TEST_F(KRAllUploadsControllerTest, CollectionsButtonAndFilter)
{
    const QStringList photos = addPhotos(3);
    struct Case
    {
        int collections;
        const char* title;
    };
    // No collections give an empty title, not a zero, and a single one takes the singular.
    for (const Case& c : {Case{0, ""}, Case{1, "1 collection"}, Case{2, "2 collections"}}) {
        EXPECT_EQ(KRAllUploadsController::collectionsTitle(c.collections), QString::fromUtf8(c.title));
    }
    // Trip holds one photo of three, so a filtered grid can be told from the whole library. The
    // returned value identifies the collection in requests.
    const QString trip = UploadsLibrary::addCollection(service(), QStringLiteral("Trip"), {photos.at(1)});
    UploadsLibrary::addCollection(service(), QStringLiteral("Garden"));
    KRAllUploadsController& uploads = pane();
    ASSERT_TRUE(waitFor([&] { return uploads.collectionsButton()->text() == "2 collections"; }));
    // Other reads of the blog (its configuration) may go first: the collections' is found by its channel.
    RecordedRequest collections;
    // If no request matches, the record keeps its default values and the checks after the loop
    // fail.
    for (const RecordedRequest& request : service().requests("GET", "/micropub")) {
        if (request.queryValue("mp-channel") == QLatin1String("collections")) {
            collections = request;
            break;
        }
    }
    EXPECT_EQ(collections.queryValue("mp-channel"), "collections");
    EXPECT_EQ(collections.queryValue("q"), "source");

    // A collection picked in the collections window filters the grid; the search is off.
    uploads.searchField()->setText("abc");
    // The field has text at this moment, so the checks below can show that picking a collection
    // clears it as well as disabling it. The pane learns of the choice through the notification
    // alone.
    NotificationCenter::defaultCenter().post(UploadsNotifications::ShowCollection, nullptr,
                                             {{UploadsNotifications::KeyCollection,
                                               QVariant::fromValue(QBCollection{QStringLiteral("Trip"), trip})}});
    ASSERT_TRUE(waitForListing(2));
    const RecordedRequest filtered = listings().last();
    EXPECT_EQ(filtered.queryValue("quillby-collection"), trip);
    EXPECT_EQ(filtered.queryValue("limit"), "200");
    EXPECT_TRUE(filtered.queryValues("filter").isEmpty());
    EXPECT_EQ(urlsOf(uploads.allPosts()), QStringList{photos.at(1)});
    EXPECT_FALSE(uploads.searchField()->isEnabled());
    EXPECT_TRUE(uploads.searchField()->text().isEmpty());
    EXPECT_TRUE(uploads.collectionsButton()->text().endsWith("Trip"));

    // Deleted elsewhere: the next collections answer drops the filter and refetches.
    {
        // The service reads this state while it answers, so the change is made under its mutex, in
        // a block that releases the lock before the next request. Trip was added first, so
        // removeFirst takes away the selected collection and leaves Garden.
        std::lock_guard guard(service().state().mutex);
        service().state().blogCollections.removeFirst();
    }
    uploads.fetchCollections();
    // The two waits follow the order of events: the collections answer clears the selection, and
    // that in turn starts a listing without the collection.
    ASSERT_TRUE(waitFor([&] { return !uploads.selectedCollection().has_value(); }));
    ASSERT_TRUE(waitForListing(3));
    EXPECT_TRUE(listings().last().queryValues("quillby-collection").isEmpty());
    EXPECT_EQ(uploads.allPosts().size(), 3);
    EXPECT_TRUE(uploads.searchField()->isEnabled());
    EXPECT_EQ(uploads.collectionsButton()->text(), "1 collection");
}

TEST_F(KRAllUploadsControllerTest, ABlogChangeAsksForTheWholeLibrary)
{
    addPhotos(2);
    KRAllUploadsController& uploads = pane();
    // The new destination is stored before the notification goes out, because the listing it
    // starts takes mp-destination from the settings. That listing asks for 200 at once, not for a
    // first page of 30.
    KRSettings::setString(QStringLiteral("blog-two"), SettingsKeys::CurrentDestinationUID);
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog);
    ASSERT_TRUE(waitForListing(2));
    const RecordedRequest request = listings().last();
    EXPECT_EQ(request.queryValue("limit"), "200");
    EXPECT_EQ(request.queryValue("mp-destination"), "blog-two");
    EXPECT_EQ(uploads.allPosts().size(), 2);
}

TEST_F(KRAllUploadsControllerTest, ThumbnailsComeFromTheCDNTheResizerOrTheFile)
{
    const QString cdnSmall = UploadsLibrary::cdnURL(service(), "small", fileURL("a.png"));
    const QString cdnMedium = UploadsLibrary::cdnURL(service(), "medium", fileURL("b.png"));
    UploadsLibrary::addUpload(service(), {fileURL("c.png")}, BlogFixtures::samplePNG(3, 64, 48));
    UploadsLibrary::addUpload(service(), {fileURL("b.png"), {}, 0, 0, {}, false, {}, {}, cdnMedium},
                              BlogFixtures::samplePNG(2, 800, 600));
    // The medium address given to a.png is the one that belongs to b.png. Choosing small leaves
    // that path in the fetched list once; choosing medium would put it there twice.
    UploadsLibrary::addUpload(service(), {fileURL("a.png"), {}, 0, 0, {}, false, {}, cdnSmall, cdnMedium},
                              BlogFixtures::samplePNG(1, 800, 600));
    // The video has a poster but no CDN address, so the poster goes through the resizer. The audio
    // file after it has no picture to fetch.
    UploadsLibrary::addUpload(service(), {fileURL("v.mp4"), {}, 0, 0, {}, false, fileURL("a.png")});
    UploadsLibrary::addUpload(service(), {fileURL("song.mp3")});
    // The resizer fails for c.png: its file is taken instead.
    service().script("GET", "/photos/200/" + fileURL("c.png"), ScriptedAnswer::text("busy", "text/plain", 503));
    KRAllUploadsController& uploads = pane();
    ASSERT_EQ(uploads.allPosts().size(), 5);
    // Photos are ready when they have an image, videos when they have a poster. Other kinds fetch
    // nothing and must not hold up the wait.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& upload : uploads.allPosts())
            if (upload->isPhoto() ? upload->cachedImage().isNull() : upload->isVideo() && upload->cachedPoster().isNull())
                return false;
        return true;
    }));
    QStringList fetched;
    for (const RecordedRequest& request : service().requests())
        if (request.path.startsWith("/cdn/") || request.path.startsWith("/photos/") || request.path.startsWith("/uploads/"))
            fetched << request.path;
    // Pictures may arrive in any order, so both lists are sorted. Comparing them whole also
    // catches a picture that is fetched twice or needlessly.
    fetched.sort();
    QStringList expected{QUrl(cdnSmall).path(), QUrl(cdnMedium).path(), "/photos/200/" + fileURL("c.png"),
                         "/uploads/c.png", "/photos/200/" + fileURL("a.png")};
    expected.sort();
    EXPECT_EQ(fetched, expected);
    // The account's authorization belongs to the /micropub requests and must not go along with
    // requests for pictures.
    for (const RecordedRequest& request : service().requests())
        if (!request.path.startsWith("/micropub"))
            EXPECT_FALSE(request.hasHeader("authorization")) << qPrintable(request.path);

    // How each kind looks.
    const KRPhotoTile video = KRUploadsModel::tileFor(*uploads.allPosts().at(1));
    // The newest upload comes first, so the positions run against the order of adding: 0 is
    // song.mp3, 1 is v.mp4 and 2 is a.png. A video keeps its poster, faded to 0.3, together with
    // the symbol.
    EXPECT_EQ(video.symbolName, "film");
    EXPECT_DOUBLE_EQ(video.imageOpacity, 0.3);
    EXPECT_FALSE(video.image.isNull());
    const KRPhotoTile audio = KRUploadsModel::tileFor(*uploads.allPosts().at(0));
    EXPECT_EQ(audio.symbolName, "waveform");
    EXPECT_TRUE(audio.image.isNull());
    const KRPhotoTile photo = KRUploadsModel::tileFor(*uploads.allPosts().at(2));
    EXPECT_TRUE(photo.symbolName.isEmpty());
    EXPECT_DOUBLE_EQ(photo.imageOpacity, 1.0);
    // This record is made from an address alone, so the document symbol follows from the address.
    EXPECT_EQ(KRUploadsModel::tileFor(KRUpload(QStringLiteral("https://b.example/a.pdf"))).symbolName, "doc");
}

TEST_F(KRAllUploadsControllerTest, APictureForARecordNoLongerShownRedrawsNothing)
{
    KRUploadsModel model;
    auto shown = std::make_shared<KRUpload>(QStringLiteral("https://b.example/a.png"));
    // Both records have the same address but are separate objects. The model has to compare the
    // records themselves, since a reload can put a new record in place of an old one with the same
    // address.
    auto gone = std::make_shared<KRUpload>(QStringLiteral("https://b.example/a.png"));
    model.replaceUploads({shown});
    int redraws = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++redraws; });
    // Neither call may redraw: in the first, row 0 holds another record, and in the second, the
    // model has one row, so row 1 does not exist.
    model.reloadUploadIfCurrent(gone, 0);
    model.reloadUploadIfCurrent(shown, 1);
    EXPECT_EQ(redraws, 0);
    model.reloadUploadIfCurrent(shown, 0);
    EXPECT_EQ(redraws, 1);
}
