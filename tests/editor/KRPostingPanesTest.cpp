/*
 * Drives the category and cross-posting checkboxes of editors that load their lists from a local
 * test service. A test opens an editor, waits until both lists are in, clicks boxes by value, and
 * reads the outcome from the editor's selection, its autosave payload or the requests the service
 * recorded. Time comes from a test clock advanced by hand, so autosave and the delayed reset of a
 * pane fall on exact milliseconds. Two tests go without an editor: one checks the layout
 * arithmetic, the other builds the panes around a bare destination.
 */
#include <QCheckBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextCursor>
#include <QVBoxLayout>

#include "editor/EditorNotifications.h"
#include "editor/KRCheckboxPaneView.h"
#include "editor/KRPostDestination.h"
#include "editor/KRPostingCheckboxCell.h"
#include "editor/KRPostingPanes.h"
#include "platform/UserDefaults.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"

// The categories and cross-posting panes of open editors, against the local service.
class KRPostingPanesTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        env().service().state().categories.insert(QStringLiteral("ann"),
                                                  {QStringLiteral("Links"), QStringLiteral("Cats"), QStringLiteral("Q&A")});
        env().service().state().syndicationTargets.insert(
            QStringLiteral("ann"), {QVariantMap{{"uid", "https://social.example/@ann"}, {"name", "Social"}},
                                    QVariantMap{{"uid", "https://other.example/ann"}, {"name", "Other"}}});
    }
    // Returns once the three categories and two targets from SetUp() have reached the editor. The
    // counts are fixed, so with other lists this would run into its timeout. The result of
    // waitFor() is dropped: after a timeout the editor comes back with short lists, and it is left
    // to the caller's checks to notice.
    KRPostController* openNewPost()
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        KRPostController* post = editor();
        waitFor([post] { return post->categories().size() == 3 && post->crosspostServices().size() == 2; });
        return post;
    }
    static QStringList titles(const KRCheckboxPaneView* pane)
    {
        QStringList shown;
        for (const KRPostingCheckboxCell* cell : pane->cells())
            shown << cell->title() + (cell->checkbox()->isChecked() ? QStringLiteral("*") : QString());
        return shown;
    }
    // Finds the box by value, which for a cross-posting target is its uid and not its title. A
    // click toggles, so a second call with the same value unticks the box. A value that no box has
    // does nothing and reports nothing.
    static void click(const KRCheckboxPaneView* pane, const QString& value)
    {
        for (const KRPostingCheckboxCell* cell : pane->cells()) {
            if (cell->value() == value)
                cell->checkbox()->click();
        }
    }
};

TEST_F(KRPostingPanesTest, TickingChangesOnlyItsOwnEditorsSelection)
{
    KRPostController* first = openNewPost();
    KRPostController* second = openNewPost();
    // If both were the same controller, the checks on `second` would look at the editor that was
    // clicked.
    ASSERT_NE(first, second);
    first->startServerAutosaveWithStatusHandler({});
    EXPECT_EQ(titles(first->categoriesPaneView()), (QStringList{"Links", "Cats", "Q&A"}));
    // Every target of a new post starts ticked.
    EXPECT_EQ(titles(first->crosspostPaneView()), (QStringList{"Social*", "Other*"}));
    EXPECT_EQ(first->crosspostPaneView()->cells().first()->checkbox()->text(), QStringLiteral("Social"));
    // Doubled because Qt reads a single ampersand in a checkbox text as a shortcut mark and shows
    // two as one.
    EXPECT_EQ(first->categoriesPaneView()->cells().last()->checkbox()->text(), QStringLiteral("Q&&A"));

    // Clicked against the pane's order, last box first, so the result tells tick order from pane
    // order: "Q&A" then "Links". The click on Social unticks it, which leaves the other uid
    // selected.
    click(first->categoriesPaneView(), QStringLiteral("Q&A"));
    click(first->categoriesPaneView(), QStringLiteral("Links"));
    click(first->crosspostPaneView(), QStringLiteral("https://social.example/@ann"));
    // In the order they were ticked.
    EXPECT_EQ(first->selectedCategories(), (QStringList{"Q&A", "Links"}));
    EXPECT_EQ(first->selectedCrosspostUIDs(), QStringList{QStringLiteral("https://other.example/ann")});
    EXPECT_TRUE(first->window()->isWindowModified());
    EXPECT_TRUE(second->selectedCategories().isEmpty());
    EXPECT_EQ(second->selectedCrosspostUIDs().size(), 2);

    // The second click takes the category out again. Autosave was started before the first click,
    // so the payload has to follow the current selection and not the one it started with.
    click(first->categoriesPaneView(), QStringLiteral("Q&A"));
    EXPECT_EQ(first->selectedCategories(), QStringList{QStringLiteral("Links")});
    EXPECT_EQ(first->currentServerAutosavePayload().value(QStringLiteral("categories")).toStringList(),
              QStringList{QStringLiteral("Links")});
}

TEST_F(KRPostingPanesTest, ATickedCategoryIsAutosavedAsCategoryList)
{
    KRPostController* post = openNewPost();
    click(post->categoriesPaneView(), QStringLiteral("Cats"));
    QTextCursor cursor = post->textView()->textCursor();
    cursor.movePosition(QTextCursor::End);
    post->textView()->setTextCursor(cursor);
    post->textView()->insertPlainText(QString(301, QLatin1Char('x')));
    // The test clock makes the autosave due without a real wait, but the request still has to
    // travel to the service, hence waitFor().
    env().clock().advance(10'000);
    ASSERT_TRUE(waitFor([this] { return !env().service().requests("POST", "/pages/autosave").isEmpty(); }));
    const RecordedRequest save = env().service().requests("POST", "/pages/autosave").first();
    EXPECT_EQ(save.formValues("categories[]"), QStringList{QStringLiteral("Cats")});
    EXPECT_EQ(save.formValues("crosspost_services[]"), (QStringList{"https://social.example/@ann", "https://other.example/ann"}));
}

TEST_F(KRPostingPanesTest, APostInACategoryShowsItAloneUntilThePaneCloses)
{
    struct Case
    {
        const char* name;
        bool reopenAtOnce;
    };
    for (const Case& c : {Case{"reopened at once", true}, Case{"closed for a second", false}}) {
        SCOPED_TRACE(c.name);
        auto* post = KRPostController::initWithCategoryName(QStringLiteral("Cats"));
        registry().showPostController(post);
        // With all three names loaded, the single box below comes from the pane's filter and not
        // from a list still on its way.
        ASSERT_TRUE(waitFor([post] { return post->categories().size() == 3; }));
        EXPECT_EQ(titles(post->categoriesPaneView()), QStringList{QStringLiteral("Cats*")});
        post->toggleCategories(nullptr);
        EXPECT_EQ(titles(post->categoriesPaneView()), QStringList{QStringLiteral("Cats*")});
        if (c.reopenAtOnce) {
            post->toggleCategories(nullptr);
        } else {
            // One millisecond short of the limit the name is still set; the next step brings the
            // total to 1000 and clears it.
            env().clock().advance(999);
            EXPECT_EQ(post->initialCategoryName(), QStringLiteral("Cats"));
            env().clock().advance(1);
        }
        EXPECT_TRUE(post->initialCategoryName().isEmpty());
        EXPECT_EQ(titles(post->categoriesPaneView()), (QStringList{"Links", "Cats*", "Q&A"}));
        post->window()->close();
    }
}

TEST_F(KRPostingPanesTest, ARenamedCategoryChangesEditorsOfItsBlogOnly)
{
    KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
    KRPostController* post = openNewPost();
    click(post->categoriesPaneView(), QStringLiteral("Cats"));
    const auto rename = [](const QString& destination, const QString& from, const QString& to) {
        NotificationCenter::defaultCenter().post(EditorNotifications::CategoryWasRenamed, nullptr,
                                                 {{EditorNotifications::KeyOldName, from},
                                                  {EditorNotifications::KeyNewName, to},
                                                  {EditorNotifications::KeyDestination, destination}});
    };
    // Two renames that must leave the post alone: one for another blog, though this post has a
    // category of that name, and one for its own blog with an empty new name.
    rename(QStringLiteral("https://other.example/"), QStringLiteral("Cats"), QStringLiteral("Dogs"));
    rename(QStringLiteral("https://ann.example/"), QStringLiteral("Cats"), QString());
    EXPECT_EQ(titles(post->categoriesPaneView()), (QStringList{"Links", "Cats*", "Q&A"}));

    // The new name has to replace the old one in the list, at the same position, in the selection
    // and on the ticked box.
    rename(QStringLiteral("https://ann.example/"), QStringLiteral("Cats"), QStringLiteral("Felines"));
    EXPECT_EQ(post->categories(), (QStringList{"Links", "Felines", "Q&A"}));
    EXPECT_EQ(post->selectedCategories(), QStringList{QStringLiteral("Felines")});
    EXPECT_EQ(titles(post->categoriesPaneView()), (QStringList{"Links", "Felines*", "Q&A"}));
    // Without a destination the rename is for the account's blog.
    rename(QString(), QStringLiteral("Links"), QStringLiteral("Reading"));
    EXPECT_EQ(post->categories().first(), QStringLiteral("Reading"));
}

TEST_F(KRPostingPanesTest, ItemsFlowInRowsWithinThePaneWidth)
{
    // Three items of 95 fit a row of 300 (with 4 between them), four do not.
    const int item = 95;
    // Three items take 3 * 95 + 2 * 4 = 293, a fourth would need 392. So index 1 starts at x = 99,
    // index 3 opens the second row at y = 30, and twelve items fill four rows.
    const QList<QRect> frames = KRCheckboxPaneView::itemFrames(QList<int>(12, item), 300);
    EXPECT_EQ(frames.at(1).topLeft(), QPoint(item + 4, 0));
    EXPECT_EQ(frames.at(3).topLeft(), QPoint(0, 30));
    // QRect::bottom() is top + height - 1, so one is added to get the full 4 * 30 = 120.
    EXPECT_EQ(frames.last().bottom() + 1, 120);
    EXPECT_EQ(KRCheckboxPaneView::calculatedHeightForTitles({}, 300), 30);
    EXPECT_EQ(KRPostingCheckboxCell::widthForCheckboxTitle(QString()), 40);
    // A title too wide for the pane takes a row of its own.
    const QList<QRect> wide = KRCheckboxPaneView::itemFrames({500, 50, 50}, 300);
    // The item of 500 stays at the top, with no empty row before it. The next one cannot join it
    // and starts a new row, where the third follows at 50 + 4 = 54.
    EXPECT_EQ(wide.at(0).topLeft(), QPoint(0, 0));
    EXPECT_EQ(wide.at(1).topLeft(), QPoint(0, 30));
    EXPECT_EQ(wide.at(2).topLeft(), QPoint(54, 30));
}

TEST_F(KRPostingPanesTest, AnotherBlogRefetchesBothPanes)
{
    KRPostController* post = openNewPost();
    // openNewPost() has waited for the first lists, so their requests are logged by now and would
    // otherwise be counted with those of the new blog.
    env().service().clearLog();
    KRSettings::setString(QStringLiteral("https://second.example/"), SettingsKeys::CurrentDestinationUID);
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog);
    ASSERT_TRUE(waitFor([this] { return env().service().requests("GET", "/micropub").size() == 2; }));
    QStringList queries;
    for (const RecordedRequest& request : env().service().requests("GET", "/micropub")) {
        EXPECT_EQ(request.queryValue(QStringLiteral("mp-destination")), QStringLiteral("https://second.example/"));
        queries << request.queryValue(QStringLiteral("q"));
    }
    // The two requests may arrive in either order.
    queries.sort();
    EXPECT_EQ(queries, (QStringList{"category", "config"}));
    EXPECT_EQ(post->currentDestinationUID(), QStringLiteral("https://second.example/"));
}

TEST_F(KRPostingPanesTest, APaneOpensToAtMostFourRowsTicksItsOwnBoxesAndIsRemembered)
{
    QStringList many;
    for (int i = 0; i < 20; ++i)
        many << QStringLiteral("Category %1").arg(i);
    env().service().state().categories.insert(QStringLiteral("ann"), many);
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* categoriesView = new QScrollArea;
    layout->addWidget(categoriesView);
    container.resize(400, 600);
    container.show();
    KRPostDestination destination;
    KRPostingPanes panes(categoriesView, layout, destination);
    QSignalSpy ticked(&panes, &KRPostingPanes::selectionChanged);
    // The cross-posting pane comes right below the categories.
    EXPECT_EQ(layout->indexOf(panes.crosspostPane()), layout->indexOf(categoriesView) + 2);

    QSignalSpy arrived(&destination, &KRPostDestination::categoriesArrived);
    QSignalSpy services(&destination, &KRPostDestination::crosspostServicesArrived);
    destination.downloadCategories();
    destination.downloadBlogs();
    ASSERT_TRUE(waitFor([&] { return arrived.size() == 1 && services.size() == 1; }));
    // The first argument of the first arrival is the list of targets. Both are selected from here
    // on, and the later click on Other relies on that: it unticks Other and leaves Social.
    destination.setCrosspostServices(services[0][0].toList(), true);
    panes.updateCategoriesPane();
    panes.updateCrosspostPane();
    // The boxes exist while the pane is closed; closing shows as height 0, not as missing cells.
    EXPECT_EQ(panes.categoriesPaneView()->cells().size(), 20);
    EXPECT_EQ(panes.categoriesPaneHeight(), 0) << "closed";

    panes.toggleCategories();
    EXPECT_EQ(panes.categoriesPaneHeight(), KRPostingPanes::kMaximumHeight) << "20 boxes scroll within four rows";
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCategories));
    panes.toggleCrossposting();
    EXPECT_EQ(panes.crosspostPaneHeight(), 30);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCrosspostServices));

    // Its own boxes go to the destination; another editor's boxes do not.
    click(panes.categoriesPaneView(), QStringLiteral("Category 3"));
    click(panes.crosspostPaneView(), QStringLiteral("https://other.example/ann"));
    EXPECT_EQ(destination.selectedCategories(), QStringList{QStringLiteral("Category 3")});
    EXPECT_EQ(destination.selectedCrosspostUIDs(), QStringList{QStringLiteral("https://social.example/@ann")});
    EXPECT_EQ(ticked.size(), 2);
    // A cell titled like one in the list but outside this pane. The selection and the signal count
    // must both stay as they are, so the panes have to react to their own cells and not to
    // whichever category cell is clicked.
    KRCategoryCell stranger(QStringLiteral("Category 4"), false);
    stranger.checkbox()->click();
    EXPECT_EQ(destination.selectedCategories(), QStringList{QStringLiteral("Category 3")});
    EXPECT_EQ(ticked.size(), 2);

    panes.toggleCategories();
    EXPECT_EQ(panes.categoriesPaneHeight(), 0);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCategories));
}
