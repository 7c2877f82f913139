// The New Bookmark window against the local service and a page host: the
// summary road, the one request per save, and the service's failures.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "library/KRBookmarkController.h"
#include "platform/Dispatch.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/seams/KRLocalModel.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/QBProgressSpinner.h"

namespace {

// A model that is present and answers `answer`, noting the prompts.
class FakeLocalModel : public KRLocalModelStandIn
{
public:
    // The white space at both ends shows whether the summary is trimmed, and the accents whether
    // it survives form encoding.
    QString answer = QStringLiteral("  A café serves crème brûlée.\n");
    QStringList prompts;
    bool isLocalModelAvailable() const override { return true; }
    // The answer is copied when the prompt arrives, so a test that changes it later does not alter
    // a reply already under way.
    void runPrompt(const QString& prompt, std::function<void(const QString&)> completion) override
    {
        prompts << prompt;
        Dispatch::main([completion, text = answer] { completion(text); });
    }
};

// Starts each test signed in, with the bookmark window open and a fake model in place of the local
// one. Whether the model is asked depends on the setting, which the tests choose through useAI.
class KRBookmarkControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // The pages live on a host apart from the service, so page downloads and bookmark posts
        // are counted separately.
        ServiceRoutes::installBookmarkPages(env().otherHost());
        bookmark = std::make_unique<KRBookmarkController>();
        bookmark->showBookmarkWindow();
    }
    void TearDown() override
    {
        // Destroyed here rather than with the members, which would be after the base class has
        // taken its environment down.
        bookmark.reset();
        QuillbyTest::TearDown();
    }

    void useAI(bool on) { KRSettings::setBool(on, SettingsKeys::IsUsingAI); }
    int posts() { return env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub")); }
    // Needs at least one recorded post, because last() may not be called on an empty list.
    RecordedRequest lastPost() { return env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub")).last(); }
    // A timeout is a fatal failure inside this helper, which ends the helper but not the test that
    // called it.
    void saveAndWait()
    {
        bookmark->saveBookmark();
        ASSERT_TRUE(waitFor([&] { return !bookmark->isSaving(); }));
    }

    FakeLocalModel model;
    // Declared after the model and before the controller. Members are destroyed in reverse order,
    // so the fake is uninstalled before it is destroyed.
    KRLocalModel::Scoped installed{&model};
    std::unique_ptr<KRBookmarkController> bookmark;
};

} // namespace

TEST_F(KRBookmarkControllerTest, ALatin1PageIsSummarisedFromItsArticle)
{
    useAI(true);
    const QString page = env().otherHost().baseUrl() + QStringLiteral("/articles/cafe");
    bookmark->urlField()->setText(page);
    bookmark->saveBookmark();
    // Read before events are processed again, so saveBookmark itself must have set this text
    // before returning.
    EXPECT_EQ(bookmark->statusField()->text(), QStringLiteral("Downloading page..."));
    ASSERT_TRUE(waitFor([&] { return !bookmark->isSaving(); }));

    ASSERT_EQ(model.prompts.size(), 1);
    const QString prompt = model.prompts.first();
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Summarize the following text in one short sentence. Do not start the "
                                                 "summary with the text \"The author\" or \"The writer\" or \"The "
                                                 "speaker\".\n\n")));
    // The page is served as Latin-1; read as UTF-8, these accented letters would be lost.
    EXPECT_TRUE(prompt.contains(QStringLiteral("crème brûlée"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("déjà vu")));
    // Pieces of the page around the article: text, a script and a style rule that would mislead
    // the summary.
    for (const char* clutter : {"Subscribe", "Copyright", "document.title", "Archive of everything", "color:red"})
        EXPECT_FALSE(prompt.contains(QString::fromLatin1(clutter))) << clutter;

    ASSERT_EQ(posts(), 1);
    const RecordedRequest post = lastPost();
    EXPECT_EQ(post.formValue("h"), QStringLiteral("entry"));
    // The content field must be sent although it is empty, so the raw body is searched. It may
    // stand before another field or at the very end.
    EXPECT_TRUE(post.body.contains("content=&") || post.body.endsWith("content=")) << post.body.toStdString();
    EXPECT_EQ(post.formValue("bookmark-of"), page);
    EXPECT_EQ(post.formValue("summary"), QStringLiteral("A café serves crème brûlée."));
    EXPECT_FALSE(bookmark->window()->isVisible()) << "a saved bookmark closes the window";
    // The page's host must not receive the user's token.
    EXPECT_TRUE(env().otherHost().requests().first().header("authorization").isEmpty());
}

TEST_F(KRBookmarkControllerTest, TwoSavesSendOneRequest)
{
    useAI(false);
    bookmark->urlField()->setText(QStringLiteral("https://example.org/post"));
    bookmark->saveBookmark();
    EXPECT_EQ(bookmark->statusField()->text(), QStringLiteral("Bookmarking...")) << "no page step without AI";
    EXPECT_TRUE(bookmark->progressSpinner()->isAnimating());
    // No events are processed since the first save, so this click meets a save that is still under
    // way.
    bookmark->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !bookmark->isSaving(); }));
    // Gives a second request that was merely queued the chance to show up before the posts are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(posts(), 1);
    EXPECT_FALSE(lastPost().body.contains("summary"));
    EXPECT_TRUE(model.prompts.isEmpty());
    EXPECT_TRUE(env().otherHost().requests().isEmpty());
}

TEST_F(KRBookmarkControllerTest, NoSummaryWithoutAPageOrAnAnswer)
{
    useAI(true);
    struct Case
    {
        const char* name;
        QString url;
        QString answer;
    };
    // The first two addresses must be turned away before a download, and their answers would show
    // up in the post if the model were asked. The third page is downloaded and summarised, but its
    // answer trims down to nothing.
    const Case cases[] = {
        {"a file address is not fetched", QStringLiteral("file:///etc/passwd"), QStringLiteral("Secrets.")},
        {"an address that does not parse", QStringLiteral("not a url"), QStringLiteral("Nothing.")},
        {"an answer of white space", env().otherHost().baseUrl() + QStringLiteral("/articles/quiet-mornings"),
         QStringLiteral("  \n\t ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.answer = c.answer;
        bookmark->showBookmarkWindowWithURL(c.url);
        saveAndWait();
        // The field has to be missing altogether, not sent with an empty value.
        EXPECT_FALSE(lastPost().body.contains("summary=")) << lastPost().body.toStdString();
        // Skipping the summary does not stop the save: even the text that does not parse is posted
        // as it stands.
        EXPECT_EQ(lastPost().formValue("bookmark-of"), c.url);
    }
    EXPECT_EQ(model.prompts.size(), 1) << "only the page that was fetched is summarised";
}

TEST_F(KRBookmarkControllerTest, TheServicesErrorStaysInTheWindow)
{
    useAI(false);
    const QString path = QStringLiteral("/micropub");
    struct Case
    {
        const char* name;
        ScriptedAnswer answer;
        QString message;
    };
    ScriptedAnswer serverError = ScriptedAnswer::text("Internal Server Error", "text/plain", 500);
    // Builds the response that the scripted 500 leads to, so the expected text comes from the
    // program's own message function instead of a copy of its wording.
    HttpResponse failed;
    failed.hasResponse = true;
    failed.statusCode = 500;
    failed.error = HttpError::badStatus(500, QVariant());
    // A 200 answer counts as a failure when it carries an error. The description is preferred to
    // the error code, and an error such as the number 3 falls back to the general text.
    const Case cases[] = {
        {"an error in a 200 answer", ScriptedAnswer::json(QVariantMap{{"error", "Bookmark limit reached"}}),
         QStringLiteral("Bookmark limit reached")},
        {"the description wins",
         ScriptedAnswer::json(QVariantMap{{"error", "invalid"}, {"error_description", "The address is not valid."}}),
         QStringLiteral("The address is not valid.")},
        {"an error that is not text", ScriptedAnswer::json(QVariantMap{{"error", 3}}),
         QStringLiteral("Could not save bookmark.")},
        {"a 500 without JSON", serverError, qb_networkMessageWithResponse(failed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env().service().script(QStringLiteral("POST"), path, c.answer);
        bookmark->showBookmarkWindowWithURL(QStringLiteral("https://example.org/a"));
        saveAndWait();
        EXPECT_EQ(bookmark->statusField()->text(), c.message);
        EXPECT_FALSE(bookmark->warningIconView()->isHidden());
        EXPECT_FALSE(bookmark->progressSpinner()->isAnimating());
        EXPECT_TRUE(bookmark->window()->isVisible());
        // The address is kept so that the user can correct it or try again.
        EXPECT_EQ(bookmark->urlField()->text(), QStringLiteral("https://example.org/a"));
    }
    // An empty address still goes to the service, which decides.
    bookmark->showBookmarkWindowWithURL(QString());
    // Opening without an address may fill the field from the clipboard, so it is emptied by hand.
    bookmark->urlField()->clear();
    // Nothing is scripted for this save, so the message that follows is the local service's own
    // answer.
    saveAndWait();
    EXPECT_EQ(lastPost().formValue("bookmark-of"), QString());
    EXPECT_EQ(bookmark->statusField()->text(), QStringLiteral("The bookmark needs a URL."));
}

TEST_F(KRBookmarkControllerTest, TheAddressComesFromTheLinkElseFromTheClipboard)
{
    // A clipboard address with the ftp scheme must not be offered.
    QApplication::clipboard()->setText(QStringLiteral("ftp://example.org/file"));
    bookmark->prepareBookmarkWindowWithURL(QString());
    EXPECT_EQ(bookmark->urlField()->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("https://example.org/from-clipboard"));
    bookmark->showBookmarkWindow();
    EXPECT_EQ(bookmark->urlField()->text(), QStringLiteral("https://example.org/from-clipboard"));

    // The clipboard still holds a web address here, so this also shows that the link takes
    // precedence over it.
    auto linked = KRBookmarkController::toolWindowFactory(nullptr)(
        KRToolWindows::Bookmark, {{KRToolWindows::KeyURL, QStringLiteral("https://example.org/linked")}});
    ASSERT_TRUE(linked);
    linked->window()->show();
    // The factory returns the general tool window type; the cast relies on the Bookmark kind being
    // made as a KRBookmarkController.
    auto* controller = static_cast<KRBookmarkController*>(linked.get());
    EXPECT_EQ(controller->urlField()->text(), QStringLiteral("https://example.org/linked"));
    // Hiding and showing the window must drop this edit and bring back the address it was opened
    // with.
    controller->urlField()->setText(QStringLiteral("edited"));
    linked->window()->hide();
    linked->window()->show();
    EXPECT_EQ(controller->urlField()->text(), QStringLiteral("https://example.org/linked")) << "the link's address again";
    EXPECT_TRUE(controller->statusField()->isHidden());
}
