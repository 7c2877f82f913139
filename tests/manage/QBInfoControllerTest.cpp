// The upload info window against the local service: what it shows for a file,
// copying, editing and saving the description, a failed save, and how it
// follows the grid's selection and the poll's description updates.

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "manage/QBInfoController.h"
#include "manage/UploadsNotifications.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "testing/UploadsLibrary.h"
#include "timeline/QBProgressSpinner.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/QuillbyTest.h"

// Drives one info window through its real buttons and compares three things: what its widgets
// show, which POSTs the local service received, and the description the service holds afterwards.
// A file reaches the window either by a direct setup() call or, in most tests, through post(),
// which sends the same url, text and ai values by way of the notification center. Saves are
// answered asynchronously, so tests wait with waitFor before they read an outcome. Where the order
// of answers matters, a gate holds an answer back until the test has changed the window's state.
class QBInfoControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // The save test expects this value back as the mp-destination field.
        KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
        m_sea = service().baseUrl() + QStringLiteral("/uploads/2026/sea.jpg");
        m_dunes = service().baseUrl() + QStringLiteral("/uploads/2026/dunes.jpg");
        UploadsLibrary::addUpload(service(), {m_sea, {}, 0, 0, QStringLiteral("Waves at dusk"), true});
        UploadsLibrary::addUpload(service(), {m_dunes, {}, 0, 0, QStringLiteral("Dunes")});
        m_info.window()->show();
    }

    LocalService& service() { return env().service(); }
    // A request is listed once it arrives, even while its answer is held; the gate tests use this
    // to know that a save is out.
    QList<RecordedRequest> saves() { return service().requests("POST", "/micropub/media"); }
    QString serviceAlt(const QString& url)
    {
        // The lock is held for the whole search because the service works on the same state.
        std::lock_guard guard(service().state().mutex);
        for (const QVariantMap& upload : std::as_const(service().state().blogUploads))
            if (upload.value("url").toString() == url)
                return upload.value("alt").toString();
        // An unknown URL gives a null string, which compares equal to "", so this result alone
        // can't tell a missing file from one with an empty description.
        return {};
    }
    // What the uploads grid posts when its selection or a poll changes a file.
    void post(const QString& url, const QString& text, bool ai, bool background = false)
    {
        QVariantMap info{{"url", url}, {"text", text}, {"ai", ai}};
        // A selection leaves the key out altogether instead of sending false.
        if (background)
            info.insert(UploadsNotifications::KeyBackgroundUpdate, true);
        NotificationCenter::defaultCenter().post(UploadsNotifications::UpdateInfo, nullptr, info);
        QCoreApplication::processEvents();
    }
    void editTo(const QString& text)
    {
        m_info.textEditButton()->click();
        // A failed ASSERT here returns from editTo only; the calling test goes on with its next
        // line.
        ASSERT_TRUE(m_info.isEditing());
        // keyClicks inserts at the cursor, so text left in the field would end up mixed with the
        // typed words.
        m_info.editableTextField()->clear();
        QTest::keyClicks(m_info.editableTextField(), text);
    }
    // isHidden() asks about the widget's own hidden flag. isVisible() would also turn false
    // whenever a parent is hidden.
    bool visible(QWidget* widget) { return !widget->isHidden(); }

    QString m_sea;
    QString m_dunes;
    // Built together with the fixture, so before SetUp signs in, and destroyed after TearDown.
    QBInfoController m_info;
};

TEST_F(QBInfoControllerTest, ShowsAndCopiesTheDescription)
{
    const struct
    {
        const char* text;
        bool ai;
        // The robot mark belongs to the display only: the first case shows it but copies plain
        // "Waves at dusk". Double quotes are dropped from both, so A "quiet" bay is shown and
        // copied as A quiet bay.
        const char* shown;
        const char* copied;
        bool buttons;
    } cases[] = {
        {"Waves at dusk", true, "🤖 Waves at dusk", "Waves at dusk", true},
        {"A \"quiet\" bay", false, "A quiet bay", "A quiet bay", true},
        {"", false, "", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_info.setup({{"url", m_sea}, {"text", QString::fromUtf8(c.text)}, {"ai", c.ai}});
        EXPECT_EQ(m_info.urlField()->text(), m_sea);
        EXPECT_EQ(m_info.textField()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(visible(m_info.textCopyButton()), c.buttons);
        EXPECT_EQ(visible(m_info.textEditButton()), c.buttons);
        // The click in the previous case left "Copied" on the button, so setup() has to put the
        // label back.
        EXPECT_EQ(m_info.textCopyButton()->text(), "Copy Text");
        // A null here marks the case without a description, whose copy button is hidden and can't
        // be used.
        if (c.copied) {
            m_info.textCopyButton()->click();
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied));
            EXPECT_EQ(m_info.textCopyButton()->text(), "Copied");
        }
    }
    // The menu command without a file.
    m_info.setup({{"url", ""}, {"text", ""}, {"ai", false}});
    EXPECT_EQ(m_info.urlField()->text(), "");
    EXPECT_EQ(m_info.textField()->text(), "");
}

TEST_F(QBInfoControllerTest, UpdateSavesTheTypedDescription)
{
    // The log must exist before the save, or it would miss the notification.
    const NotificationLog updated(UploadsNotifications::UploadDidUpdate);
    post(m_sea, QStringLiteral("Waves at dusk"), true);
    editTo(QStringLiteral("Waves at \"blue\" hour"));
    EXPECT_FALSE(visible(m_info.textField()));
    EXPECT_FALSE(visible(m_info.textEditButton()));
    m_info.updateButton()->click();
    // Checked before any wait, so the spinner has to start within the click itself.
    EXPECT_TRUE(m_info.progressSpinner()->isAnimating());

    ASSERT_TRUE(waitFor([&] { return !m_info.isEditing(); }));
    // Stops the test before first() is called on an empty list.
    ASSERT_EQ(saves().size(), 1);
    const RecordedRequest save = saves().first();
    EXPECT_EQ(save.formValue("action"), "update");
    EXPECT_EQ(save.formValue("url"), m_sea);
    EXPECT_EQ(save.formValue("alt"), "Waves at \"blue\" hour") << "sent as typed";
    EXPECT_EQ(save.formValue("mp-destination"), "https://ann.example/");
    EXPECT_EQ(serviceAlt(m_sea), "Waves at \"blue\" hour");

    // Saving typed words clears the AI flag, which is what removes the robot mark from the text
    // below.
    EXPECT_FALSE(m_info.isAI());
    EXPECT_EQ(m_info.textField()->text(), "Waves at blue hour") << "the robot mark is gone";
    EXPECT_FALSE(m_info.progressSpinner()->isAnimating());
    ASSERT_EQ(updated.seen.size(), 1);
    EXPECT_EQ(updated.seen.first().sender, &m_info);
}

TEST_F(QBInfoControllerTest, FailedSaveKeepsEditingAndSaysSo)
{
    const NotificationLog updated(UploadsNotifications::UploadDidUpdate);
    post(m_sea, QStringLiteral("Waves at dusk"), true);
    editTo(QStringLiteral("Waves at noon"));
    // The scripted answer is used up by one request; the second Update below gets the service's
    // normal handling.
    service().script("POST", "/micropub/media",
                     ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"},
                                                      {"error_description", "The upload could not be found."}},
                                          400));
    m_info.updateButton()->click();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, "Description Not Saved");
    EXPECT_TRUE(env().alerts().last().message.contains("The upload could not be found."));
    EXPECT_TRUE(m_info.isEditing());
    EXPECT_EQ(m_info.editableTextField()->toPlainText(), "Waves at noon");
    // The old description stays in place after a failure, and so does its AI flag.
    EXPECT_TRUE(m_info.isAI());
    EXPECT_FALSE(m_info.progressSpinner()->isAnimating());
    EXPECT_TRUE(updated.seen.isEmpty());

    // Update again succeeds.
    m_info.updateButton()->click();
    ASSERT_TRUE(waitFor([&] { return !m_info.isEditing(); }));
    EXPECT_EQ(serviceAlt(m_sea), "Waves at noon");
}

TEST_F(QBInfoControllerTest, FollowsTheGridAndThePoll)
{
    post(m_sea, QStringLiteral(""), false);
    EXPECT_FALSE(visible(m_info.textEditButton()));

    // The service finished a description for the shown file: it appears.
    post(m_sea, QStringLiteral("Waves at dusk"), true, true);
    EXPECT_EQ(m_info.textField()->text(), "🤖 Waves at dusk");
    // A poll about another file changes nothing.
    post(m_dunes, QStringLiteral("Dunes"), false, true);
    EXPECT_EQ(m_info.url(), m_sea);

    // While editing, a poll of the same file leaves the window and the typing alone.
    editTo(QStringLiteral("My words"));
    post(m_sea, QStringLiteral("Waves at dusk, again"), true, true);
    EXPECT_TRUE(m_info.isEditing());
    EXPECT_EQ(m_info.editableTextField()->toPlainText(), "My words");
    // text() is the stored description without the robot mark. It shows that the poll's newer text
    // was not taken over behind the editor either.
    EXPECT_EQ(m_info.text(), "Waves at dusk");

    // Selecting another file ends editing unsaved and shows it.
    post(m_dunes, QStringLiteral("Dunes"), false);
    EXPECT_FALSE(m_info.isEditing());
    EXPECT_EQ(m_info.urlField()->text(), m_dunes);
    EXPECT_EQ(m_info.textField()->text(), "Dunes");
    EXPECT_TRUE(saves().isEmpty());
}

TEST_F(QBInfoControllerTest, ASaveAnsweredAfterSelectingAnotherFileLeavesThatFileAlone)
{
    const NotificationLog updated(UploadsNotifications::UploadDidUpdate);
    post(m_sea, QStringLiteral("Waves at dusk"), true);
    editTo(QStringLiteral("Waves at noon"));
    auto gate = std::make_shared<AnswerGate>();
    // The gate has to be scripted before the click, since the click sends the request.
    service().script("POST", "/micropub/media", ScriptedAnswer::held(gate));
    m_info.updateButton()->click();
    ASSERT_TRUE(waitFor([&] { return saves().size() == 1; }));

    post(m_dunes, QStringLiteral("Dunes"), false);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return updated.seen.size() == 1; })) << "the grid still reloads";
    EXPECT_EQ(m_info.url(), m_dunes);
    EXPECT_EQ(m_info.textField()->text(), "Dunes");
    // Holding an answer delays it without replacing it: the save still takes effect for the file
    // it was sent for.
    EXPECT_EQ(serviceAlt(m_sea), "Waves at noon");
}

// Update, Cancel, then Update again while the first save is still out: the first
// answer must not be taken for the second one.
TEST_F(QBInfoControllerTest, AnEarlierSaveAnsweredLateIsNotTakenForTheLaterOne)
{
    const NotificationLog updated(UploadsNotifications::UploadDidUpdate);
    post(m_sea, QStringLiteral("Waves at dusk"), true);
    editTo(QStringLiteral("Waves at noon"));
    auto first = std::make_shared<AnswerGate>();
    service().script("POST", "/micropub/media", ScriptedAnswer::held(first));
    m_info.updateButton()->click();
    ASSERT_TRUE(waitFor([&] { return saves().size() == 1; }));

    // Cancel ends editing but does not call back the first request, whose answer is still to come.
    m_info.cancelButton()->click();
    editTo(QStringLiteral("Waves at night"));
    auto second = std::make_shared<AnswerGate>();
    service().script("POST", "/micropub/media", ScriptedAnswer::held(second));
    m_info.updateButton()->click();
    ASSERT_TRUE(waitFor([&] { return saves().size() == 2; }));

    first->open();
    ASSERT_TRUE(waitFor([&] { return updated.seen.size() == 1; })) << "the grid still reloads";
    // The second save is still out: the window still edits its text and waits.
    EXPECT_TRUE(m_info.isEditing());
    EXPECT_EQ(m_info.editableTextField()->toPlainText(), "Waves at night");
    EXPECT_TRUE(m_info.progressSpinner()->isAnimating());
    // Neither the first save's "Waves at noon" nor the typed text has become the window's
    // description.
    EXPECT_EQ(m_info.text(), "Waves at dusk");

    second->open();
    ASSERT_TRUE(waitFor([&] { return !m_info.isEditing(); }));
    EXPECT_EQ(m_info.text(), "Waves at night");
    EXPECT_EQ(m_info.textField()->text(), "Waves at night");
    EXPECT_FALSE(m_info.progressSpinner()->isAnimating());
    EXPECT_EQ(serviceAlt(m_sea), "Waves at night");
    // One notification for each answered save, the outdated one included.
    EXPECT_EQ(updated.seen.size(), 2);
}
