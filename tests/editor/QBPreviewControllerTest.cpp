/*
 * Runs the preview window against the fixture's settings, clock and scripted host, and checks what
 * comes out: page HTML, load counts, photo files, the template made from a blog's theme and the
 * warning field. Content arrives either from an editor window, on the test clock, or from feed(),
 * which hands over title, text and photos directly. Theme tests store a blog address and the theme
 * setting or a click on the checkbox starts the download, which must end before the template file
 * or the page is checked. html() and pageLoads() are right as soon as a feed is handled, while the
 * web view loads in its own time, so checks on it sit behind waitFor.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantAnimation>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include "editor/EditorNotifications.h"
#include "editor/QBPreviewController.h"
#include "platform/AppFolders.h"
#include "platform/WebPageView.h"
#include "shell/helpers/NamedColors.h"
#include "testing/ScriptedAnswer.h"
#include "testing/routes/BlogThemeRoutes.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"

namespace {

// Reaches the page's navigation decision, as a click in it would.
bool clickLink(WebPageView* page, const QUrl& url)
{
    // False means that the page refuses to follow the link itself. Where the link went instead has
    // to be read from the fixture's opener.
    return page->acceptsNavigation(url, WebNavigationType::LinkClicked, true);
}

// A file that cannot be opened reads as an empty string, and then every check that some text is
// absent would pass. Pair such checks with one for text that must be there.
QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Both helpers change state outside any window, the current preview and the settings, so a test
// may call them before or after it creates its preview.
class QBPreviewControllerTest : public EditorTest
{
protected:
    // Stores the content in the controller's static state and then posts the same values as a
    // change notification. The stored state serves windows made later: the theme tests feed first,
    // create the window afterwards and still find the words in its page.
    void feed(const QString& title, const QString& markdown, const QList<KRPhotoRef>& photos = {})
    {
        // The notification carries variants, so each photo reference is wrapped on its own and the
        // photos travel as a QVariantList.
        QVariantList list;
        for (const KRPhotoRef& photo : photos)
            list << QVariant::fromValue(photo);
        // As the front editor window feeds the preview.
        QBPreviewController::setCurrentPreviewTitle(title, markdown, photos);
        NotificationCenter::defaultCenter().post(EditorNotifications::EditorWindowTextDidChange, nullptr,
                                                 {{EditorNotifications::KeyTitle, title},
                                                  {EditorNotifications::KeyMarkdown, markdown},
                                                  {EditorNotifications::KeyPhotos, list}});
    }
    // The path picks the theme, while the host stays the same. Template files are named after the
    // host, so the themes share one file, 127.0.0.2.html, and a test that goes through several
    // must remove it in between.
    void useBlog(const QString& path)
    {
        ServiceRoutes::installBlogThemeRoutes(env().otherHost());
        KRSettings::setString(env().otherHost().baseUrl() + path, SettingsKeys::CurrentDestinationUID);
    }
};

TEST_F(QBPreviewControllerTest, ItFollowsTheFrontEditorAndReloadsOnlyAVisibleChangedPage)
{
    // Nothing here calls feed(): the text goes into a real editor window, whose own interval has
    // to carry it to the preview.
    delegate().commandRouter().perform(KRCommands::newDocument);
    registry().showPostWithText(QStringLiteral("The *second* post"));
    QBPreviewController preview;
    preview.show();
    // (An earlier feed of this run may have given it a first page.)
    const int before = preview.pageLoads();

    // The front editor feeds it within half a second; the page shows once loaded.
    env().clock().advance(KRPostWindowController::kPreviewIntervalMs);
    EXPECT_TRUE(preview.html().contains(QStringLiteral("The <em>second</em> post")));
    EXPECT_EQ(preview.pageLoads(), before + 1);
    // The HTML and the load count change with the feed, but the view appears only when its load
    // has ended, so this one is waited for.
    ASSERT_TRUE(waitFor([&preview] { return preview.webView()->isVisible(); }));

    // The same page again is not reloaded.
    env().clock().advance(KRPostWindowController::kPreviewIntervalMs);
    EXPECT_EQ(preview.pageLoads(), before + 1);

    // Hidden, it does not follow; shown again, the next feed brings it up to date.
    preview.hide();
    // The edit and a full interval both fall into the time the preview is hidden, so a count still
    // at before + 1 shows that the feed was passed over. After show() one more interval has to go
    // by, and before + 2 means a single load caught up with the edit.
    editor()->textView()->appendPlainText(QStringLiteral("More."));
    env().clock().advance(KRPostWindowController::kPreviewIntervalMs);
    EXPECT_EQ(preview.pageLoads(), before + 1);
    preview.show();
    env().clock().advance(KRPostWindowController::kPreviewIntervalMs);
    EXPECT_EQ(preview.pageLoads(), before + 2);
    EXPECT_TRUE(preview.html().contains(QStringLiteral("More.")));
}

// The window has no menu bar, so Close needs a key of its own; the page's
// view holds the focus once shown.
TEST_F(QBPreviewControllerTest, CtrlWClosesTheWindowAndItOpensAgain)
{
    QBPreviewController preview;
    preview.show();
    // Qt matches shortcuts against the active window, and show() alone does not guarantee that the
    // preview has become it.
    QApplication::setActiveWindow(&preview);
    feed(QStringLiteral("Closing"), QStringLiteral("With a key."));
    ASSERT_TRUE(waitFor([&preview] { return preview.webView()->isVisible(); }));

    // This first round sends the key to the window itself; the second, after reopening, sends it
    // to the widget inside that holds the focus.
    QTest::keyClick(&preview, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(preview.isVisible());

    preview.show();
    QApplication::setActiveWindow(&preview);
    preview.webView()->setFocus();
    // focusWidget() is null when no widget has the focus, and then the page's view takes the key.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : preview.webView();
    QTest::keyClick(focused, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(preview.isVisible());
}

TEST_F(QBPreviewControllerTest, TheFirstPageFadesInOverTheWindowsBackground)
{
    QBPreviewController preview;
    preview.show();
    // The flag asks for the dark variant: false here, and true once the palette has been switched
    // at the end of the test.
    const QColor light = qb_namedColor(QStringLiteral("color_preview_background"), false);
    EXPECT_EQ(preview.palette().color(QPalette::Window), light);
    // Nothing loaded yet: the window shows its background alone.
    EXPECT_FALSE(preview.webView()->isVisible());
    EXPECT_FALSE(preview.fadeCover()->isVisible());

    // As each load ends: the first one starts the fade with the page fully covered.
    int loads = 0;
    int fadesStarted = 0;
    QColor coverAtStart;
    // Connected before the feed, so the end of the first load cannot be missed. The cover has to
    // be looked at inside the handler, because the fade moves on as soon as the event loop runs
    // again.
    QObject::connect(preview.webView(), &WebPageView::loadFinished, &preview, [&](bool ok) {
        // (A page of an earlier feed may be cut short by this one.)
        if (!ok)
            return;
        ++loads;
        // fadeIn() is null while no fade runs. A current time of 0 marks a fade that has only just
        // begun, so one already under way is not counted again.
        if (preview.fadeIn() && preview.fadeIn()->currentTime() == 0) {
            ++fadesStarted;
            EXPECT_TRUE(preview.webView()->isVisible());
            EXPECT_TRUE(preview.fadeCover()->isVisible());
            // Reads a pixel of the cover as it is drawn, a little inside the corner, so this tests
            // the painted colour and not just a palette entry.
            coverAtStart = preview.fadeCover()->grab().toImage().pixelColor(5, 5);
        }
    });
    feed(QStringLiteral("Fading"), QStringLiteral("In."));
    ASSERT_TRUE(waitFor([&loads] { return loads == 1; }));
    EXPECT_EQ(fadesStarted, 1);
    EXPECT_EQ(coverAtStart, light);
    // The fade may have run out during the wait, so it is looked up again. If it still runs,
    // jumping to its full duration stops the animation within the call, which is why the cover is
    // expected to be hidden and fadeIn() null right afterwards.
    if (QVariantAnimation* fade = preview.fadeIn()) {
        EXPECT_EQ(fade->duration(), QBPreviewController::kFadeInMs);
        fade->setCurrentTime(fade->duration());
    }
    EXPECT_FALSE(preview.fadeCover()->isVisible());
    EXPECT_EQ(preview.fadeIn(), nullptr);

    // Later pages replace it without a fade.
    feed(QStringLiteral("Fading"), QStringLiteral("In, again."));
    ASSERT_TRUE(waitFor([&loads] { return loads == 2; }));
    EXPECT_EQ(fadesStarted, 1);
    EXPECT_FALSE(preview.fadeCover()->isVisible());

    // The background follows the desktop's light or dark look.
    const QPalette original = QGuiApplication::palette();
    // Both roles change, so the application gets light text on a dark window. The window's colour
    // is checked straight after the post, so it has to be updated while the notification is being
    // handled.
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    QGuiApplication::setPalette(dark);
    NotificationCenter::defaultCenter().post(ShellNotifications::DarkModeAppearanceDidChange, nullptr);
    EXPECT_EQ(preview.palette().color(QPalette::Window),
              qb_namedColor(QStringLiteral("color_preview_background"), true));
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    QGuiApplication::setPalette(original);
}

TEST_F(QBPreviewControllerTest, PhotosAreWrittenOnceAndServedByTheirId)
{
    QBPreviewController preview;
    preview.show();
    QList<KRPhotoRef> photos;
    // Solid red and solid blue differ fully in the red channel, 255 against 0, which later tells
    // which file holds which photo.
    for (const Qt::GlobalColor color : {Qt::red, Qt::blue}) {
        auto photo = std::make_shared<KRPhoto>();
        photo->thumbnailImage = QImage(40, 30, QImage::Format_RGB32);
        photo->thumbnailImage.fill(color);
        photos << photo;
    }
    const int before = preview.pageLoads();
    // Both feeds carry the same photo objects with different text. The new text makes each feed a
    // new page, hence before + 2, while the photos are written for the first feed only, hence 2
    // files and not 4.
    feed(QStringLiteral("Two"), QStringLiteral("Photos:"), photos);
    feed(QStringLiteral("Two"), QStringLiteral("Photos, again:"), photos);
    EXPECT_EQ(preview.photosWritten(), 2);
    EXPECT_EQ(preview.pageLoads(), before + 2);
    const QStringList images = [&preview] {
        QStringList found;
        static const QRegularExpression image(QStringLiteral("<img src=\"quillby-preview://preview/photo/([^\"]+)\">"));
        for (auto it = image.globalMatch(preview.html()); it.hasNext();)
            found << it.next().captured(1);
        return found;
    }();
    // Asserted and not just expected, because at() and first() below need the entries to exist.
    ASSERT_EQ(images.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString path = preview.photoPath(images.at(i));
        EXPECT_TRUE(path.startsWith(AppFolders::temporaryFolder()));
        // A threshold of 200 instead of exactly 255 leaves room for an image format that shifts
        // colours slightly.
        EXPECT_EQ(QImage(path).pixelColor(5, 5).red() > 200, i == 0);
    }
    EXPECT_TRUE(preview.html().contains(QStringLiteral("<h1 class=\"p-name\">Two</h1>")));

    // A title with markup is shown as text; the page's text says so.
    feed(QStringLiteral("<b>x</b>"), QStringLiteral("Body"));
    ASSERT_TRUE(waitFor([&preview] { return preview.webView()->isVisible(); }));
    QString shown;
    ASSERT_TRUE(waitFor([&] {
        // The text comes back through a callback, so each round asks again and lets the event loop
        // run for 20 ms before looking. The view was visible already from the photo pages, so the
        // first answers may still hold an older page's text.
        preview.webView()->toPlainText([&shown](const QString& text) { shown = text; });
        QTest::qWait(20);
        return shown.contains(QStringLiteral("<b>x</b>"));
    }));

    // The files go when the program quits.
    const QString first = preview.photoPath(images.first());
    preview.cleanupTempFiles();
    EXPECT_FALSE(QFile::exists(first));
}

TEST_F(QBPreviewControllerTest, TheBlogsThemeBecomesATemplateThatRunsNothing)
{
    // Blog, setting and text are in place before the window exists, so it starts from the stored
    // choice and no click on the checkbox is needed.
    useBlog(QStringLiteral("/themes/h-entry/"));
    KRSettings::setBool(true, QBPreviewController::IsUsingBlogThemePreview);
    feed(QStringLiteral("My title"), QStringLiteral("My **words**"));
    QBPreviewController preview;
    preview.show();
    // The path is known before the download ends, because it depends on the blog's host and not on
    // what the theme contains.
    const QString path = preview.currentTemplatePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Quillby/Templates/127.0.0.2.html"))) << path.toStdString();
    ASSERT_TRUE(waitFor([&preview] { return !preview.isDownloadingTheme(); }));
    // This is the template as saved on disk; html() further down is the same template filled with
    // the fed title and words.
    const QString made = fileText(path);
    // The blog's own scheme and port stay: the styles load from where the blog is.
    EXPECT_TRUE(made.contains(QStringLiteral("href=\"%1/themes/h-entry/style.css\"").arg(env().otherHost().baseUrl())))
        << made.toStdString();
    EXPECT_TRUE(made.contains(QStringLiteral("href=\"favicon.png\"")));
    EXPECT_FALSE(made.contains(QStringLiteral("script")));
    EXPECT_FALSE(made.contains(QStringLiteral("onclick")));
    EXPECT_FALSE(made.contains(QStringLiteral("onload")));
    EXPECT_TRUE(preview.html().contains(QStringLiteral("<header class=\"site\">Ann's blog</header>")));
    EXPECT_TRUE(preview.html().contains(QStringLiteral("<h1 class=\"p-name\">My title</h1>")));
    EXPECT_TRUE(preview.html().contains(QStringLiteral("<strong>words</strong>")));
    EXPECT_FALSE(preview.warningField()->isVisible());
    // Loaded, the page keeps its own title: nothing in it ran.
    ASSERT_TRUE(waitFor([&preview] { return preview.webView()->isVisible(); }));
    EXPECT_EQ(preview.webView()->title(), QStringLiteral("Newest post"));

    // Only web and mail links go to the browser, and the page stays.
    const int loads = preview.pageLoads();
    // The page refuses all four links, so the return value alone does not tell them apart. The
    // opener's record does: the https and mailto links arrive there in this order, and the file
    // and javascript links leave nothing.
    for (const char* link : {"https://127.0.0.2/about", "mailto:ann@example.com", "file:///etc/passwd",
                             "javascript:alert(1)"})
        EXPECT_FALSE(clickLink(preview.webView(), QUrl(QString::fromLatin1(link))));
    EXPECT_EQ(env().opener().opened(),
              (QList<QUrl>{QUrl("https://127.0.0.2/about"), QUrl("mailto:ann@example.com")}));
    EXPECT_EQ(preview.pageLoads(), loads);

    // Unticked, the template goes and the built-in one serves.
    preview.useThemeCheckbox()->click();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(KRSettings::boolForKey(QBPreviewController::IsUsingBlogThemePreview));
    EXPECT_FALSE(preview.html().contains(QStringLiteral("Ann's blog")));
}

TEST_F(QBPreviewControllerTest, EachThemeFailureShowsItsWarningAndTheBuiltInTemplate)
{
    // The built-in template's markup around the fed text, used below to recognise the fallback
    // page.
    const QString builtInPage = QStringLiteral("<div class=\"e-content\"><p>Words</p>");
    const QString entryPage = QStringLiteral("/themes/h-entry/2026/12/17/newest.html");
    // One row per theme or failure. A null warning means that the theme works, and breakIt, where
    // set, spoils something just before the download starts.
    const struct
    {
        const char* blog;
        const char* warning;
        bool makesTemplate;
        std::function<void(const QString& templatePath)> breakIt;
    } cases[] = {
        {"/themes/article/", nullptr, true, {}},
        {"/themes/no-entry/", "This theme does not support previews", false, {}},
        {"/themes/no-permalink/", "Error parsing permalink in template", false, {}},
        {"/themes/lost-entry/", "This theme does not support previews", false, {}},
        // The entry page's connection breaks off.
        {"/themes/h-entry/", "Error downloading permalink template", false,
         [&](const QString&) {
             // Only the entry page's answer is dropped. The blog's home page still loads, so the
             // failure falls into the second download and gets that step's warning.
             env().otherHost().script(QStringLiteral("GET"), entryPage, ScriptedAnswer::dropped());
         }},
        // The Templates folder cannot be written: a file stands in its place.
        {"/themes/h-entry/", "Error saving template HTML", false,
         [](const QString& path) {
             // With a plain file at the folder's path, neither the folder nor anything in it can
             // be created, even by a user whom permissions would not stop.
             const QString folder = QFileInfo(path).path();
             ASSERT_TRUE(QDir(folder).removeRecursively());
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    feed(QStringLiteral("T"), QStringLiteral("Words"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning ? c.warning : c.blog);
        useBlog(QString::fromLatin1(c.blog));
        QBPreviewController preview;
        preview.show();
        const QString path = preview.currentTemplatePath();
        // The rows share one file name. A template left by the row before would make the isFile()
        // check below tell nothing about this row.
        QBPreviewController::removeTemplate(path);
        if (c.breakIt)
            c.breakIt(path);
        // Ticking the box starts the download, so whatever breakIt does must be done by now.
        preview.useThemeCheckbox()->click();
        ASSERT_TRUE(waitFor([&preview] { return !preview.isDownloadingTheme(); }));
        EXPECT_EQ(QFileInfo(path).isFile(), c.makesTemplate);
        EXPECT_EQ(preview.warningField()->isVisible(), c.warning != nullptr);
        if (c.warning) {
            EXPECT_EQ(preview.warningField()->toolTip(), QString::fromLatin1(c.warning));
            EXPECT_TRUE(preview.html().contains(builtInPage));
        }
        // Unticks the box again, which turns the stored setting off. The next row's window then
        // starts without the theme, and its first click turns it on.
        preview.useThemeCheckbox()->click();
        // Clears away the file that the last row puts in the folder's place. In the other rows the
        // path is a folder, which QFile::remove does not delete.
        QFile::remove(QFileInfo(path).path());
    }

    // A blog that cannot be reached.
    KRSettings::setString(QStringLiteral("http://127.0.0.1:9/"), SettingsKeys::CurrentDestinationUID);
    QBPreviewController preview;
    preview.show();
    // Here the first of the two downloads fails, so the warning names the blog template and not
    // the permalink template.
    preview.useThemeCheckbox()->click();
    ASSERT_TRUE(waitFor([&preview] { return !preview.isDownloadingTheme(); }));
    EXPECT_EQ(preview.warningField()->toolTip(), QStringLiteral("Error downloading blog template"));
    EXPECT_TRUE(preview.html().contains(builtInPage));
    preview.useThemeCheckbox()->click();
}

TEST_F(QBPreviewControllerTest, TheAccountsBlogIsFetchedAtItsOwnAddress)
{
    // A blog served over plain http on a port, as a local one is.
    ServiceRoutes::installBlogThemeRoutes(env().otherHost());
    const QString blog = env().otherHost().baseUrl() + QStringLiteral("/themes/h-entry/");
    // With the destination empty, the account's default site is used instead, and its http scheme
    // and port have to survive into the download and the style links.
    KRSettings::setString(QString(), SettingsKeys::CurrentDestinationUID);
    KRSettings::setString(blog, SettingsKeys::AccountDefaultSite);
    EXPECT_EQ(QBPreviewController::currentBlogURL(), blog);
    KRSettings::setBool(true, QBPreviewController::IsUsingBlogThemePreview);
    feed(QStringLiteral("My title"), QStringLiteral("My words"));
    QBPreviewController preview;
    preview.show();
    ASSERT_TRUE(waitFor([&preview] { return !preview.isDownloadingTheme(); }));
    // The tooltip is printed on failure, as its text tells which step of the download went wrong.
    EXPECT_FALSE(preview.warningField()->isVisible()) << preview.warningField()->toolTip().toStdString();
    const QString path = preview.currentTemplatePath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Templates/127.0.0.2.html"))) << path.toStdString();
    EXPECT_TRUE(fileText(path).contains(
        QStringLiteral("href=\"%1/themes/h-entry/style.css\"").arg(env().otherHost().baseUrl())));
    EXPECT_TRUE(preview.html().contains(QStringLiteral("<header class=\"site\">Ann's blog</header>")));
    EXPECT_TRUE(preview.html().contains(QStringLiteral("<h1 class=\"p-name\">My title</h1>")));
    // Falling back to the account's site must not store it as the chosen destination.
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID).isEmpty());
    preview.useThemeCheckbox()->click();

    // An address without a path is the blog's root.
    KRSettings::setString(QStringLiteral("http://127.0.0.1:8080"), SettingsKeys::AccountDefaultSite);
    // Only the closing slash is added; scheme and port stay as stored.
    EXPECT_EQ(QBPreviewController::currentBlogURL(), QStringLiteral("http://127.0.0.1:8080/"));
}

TEST_F(QBPreviewControllerTest, WithoutADestinationThePreviewUsesTheAccountsBlogAndChoosesNothing)
{
    KRSettings::setString(QString(), SettingsKeys::CurrentDestinationUID);
    QBPreviewController preview;
    // The test sets no site of its own, so this address comes from the account that the fixture
    // provides.
    EXPECT_EQ(QBPreviewController::currentBlogURL(), QStringLiteral("https://ann.example/"));
    EXPECT_TRUE(preview.currentTemplatePath().endsWith(QStringLiteral("/Templates/ann.example.html")));
    // Asking for the blog's address and template path only reads. If it stored a destination,
    // merely opening a preview would choose a blog for the user.
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID).isEmpty());
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::CurrentDestinationName).isEmpty());
}
