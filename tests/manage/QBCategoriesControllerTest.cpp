// The Categories section against the local service: the list and the posts of
// a category, creating, renaming and deleting in place, dropped answers, the
// list's keys and menu clicks, and the commands on a category.

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "editor/EditorNotifications.h"
#include "editor/KRPostController.h"
#include "manage/QBCategoriesController.h"
#include "manage/QBCategoriesModel.h"
#include "manage/QBCategoriesTableView.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/BlogFixtures.h"
#include "timeline/KRPostTableView.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/QuillbyTest.h"

// Runs the categories pane against a local service that holds three categories and three posts,
// and checks both what the pane shows and which requests it sent. SetUp signs in and fills the
// service before a pane is built, since the pane loads its list on its own. The helpers treat an
// opacity of 1 as the end of a load and pick out recorded requests by query or method. An answer
// scripted for a failure or a delay is taken by the next matching request, so it is set just
// before the action it is meant for.
class QBCategoriesControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        KRSettings::setString(QStringLiteral("ann.quillby.example"), SettingsKeys::AccountDefaultSite);
        // The service's state is shared under this mutex. The guard lasts until SetUp returns, so
        // no request can meet half-filled lists.
        std::lock_guard guard(service().state().mutex);
        service().state().categories.insert(QStringLiteral("ann"), {"Travel", "Books", "Garden"});
        auto& posts = service().state().blogPosts;
        // Each post is a day older than the one before, so newest first is the order in which they
        // are added.
        const QDateTime day(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC);
        posts << BlogFixtures::postItem({"1", "Lisbon", "Trams.", day, url(1), {"Travel"}});
        posts << BlogFixtures::postItem({"2", "Porto", "Bridges.", day.addDays(-1), url(2), {"Travel", "Books"}});
        posts << BlogFixtures::postItem({"3", "", "Seedlings up.", day.addDays(-2), url(3), {"Garden"}});
    }
    void TearDown() override
    {
        // The pane goes before the environment that it uses. If a test ended before building one,
        // m_pane is null and the delete does nothing.
        delete m_pane;
        QuillbyTest::TearDown();
    }

    LocalService& service() { return env().service(); }
    QString url(int id) { return service().baseUrl() + QStringLiteral("/posts/%1").arg(id); }

    // The list and the posts are both fetched by GET from the same path; the parameter q tells
    // them apart, "category" for the list and "source" for the posts of a category.
    QList<RecordedRequest> gets(const char* query)
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& r : service().requests("GET", "/micropub"))
            if (r.queryValue("q") == QLatin1String(query))
                found << r;
        return found;
    }
    QList<RecordedRequest> writes() { return service().requests("POST", "/micropub"); }

    // Builds and shows the pane, then waits for the first list. m_pane owns it until TearDown, so
    // a test calls this once; a second call would lose the first pane.
    QBCategoriesController& pane()
    {
        m_pane = new QBCategoriesController;
        m_pane->resize(600, 700);
        m_pane->show();
        EXPECT_TRUE(waitFor([&] { return m_pane->categoriesAlpha() == 1; }));
        return *m_pane;
    }
    // The names in the order shown. A category still being created counts too, as an empty string
    // in the first place.
    QStringList names()
    {
        QStringList list;
        for (const QBCategoryRef& category : m_pane->categories())
            list << category->name;
        return list;
    }
    // -1 if no row has the name.
    int rowOf(const QString& name) { return int(names().indexOf(name)); }
    void selectAndLoad(const QString& name)
    {
        // Counted before the selection, so that the wait can ask for exactly one request more. The
        // opacity alone would not do, as it may still be 1 from the posts shown before. A failed
        // assertion leaves just this helper, not the test that called it.
        const int before = gets("source").size();
        m_pane->selectCategoryRow(rowOf(name));
        ASSERT_TRUE(waitFor([&] { return gets("source").size() == before + 1 && m_pane->postsAlpha() == 1; }));
    }
    // Types `text` into the row's field and presses `key` there.
    void typeAndPress(const QString& text, Qt::Key key)
    {
        // The field may appear a little after editing was asked for, so it is fetched after this
        // wait and not before.
        ASSERT_TRUE(waitFor([&] { return m_pane->categoryEditField() != nullptr; }));
        QLineEdit* field = m_pane->categoryEditField();
        // Replaces the whole text, so the old name does not have to be selected or deleted first.
        field->setText(text);
        QTest::keyClick(field, key);
    }

    QBCategoriesController* m_pane = nullptr;
};

TEST_F(QBCategoriesControllerTest, TheListShowsNamesAndCountsAndNothingSelected)
{
    pane();
    EXPECT_EQ(names(), (QStringList{"Travel", "Books", "Garden"}));
    // The service gives the counts in each of its forms.
    QStringList counts;
    for (const QBCategoryRef& category : m_pane->categories())
        counts << QString::number(category->postsCount.toInt());
    // Porto is in two categories and counts in both: Travel has posts 1 and 2, Books has 2 and
    // Garden has 3.
    EXPECT_EQ(counts, (QStringList{"2", "1", "1"}));
    const RecordedRequest asked = gets("category").first();
    // Looks for name and value together, so the parameter has to be present even though its value
    // is empty.
    EXPECT_TRUE(asked.query.contains({QStringLiteral("mp-destination"), QString()}));
    EXPECT_EQ(m_pane->selectedCategory(), nullptr);
    EXPECT_TRUE(m_pane->currentPosts().isEmpty());
    // With no category selected the pane must not ask for posts.
    EXPECT_TRUE(gets("source").isEmpty());

    selectAndLoad("Travel");
    const RecordedRequest posts = gets("source").last();
    // Posts are asked for by the category's uid, not by its name. Both sides are compared as
    // numbers, whatever form they came in.
    EXPECT_EQ(posts.queryValue("category").toLongLong(), m_pane->selectedCategory()->uid.toLongLong());
    EXPECT_EQ(posts.queryValue("limit"), "100");
    EXPECT_EQ(posts.queryValue("mp-channel"), "default");
    ASSERT_EQ(m_pane->currentPosts().size(), 2);
    EXPECT_EQ(m_pane->currentPosts().first()->title, "Lisbon");
    EXPECT_EQ(m_pane->currentPosts().first()->channel, "default");
}

TEST_F(QBCategoriesControllerTest, ANewCategoryIsSentOnceAndStaysSelected)
{
    pane();
    m_pane->newCategory(nullptr);
    EXPECT_TRUE(m_pane->isCreatingCategory());
    EXPECT_EQ(names().first(), "");
    // A category not on the service yet lists nothing and asks for nothing.
    EXPECT_TRUE(gets("source").isEmpty());
    typeAndPress(QStringLiteral("  Journeys "), Qt::Key_Return);
    // The row shows its name before the service has answered; a valid uid is the sign that the
    // category now exists there.
    ASSERT_TRUE(waitFor([&] { return m_pane->categories().first()->uid.isValid(); }));
    ASSERT_EQ(writes().size(), 1);
    const RecordedRequest sent = writes().first();
    EXPECT_EQ(sent.formValue("mp-channel"), "categories");
    // The spaces typed around the name are trimmed before it is sent.
    EXPECT_EQ(sent.formValue("name"), "Journeys");
    EXPECT_TRUE(sent.formFields().contains({QStringLiteral("mp-destination"), QString()}));
    // Creating sends no action field, which sets it apart from a rename, sent as "update", and a
    // removal, sent as "delete".
    EXPECT_TRUE(sent.formValue("action").isNull());
    EXPECT_EQ(names(), (QStringList{"Journeys", "Travel", "Books", "Garden"}));
    // The selection is still the first row's own object, so the answer did not cost the new
    // category its selection.
    EXPECT_EQ(m_pane->selectedCategory(), m_pane->categories().first());
    // -1 means that no row is being edited.
    EXPECT_EQ(m_pane->editingCategoryRow(), -1);
    // Now on the service: its posts are asked for.
    ASSERT_TRUE(waitFor([&] { return !gets("source").isEmpty(); }));
    EXPECT_EQ(gets("source").last().queryValue("category").toLongLong(), m_pane->categories().first()->uid.toLongLong());
}

TEST_F(QBCategoriesControllerTest, AnEmptyNameOrEscapeDropsTheNewRowAndSendsNothing)
{
    pane();
    // Return on an empty name, Return on spaces, and Escape on a name that would have been good:
    // each has to drop the row.
    for (const auto& [text, key] : {std::pair{QString(), Qt::Key_Return}, std::pair{QStringLiteral("   "), Qt::Key_Return},
                                    std::pair{QStringLiteral("Travel 2"), Qt::Key_Escape}}) {
        m_pane->newCategory(nullptr);
        typeAndPress(text, key);
        EXPECT_EQ(names(), (QStringList{"Travel", "Books", "Garden"})) << text.toStdString();
        EXPECT_FALSE(m_pane->isCreatingCategory());
        EXPECT_EQ(m_pane->categoryEditField(), nullptr);
    }
    // Choosing another row drops it too.
    m_pane->newCategory(nullptr);
    ASSERT_TRUE(waitFor([&] { return m_pane->categoryEditField() != nullptr; }));
    // With the unsaved row on top, row 2 is Books. Dropping that row moves Books up to row 1, and
    // the selection has to move with it instead of landing on Garden.
    m_pane->selectCategoryRow(2);
    EXPECT_EQ(names(), (QStringList{"Travel", "Books", "Garden"}));
    ASSERT_NE(m_pane->selectedCategory(), nullptr);
    EXPECT_EQ(m_pane->selectedCategory()->name, "Books");
    // Runs the event loop once more, so that a request queued by mistake could go out before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(QBCategoriesControllerTest, ARenameIsSentAndOpenEditorsFollowIt)
{
    pane();
    std::unique_ptr<KRPostController> editor(KRPostController::initWithCategoryName(QStringLiteral("Travel")));
    editor->loadViewIfNeeded();
    // Set up before the rename, since a log can hold just the notifications posted while it
    // exists.
    NotificationLog renamed(EditorNotifications::CategoryWasRenamed);
    selectAndLoad("Travel");
    // Read before the rename; the request has to name the category by this address, as the name is
    // what changes.
    const QString address = m_pane->selectedCategory()->url;
    // Return on the list starts renaming.
    QTest::keyClick(m_pane->categoriesTableView(), Qt::Key_Return);
    typeAndPress(QStringLiteral("Trips"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !renamed.seen.isEmpty(); }));
    ASSERT_EQ(writes().size(), 1);
    EXPECT_EQ(writes().first().formValue("action"), "update");
    EXPECT_EQ(writes().first().formValue("url"), address);
    EXPECT_EQ(writes().first().formValue("name"), "Trips");
    EXPECT_EQ(writes().first().formValue("mp-channel"), "categories");
    EXPECT_EQ(renamed.seen.first().userInfo.value("old_name").toString(), "Travel");
    EXPECT_EQ(renamed.seen.first().userInfo.value("new_name").toString(), "Trips");
    EXPECT_EQ(renamed.seen.first().userInfo.value("destination").toString(), "");
    EXPECT_EQ(names().first(), "Trips");
    // The editor was opened beforehand with Travel, and it has to take over the new name without
    // being opened again.
    EXPECT_EQ(editor->selectedCategories(), QStringList{"Trips"});
}

TEST_F(QBCategoriesControllerTest, TheSameOrABlankNameSendsNothingAndAFailedRenameShowsTheOldName)
{
    pane();
    selectAndLoad("Books");
    // Unchanged text and a lone space both end the editing with the old name back in row 1.
    for (const QString& text : {QStringLiteral("Books"), QStringLiteral(" ")}) {
        m_pane->editSelectedCategory();
        typeAndPress(text, Qt::Key_Return);
        EXPECT_EQ(names().at(1), "Books");
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes().isEmpty());

    // The next POST gets this failure. The alert gives the status and not the error code in the
    // body, and the row goes back to Books.
    service().script("POST", "/micropub", ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"}}, 500));
    NotificationLog renamed(EditorNotifications::CategoryWasRenamed);
    m_pane->editSelectedCategory();
    typeAndPress(QStringLiteral("Reading"), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, "Error Updating Category");
    EXPECT_EQ(env().alerts().last().message, "The server returned HTTP 500.");
    EXPECT_EQ(names().at(1), "Books");
    // Editors must not hear of a rename that the service refused, or they would show a name it
    // does not know.
    EXPECT_TRUE(renamed.seen.isEmpty());
}

TEST_F(QBCategoriesControllerTest, DeletingAsksFirstAndCancelSendsNothing)
{
    pane();
    selectAndLoad("Travel");
    // Queued for the next alert: its buttons are Delete and Cancel, so the second one cancels. The
    // Delete key further down finds no queued answer left, and the removal goes ahead.
    env().alerts().answerNext(Alerts::kSecondButton);
    // Control+Backspace in the list asks; plain Backspace is the list's own.
    QTest::keyClick(m_pane->categoriesTableView(), Qt::Key_Backspace);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    QTest::keyClick(m_pane->categoriesTableView(), Qt::Key_Backspace, Qt::ControlModifier);
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, "Delete \"Travel\"?");
    EXPECT_EQ(env().alerts().last().message, "This category will be removed from your blog.");
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{"Delete", "Cancel"}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(writes().isEmpty());

    // Taken now, because once the category is gone the selection is null.
    const QString address = m_pane->selectedCategory()->url;
    QTest::keyClick(m_pane->categoriesTableView(), Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return names().size() == 2; }));
    EXPECT_EQ(writes().first().formValue("action"), "delete");
    EXPECT_EQ(writes().first().formValue("url"), address);
    EXPECT_EQ(names(), (QStringList{"Books", "Garden"}));
    EXPECT_EQ(m_pane->selectedCategory(), nullptr);
    EXPECT_TRUE(m_pane->currentPosts().isEmpty());
}

TEST_F(QBCategoriesControllerTest, SupersededListAndPostsAnswersAreDropped)
{
    m_pane = new QBCategoriesController;
    ASSERT_TRUE(waitFor([&] { return m_pane->categoriesAlpha() == 1; }));
    // A slow answer to a load that a Refresh replaces before it comes.
    ScriptedAnswer stale = ScriptedAnswer::json(QVariantMap{{"quillby-categories", QVariantList{QVariantMap{{"name", "Stale"}}}}});
    // The delay makes the answer to the later request arrive first, which is the order that the
    // pane has to cope with.
    stale.delayMs = 400;
    service().script("GET", "/micropub", stale);
    m_pane->fetchCategories();
    // The first load was request one. Waiting for the second makes sure it has taken the scripted
    // answer, so the third fetch gets the normal one.
    ASSERT_TRUE(waitFor([&] { return gets("category").size() == 2; }));
    m_pane->fetchCategories();
    ASSERT_TRUE(waitFor([&] { return m_pane->categoriesAlpha() == 1; }));
    // The wait is expected to run out. Its 1000 ms are longer than the 400 ms delay, so the old
    // answer has come by then and has had its chance to show.
    EXPECT_FALSE(waitFor([&] { return names().contains("Stale"); }, 1000));
    EXPECT_EQ(names(), (QStringList{"Travel", "Books", "Garden"}));

    ScriptedAnswer stalePosts = ScriptedAnswer::json(QVariantMap{{"items", QVariantList{BlogFixtures::postItem({"9", "Stale post"})}}});
    stalePosts.delayMs = 400;
    service().script("GET", "/micropub", stalePosts);
    m_pane->selectCategoryRow(0);
    // As above, the request for Travel has to take the delayed answer before Garden is chosen.
    ASSERT_TRUE(waitFor([&] { return gets("source").size() == 1; }));
    selectAndLoad("Garden");
    EXPECT_FALSE(waitFor([&] { return m_pane->currentPosts().size() != 1; }, 1000));
    // The delayed answer also holds a single post, so the count could not tell the two apart; the
    // text does.
    EXPECT_EQ(m_pane->currentPosts().first()->text, "Seedlings up.");
}

TEST_F(QBCategoriesControllerTest, MenuClicksSelectTheirRowFirst)
{
    pane();
    QBCategoriesTableView* table = m_pane->categoriesTableView();
    // The rectangles are in viewport coordinates, the same as the points given to rowForMenuEvent
    // and to the clicks.
    const QRect first = table->visualRect(m_pane->categoriesModel()->index(0));
    const QRect second = table->visualRect(m_pane->categoriesModel()->index(1));
    EXPECT_EQ(table->rowForMenuEvent(second.center()), 1);
    // A point up to 3 pixels above the first row still belongs to it; at 4 pixels, and in the
    // empty space below the last row, the result is -1.
    EXPECT_EQ(table->rowForMenuEvent(QPoint(first.center().x(), first.top() - 3)), 0);
    EXPECT_EQ(table->rowForMenuEvent(QPoint(first.center().x(), first.top() - 4)), -1);
    EXPECT_EQ(table->rowForMenuEvent(QPoint(5, table->viewport()->height() - 2)), -1);

    // A Control-click on the second row selects it alone, as a right click does.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    ASSERT_NE(m_pane->selectedCategory(), nullptr);
    EXPECT_EQ(m_pane->selectedCategory()->name, "Books");
    // A right click on the empty space leaves the selection as it was.
    QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, table->viewport()->height() - 2));
    EXPECT_EQ(m_pane->selectedCategory()->name, "Books");
    m_pane->categoryContextMenu()->close();
}

TEST_F(QBCategoriesControllerTest, NewPostOpensAnEditorInTheCategoryAndFiltersOpenTheBlogsPage)
{
    pane();
    NotificationLog shown(ShellNotifications::ShowPostController);
    selectAndLoad("Travel");
    m_pane->newPostWithSelectedCategory();
    ASSERT_EQ(shown.seen.size(), 1);
    // The notification carries the new editor as a plain pointer. Nothing else in this test takes
    // it over, so the test owns it and deletes it.
    std::unique_ptr<QObject> made(shown.seen.first().userInfo.value("controller").value<QObject*>());
    // Gives a null pointer if the object is of another class, which the assertion below catches.
    auto* editor = qobject_cast<KRPostController*>(made.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedCategories(), QStringList{"Travel"});

    // The new-category row has no name yet: no post for it.
    m_pane->newCategory(nullptr);
    m_pane->newPostWithSelectedCategory();
    EXPECT_EQ(shown.seen.size(), 1);

    // Opened once before and once after a destination name is set. The first page uses the
    // account's default site; the second uses the destination name in its place.
    m_pane->editFilters();
    KRSettings::setString(QStringLiteral("Notes / Drafts"), SettingsKeys::CurrentDestinationName);
    m_pane->editFilters();
    ASSERT_EQ(env().opener().opened().size(), 2);
    // FullyEncoded is needed because toString() decodes some escapes by default. The name goes
    // into the path as one segment: its spaces become %20 and its slash %2F, which would otherwise
    // split the path.
    EXPECT_EQ(env().opener().opened().at(0).toString(QUrl::FullyEncoded),
              ServiceBaseURL() + "/account/categories/ann.quillby.example/filters");
    EXPECT_EQ(env().opener().opened().at(1).toString(QUrl::FullyEncoded),
              ServiceBaseURL() + "/account/categories/Notes%20%2F%20Drafts/filters");
}

TEST_F(QBCategoriesControllerTest, WithoutABrowserEditFiltersSaysSo)
{
    pane();
    env().opener().setFailing(true);
    auto* button = m_pane->findChild<QPushButton*>(QStringLiteral("editFiltersButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }, 5000));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Could Not Open a Browser"));
    EXPECT_TRUE(env().alerts().last().message.contains(QStringLiteral("/filters")));
    // The opener notes the address even when it fails, so the count is 1 here and 2 after the
    // second click.
    EXPECT_EQ(env().opener().opened().size(), 1);

    // With a browser, the page opens and nothing is said.
    env().alerts().clear();
    env().opener().setFailing(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(env().opener().opened().size(), 2);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(QBCategoriesControllerTest, PostsOfACategoryAreOpenedAndDeleted)
{
    pane();
    selectAndLoad("Garden");
    NotificationLog opened(ShellNotifications::OpenPosting);
    m_pane->postsTableView()->setFocus();
    // Makes the post current as well as selected, and clears any other selection, so the keys
    // below act on this one post.
    m_pane->postsTableView()->selectionModel()->setCurrentIndex(m_pane->postsTableView()->model()->index(0, 0),
                                                                QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(m_pane->postsTableView(), Qt::Key_Return);
    ASSERT_EQ(opened.seen.size(), 1);
    // The notification has to carry the very post object of the list, not one with equal contents.
    EXPECT_EQ(opened.seen.first().userInfo.value("post").value<KRPostRef>(), m_pane->currentPosts().first());

    // Counted before the removal, which is followed by a new fetch of the category's posts; the
    // wait below looks for that one request more.
    const int before = gets("source").size();
    QTest::keyClick(m_pane->postsTableView(), Qt::Key_Delete);
    // The post has no title, so the question names it by its text.
    EXPECT_EQ(env().alerts().last().title, "Delete \"Seedlings up. \"?");
    ASSERT_TRUE(waitFor([&] { return gets("source").size() == before + 1 && m_pane->postsAlpha() == 1; }));
    EXPECT_EQ(writes().first().formValue("action"), "delete");
    EXPECT_EQ(writes().first().formValue("url"), url(3));
    EXPECT_TRUE(m_pane->currentPosts().isEmpty());
}
