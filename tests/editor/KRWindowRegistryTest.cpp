/*
 * Checks which requests open a new window, which bring back one that is open, and how long each
 * window is kept. The tests drive a KRAppDelegate by menu commands, links and notifications, or
 * call its registry directly, then look at what the registry holds. Post editors come from the
 * real factory, while exports, importers and other tools are KRToolWindowStandIn objects that show
 * the arguments they were given. Alerts and open panels get their answers from the test, so
 * nothing waits for a user. Some windows are released through the event loop, and those checks use
 * waitFor().
 */
#include <QMenuBar>

#include "shell/records/KRPost.h"
#include "editor/KRPostController.h"
#include "editor/KRPostEditorFactory.h"
#include "editor/KRPostWindowController.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/app/KRWindowRegistry.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/seams/KRToolWindowStandIn.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Answers open panels from a script and records what they asked.
class ScriptedOpenPanel : public OpenPanel
{
public:
    // Calls the completion before returning and uses up the answers in order. Once none is left it
    // gives an empty path, which the importer test uses as Cancel.
    void run(const Request& request, Completion completion) override
    {
        requests.append(request);
        completion(answers.isEmpty() ? QString() : answers.takeFirst());
    }
    QList<Request> requests;
    QStringList answers;
};

// The id is a QVariant so that it can be a number, a text or missing. The text is made from it: id
// 12 gives "Text of 12", which shows which record an editor was filled from.
KRPostRef makePost(const QString& url, bool isDraft, const QVariant& postID,
                   const QString& channel = "default")
{
    auto post = std::make_shared<KRPost>();
    post->url = url;
    post->isDraft = isDraft;
    post->postID = postID;
    post->channel = channel;
    post->text = QStringLiteral("Text of ") + postID.toString();
    return post;
}

} // namespace

// Gives each test one signed-in account, ann, with a blog to post to, and a fresh delegate. The
// settings are written before the delegate is made, so it finds them from its start.
class KRWindowRegistryTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        const KRAccount ann(QStringLiteral("ann"));
        KRSettings::addAccount(ann);
        UserDefaults::standard().setObject(ann.username(), SettingsKeys::CurrentUsername);
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        KRAppServices services;
        services.editors = std::make_shared<KRPostEditorFactory>();
        // A fixed answer keeps the Day One export independent of what is installed on the machine
        // running the tests.
        services.checkForDayOne = [] { return true; };
        m_delegate = std::make_unique<KRAppDelegate>(std::move(services));
        // The tests post notifications straight away, so this belongs to the set-up.
        m_delegate->setupNotifications();
    }
    void TearDown() override
    {
        // The delegate goes first, while the test environment that its windows work with is still
        // there.
        m_delegate.reset();
        QuillbyTest::TearDown();
    }

    KRWindowRegistry& registry() { return m_delegate->registry(); }
    // New editors come last in the list, so editor(1) is the second one opened. The index must be
    // in range, which callers make sure of by asserting the count first. The result is null if the
    // window is not a post window.
    KRPostController* editor(int index)
    {
        auto* window = qobject_cast<KRPostWindowController*>(registry().postWindows().at(index)->window());
        return window ? window->postController() : nullptr;
    }
    // Opens a post the way other parts of the program ask for it, by notification; tests of drafts
    // call showEditPost() directly.
    void openPosting(const KRPostRef& post)
    {
        NotificationCenter::defaultCenter().post(ShellNotifications::OpenPosting, nullptr,
                                                 {{ShellNotifications::KeyPost, QVariant::fromValue(post)}});
    }

    std::unique_ptr<KRAppDelegate> m_delegate;
};

TEST_F(KRWindowRegistryTest, NewPostNeedsABlog)
{
    KRSettings::setBool(false, SettingsKeys::HasBrindleBlog);
    for (const QByteArray action : {"newDocument:", "newPage:"})
        EXPECT_TRUE(m_delegate->commandRouter().perform(action));
    openPosting(makePost("https://ann.example/1", false, 1));
    // Three requests, a post, a page and an existing post, are each refused with an alert of their
    // own. perform() still returns true for the two commands, so its result does not say that a
    // window was opened.
    EXPECT_EQ(registry().postWindowCount(), 0);
    ASSERT_EQ(env().alerts().shown().size(), 3);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("No hosted or external blog configured."));
    EXPECT_EQ(
        env().alerts().last().message,
        QStringLiteral("Add a hosted blog on Quillby to post to, or sign in to a WordPress or compatible "
                       "weblog in the preferences window."));

    // An external Micropub site or an XML-RPC weblog is enough.
    for (const QString& key : {SettingsKeys::ExternalMicropubMe, SettingsKeys::ExternalBlogEndpoint}) {
        // Each key is set alone and removed again, so that neither passes thanks to the other.
        KRSettings::setString(QStringLiteral("https://blog.example/"), key);
        EXPECT_TRUE(KRWindowRegistry::hasBlogForPosting());
        KRSettings::removeObjectForKey(key);
    }
    KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
    m_delegate->commandRouter().perform("newPage:");
    ASSERT_EQ(registry().postWindowCount(), 1);
    EXPECT_TRUE(editor(0)->isPage());
    EXPECT_TRUE(editor(0)->isShowingTitle());
}

TEST_F(KRWindowRegistryTest, OnePublishedPostOneEditor)
{
    const KRPostRef post = makePost("https://ann.example/2026/hello", false, 12);
    openPosting(post);
    ASSERT_EQ(registry().postWindowCount(), 1);
    QWidget* first = registry().postWindows().front()->window();
    EXPECT_EQ(editor(0)->currentText(), QStringLiteral("Text of 12"));
    // Minimized so that the second request has to restore the window and not just leave it open.
    first->showMinimized();

    // The same address, even as another record: the first editor comes forward, restored.
    openPosting(makePost("https://ann.example/2026/hello", false, 99));
    // The ids differ, 12 and 99, so the address alone decides that it is the same post.
    EXPECT_EQ(registry().postWindowCount(), 1);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());

    // Not a draft and without an address: always a new editor.
    openPosting(makePost("", false, 13));
    openPosting(makePost("", false, 13));
    // The equal id 13 does not join the two posts, as ids count for drafts only: one editor from
    // before and two new ones make 3.
    EXPECT_EQ(registry().postWindowCount(), 3);

    // Closing a window takes it off the list.
    first->close();
    // The list shrinks within close() itself; nothing here waits for the event loop.
    EXPECT_EQ(registry().postWindowCount(), 2);
    EXPECT_EQ(m_delegate->postWindowCount(), 2);
}

TEST_F(KRWindowRegistryTest, DraftsMatchByChannelDestinationAndID)
{
    // A draft's identity includes the destination, so the current one is set before the first
    // draft is opened.
    KRSettings::setString(QStringLiteral("blog-a"), SettingsKeys::CurrentDestinationUID);
    registry().showEditPost(QVariant::fromValue(makePost("", true, 7)));
    ASSERT_EQ(registry().postWindowCount(), 1);

    struct Case
    {
        const char* name;
        KRPostRef post;
        bool sameEditor;
    };
    // All cases are held against the one open editor, a draft with the number 7 in the channel
    // "default". The text "7" matches because ids are equal across types, and a missing id matches
    // nothing.
    const Case cases[] = {
        {"same draft, id as text", makePost("", true, QStringLiteral("7")), true},
        {"other id", makePost("", true, 8), false},
        {"other channel", makePost("", true, 7, "pages"), false},
        {"not a draft", makePost("", false, 7), false},
        {"no id", makePost("", true, QVariant()), false},
    };
    for (const Case& c : cases) {
        // This only looks for a window and opens none, so the cases do not affect each other.
        const bool found = registry().postWindowControllerForPost(QVariant::fromValue(c.post)) != nullptr;
        EXPECT_EQ(found, c.sameEditor) << c.name;
    }

    // Bound to another destination than the account's current one: a second editor.
    editor(0)->setBoundDestinationUID(QStringLiteral("blog-b"));
    registry().showEditPost(QVariant::fromValue(makePost("", true, 7)));
    EXPECT_EQ(registry().postWindowCount(), 2);
    registry().showEditPost(QVariant::fromValue(makePost("", true, 7)));
    EXPECT_EQ(registry().postWindowCount(), 2);

    // The identity is read from the editor's record as it is now.
    editor(1)->editingPost()->url = QStringLiteral("https://ann.example/draft");
    EXPECT_EQ(registry().postWindowControllerForPost(
                  QVariant::fromValue(makePost("https://ann.example/draft", false, 1))),
              registry().postWindows().at(1).get());
}

TEST_F(KRWindowRegistryTest, LinksAndUploadsOpenEditors)
{
    m_delegate->handleURLs({QStringLiteral("quillby://post?text=Hello%20world")}, KRUrlSource::Program);
    ASSERT_EQ(registry().postWindowCount(), 1);
    // The "%20" of the link arrives in the editor as a space.
    EXPECT_EQ(editor(0)->currentText(), QStringLiteral("Hello world"));
    // The application's menus work from the editor's window too.
    auto* menus = registry().postWindows().front()->window()->findChild<QMenuBar*>();
    ASSERT_TRUE(menus);
    EXPECT_FALSE(menus->actions().isEmpty());

    m_delegate->showReplyWithPostID(QStringLiteral("55"), QStringLiteral("bob"));
    ASSERT_EQ(registry().postWindowCount(), 2);
    EXPECT_TRUE(editor(1)->isReply());
    EXPECT_EQ(editor(1)->replyUsername(), QStringLiteral("bob"));

    // A photo of the library comes attached and cannot be removed.
    auto& center = NotificationCenter::defaultCenter();
    // The extension in capitals must still count as a photo, or the post would start with HTML
    // instead of an attachment.
    center.post(ShellNotifications::NewPostWithPhoto, nullptr,
                {{"url", "https://ann.example/uploads/cat.JPG"}, {"alt", "A cat"}});
    ASSERT_EQ(registry().postWindowCount(), 3);
    ASSERT_EQ(editor(2)->attachedPhotos().size(), 1);
    const KRPhotoRef photo = editor(2)->attachedPhotos().first();
    // The photo keeps the address it already has in the library as its published address.
    EXPECT_EQ(photo->publishedURL, QStringLiteral("https://ann.example/uploads/cat.JPG"));
    EXPECT_EQ(photo->altText, QStringLiteral("A cat"));
    EXPECT_TRUE(photo->isUndeletable);

    // Any other file starts the post with its HTML, once its size is known; no blog check on this road.
    KRSettings::setBool(false, SettingsKeys::HasBrindleBlog);
    center.post(ShellNotifications::NewPostWithPhoto, nullptr,
                {{"url", "https://ann.example/uploads/clip.mp4"},
                 {"poster", "https://ann.example/uploads/clip.jpg"},
                 {"width", 640},
                 {"height", 360}});
    // Unlike the photo above, whose editor is there at once, this editor opens later, so the count
    // has to be waited for.
    ASSERT_TRUE(waitFor([&] { return registry().postWindowCount() == 4; }));
    EXPECT_EQ(editor(3)->currentText(),
              QStringLiteral(
                  "<video src=\"https://ann.example/uploads/clip.mp4\" poster=\"https://ann.example/uploads/"
                  "clip.jpg\" width=\"640\" height=\"360\" controls=\"controls\" playsinline=\"playsinline\" "
                  "preload=\"metadata\"></video>"));
    // Covers the whole test: the clip opened an editor although the blog setting was off, and no
    // alert was shown.
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(KRWindowRegistryTest, ToolWindowsAreMadeOnceAndExportsFinish)
{
    KRCommandRouter& router = m_delegate->commandRouter();
    // The preview toggles, and its item shows whether it is visible.
    router.perform("showPreview:");
    // The mark of the item is optional, so the comparison demands that it is set and true, not
    // merely present.
    EXPECT_EQ(router.validate("showPreview:").checked, std::optional<bool>(true));
    router.perform("showPreview:");
    EXPECT_FALSE(registry().isPreviewVisible());
    EXPECT_EQ(router.validate("showPreview:").checked, std::optional<bool>(false));
    router.perform("showPreview:");
    EXPECT_TRUE(registry().isPreviewVisible());

    // Logs: shown at once the first time, refreshed on later requests.
    router.perform("showLogs:");
    NotificationCenter::defaultCenter().post(ShellNotifications::ShowLogs, nullptr);
    auto* logs = dynamic_cast<KRToolWindowStandIn*>(registry().toolWindow(KRToolWindows::Logs));
    ASSERT_TRUE(logs);
    // The command opened the window and the notification found the same one: two requests, one
    // refresh.
    EXPECT_EQ(logs->refreshCount(), 1);

    NotificationCenter::defaultCenter().post(
        ShellNotifications::ShowInfo, nullptr,
        {{"url", "https://ann.example/a.jpg"}, {"text", "A \"big\" cat"}});
    auto* info = dynamic_cast<KRToolWindowStandIn*>(registry().toolWindow(KRToolWindows::Info));
    ASSERT_TRUE(info);
    // The quotation marks are dropped on the way, so A "big" cat arrives as A big cat.
    EXPECT_EQ(info->arguments().value(KRToolWindows::KeyText).toString(), QStringLiteral("A big cat"));
    EXPECT_FALSE(info->arguments().value(KRToolWindows::KeyAI).toBool());

    // The new-bookmark window is made once and keeps the address it was first given.
    m_delegate->handleURLs({QStringLiteral("quillby://bookmark?url=https://site.example/a")},
                           KRUrlSource::Program);
    router.perform("newBookmark:");
    auto* bookmark = dynamic_cast<KRToolWindowStandIn*>(registry().toolWindow(KRToolWindows::Bookmark));
    ASSERT_TRUE(bookmark);
    // The menu command brings no address of its own and must not clear the one given by the link.
    EXPECT_EQ(bookmark->arguments().value(KRToolWindows::KeyURL).toString(),
              QStringLiteral("https://site.example/a"));

    // A running export is kept until it has finished when another starts.
    EXPECT_TRUE(router.validate("exportMarkdown:").enabled);
    router.perform("exportMarkdown:");
    // exportController() is the export started last. The pointer is kept to follow this one after
    // the next has taken its place.
    auto* first = dynamic_cast<KRToolWindowStandIn*>(registry().exportController());
    ASSERT_TRUE(first);
    first->setRunning(true);
    router.perform("exportWordPress:");
    // The new export takes the place at once while the running one moves to the finishing list, so
    // both exist side by side.
    EXPECT_EQ(dynamic_cast<KRToolWindowStandIn*>(registry().exportController())->kind(),
              KRToolWindows::WordPressExport);
    EXPECT_EQ(registry().finishingExportCount(), 1);
    first->setRunning(false);
    // The finished export is let go through the event loop, hence the wait. After it, the pointer
    // first must not be used any more.
    ASSERT_TRUE(waitFor([&] { return registry().finishingExportCount() == 0; }));
    // One that is not running is simply replaced.
    router.perform("exportBlogArchive:");
    EXPECT_EQ(registry().finishingExportCount(), 0);

    // Day One asks which journal first; Cancel makes nothing.
    KRSettings::setString(QStringLiteral("Blog"), SettingsKeys::DayOneJournalName);
    env().alerts().answerNext(1001);
    router.perform("exportDayOne:");
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Day One Blog Journal"));
    // After Cancel the controller is still the blog archive export started before, which shows
    // that a request given up does not disturb the export in place.
    EXPECT_EQ(registry().exportController()->window()->windowTitle(), KRToolWindows::BarExport);
    // No answer is set for this second request, and the alert's default answer lets the export go
    // on.
    router.perform("exportDayOne:");
    auto* dayOne = dynamic_cast<KRToolWindowStandIn*>(registry().exportController());
    ASSERT_TRUE(dayOne);
    EXPECT_EQ(dayOne->kind(), KRToolWindows::DayOneExport);
    EXPECT_EQ(dayOne->arguments().value(KRToolWindows::KeyAccount).toString(), QStringLiteral("ann"));

    // Exports need a hosted blog the account posts to.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    EXPECT_FALSE(router.validate("exportDayOne:").enabled);
    // The command is refused when performed as well as greyed out in the menu. This differs from
    // "newDocument:" without a blog, which returns true and shows an alert.
    EXPECT_FALSE(router.perform("exportMarkdown:"));
}

TEST_F(KRWindowRegistryTest, ImportersReplaceTheOpenOneOfTheirKind)
{
    ScriptedOpenPanel panel;
    // The panel is installed for as long as this object lives. It is declared after the panel, so
    // it is destroyed first and no destroyed panel stays installed.
    const OpenPanel::Scoped installed(&panel);
    KRCommandRouter& router = m_delegate->commandRouter();
    // One answer for two requests: the second import finds the list empty and so is cancelled.
    panel.answers = {QStringLiteral("/data/one.bar")};
    router.perform("importBlogArchive:");
    auto* first = dynamic_cast<KRToolWindowStandIn*>(registry().importer(KRToolWindows::BlogImport));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->arguments().value(KRToolWindows::KeyPath).toString(), QStringLiteral("/data/one.bar"));
    EXPECT_EQ(panel.requests.last().allowedTypes, (QStringList{"bar", "zip"}));
    // Closing the importer may delete its window. QPointer then turns null instead of dangling,
    // and the check below accepts a window that is gone as well as a hidden one.
    QPointer<QWidget> firstWindow = first->window();
    ASSERT_TRUE(firstWindow->isVisible());

    // Cancelled: the importer that was open is closed all the same, and nothing new opens.
    router.perform("importBlogArchive:");
    EXPECT_FALSE(registry().importer(KRToolWindows::BlogImport));
    EXPECT_TRUE(!firstWindow || !firstWindow->isVisible());

    panel.answers = {QStringLiteral("/data/instagram/posts_1.json"), QStringLiteral("/data/glass")};
    router.perform("importInstagram:");
    router.perform("importGlass:");
    // The two blog imports took requests 0 and 1, so 2 is Instagram, which asks for a JSON file,
    // and 3 is Glass, which asks for a folder.
    EXPECT_TRUE(panel.requests.at(2).message.startsWith(QStringLiteral("Unzip your Instagram")));
    EXPECT_EQ(panel.requests.at(2).allowedTypes, QStringList{"json"});
    EXPECT_TRUE(panel.requests.at(3).chooseFolder);
    EXPECT_TRUE(registry().importer(KRToolWindows::InstagramImport));
    // Both are open together, as an importer gives way only to another of its own kind.
    EXPECT_TRUE(registry().importer(KRToolWindows::GlassImport));
}

TEST_F(KRWindowRegistryTest, TheApplicationsOwnItems)
{
    KRCommandRouter& router = m_delegate->commandRouter();
    // A disabled item still gets its title from validate(), so the menu reads properly with
    // nothing to copy.
    const KRMenuItemState copyLink = router.validate("copyLinkOrHTML:");
    EXPECT_FALSE(copyLink.enabled);
    EXPECT_EQ(copyLink.title, QStringLiteral("Copy Link"));
    EXPECT_EQ(router.validate("newDocument:").title, QStringLiteral("New Post"));
    EXPECT_FALSE(router.validate("dictateNote:").enabled);
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    // The same router gives the new answer at once, so the setting is read at each validation and
    // not kept from the start.
    EXPECT_TRUE(router.validate("dictateNote:").enabled);
    // Commands of the main window are not there before it is.
    EXPECT_FALSE(router.validate("performFindPanelAction:", 1).enabled);
}

TEST_F(KRWindowRegistryTest, TagEditorsAreSheetsOfTheMainWindow)
{
    // Without a main window (the welcome state) nothing opens.
    m_delegate->editTagsWithBookmarkID(QStringLiteral("41"));
    // The request went through the delegate, which has no main window in this test.
    EXPECT_FALSE(registry().editTagsController());

    QWidget mainWindow;
    mainWindow.show();
    // Goes to the registry directly, because here the test supplies the window the sheet is to
    // belong to.
    registry().editTagsWithBookmarkID(QStringLiteral("42"), &mainWindow);
    auto* tags = dynamic_cast<KRToolWindowStandIn*>(registry().editTagsController());
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->arguments().value(KRToolWindows::KeyBookmarkID).toString(), QStringLiteral("42"));
    // Being a child of the main window is what makes the editor a sheet of it.
    EXPECT_EQ(tags->window()->parentWidget(), &mainWindow);
    EXPECT_TRUE(tags->window()->isVisible());

    // Each request makes a new one; the ended sheet lets go of it.
    registry().editTagsWithBookmarkID(QStringLiteral("43"), &mainWindow);
    // Fetched again, since the second request has put a new controller in place of the one tags
    // pointed to.
    tags = dynamic_cast<KRToolWindowStandIn*>(registry().editTagsController());
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->arguments().value(KRToolWindows::KeyBookmarkID).toString(), QStringLiteral("43"));
    tags->window()->close();
    // The registry lets go of the closed sheet through the event loop, so this is waited for. From
    // here on tags must not be used.
    ASSERT_TRUE(waitFor([&] { return !registry().editTagsController(); }));
}
