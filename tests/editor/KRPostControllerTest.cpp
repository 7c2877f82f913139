/*
 * Checks the post editor's controller: what each way of opening it shows and allows, which choices
 * it remembers, and what it works out from settings and blog data. Tests of visible state open
 * real windows through menu commands or the registry; tests of pure calculations call static
 * methods or a controller without a window. Most go through a table of cases, and windows opened
 * by earlier cases stay open, with editor() giving the newest. Answers from the scripted service
 * arrive through the event loop, so those tests wait for a result before comparing.
 */
#include <cmath>

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryFile>

#include "editor/KRPhoto.h"
#include "platform/AppFolders.h"
#include "platform/UserDefaults.h"
#include "shell/seams/KRCommands.h"
#include "shell/views/KRBlogsController.h"
#include "shell/views/KRHostnameField.h"
#include "tests/editor/EditorTestFixture.h"

using KRPostControllerTest = EditorTest;

namespace {

// The defaults describe a plain new post, so a case names just its differences. The cases use
// designated initializers, which must follow the order of declaration: a new field has to be
// placed with that in mind.
struct Expected
{
    bool isReply = false;
    bool isPage = false;
    bool showsTitle = false;
    QString title = {};
    QString text = {};
    QString buttonTitle = QStringLiteral("Post");
    bool photoButton = true;
    bool blogName = true;
    bool send = false;
    bool save = false;
    bool schedule = false;
    bool toggles = true; // title and panes
    bool titleChecked = false;
};

} // namespace

// Opens the editor in each of its modes and compares fields, button titles and menu states. The
// published post and the draft hold the same content, so their rows show what the status alone
// changes: the button's title and whether the post can be scheduled.
TEST_F(KRPostControllerTest, EveryModeOpensWithItsFieldsAndMenuStates)
{
    const struct
    {
        const char* name;
        std::function<void()> open;
        Expected expected;
    } cases[] = {
        {"new post", [this] { delegate().commandRouter().perform(KRCommands::newDocument); }, {}},
        {"new page",
         [this] { delegate().commandRouter().perform(KRCommands::newPage); },
         {.isPage = true, .showsTitle = true, .buttonTitle = QStringLiteral("Add Page"), .photoButton = false,
          .toggles = false, .titleChecked = true}},
        {"reply",
         [this] { registry().showReplyWithPostID(QStringLiteral("42"), QStringLiteral("bob")); },
         {.isReply = true, .text = QStringLiteral("@bob "), .photoButton = false, .blogName = false, .send = true,
          .toggles = false}},
        {"published post",
         [this] { openPosting(makePost(QStringLiteral("https://ann.example/2026/hello"), false)); },
         {.showsTitle = true, .title = QStringLiteral("Hello"), .text = QStringLiteral("Text of the post"),
          .buttonTitle = QStringLiteral("Update"), .send = true, .save = true, .titleChecked = true}},
        {"draft",
         [this] { openPosting(makePost(QStringLiteral("https://ann.example/draft/1"), true)); },
         {.showsTitle = true, .title = QStringLiteral("Hello"), .text = QStringLiteral("Text of the post"),
          .send = true, .save = true, .schedule = true, .titleChecked = true}},
        {"post with text",
         [this] { registry().showPostWithText(QStringLiteral("Hello world")); },
         {.text = QStringLiteral("Hello world"), .send = true, .save = true, .schedule = true}},
        {"post with a photo",
         [this] {
             registry().showPostWithPhoto(KRPostEditorFactory().makePublishedPhoto(
                 QStringLiteral("https://ann.example/uploads/a.jpg"), QStringLiteral("A cat")));
         },
         {.send = true, .save = true, .schedule = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = windowCount();
        c.open();
        // Counted from the value before this case, because the windows of the earlier cases are
        // still open.
        ASSERT_EQ(windowCount(), before + 1);
        KRPostController& post = *editor();
        const Expected& e = c.expected;
        EXPECT_EQ(post.isReply(), e.isReply);
        EXPECT_EQ(post.isPage(), e.isPage);
        EXPECT_EQ(post.isShowingTitle(), e.showsTitle);
        EXPECT_EQ(post.titleField()->isVisible(), e.showsTitle);
        EXPECT_EQ(post.currentTitle(), e.title);
        EXPECT_EQ(post.currentText(), e.text);
        // Compared separately from currentText(), so that the controller's text and the visible
        // view can't drift apart unnoticed.
        EXPECT_EQ(post.textView()->toPlainText(), e.text);
        EXPECT_EQ(post.postButtonTitle(), e.buttonTitle);
        EXPECT_EQ(window()->sendButton()->text(), e.buttonTitle);
        EXPECT_EQ(post.photoButton()->isVisible(), e.photoButton);
        EXPECT_EQ(post.blognameField()->isVisible(), e.blogName);
        EXPECT_EQ(validate(post, KRCommands::sendPost).enabled, e.send);
        EXPECT_EQ(validate(post, KRCommands::save).enabled, e.save);
        EXPECT_EQ(validate(post, KRCommands::schedulePost).enabled, e.schedule);
        const KRMenuItemState title = validate(post, KRCommands::toggleTitleField);
        EXPECT_EQ(title.enabled, e.toggles);
        // The state is optional, so an item that reports no check mark at all fails here, even
        // where the expected value is false.
        EXPECT_EQ(title.checked, std::optional<bool>(e.titleChecked));
        for (const char* pane : {KRCommands::toggleCategories, KRCommands::toggleCrossposting, KRCommands::toggleSummary}) {
            const KRMenuItemState item = validate(post, pane);
            EXPECT_EQ(item.enabled, e.toggles) << pane;
            // Where the panes can be toggled, their check marks depend on the post and on
            // remembered settings, so they are left out. Where they can't, they have to be
            // reported as unchecked.
            if (!e.toggles) {
                EXPECT_EQ(item.checked, std::optional<bool>(false)) << pane;
            }
        }
        // Nothing typed yet: nothing to ask about.
        EXPECT_FALSE(window()->isWindowModified());
    }
    // The photo is an attachment on its own, shown in the strip.
    ASSERT_EQ(editor()->attachedPhotos().size(), 1);
    EXPECT_EQ(editor()->attachedPhotos().first()->altText, QStringLiteral("A cat"));
}

TEST_F(KRPostControllerTest, APostInACategoryShowsItAloneAndAnEmptyNameIsAPlainPost)
{
    // The factory hands over a bare pointer without a window to own it, so the test takes
    // ownership. loadViewIfNeeded() builds the views that the pane checks below rely on.
    std::unique_ptr<KRPostController> inCategory(KRPostController::initWithCategoryName(QStringLiteral("Cats")));
    inCategory->loadViewIfNeeded();
    EXPECT_EQ(inCategory->initialCategoryName(), QStringLiteral("Cats"));
    EXPECT_EQ(inCategory->selectedCategories(), QStringList{QStringLiteral("Cats")});
    EXPECT_TRUE(inCategory->isShowingCategories());
    // The height of a single row of checkboxes.
    EXPECT_EQ(inCategory->categoriesPaneHeight(), 30);

    std::unique_ptr<KRPostController> plain(KRPostController::initWithCategoryName(QString()));
    plain->loadViewIfNeeded();
    EXPECT_TRUE(plain->initialCategoryName().isEmpty());
    EXPECT_TRUE(plain->selectedCategories().isEmpty());
    EXPECT_FALSE(plain->isShowingCategories());
}

// The first editor stores its choices in the settings, the second reads them back, and the reply
// ignores them although they are still set.
TEST_F(KRPostControllerTest, PaneTogglesAreRememberedForNewPostsOnly)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    KRPostController* first = editor();
    first->toggleCategories(nullptr);
    first->toggleCrossposting(nullptr);
    first->toggleSummary(nullptr);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCategories));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKeys::IsShowingCrosspostServices));
    EXPECT_EQ(first->categoriesPaneHeight(), 30);
    EXPECT_EQ(first->summaryBackgroundView()->height(), 75);

    delegate().commandRouter().perform(KRCommands::newDocument);
    EXPECT_TRUE(editor()->isShowingCategories());
    EXPECT_TRUE(editor()->isShowingCrosspostServices());
    // The summary pane is never remembered.
    EXPECT_FALSE(editor()->isShowingSummary());

    registry().showReplyWithPostID(QStringLiteral("42"), QStringLiteral("bob"));
    EXPECT_FALSE(editor()->isShowingCategories());
    EXPECT_FALSE(editor()->isShowingCrosspostServices());
}

// Toggles three times: show, hide, show. The last one proves that the old title doesn't come back
// with the field.
TEST_F(KRPostControllerTest, HidingTheTitleEmptiesIt)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    KRPostController& post = *editor();
    post.toggleTitleField(nullptr);
    post.titleField()->setText(QStringLiteral("A title"));
    EXPECT_EQ(post.currentTitle(), QStringLiteral("A title"));
    post.toggleTitleField(nullptr);
    EXPECT_EQ(post.currentTitle(), QString());
    post.toggleTitleField(nullptr);
    EXPECT_TRUE(post.titleField()->text().isEmpty());
}

TEST_F(KRPostControllerTest, PaneHeightsGrowByRowsUpToFour)
{
    // Each checkbox is its title's width plus 40, four points apart.
    const QStringList twelve(12, QStringLiteral("a"));
    // Has to be the font that the controller measures with. With another size the exact width
    // tried below would no longer lie on the border between two and three items a row.
    QFont font;
    font.setPixelSize(13);
    const int item = int(std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("a")))) + 40;
    // Three items and the two gaps between them. If "a" were 7.2 wide, an item would take 8 + 40 =
    // 48 and the row 3 * 48 + 2 * 4 = 152.
    const int threeItems = 3 * item + 2 * 4;
    EXPECT_EQ(KRPostController::calculatedPaneHeightForTitles({"a"}, 400), 30);
    // An empty list still gets the height of one row, not zero.
    EXPECT_EQ(KRPostController::calculatedPaneHeightForTitles({}, 300), 30);
    // Three to a row: four rows; a point less and only two fit.
    EXPECT_EQ(KRPostController::calculatedPaneHeightForTitles(twelve, threeItems), 120);
    // Two to a row makes six rows of 30, so 180: the method returns the full height of the content
    // and leaves the cap to its caller.
    EXPECT_EQ(KRPostController::calculatedPaneHeightForTitles(twelve, threeItems - 1), 180);
    // Five rows are 150; a pane shows at most 120 of them and scrolls.
    EXPECT_EQ(KRPostController::calculatedPaneHeightForTitles(QStringList(15, QStringLiteral("a")), threeItems), 150);
    // No width yet: laid out in 400 points.
    EXPECT_EQ(KRPostController::calculatedPaneHeightForTitles(twelve, 0),
              KRPostController::calculatedPaneHeightForTitles(twelve, 400));
}

// Each case puts the photo into one state that blocks sending. The refusal has to come at once,
// leave the post unsent and show exactly one alert.
TEST_F(KRPostControllerTest, ChecksBeforeASendShowTheirAlert)
{
    const struct
    {
        const char* name;
        std::function<void(KRPhoto&)> setUp;
        QString title;
    } cases[] = {
        {"alt-text upload", [](KRPhoto& photo) { photo.isUploadingForAltText = true; },
         QStringLiteral("Photo Still Uploading")},
        {"video without preview", [](KRPhoto& photo) { photo.isVideo = true; },
         QStringLiteral("Video Still Processing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto photo = std::make_shared<KRPhoto>();
        c.setUp(*photo);
        registry().showPostWithPhoto(QVariant::fromValue(photo));
        // Cleared after the editor has opened, so that just the alerts of the send are counted.
        env().alerts().clear();
        editor()->sendPost(nullptr);
        EXPECT_FALSE(editor()->isSending());
        ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
        // Delivers a second alert if one is queued; the exact count below would miss it otherwise.
        QCoreApplication::processEvents();
        ASSERT_EQ(env().alerts().shown().size(), 1);
        EXPECT_EQ(env().alerts().last().title, c.title);
    }
    // A video with its preview is ready.
    auto video = std::make_shared<KRPhoto>();
    video->isVideo = true;
    // A non-null picture is all that sets this video apart from the refused one. The check is
    // called directly, so nothing is sent.
    video->thumbnailImage = QImage(4, 4, QImage::Format_RGB32);
    registry().showPostWithPhoto(QVariant::fromValue(video));
    EXPECT_TRUE(editor()->validateReadyToUploadPost());
}

// The fingerprint is a compact JSON array with fixed positions. Keys missing from the payload
// become an empty string, an empty list or 0, so an empty payload still gives seven entries, and
// quotes in the text are escaped.
TEST_F(KRPostControllerTest, TheFingerprintNamesTheSiteAndTheContent)
{
    QVariantMap payload{{QStringLiteral("title"), QStringLiteral("T")},
                        {QStringLiteral("text"), QStringLiteral("x \"quoted\"")},
                        {QStringLiteral("categories"), QStringList{QStringLiteral("a")}},
                        {QStringLiteral("attachment_count"), 2}};
    EXPECT_EQ(KRPostController::serverAutosaveFingerprintForPayload(payload, QStringLiteral("ann.example")),
              QStringLiteral(R"(["ann.example","T","x \"quoted\"","",["a"],[],2])"));
    EXPECT_EQ(KRPostController::serverAutosaveFingerprintForPayload({}, QString()),
              QStringLiteral(R"(["","","","",[],[],0])"));

    // Both settings are written for each row, since an address left from the previous row would
    // win over the default site. The first row sets both and expects the destination's host.
    std::unique_ptr<KRPostController> post(new KRPostController);
    // The destination's host, else the default site's, lower-case.
    const struct
    {
        QString destination;
        QString defaultSite;
        QString siteID;
    } sites[] = {
        {QStringLiteral("https://Notes.Ann.Example/"), QStringLiteral("ann.example"), QStringLiteral("notes.ann.example")},
        {QString(), QStringLiteral("Ann.Example"), QStringLiteral("ann.example")},
        {QString(), QStringLiteral("https://ann.example/blog"), QStringLiteral("ann.example")},
        {QString(), QString(), QString()},
    };
    for (const auto& s : sites) {
        post->setBoundDestinationUID(s.destination);
        KRSettings::setString(s.defaultSite, SettingsKeys::AccountDefaultSite);
        EXPECT_EQ(post->currentServerAutosaveSiteID(), s.siteID) << s.destination.toStdString();
    }
}

// Without a bound blog the name comes from the settings, here "Chosen", even though the cached
// list calls the same address "ann.example". A bound blog takes its name from the cached list,
// else the host of its address, else the identifier itself, as with "blog-7".
TEST_F(KRPostControllerTest, TheDestinationNameFollowsTheBoundBlog)
{
    KRBlogsController::saveCachedDestinationsFrom(
        QVariantList{QVariantMap{{"uid", "https://ann.example/"}, {"name", "ann.example"}},
                     QVariantMap{{"uid", "https://notes.ann.example/"}, {"name", "Notes"}}});
    KRSettings::setString(QStringLiteral("Chosen"), SettingsKeys::CurrentDestinationName);
    KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
    std::unique_ptr<KRPostController> post(new KRPostController);
    EXPECT_EQ(post->currentDestinationUID(), QStringLiteral("https://ann.example/"));
    EXPECT_EQ(post->currentDestinationName(), QStringLiteral("Chosen"));
    const struct
    {
        QString bound;
        QString name;
    } cases[] = {
        {QStringLiteral("https://notes.ann.example/"), QStringLiteral("Notes")},
        {QStringLiteral("https://gone.example/blog"), QStringLiteral("gone.example")},
        {QStringLiteral("blog-7"), QStringLiteral("blog-7")},
    };
    for (const auto& c : cases) {
        post->setBoundDestinationUID(c.bound);
        EXPECT_EQ(post->currentDestinationUID(), c.bound);
        EXPECT_EQ(post->currentDestinationName(), c.name);
    }
    KRSettings::removeObjectForKey(SettingsKeys::CurrentDestinationUID);
    post->setBoundDestinationUID(QString());
    EXPECT_EQ(post->currentDestinationUID(), QStringLiteral(""));
    // Qt treats a null string and an empty one as equal, so the comparison above can't tell them
    // apart. This line is what requires an empty string that is not null.
    EXPECT_FALSE(post->currentDestinationUID().isNull());
}

TEST_F(KRPostControllerTest, OpeningAskForTheBlogsListsAndTargets)
{
    // Filled in before the editor opens, because opening it is what sends the requests.
    env().service().state().categories.insert(QStringLiteral("ann"), {QStringLiteral("Links"), QStringLiteral("Cats")});
    env().service().state().syndicationTargets.insert(
        QStringLiteral("ann"), {QVariantMap{{"uid", "https://social.example/@ann"}, {"name", "Social"}},
                                QVariantMap{{"uid", "https://other.example/ann"}, {"name", "Other"}}});
    KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);

    delegate().commandRouter().perform(KRCommands::newDocument);
    KRPostController* post = editor();
    // Categories and targets come in separate answers, in no fixed order, so the wait covers both.
    ASSERT_TRUE(waitFor([post] { return post->selectedCrosspostUIDs().size() == 2 && post->categories().size() == 2; }));
    // A new post cross-posts everywhere.
    EXPECT_EQ(post->selectedCrosspostUIDs(),
              (QStringList{QStringLiteral("https://social.example/@ann"), QStringLiteral("https://other.example/ann")}));
    for (const QString& query : {QStringLiteral("category"), QStringLiteral("config")}) {
        bool asked = false;
        // Other requests may go to the same address, so it is enough that one of them carries both
        // the query and the blog's address.
        for (const RecordedRequest& request : env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub")))
            asked = asked || (request.queryValue(QStringLiteral("q")) == query &&
                              request.queryValue(QStringLiteral("mp-destination")) == QStringLiteral("https://ann.example/"));
        EXPECT_TRUE(asked) << query.toStdString();
    }

    // An edited post keeps the targets it was saved with, and opens its categories.
    KRPostRef saved = makePost(QStringLiteral("https://ann.example/2026/hello"), false);
    // Just one of the blog's two targets, so that the result differs from a new post's choice of
    // both.
    saved->syndication = {QStringLiteral("https://other.example/ann")};
    openPosting(saved);
    KRPostController* edited = editor();
    // Both services have to be known before the selection is compared; otherwise the check could
    // pass before the answer had a chance to select the other one.
    ASSERT_TRUE(waitFor([edited] { return edited->crosspostServices().size() == 2 && edited->isShowingCategories(); }));
    EXPECT_EQ(edited->selectedCrosspostUIDs(), QStringList{QStringLiteral("https://other.example/ann")});
}

