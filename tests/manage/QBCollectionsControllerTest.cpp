// The collections window against the local service: the listing and its
// answer's forms, naming a new collection, dropping grid items onto a row,
// copying the shortcode, opening a collection in the uploads grid, and deleting.

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include "manage/KRAllUploadsController.h"
#include "manage/QBCollection.h"
#include "manage/QBCollectionsController.h"
#include "manage/QBCollectionsModel.h"
#include "manage/QBCollectionsTable.h"
#include "manage/QBEditCollectionCell.h"
#include "manage/UploadsNotifications.h"
#include "platform/HttpClient.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/records/KRUpload.h"
#include "testing/UploadsLibrary.h"
#include "timeline/QBProgressSpinner.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Drives the collections window against a local service and checks both ends: the rows the window
// shows and the requests the service received. The fixture signs in and stores one collection,
// openWindow() waits for the first listing, and a test then types, drops or calls a command and
// waits for the effect. Requests are counted from the start of the test, so the opening listing is
// number one and a reload makes two. The first test needs no window and checks the parsing and the
// request bodies of QBCollection directly, on responses whose bodies are serialized and parsed
// again by HttpClient.
HttpResponse jsonResponse(const QVariant& value, int status = 200)
{
    HttpResponse response;
    response.hasResponse = true;
    response.statusCode = status;
    response.mimeType = QStringLiteral("application/json");
    response.data = QJsonDocument::fromVariant(value).toJson();
    response.parsed = HttpClient::parseBody(response.data, response.mimeType);
    return response;
}

// Wraps properties in the h-entry form that a listing's "items" hold.
QVariantMap item(const QVariantMap& properties)
{
    return {{"type", QVariantList{"h-entry"}}, {"properties", properties}};
}

} // namespace

// Holds the signed-in account, one saved collection and the window under test. Helpers that read
// rows or type go through m_window, so openWindow() has to run before them.
class QBCollectionsControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // Set before a window opens, because listings and writes carry this value as
        // "mp-destination".
        KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
        QStringList photos;
        // Twelve photos, p0.jpg to p11.jpg, give the "12" expected in the count column.
        for (int i = 0; i < 12; ++i)
            photos << service().baseUrl() + QStringLiteral("/uploads/2026/p%1.jpg").arg(i);
        m_favourites = UploadsLibrary::addCollection(service(), QStringLiteral("Favourites"), photos);
    }
    void TearDown() override
    {
        // The window is a member of this class and would otherwise outlive the base class's
        // TearDown().
        m_window.reset();
        QuillbyTest::TearDown();
    }

    LocalService& service() { return env().service(); }
    // Counts requests as the service receives them, which can be before the window has handled the
    // answer. Tests that need the handled state also wait for the spinner to stop.
    int listings() { return int(service().requests("GET", "/micropub").size()); }
    // Returns the bodies of the POSTs in the order recorded. A body that is not a JSON object
    // shows up as an empty map, so it still counts.
    QList<QVariantMap> writes()
    {
        QList<QVariantMap> bodies;
        for (const RecordedRequest& r : service().requests("POST", "/micropub"))
            bodies << QJsonDocument::fromJson(r.body).object().toVariantMap();
        return bodies;
    }
    // Lists the rows from top to bottom, with "<new>" for the row still being named, so that it
    // can't be confused with a saved collection whose name is empty.
    QStringList names()
    {
        QStringList list;
        for (const QBCollection& c : m_window->collections())
            list << (c.isNew ? QStringLiteral("<new>") : c.name);
        return list;
    }
    QString shown(int row, int column)
    {
        return m_window->model()->index(row, column).data().toString();
    }
    // Gives -1 when no row has the name. The position is looked up again after a reload, since
    // rows may have moved.
    int rowOf(const QString& name) { return int(names().indexOf(name)); }

    // Waits for the request and for rows to appear, which works because SetUp() has stored a
    // collection; with none, the wait would time out. It uses EXPECT because ASSERT can't be used
    // in a function that returns a value.
    QBCollectionsController& openWindow()
    {
        m_window = std::make_unique<QBCollectionsController>();
        m_window->window()->resize(340, 400);
        m_window->window()->show();
        EXPECT_TRUE(waitFor([&] { return listings() == 1 && !m_window->collections().isEmpty(); }));
        return *m_window;
    }
    // Names the new row and presses Return, as the user does.
    void nameNewRow(const QString& name)
    {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(m_window->editCell());
        QLineEdit* field = m_window->editCell()->nameField();
        field->setFocus();
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Makes a drag that holds the upload's HTML tag as text and sets no URLs. The caller owns the
    // data and must keep it alive until the drop is done.
    std::unique_ptr<QMimeData> gridDrag(const QString& url, const QString& alt = {})
    {
        KRUpload upload(url);
        upload.setAlt(alt);
        auto data = std::make_unique<QMimeData>();
        data->setText(upload.htmlTag());
        return data;
    }
    // Asks the model first and drops only if it agrees, as a Qt view does. By Qt's convention, row
    // and column -1 with a valid parent mean a drop onto that item, while a row number with an
    // invalid parent means a drop between rows.
    bool drop(const QMimeData* data, int row, bool between = false)
    {
        QBCollectionsModel* model = m_window->model();
        const QModelIndex target = model->index(row, 0);
        const bool accepted = between ? model->canDropMimeData(data, Qt::CopyAction, row, 0, QModelIndex())
                                      : model->canDropMimeData(data, Qt::CopyAction, -1, -1, target);
        if (!accepted)
            return false;
        return between ? model->dropMimeData(data, Qt::CopyAction, row, 0, QModelIndex())
                       : model->dropMimeData(data, Qt::CopyAction, -1, -1, target);
    }

    QString m_favourites;
    // Null until openWindow() is called.
    std::unique_ptr<QBCollectionsController> m_window;
};

TEST(QBCollectionTest, ReadsTheListingAndWritesTheChannel)
{
    // The bare string is skipped, so four entries give three collections and index 1 is the "Plain
    // text" item. The item without properties is kept, with an empty address.
    const QVariantList items{
        item({{"name", QVariantList{"Trip"}}, {"url", QVariantList{"https://b.example/c/trip"}},
              {"quillby-uploads-count", 12}}),
        QStringLiteral("not an item"),
        item({{"name", "Plain text"}, {"url", QVariantList{"https://b.example/c/x"}}, {"quillby-uploads-count", "3"}}),
        item({}),
    };
    const auto collections = QBCollection::collectionsFromResponse(jsonResponse(QVariantMap{{"items", items}}));
    ASSERT_TRUE(collections);
    ASSERT_EQ(collections->size(), 3);
    EXPECT_EQ(collections->at(0).name, "Trip");
    EXPECT_EQ(collections->at(0).url, "https://b.example/c/trip");
    EXPECT_EQ(collections->at(0).uploadsCount, 12);
    EXPECT_EQ(collections->at(1).name, "") << "a name that is not an array is left empty";
    EXPECT_FALSE(collections->at(1).uploadsCount.has_value()) << "a count that is not a number is none";
    EXPECT_TRUE(collections->at(2).url.isEmpty());

    // A list at the top level, "items" that is not a list and an error status each give no result
    // at all, even though the last has a well-formed body.
    EXPECT_FALSE(QBCollection::collectionsFromResponse(jsonResponse(QVariantList{})));
    EXPECT_FALSE(QBCollection::collectionsFromResponse(jsonResponse(QVariantMap{{"items", "none"}})));
    EXPECT_FALSE(QBCollection::collectionsFromResponse(jsonResponse(QVariantMap{{"items", QVariantList{}}}, 500)));

    const QBCollection trip{.name = QStringLiteral("Trip"), .url = QStringLiteral("https://b.example/c/trip")};
    const QVariantMap add = trip.addPhotoObject(QStringLiteral("https://b.example/p.jpg"), QStringLiteral("d"));
    // Qt writes the keys of a JSON object in sorted order, so the expected text is fixed and
    // begins with "action" whatever order the code inserted them in.
    EXPECT_EQ(QJsonDocument::fromVariant(add).toJson(QJsonDocument::Compact),
              R"({"action":"update","add":{"photo":["https://b.example/p.jpg"]},"mp-channel":"collections",)"
              R"("mp-destination":"d","url":"https://b.example/c/trip"})");
    EXPECT_EQ(trip.removePhotoObject(QStringLiteral("https://b.example/p.jpg"), "").value("delete"),
              QVariantMap({{"photo", QVariantList{"https://b.example/p.jpg"}}}));
    EXPECT_EQ(QJsonDocument::fromVariant(trip.deleteObject("d")).toJson(QJsonDocument::Compact),
              R"({"action":"delete","mp-channel":"collections","mp-destination":"d","url":"https://b.example/c/trip"})");
    EXPECT_EQ(trip.shortcode(), "{{< collection \"Trip\" >}}");
}

TEST_F(QBCollectionsControllerTest, ListsNamesAndCounts)
{
    openWindow();
    const RecordedRequest listing = service().requests("GET", "/micropub").first();
    EXPECT_EQ(listing.queryValue("q"), "source");
    EXPECT_EQ(listing.queryValue("mp-channel"), "collections");
    EXPECT_EQ(listing.queryValue("mp-destination"), "https://ann.example/");
    EXPECT_EQ(shown(0, QBCollectionsModel::NameColumn), "Favourites");
    EXPECT_EQ(shown(0, QBCollectionsModel::CountColumn), "12");

    // A failed listing keeps what is shown.
    service().script("GET", "/micropub", ScriptedAnswer::json(QVariantMap{{"error", "busy"}}, 500));
    m_window->refresh();
    ASSERT_TRUE(waitFor([&] { return listings() == 2; }));
    // The request is counted before its answer is handled. Without this second wait the names
    // could be compared too early and the check would pass without testing anything.
    ASSERT_TRUE(waitFor([&] { return !m_window->progressSpinner()->isAnimating(); }));
    EXPECT_EQ(names(), QStringList{"Favourites"});
}

TEST_F(QBCollectionsControllerTest, NewCollectionIsNamedInItsRowAndCreated)
{
    openWindow();
    m_window->newCollection();
    m_window->newCollection();
    EXPECT_EQ(names(), (QStringList{"<new>", "Favourites"})) << "one new row however often it is asked for";
    // The new row goes to the top and is selected.
    EXPECT_EQ(m_window->selectedRow(), 0);

    // A listing asked for elsewhere keeps the row being named and its text.
    QTest::keyClicks(m_window->editCell()->nameField(), "Tr");
    m_window->refresh();
    ASSERT_TRUE(waitFor([&] { return listings() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !m_window->progressSpinner()->isAnimating(); }));
    EXPECT_EQ(names(), (QStringList{"<new>", "Favourites"}));
    ASSERT_TRUE(m_window->editCell());
    EXPECT_EQ(m_window->editCell()->nameField()->text(), "Tr");
    // Emptied because nameNewRow() types into the field as it stands; otherwise the name would
    // become "TrTrip".
    m_window->editCell()->nameField()->clear();

    nameNewRow(QStringLiteral("Trip"));
    ASSERT_TRUE(waitFor([&] { return writes().size() == 1; }));
    EXPECT_EQ(writes().first(), (QVariantMap{{"mp-channel", "collections"},
                                             {"mp-destination", "https://ann.example/"},
                                             {"properties", QVariantMap{{"name", QVariantList{"Trip"}}}}}));
    // The saved name appears once the service has answered, so it has to be waited for before
    // checking that the new row and its editor are gone.
    ASSERT_TRUE(waitFor([&] { return names().contains("Trip"); }));
    EXPECT_FALSE(names().contains("<new>"));
    EXPECT_FALSE(m_window->editCell());
    const QBCollection& trip = m_window->collections().at(rowOf("Trip"));
    EXPECT_TRUE(trip.url.endsWith("/collections/trip")) << trip.url.toStdString();
    // The count is optional and an empty one does not equal 0, so this also shows that a count is
    // present.
    EXPECT_EQ(trip.uploadsCount, 0);
}

TEST_F(QBCollectionsControllerTest, BlankOrCancelledNameSendsNothing)
{
    openWindow();
    // A name of spaces is treated like an empty one: Return removes the row at once, with no wait
    // needed.
    for (const QString& typed : {QString(), QStringLiteral("   ")}) {
        m_window->newCollection();
        nameNewRow(typed);
        EXPECT_EQ(names(), QStringList{"Favourites"});
    }
    m_window->newCollection();
    // Some text is typed first, to show that Escape discards a name already begun and does not
    // save it.
    QTest::keyClicks(m_window->editCell()->nameField(), "Tri");
    QTest::keyClick(m_window->editCell()->nameField(), Qt::Key_Escape);
    EXPECT_EQ(names(), QStringList{"Favourites"});
    // Lets pending events run, so that a request waiting in the event loop has a chance to go out
    // before the check that there was none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(QBCollectionsControllerTest, AcceptsOnlyGridPhotosDroppedOntoASavedRow)
{
    // Stored before the window opens so that the first listing already contains it.
    const QString trip = UploadsLibrary::addCollection(service(), QStringLiteral("Trip"));
    openWindow();
    const int tripRow = rowOf("Trip");
    ASSERT_GE(tripRow, 0);
    // Starts recording before the drop, so the notification that follows the write is not missed.
    const NotificationLog updates(UploadsNotifications::UpdateCollections);

    // The grid's snippet escapes the address; the request carries it as it is.
    const QString photo = service().baseUrl() + QStringLiteral("/uploads/2026/sea&sky.jpg");
    const auto photoDrag = gridDrag(photo, QStringLiteral("The \"sea\" & sky"));
    ASSERT_TRUE(photoDrag->text().contains("&amp;"));
    EXPECT_TRUE(drop(photoDrag.get(), tripRow));
    ASSERT_TRUE(waitFor([&] { return writes().size() == 1; }));
    EXPECT_EQ(writes().first(), (QVariantMap{{"mp-channel", "collections"},
                                             {"mp-destination", "https://ann.example/"},
                                             {"action", "update"},
                                             {"url", trip},
                                             {"add", QVariantMap{{"photo", QVariantList{photo}}}}}));
    ASSERT_TRUE(waitFor([&] { return updates.seen.size() == 1; }));
    // The collection started without photos, so "1" appears only after the window has taken in the
    // change. The row is looked up on each try because the list may be reloading.
    ASSERT_TRUE(waitFor([&] { return shown(rowOf("Trip"), QBCollectionsModel::CountColumn) == "1"; }));

    // Refused: a video or a document of the grid, a file from the file manager,
    // a drop between rows, and the row being named.
    const auto video = gridDrag(service().baseUrl() + QStringLiteral("/uploads/2026/clip.mov"));
    const auto document = gridDrag(service().baseUrl() + QStringLiteral("/uploads/2026/notes.pdf"));
    // This drag also has an image tag as its text, so looking like a grid snippet must not be
    // enough for it to be accepted.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/sea.jpg"))});
    file.setText(QStringLiteral("<img src=\"file:///tmp/sea.jpg\">"));
    // The entries point to the drags created above and don't own them. With two collections
    // listed, row 1 is the gap between them and row 7 lies beyond the end.
    const struct
    {
        const char* what;
        const QMimeData* data;
        int row;
        bool between;
    } refused[] = {
        {"video", video.get(), tripRow, false},
        {"document", document.get(), tripRow, false},
        {"file", &file, tripRow, false},
        {"between rows", photoDrag.get(), 1, true},
        {"past the end", photoDrag.get(), 7, false},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(drop(r.data, r.row, r.between));
    }
    m_window->newCollection();
    // Row 0 is now the unsaved one, which has no address yet to add a photo to.
    EXPECT_FALSE(drop(photoDrag.get(), 0));
    QCoreApplication::processEvents();
    // The one write is the accepted drop from the start of the test; the refused ones added
    // nothing.
    EXPECT_EQ(writes().size(), 1);
}

TEST_F(QBCollectionsControllerTest, FailedWritesAreLoggedAndTheListReloads)
{
    const QString trip = UploadsLibrary::addCollection(service(), QStringLiteral("Trip"));
    openWindow();
    const LogCapture log("quillby.collections");
    // An HTML body checks that the log entry carries the service's text as received when it is not
    // JSON.
    service().script("POST", "/micropub", ScriptedAnswer::text("<html>down</html>", "text/html", 502));
    const auto photo = gridDrag(service().baseUrl() + QStringLiteral("/uploads/2026/sea.jpg"));
    // The drop reports success even though the write will fail, because the model answers before
    // the service does.
    EXPECT_TRUE(drop(photo.get(), rowOf("Trip")));
    // The opening listing was the first, so a second one shows that the list is fetched again
    // after a failed write too.
    ASSERT_TRUE(waitFor([&] { return listings() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !log.lines().isEmpty(); }));
    EXPECT_TRUE(log.lines().first().contains("Error adding URL: <html>down</html>"))
        << log.lines().first().toStdString();
}

TEST_F(QBCollectionsControllerTest, CopiesTheShortcodeAndOpensInTheUploadsGrid)
{
    const QString trip = UploadsLibrary::addCollection(service(), QStringLiteral("Trip"));
    openWindow();
    // Created before Return is pressed, so that it is there to receive the collection. It starts
    // with none selected.
    KRAllUploadsController uploads;

    // Nothing selected: neither command does anything.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    m_window->copyShortcode();
    QTest::keyClick(m_window->tableView(), Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_FALSE(uploads.selectedCollection().has_value());

    m_window->selectRow(rowOf("Trip"));
    m_window->copyShortcode();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "{{< collection \"Trip\" >}}");

    QTest::keyClick(m_window->tableView(), Qt::Key_Return);
    // The selection reaches the uploads grid some time after the key press, so it is waited for
    // and not read at once.
    ASSERT_TRUE(waitFor([&] { return uploads.selectedCollection().has_value(); }));
    EXPECT_EQ(uploads.selectedCollection()->url, trip);
    EXPECT_EQ(uploads.selectedCollection()->name, "Trip");
}

TEST_F(QBCollectionsControllerTest, DeletesAfterAsking)
{
    const QString trip = UploadsLibrary::addCollection(service(), QStringLiteral("Trip"));
    openWindow();
    m_window->selectRow(rowOf("Trip"));
    // The answer is queued before the question is asked. The second button is Cancel, as the
    // button list checked below shows.
    env().alerts().answerNext(Alerts::kSecondButton);
    m_window->deleteCollection();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, "Delete \"Trip\"?");
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{"Delete", "Cancel"}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes().isEmpty()) << "Cancel sends nothing";

    // The cancelled attempt left the row selected, so the command can simply be repeated. No
    // answer is queued this time, and the deletion goes ahead.
    m_window->deleteCollection();
    ASSERT_TRUE(waitFor([&] { return writes().size() == 1; }));
    EXPECT_EQ(writes().first(), (QVariantMap{{"mp-channel", "collections"},
                                             {"mp-destination", "https://ann.example/"},
                                             {"action", "delete"},
                                             {"url", trip}}));
    ASSERT_TRUE(waitFor([&] { return !names().contains("Trip"); }));
    EXPECT_EQ(names(), QStringList{"Favourites"});
}

TEST_F(QBCollectionsControllerTest, RefreshClearsTheSelectionAndKeepsOneMadeMeanwhile)
{
    UploadsLibrary::addCollection(service(), QStringLiteral("Trip"));
    openWindow();
    m_window->selectRow(1);
    // The gate holds back the listing's answer until it is opened, which gives the test a fixed
    // moment between request and answer.
    auto gate = std::make_shared<AnswerGate>();
    service().script("GET", "/micropub", ScriptedAnswer::held(gate));
    m_window->refresh();
    // The selection is cleared as soon as the refresh starts, while the answer is still held.
    EXPECT_EQ(m_window->selectedRow(), -1);
    // Selects again during the wait. When the answer arrives it must leave this newer selection
    // alone, so row 1 is still selected at the end.
    m_window->selectRow(1);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !m_window->progressSpinner()->isAnimating(); }));
    EXPECT_EQ(m_window->selectedRow(), 1);
}
