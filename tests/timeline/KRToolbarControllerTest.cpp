/*
 * Checks that the toolbar and the menus offer what the section on show allows. The item rules and
 * the menu validation are tested first as plain functions on lists and input structs, then through
 * a real window that is built but not shown. Clicks without a target go from a toolbar button
 * through the router to an object that records them. The window reads its account and settings
 * when built, so SetUp stores those first, and settings changed later reach it by a notification
 * or through the event loop.
 */
#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QToolBar>
#include <QWidgetAction>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppMenus.h"
#include "shell/app/KRCommandRouter.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestPalettes.h"
#include "timeline/KRMenuValidation.h"
#include "timeline/KRSections.h"
#include "timeline/KRTimelineCommands.h"
#include "timeline/KRTimelineController.h"
#include "timeline/KRToolbarController.h"
#include "timeline/TimelineNotifications.h"

namespace {

using TB = KRToolbarController;

// The application's end of the chain, as far as these tests need it.
class AppEnd : public QObject
{
    Q_OBJECT

public:
    // Q_INVOKABLE puts the method into the meta-object, where it can be called by name. The
    // Q_OBJECT above it in a .cpp file is also why the .moc include stands at the end.
    Q_INVOKABLE void newDocument(QObject*) { calls << QStringLiteral("newDocument"); }
    Q_INVOKABLE void newNote(QObject*) { calls << QStringLiteral("newNote"); }
    // Keeps the calls in the order they came, so a test can check sequence as well as arrival.
    QStringList calls;
};

} // namespace

class KRToolbarControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().service();
        const KRAccount ann(QStringLiteral("ann"));
        KRSettings::addAccount(ann);
        // The menu test counts on this name: it expects the profile item to read "Go to @ann".
        UserDefaults::standard().setObject(ann.username(), SettingsKeys::CurrentUsername);
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        // The lambda reads m_window each time it is called, because the router is built before the
        // window. Without a window the chain is just m_app; with one, the section's controller
        // comes first, then the window's commands, and m_app last.
        m_router = std::make_unique<KRCommandRouter>([this] {
            QList<QObject*> chain;
            if (m_window && m_window->rootController())
                chain << m_window->rootController();
            if (m_window)
                chain << m_window->commands();
            return chain << &m_app;
        });
        // Not shown: no service page is loaded, the toolbar and menus are all these tests need.
        m_window = std::make_unique<KRTimelineController>();
    }
    void TearDown() override
    {
        // The window goes while the router and the test environment still stand. The router stays
        // usable meanwhile: its chain finds m_window null and falls back to m_app.
        m_window.reset();
        m_router.reset();
        QuillbyTest::TearDown();
    }

    // Reads the identifiers off the real toolbar, left to right, from the object names of its
    // actions. The toolbar must exist under the name TimelineToolbar, as a failed lookup is not
    // caught here.
    QStringList shownItems() const
    {
        QStringList names;
        for (QAction* action : m_window->findChild<QToolBar*>(QStringLiteral("TimelineToolbar"))->actions())
            names << action->objectName();
        return names;
    }

    // Declared before the router, whose chain hands out its address, so that it is destroyed after
    // it.
    AppEnd m_app;
    std::unique_ptr<KRCommandRouter> m_router;
    std::unique_ptr<KRTimelineController> m_window;
};

// Works on lists of identifiers alone, so each change of section can be tried without switching a
// window.
TEST_F(KRToolbarControllerTest, SectionItemsAreInsertedBeforeNewPostAndRemovedWhenUnwanted)
{
    struct Case
    {
        // The list before the change, the items the new section asks for, and the list expected
        // afterwards.
        const char* name;
        QStringList items;
        QStringList wanted;
        QStringList result;
    };
    const QStringList start{TB::kProfileBox, TB::kFlexibleSpace, TB::kNewPost};
    // In the second case the Upload button is not wanted and goes, then both Notes items land
    // before New Post. In the fourth, New Note is already there, so the missing item goes before
    // it and not directly before New Post: the wanted order holds.
    const Case cases[] = {
        {"Timeline to Uploads",
         start,
         {TB::kUploadButton},
         {TB::kProfileBox, TB::kFlexibleSpace, TB::kUploadButton, TB::kNewPost}},
        {"Uploads to Notes with AI",
         {TB::kProfileBox, TB::kFlexibleSpace, TB::kUploadButton, TB::kNewPost},
         {TB::kRecordAudioNote, TB::kNewNote},
         {TB::kProfileBox, TB::kFlexibleSpace, TB::kRecordAudioNote, TB::kNewNote, TB::kNewPost}},
        {"Notes to Timeline",
         {TB::kProfileBox, TB::kFlexibleSpace, TB::kRecordAudioNote, TB::kNewNote, TB::kNewPost},
         {},
         start},
        {"AI turned on in Notes: Dictate goes before New Note",
         {TB::kProfileBox, TB::kFlexibleSpace, TB::kNewNote, TB::kNewPost},
         {TB::kRecordAudioNote, TB::kNewNote},
         {TB::kProfileBox, TB::kFlexibleSpace, TB::kRecordAudioNote, TB::kNewNote, TB::kNewPost}},
        {"without New Post the item goes last",
         {TB::kProfileBox},
         {TB::kNewNote},
         {TB::kProfileBox, TB::kNewNote}},
    };
    for (const Case& c : cases) {
        QStringList items = c.items;
        // Changes the list in place, hence the copy of the case's own list.
        TB::updateItems(items, c.wanted);
        EXPECT_EQ(items, c.result) << c.name;
    }
    EXPECT_EQ(TB::defaultItemIdentifiers(int(KRSectionKind::Notes), false),
              (QStringList{TB::kProfileBox, TB::kFlexibleSpace, TB::kNewNote, TB::kNewPost}));
    // Six is the number of different identifiers that the cases above use; a new toolbar item
    // changes it.
    EXPECT_EQ(TB::allowedItemIdentifiers().size(), 6);
}

TEST_F(KRToolbarControllerTest, TheWindowsToolbarFollowsTheSections)
{
    const QStringList bare{TB::kProfileBox, TB::kFlexibleSpace, TB::kNewPost};
    EXPECT_EQ(shownItems(), bare);
    m_window->showUploads();
    EXPECT_EQ(shownItems(),
              (QStringList{TB::kProfileBox, TB::kFlexibleSpace, TB::kUploadButton, TB::kNewPost}));

    // Without AI, Notes has New Note alone; the button stays the same across visits.
    m_window->showNotes();
    EXPECT_EQ(shownItems(), (QStringList{TB::kProfileBox, TB::kFlexibleSpace, TB::kNewNote, TB::kNewPost}));
    // The pointer is kept to compare identity: an action built anew with the same identifier would
    // fail the checks below.
    QAction* newNote = m_window->toolbarController()->itemForIdentifier(TB::kNewNote);
    m_window->showNotes();
    EXPECT_EQ(m_window->toolbarController()->itemForIdentifier(TB::kNewNote), newNote);

    // The AI setting turned on in the Preferences: Dictate appears at once.
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    // The toolbar is read right after the post with no wait, so the window has to update within
    // the notification itself.
    NotificationCenter::defaultCenter().post(TimelineNotifications::RefreshAccounts, nullptr);
    EXPECT_EQ(shownItems(), (QStringList{TB::kProfileBox, TB::kFlexibleSpace, TB::kRecordAudioNote,
                                         TB::kNewNote, TB::kNewPost}));
    EXPECT_EQ(m_window->toolbarController()->itemForIdentifier(TB::kNewNote), newNote);

    m_window->showBookshelves();
    EXPECT_EQ(shownItems(), bare);

    // The buttons without a target go through the command chain.
    m_window->showNotes();
    // The clicking order gives the expected order of calls: New Note first, then New Post, which
    // arrives as newDocument.
    for (const QString& item : {TB::kNewNote, TB::kNewPost}) {
        auto* action = qobject_cast<QWidgetAction*>(m_window->toolbarController()->itemForIdentifier(item));
        ASSERT_TRUE(action);
        // The visible button is the widget inside the action, so that is what gets clicked.
        // click() works on a button that is not on screen, as long as it is enabled.
        qobject_cast<QAbstractButton*>(action->defaultWidget())->click();
    }
    EXPECT_EQ(m_app.calls, (QStringList{"newNote", "newDocument"}));
}

TEST_F(KRToolbarControllerTest, NewPostShowsItsSymbolInTheTextColour)
{
    auto* action = qobject_cast<QWidgetAction*>(m_window->toolbarController()->itemForIdentifier(TB::kNewPost));
    ASSERT_TRUE(action);
    auto* button = qobject_cast<QToolButton*>(action->defaultWidget());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->icon().name(), QStringLiteral("square.and.pencil"));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(button->size(), QSize(35, 30));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("New Post"));

    // The same button is drawn under both palettes, which shows that its symbol takes the colour
    // anew and does not keep the one it started with.
    for (const QPalette& palette : {TestPalettes::light(), TestPalettes::dark()}) {
        const TestPalettes::Scope scope(palette);
        const QRgb text = palette.color(QPalette::ButtonText).rgba();
        // Edge pixels are blended with the background, so only exact matches count and a little
        // over ten are enough.
        EXPECT_GT(TestPalettes::countPixels(button->grab().toImage(), {}, [&](QRgb p) { return p == text; }), 10);
        button->setEnabled(false);
        EXPECT_EQ(TestPalettes::countPixels(button->grab().toImage(), {}, [&](QRgb p) { return p == text; }), 0);
        // The next palette uses this button again and expects it enabled.
        button->setEnabled(true);
    }
}

TEST_F(KRToolbarControllerTest, MainWindowValidation)
{
    // Find: only with tag 1, and only where a search exists.
    const QList<int> findable{3, 5, 6, 7, 10, 12, 13};
    for (int kind = 0; kind <= 13; ++kind) {
        KRMenuValidation::Inputs inputs;
        inputs.selectedTimeline = kind;
        KRMenuItemState find;
        find.action = "performFindPanelAction:";
        find.tag = 1;
        KRMenuValidation::validate(find, inputs);
        EXPECT_EQ(find.enabled, findable.contains(kind)) << kind;
        // The item is reused on purpose. Where tag 1 has just enabled it, as for kind 3,
        // validation must switch it off again and not merely leave it alone.
        find.tag = 2;
        KRMenuValidation::validate(find, inputs);
        EXPECT_FALSE(find.enabled) << kind;
    }

    struct Case
    {
        QByteArray action;
        KRMenuValidation::Inputs inputs;
        bool enabled;
        QString title;
        // Empty means that the item has no check mark state, which differs from false, an item
        // that is unchecked. The summaries item gets false even while it is disabled.
        std::optional<bool> checked;
    };
    KRMenuValidation::Inputs none;
    KRMenuValidation::Inputs bookmarks;
    bookmarks.selectedTimeline = int(KRSectionKind::Bookmarks);
    bookmarks.isUsingQuillby = true;
    bookmarks.isShowingBookmarkSummaries = true;
    // Reply needs more than the Bookmarks section: the menu test below finds it disabled there
    // with no post selected.
    bookmarks.selectedPostID = QStringLiteral("17");
    bookmarks.defaultUsername = QStringLiteral("ann");
    KRMenuValidation::Inputs categories;
    categories.selectedTimeline = int(KRSectionKind::Categories);
    categories.canCreateNewCategory = true;
    const Case cases[] = {
        {"showPosts:", none, false, {}, {}},
        {"showPages:", none, false, {}, {}},
        {"showUploads:", bookmarks, true, {}, {}},
        {"showDiscover:", none, true, {}, {}},
        {"newCategory:", none, false, {}, {}},
        {"newCategory:", categories, true, {}, {}},
        {"reply:", none, false, {}, {}},
        {"reply:", bookmarks, true, {}, {}},
        {"goToProfile:", none, true, {}, {}},
        {"goToProfile:", bookmarks, true, "Go to @ann", {}},
        {"toggleBookmarkSummaries:", bookmarks, true, {}, true},
        {"toggleBookmarkSummaries:", none, false, {}, false},
    };
    for (const Case& c : cases) {
        // A fresh item for each case, so no title or check mark is carried over.
        KRMenuItemState item;
        item.action = c.action;
        KRMenuValidation::validate(item, c.inputs);
        EXPECT_EQ(item.enabled, c.enabled) << c.action.constData();
        EXPECT_EQ(item.title, c.title) << c.action.constData();
        EXPECT_EQ(item.checked, c.checked) << c.action.constData();
    }
}

TEST_F(KRToolbarControllerTest, MenusFollowTheSectionShown)
{
    // Owned by the test, so the menu bar is gone before TearDown destroys the router it was made
    // with.
    std::unique_ptr<QMenuBar> bar(KRAppMenus::makeMenuBar(*m_router));
    QHash<QByteArray, QAction*> items;
    QHash<QByteArray, QMenu*> menus;
    for (QAction* menuAction : bar->actions()) {
        for (QAction* item : menuAction->menu()->actions()) {
            // Entries without the property, such as separators, share the empty key. When an
            // action occurs twice, insert() keeps the later item.
            const QByteArray action = item->property(KRCommandRouter::kActionProperty).toByteArray();
            items.insert(action, item);
            menus.insert(action, menuAction->menu());
        }
    }
    const auto findEnabledIn = [&](int kind) {
        m_window->showSection(kind);
        // Qt sends this signal just before a menu opens; sending it by hand has the items
        // validated without a popup.
        emit menus["performFindPanelAction:"]->aboutToShow();
        return items["performFindPanelAction:"]->isEnabled();
    };
    EXPECT_FALSE(findEnabledIn(int(KRSectionKind::Bookmarks)));
    EXPECT_TRUE(findEnabledIn(int(KRSectionKind::Discover)));
    EXPECT_FALSE(findEnabledIn(int(KRSectionKind::Categories)));
    EXPECT_TRUE(findEnabledIn(int(KRSectionKind::Notes)));

    // Items change after a switch without any menu opening, so shortcuts are right too.
    m_window->showSection(int(KRSectionKind::Bookmarks));
    // No menu is about to open here, so the update comes through the event loop and has to be
    // waited for.
    ASSERT_TRUE(waitFor([&] { return items["toggleBookmarkSummaries:"]->isEnabled(); }));
    EXPECT_FALSE(items["reply:"]->isEnabled());
    EXPECT_EQ(items["goToProfile:"]->text(), QStringLiteral("Go to @ann"));
    // Nobody here answers Copy Link.
    EXPECT_FALSE(items["copyLinkOrHTML:"]->isEnabled());

    // A menu item reaches the window's own command.
    items["showUploads:"]->trigger();
    EXPECT_EQ(m_window->selectedTimeline(), int(KRSectionKind::Uploads));
    // Nothing is posted after this change: the menus have to notice the setting by themselves.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    ASSERT_TRUE(waitFor([&] { return !items["showPosts:"]->isEnabled(); }));
    EXPECT_TRUE(items["showDiscover:"]->isEnabled());
}

#include "KRToolbarControllerTest.moc"
