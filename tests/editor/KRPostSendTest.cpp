/*
 * Sends posts, drafts, scheduled posts and replies, and checks both the requests the local service
 * receives and what the editor does with the answers. The first group goes through real editor
 * windows. KRHostedMicropub's field building and QBDateController's time conversion are then
 * checked as plain functions, and the last group drives KRPostSend with a windowless editor, so
 * its order of notifications, its pausing of autosave and its choice of road can be seen directly.
 * Answers arrive through the event loop, so each send is followed by a wait on a visible result. A
 * scripted answer replaces the service's own to produce a failure.
 */
#include <QCalendarWidget>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimeZone>

#include "editor/EditorNotifications.h"
#include "editor/KRHostedMicropub.h"
#include "editor/KRPostAttachments.h"
#include "editor/KRPostSend.h"
#include "editor/KRServerAutosave.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"
#include "tests/support/NotificationLog.h"

// Sending posts, drafts, scheduled posts and replies to the hosted blog, against the local service.
class KRPostSendTest : public EditorTest
{
protected:
    // Goes through the command router, so the editor sits in a window that windowCount() includes;
    // several tests take that count falling to zero as the sign that a send has finished.
    KRPostController* openNewPost(const QString& text)
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        KRPostController* post = editor();
        post->textView()->setPlainText(text);
        return post;
    }
    // Read anew from the service's log at each call, oldest first, so first() is the earliest send
    // and last() the latest.
    QList<RecordedRequest> micropubPosts() { return env().service().requests("POST", "/micropub"); }
    static QVariantMap json(const RecordedRequest& request)
    {
        return QJsonDocument::fromJson(request.body).toVariant().toMap();
    }
    // Sorted so that a comparison does not depend on the order of the fields. Repeated fields stay
    // repeated, so one sent twice by mistake would show.
    static QStringList keys(const RecordedRequest& request)
    {
        QStringList names;
        for (const auto& [key, value] : request.formFields())
            names << key;
        names.sort();
        return names;
    }
};

TEST_F(KRPostSendTest, ATitledPostSendsItsFieldsThenClosesAndTellsTheLists)
{
    KRPostController* post = openNewPost(QStringLiteral("Hello _world_"));
    post->toggleTitleField(nullptr);
    post->titleField()->setText(QStringLiteral("Greeting"));
    QStringList order;
    for (const QString& name : {EditorNotifications::PostStopProgress, ShellNotifications::ClosePosting,
                                ShellNotifications::CheckTimeline, ShellNotifications::PostWindowDidClose}) {
        NotificationCenter::defaultCenter().addObserver(
            post->window(), name, [&order, name](const Notification&) { order << name; });
    }
    QPointer<QWidget> shown = post->window();
    delegate().commandRouter().perform(KRCommands::sendPost);
    post->sendPost(nullptr); // a second press while sending sends nothing more
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    ASSERT_EQ(micropubPosts().size(), 1);
    const RecordedRequest sent = micropubPosts().first();
    // The whole list is compared, so this also proves what is absent: no category, no photo and no
    // published date.
    EXPECT_EQ(keys(sent), (QStringList{"content", "mp-channel", "mp-destination", "mp-syndicate-to[]", "name",
                                       "post-status", "summary"}));
    EXPECT_EQ(sent.formValue("name"), QStringLiteral("Greeting"));
    EXPECT_EQ(sent.formValue("content"), QStringLiteral("Hello _world_"));
    // With no service chosen the field is still sent, with an empty value. A missing field would
    // compare equal to an empty string too; the list of keys above is what proves it is there.
    EXPECT_EQ(sent.formValue("mp-syndicate-to[]"), QStringLiteral(""));
    EXPECT_EQ(sent.formValue("post-status"), QStringLiteral("published"));
    EXPECT_EQ(sent.formValue("mp-channel"), QStringLiteral("default"));
    // The first three must come in this order; PostWindowDidClose is observed as well, but its
    // place is left open.
    EXPECT_EQ(order.mid(0, 3), (QStringList{"KRPostStopProgress", "KRClosePosting", "KRCheckTimeline"}));
    // Seen in the timeline.
    EXPECT_TRUE(env().service().state().timelinePosts.first().value("content_html").toString().contains("<em>world</em>"));
}

TEST_F(KRPostSendTest, SavingTwiceCreatesThenUpdatesTheDraft)
{
    KRPostController* post = openNewPost(QStringLiteral("First words"));
    // Starts listening before the first save, so that no notification can be missed.
    NotificationLog saved(EditorNotifications::DraftDidUpdate);
    post->save(nullptr);
    ASSERT_TRUE(waitFor([&] { return saved.seen.size() == 1; }));
    EXPECT_FALSE(post->isSending());
    ASSERT_TRUE(post->editingPost());
    // The address comes from the service's answer. The editor has to keep it, since the second
    // save names the post by it instead of creating another.
    const QString url = post->editingPost()->url;
    EXPECT_TRUE(url.contains("/drafts/")) << url.toStdString();
    EXPECT_EQ(micropubPosts().first().formValue("post-status"), QStringLiteral("draft"));
    EXPECT_FALSE(post->window()->isWindowModified());
    EXPECT_EQ(post->postButtonTitle(), QStringLiteral("Post"));

    post->textView()->setPlainText(QStringLiteral("Second words"));
    post->save(nullptr);
    ASSERT_TRUE(waitFor([&] { return saved.seen.size() == 2; }));
    ASSERT_EQ(micropubPosts().size(), 2);
    // Creating sends form fields, updating sends a JSON object, so this body is read with json()
    // and not formValue().
    const QVariantMap update = json(micropubPosts().last());
    EXPECT_EQ(update.value("action"), QStringLiteral("update"));
    EXPECT_EQ(update.value("url"), url);
    // The services stand beside "replace", not inside it, and an empty choice is again one empty
    // string and not an empty list.
    EXPECT_EQ(update.value("mp-syndicate-to"), QVariantList{QStringLiteral("")});
    const QVariantMap replace = update.value("replace").toMap();
    EXPECT_EQ(replace.value("content"), QStringLiteral("Second words"));
    // An empty title and an empty category list are sent all the same; left out, they could not
    // clear a title or categories that the post had before.
    EXPECT_EQ(replace.value("name"), QStringLiteral(""));
    EXPECT_EQ(replace.value("category"), QVariantList());
    EXPECT_EQ(replace.value("post-status"), QStringLiteral("draft"));
    // A Micropub replace touches just the properties it names. Without attachments or a schedule
    // these two are left out, so the update does not touch the photos or the date.
    EXPECT_FALSE(replace.contains("photo"));
    EXPECT_FALSE(replace.contains("published"));
    EXPECT_EQ(windowCount(), 1);
}

TEST_F(KRPostSendTest, FailuresShowTheirMessageAndKeepTheEditorEdited)
{
    // The status code alone does not decide. The second case answers 200 but carries an error and
    // so fails, with a general message since there is no description. The third answers 202
    // without an error, yet a draft whose address is unknown could not be updated by the next
    // save, so it counts as a failure too.
    const struct
    {
        const char* name;
        ScriptedAnswer answer;
        bool draft;
        QString message;
    } cases[] = {
        {"error description", ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"}, {"error_description", "Too long."}}, 400),
         false, QStringLiteral("Too long.")},
        {"error without a description", ScriptedAnswer::json(QVariantMap{{"error", "x"}}, 200), false,
         QStringLiteral("The request could not be completed. Please try again.")},
        {"draft answered without its address", ScriptedAnswer::json(QVariantMap{}, 202), true,
         QStringLiteral("The draft was sent, but Quillby did not return its URL.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRPostController* post = openNewPost(QStringLiteral("Unsent words"));
        env().service().script("POST", "/micropub", c.answer);
        // Otherwise the wait below would end at once on the alert from the case before.
        env().alerts().clear();
        if (c.draft)
            post->save(nullptr);
        else
            post->sendPost(nullptr);
        ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
        EXPECT_FALSE(post->isSending());
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Post"));
        EXPECT_EQ(env().alerts().last().message, c.message);
        EXPECT_EQ(windowCount(), 1);
        EXPECT_TRUE(post->window()->isWindowModified());
        EXPECT_FALSE(post->editingPost());
        // The failed send left the window marked as modified; clearing the mark lets close() go
        // through, so the next case starts without a window.
        post->window()->setWindowModified(false);
        post->window()->close();
        ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    }
}

TEST_F(KRPostSendTest, AScheduleSendsTheChosenMinuteInUTCAndOnlyThatSendCarriesIt)
{
    KRPostController* post = openNewPost(QStringLiteral("Later"));
    post->schedulePost(nullptr);
    QBDateController* sheet = post->dateController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(post->isSending());
    // Cancel changes nothing.
    sheet->cancelPressed();
    EXPECT_EQ(post->dateController(), nullptr);
    EXPECT_FALSE(post->isSending());
    EXPECT_FALSE(post->postedAt().isValid());

    // The refusal keeps the editor open after the scheduled send, so that a second, plain send can
    // follow from the same editor.
    env().service().script("POST", "/micropub", ScriptedAnswer::json(QVariantMap{{"error", "busy"}}, 503));
    post->schedulePost(nullptr);
    sheet = post->dateController();
    ASSERT_NE(sheet, nullptr);
    sheet->datePicker()->setSelectedDate(QDate(2026, 3, 9));
    // The 45 seconds are there to be dropped: a schedule is exact to the minute, so 14:37:45
    // becomes 14:37:00.
    sheet->timePicker()->setTime(QTime(14, 37, 45));
    sheet->okPressed();
    EXPECT_EQ(post->postedAt(), QDateTime(QDate(2026, 3, 9), QTime(14, 37, 0), Qt::LocalTime));
    ASSERT_TRUE(waitFor([post] { return !post->isSending(); }));
    const RecordedRequest scheduled = micropubPosts().last();
    // The expected text is worked out from local time, so the check holds in whatever zone the
    // machine runs.
    EXPECT_EQ(scheduled.formValue("published"),
              QDateTime(QDate(2026, 3, 9), QTime(14, 37, 0), Qt::LocalTime).toUTC().toString("yyyy-MM-ddTHH:mm:ss") +
                  QStringLiteral("+0000"));
    // A scheduled post has the same status as one sent now; the published date is all that sets it
    // apart.
    EXPECT_EQ(scheduled.formValue("post-status"), QStringLiteral("published"));

    // A plain send after it goes out now.
    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    // Null, not merely empty: the field is absent, so the date chosen for the refused send has not
    // leaked into this one.
    EXPECT_TRUE(micropubPosts().last().formValue("published").isNull());
}

TEST_F(KRPostSendTest, ARepliesRoadReadsItsAnswer)
{
    // An "error" key is not yet a failure: a null value counts as sent, even though the key is
    // there. A text is trimmed before it is shown, so "  Not allowed.\n" becomes "Not allowed.",
    // and one that is blank after trimming gives way to a message made from the HTTP status.
    const struct
    {
        const char* name;
        std::optional<ScriptedAnswer> answer;
        QString message; // empty: sent
    } cases[] = {
        {"the service's own answer", std::nullopt, {}},
        {"200 with a null error", ScriptedAnswer::json(QVariantMap{{"error", QVariant::fromValue(nullptr)}}), {}},
        {"200 with an error text", ScriptedAnswer::json(QVariantMap{{"error", "  Not allowed.\n"}}), QStringLiteral("Not allowed.")},
        {"500 without a usable text", ScriptedAnswer::json(QVariantMap{{"error", " "}}, 500),
         QStringLiteral("The server returned HTTP 500 (internal server error).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry().showReplyWithPostID(QStringLiteral("42"), QStringLiteral("bob"));
        window()->show();
        KRPostController* reply = editor();
        // Inserted at the cursor, not set as the whole text: the reply opens with the name it
        // answers, and the request below must carry "@bob thanks!".
        reply->textView()->insertPlainText(QStringLiteral("thanks!"));
        if (c.answer)
            env().service().script("POST", "/posts/reply", *c.answer);
        QStringList order;
        for (const QString& name : {ShellNotifications::ReplyDidUpdate, EditorNotifications::PostStopProgress}) {
            NotificationCenter::defaultCenter().addObserver(
                reply, name, [&order, name](const Notification&) { order << name; });
        }
        env().alerts().clear();
        reply->sendPost(nullptr);
        // The notification ends the wait because it comes for a sent reply and a refused one
        // alike; the window closes in just one of them.
        ASSERT_TRUE(waitFor([reply, &order] { return order.contains("KRPostStopProgress"); }));
        const RecordedRequest sent = env().service().requests("POST", "/posts/reply").last();
        EXPECT_EQ(sent.formValue("id"), QStringLiteral("42"));
        EXPECT_EQ(sent.formValue("text"), QStringLiteral("@bob thanks!"));
        if (c.message.isEmpty()) {
            EXPECT_EQ(order, (QStringList{"QBReplyDidUpdate", "KRPostStopProgress"}));
            ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
        } else {
            // The alert may come after progress has stopped, so it gets a wait of its own.
            ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
            EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Reply"));
            EXPECT_EQ(env().alerts().last().message, c.message);
            EXPECT_EQ(windowCount(), 1);
            reply->window()->setWindowModified(false);
            reply->window()->close();
            ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
        }
    }
}

TEST(KRHostedMicropubTest, AttachmentsGoInOrderImagesAndVideosApart)
{
    const auto attachment = [](const QString& url, const QString& alt, bool video) {
        auto photo = std::make_shared<KRPhoto>();
        photo->publishedURL = url;
        photo->altText = alt;
        photo->isVideo = video;
        return photo;
    };
    KRPublishInputs inputs;
    inputs.text = QStringLiteral("Pictures");
    inputs.status = QStringLiteral("published");
    inputs.channel = QStringLiteral("default");
    inputs.categories = {QStringLiteral("Travel")};
    inputs.services = {QStringLiteral("https://social.example/@ann")};
    // The video sits between the two images, so the checks below show that each kind is pulled out
    // without losing its order.
    inputs.attachments = {attachment("https://cdn.example/1.jpg", "Say \"cheese\" & smile", false),
                          attachment("https://cdn.example/clip.mp4", QString(), true),
                          attachment("https://cdn.example/2.jpg", "<two>", false)};

    const QVariantMap form = KRHostedMicropub::createParams(inputs);
    // Addresses and descriptions travel as parallel lists: the second description, "<two>",
    // belongs to 2.jpg, although that is the third attachment.
    EXPECT_EQ(form.value("photo[]").toStringList(), (QStringList{"https://cdn.example/1.jpg", "https://cdn.example/2.jpg"}));
    EXPECT_EQ(form.value("mp-photo-alt[]").toStringList(), (QStringList{"Say \"cheese\" & smile", "<two>"}));
    EXPECT_EQ(form.value("video[]").toStringList(), QStringList{"https://cdn.example/clip.mp4"});
    // A missing description is sent as an empty entry; dropping it would shift the later ones onto
    // the wrong video.
    EXPECT_EQ(form.value("mp-video-alt[]").toStringList(), QStringList{""});
    EXPECT_EQ(form.value("category[]").toStringList(), QStringList{"Travel"});
    EXPECT_EQ(form.value("mp-syndicate-to[]").toStringList(), QStringList{"https://social.example/@ann"});
    EXPECT_FALSE(form.contains("published"));

    const QVariantMap replace = KRHostedMicropub::updateObject(inputs, "https://ann.example/p/1").value("replace").toMap();
    const QVariantList photos = replace.value("photo").toList();
    ASSERT_EQ(photos.size(), 2);
    // On an update each photo is an object holding its own description, and the text is
    // HTML-escaped. When creating, the same description goes out as it was typed, so the two forms
    // must not share one escaped value.
    EXPECT_EQ(photos.at(0).toMap().value("alt"), QStringLiteral("Say &quot;cheese&quot; &amp; smile"));
    EXPECT_EQ(photos.at(1).toMap().value("alt"), QStringLiteral("&lt;two&gt;"));
    // Videos stay plain addresses in an update, with no object and no description.
    EXPECT_EQ(replace.value("video").toList(), QVariantList{QStringLiteral("https://cdn.example/clip.mp4")});

    // With the attachments gone, the keys must vanish altogether. An empty list under "replace"
    // would ask the blog to remove the media.
    inputs.attachments.clear();
    inputs.channel = QStringLiteral("pages");
    const QVariantMap update = KRHostedMicropub::updateObject(inputs, "https://ann.example/about");
    EXPECT_FALSE(update.value("replace").toMap().contains("photo"));
    EXPECT_FALSE(update.value("replace").toMap().contains("video"));
    // The channel is named when a post is created and left out when it is updated, even for a
    // page.
    EXPECT_FALSE(update.contains("mp-channel"));
    EXPECT_EQ(KRHostedMicropub::createParams(inputs).value("mp-channel"), QStringLiteral("pages"));
    // The zone is 3600 seconds ahead of UTC, so 23:30 there is written as 22:30, always with the
    // +0000 suffix.
    EXPECT_EQ(KRHostedMicropub::scheduleDateString(QDateTime(QDate(2026, 3, 9), QTime(23, 30), QTimeZone(3600))),
              QStringLiteral("2026-03-09T22:30:00+0000"));
}

TEST(QBDateControllerTest, ATimeTheClocksSkipBecomesTheFirstTimeAfterTheSkip)
{
    // Berlin moves from UTC+1 to UTC+2, so 02:30 on that night becomes 03:00, which is 01:00 UTC,
    // the same moment as a plainly chosen 03:00 but with `skipped` set. 01:59:40 exists and merely
    // loses its seconds, giving 00:59 UTC. Lord Howe moves from UTC+10:30 to UTC+11, so 02:10
    // becomes 02:30, which is 15:30 UTC on the day before.
    const struct
    {
        const char* zone;
        QDate day;
        QTime time;
        QDateTime expected; // in UTC; invalid: either moment of a repeated hour
        bool skipped;
    } cases[] = {
        // Spring forward in Berlin: 02:00 becomes 03:00.
        {"Europe/Berlin", {2026, 3, 29}, {2, 30}, {{2026, 3, 29}, {1, 0}, QTimeZone::utc()}, true},
        {"Europe/Berlin", {2026, 3, 29}, {2, 0}, {{2026, 3, 29}, {1, 0}, QTimeZone::utc()}, true},
        {"Europe/Berlin", {2026, 3, 29}, {1, 59, 40}, {{2026, 3, 29}, {0, 59}, QTimeZone::utc()}, false},
        {"Europe/Berlin", {2026, 3, 29}, {3, 0}, {{2026, 3, 29}, {1, 0}, QTimeZone::utc()}, false},
        // The autumn hour comes twice: it exists, nothing to move.
        {"Europe/Berlin", {2026, 10, 25}, {2, 30}, {}, false},
        // A half-hour change: 02:00 becomes 02:30.
        {"Australia/Lord_Howe", {2026, 10, 4}, {2, 10}, {{2026, 10, 3}, {15, 30}, QTimeZone::utc()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.time.toString().toStdString());
        const QBDateController::Moment moment =
            QBDateController::momentFor(c.day, c.time, QTimeZone(QByteArray(c.zone)));
        ASSERT_TRUE(moment.moment.isValid());
        // In October 02:30 in Berlin is either 00:30 or 01:30 UTC. Both are right, so that case
        // checks just that the moment is valid and not reported as skipped.
        if (c.expected.isValid())
            EXPECT_EQ(moment.moment.toUTC(), c.expected);
        EXPECT_EQ(moment.skipped, c.skipped);
    }
}

TEST_F(KRPostSendTest, ScheduledAtASkippedTimeTheSheetShowsTheNextTimeAndSendsOnlyOnceConfirmed)
{
    KRPostController* post = openNewPost(QStringLiteral("At night"));
    post->schedulePost(nullptr);
    QBDateController* sheet = post->dateController();
    ASSERT_NE(sheet, nullptr);
    // Set outright, because the zone of the machine may have no skipped hour on this date.
    sheet->setTimeZone(QTimeZone("Europe/Berlin"));
    sheet->datePicker()->setSelectedDate(QDate(2026, 3, 29));
    sheet->timePicker()->setTime(QTime(2, 30));
    QTest::mouseClick(sheet->findChild<QPushButton*>("okButton"), Qt::LeftButton);

    // Not a silent nothing, and nothing sent: the sheet shows 03:00 and says why.
    EXPECT_EQ(post->dateController(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(post->isSending());
    // The picker itself has been moved from 02:30 to 03:00, so the next press of OK takes a time
    // that exists.
    EXPECT_EQ(sheet->timePicker()->time(), QTime(3, 0));
    EXPECT_EQ(sheet->datePicker()->selectedDate(), QDate(2026, 3, 29));
    EXPECT_FALSE(sheet->noteField()->isHidden());
    EXPECT_TRUE(sheet->noteField()->text().contains(QStringLiteral("the clocks go forward")));
    EXPECT_TRUE(micropubPosts().isEmpty());

    // The same button again, with nothing changed by hand: 03:00 needs no moving, so this press
    // sends. 03:00 in Berlin is 01:00 UTC, the date checked below.
    QTest::mouseClick(sheet->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    ASSERT_EQ(micropubPosts().size(), 1);
    EXPECT_EQ(micropubPosts().first().formValue("published"), QStringLiteral("2026-03-29T01:00:00+0000"));
}

namespace {

// An editor without a window: its content, its post, and what it was told.
class SendingEditor : public KRPostSend::Editor, public KRServerAutosave::Editor
{
public:
    // Plain fields in place of widgets: a test sets them before start() and afterwards reads what
    // the send and the autosave have changed.
    QString text;
    bool reply = false;
    QString replyTo;
    KRPostRef post;
    QString bound;
    bool edited = false;
    // A count and not a flag, so that closing twice would show; isClosed() is derived from it.
    int closes = 0;
    int editedStateUpdates = 0;

    QString sendText() const override { return text; }
    // Text and status are left unset here, yet the requests are expected to carry both, so the
    // send has to add them itself.
    KRPublishInputs publishInputs() const override
    {
        KRPublishInputs inputs;
        inputs.title = QStringLiteral("");
        inputs.summary = QStringLiteral("");
        inputs.destination = bound;
        inputs.channel = QStringLiteral("default");
        return inputs;
    }
    QVariantMap sendPayload() const override { return {{QStringLiteral("text"), text}}; }
    QVariantMap autosavePayload() const override { return sendPayload(); }
    QString autosaveText() const override { return text; }
    QString sendDestinationUID() const override { return bound; }
    QString autosaveDestinationUID() const override { return bound; }
    // The same flag answers sendsReply(), so with `reply` set both the send and the autosave see a
    // reply.
    bool isReplyOrPage() const override { return reply; }
    bool hasMedia() const override { return false; }
    // The send and the autosave share one post, as they would in an editor: a draft created by
    // either is the one the other goes on with.
    KRPostRef editedPost() const override { return post; }
    KRPostRef autosavePost() const override { return post; }
    void setEditedPost(const KRPostRef& created) override { post = created; }
    void setAutosavePost(const KRPostRef& created) override { post = created; }
    bool sendsReply() const override { return reply; }
    QString sendReplyPostID() const override { return replyTo; }
    bool isClosed() const override { return closes > 0; }
    QString autosaveBoundDestinationUID() const override { return bound; }
    void bindDestination(const QString& uid, bool) override { bound = uid; }
    bool isMarkedEdited() const override { return edited; }
    void markEdited(bool mark) override { edited = mark; }
    void refreshEditedState() override { ++editedStateUpdates; }
    void commandStateMayHaveChanged() override {}
    void appendToText(const QString& more) override { text += more; }
    void savedDraftMediaTaken() override {}
    void closeEditor() override { ++closes; }
    // There is no window to give, so the send has to cope with a null one, also when it shows an
    // alert.
    QWidget* sendWindow() const override { return nullptr; }
};

// A send with its editor's attachments and autosave, as an editor holds them.
struct SendUnderTest
{
    // The order of the members matters. The autosave is built from the editor and the sender, and
    // the send from all four before it; members are built from the top down and destroyed from the
    // bottom up, so each one outlives those that refer to it.
    SendingEditor editor;
    QObject sender;
    KRPostAttachments attachments;
    KRServerAutosave autosave{editor, &sender};
    KRPostSend send{editor, &sender, attachments, autosave};
};

} // namespace

// The send on its own, driven through an editor without a window.
class KRPostSendRoadTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
    }
    void TearDown() override
    {
        // Undone in the reverse order of setting up: the observer goes first, the environment
        // after it.
        m_observer.reset();
        QuillbyTest::TearDown();
    }
    // Records the names of the send's notifications, in order.
    void watch(QObject* sender)
    {
        m_order.clear();
        // Replaces the observer of an earlier case, so a test can call this once for each sender,
        // with the list emptied above.
        m_observer = std::make_unique<QObject>();
        for (const QString& name : {EditorNotifications::PostStartProgress, EditorNotifications::PostStopProgress,
                                    ShellNotifications::ClosePosting, ShellNotifications::CheckTimeline,
                                    ShellNotifications::ReplyDidUpdate, EditorNotifications::DraftDidUpdate}) {
            NotificationCenter::defaultCenter().addObserver(m_observer.get(), name,
                                                            [this, sender, name](const Notification& n) {
                                                                // The notification center is shared, so names posted
                                                                // by any other sender are left out of the order.
                                                                if (n.sender == sender)
                                                                    m_order << name;
                                                            });
        }
    }
    QStringList m_order;
    std::unique_ptr<QObject> m_observer;
};

TEST_F(KRPostSendRoadTest, TheRoadFollowsTheReplyAndTheAccountsBlogs)
{
    // A reply is decided first, whatever else is set. Then the hosted blog is taken if there is
    // one and no external blog is preferred, even with a Micropub site set, as in the second case.
    // Otherwise a Micropub site comes before XML-RPC, which is what remains.
    const struct
    {
        const char* name;
        bool reply;
        bool hosted;
        bool prefersExternal;
        bool micropubSite;
        KRPostSend::Road road;
    } cases[] = {
        {"a reply, whatever the blogs", true, false, true, true, KRPostSend::Road::Reply},
        {"the hosted blog", false, true, false, true, KRPostSend::Road::Hosted},
        {"an external Micropub site preferred", false, true, true, true, KRPostSend::Road::ExternalMicropub},
        {"no hosted blog, a Micropub site", false, false, false, true, KRPostSend::Road::ExternalMicropub},
        {"a weblog preferred", false, true, true, false, KRPostSend::Road::XMLRPC},
        {"no hosted blog, no Micropub site", false, false, false, false, KRPostSend::Road::XMLRPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRSettings::setBool(c.hosted, SettingsKeys::HasBrindleBlog);
        KRSettings::setBool(c.prefersExternal, SettingsKeys::ExternalBlogIsPreferred);
        if (c.micropubSite)
            KRSettings::setString(QStringLiteral("https://site.example/"), SettingsKeys::ExternalMicropubMe);
        else
            KRSettings::removeObjectForKey(SettingsKeys::ExternalMicropubMe);
        // The road is read from the settings at the time of the call, with no send object needed.
        EXPECT_EQ(KRPostSend::roadFor(c.reply), c.road);
    }
}

TEST_F(KRPostSendRoadTest, APublishClosesOnceAndAFailureKeepsTheEditorWithSavingResumed)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "refused" : "published");
        SendUnderTest unit;
        watch(&unit.sender);
        unit.editor.text = QStringLiteral("Hello");
        // The autosave must be running first; otherwise neither its pause during the send nor its
        // resuming after a refusal could be seen.
        unit.autosave.start({});
        if (fails)
            env().service().script("POST", "/micropub", ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"},
                                                                                       {"error_description", "No."}}, 400));
        env().alerts().clear();
        unit.send.start(KRPostSend::Kind::Post);
        // Both hold as soon as start() returns, before any answer: a second press is already
        // refused and the autosave cannot save the same text alongside the send.
        EXPECT_TRUE(unit.send.isSending());
        EXPECT_TRUE(unit.autosave.isPausedForManualAction());
        ASSERT_TRUE(waitFor([&] { return !unit.send.isSending(); }));
        ASSERT_FALSE(env().service().requests("POST", "/micropub").isEmpty());
        const RecordedRequest sent = env().service().requests("POST", "/micropub").last();
        EXPECT_EQ(sent.formValue("content"), QStringLiteral("Hello"));
        EXPECT_EQ(sent.formValue("post-status"), QStringLiteral("published"));
        if (!fails) {
            // Progress stops before the editor is asked to close, and the timeline is checked
            // last, when the post is already on the blog.
            EXPECT_EQ(m_order, (QStringList{"KRPostStartProgress", "KRPostStopProgress", "KRClosePosting", "KRCheckTimeline"}));
            EXPECT_EQ(unit.editor.closes, 1);
            EXPECT_FALSE(unit.autosave.isStarted()) << "stopped for good";
            EXPECT_TRUE(env().alerts().shown().isEmpty());
        } else {
            // A refusal ends after progress stops: neither the closing nor the timeline check may
            // follow.
            EXPECT_EQ(m_order, (QStringList{"KRPostStartProgress", "KRPostStopProgress"}));
            EXPECT_EQ(unit.editor.closes, 0);
            EXPECT_GT(unit.editor.editedStateUpdates, 0) << "closing must ask";
            EXPECT_FALSE(unit.editor.edited) << "text alone is not marked: nothing of it reached the blog";
            EXPECT_FALSE(unit.autosave.isPausedForManualAction());
            EXPECT_TRUE(unit.autosave.isStarted());
            // Alerts show on the next turn of the event loop.
            ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
            EXPECT_EQ(env().alerts().shown().size(), 1);
            EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Post"));
            EXPECT_EQ(env().alerts().last().message, QStringLiteral("No."));
        }
        // Without this the second pass could find the first pass's request in the log and take it
        // for its own.
        env().service().clearLog();
    }
}

TEST_F(KRPostSendRoadTest, AReplyTakesTheReplyRoadAndADraftIsBoundAndKeptOpen)
{
    {
        // The reply has a block of its own, so this unit is gone before the draft below sets up
        // another.
        SendUnderTest unit;
        watch(&unit.sender);
        unit.editor.reply = true;
        unit.editor.replyTo = QStringLiteral("42");
        unit.editor.text = QStringLiteral("@bob thanks");
        unit.send.start(KRPostSend::Kind::Post);
        ASSERT_TRUE(waitFor([&] { return unit.editor.closes == 1; }));
        const RecordedRequest sent = env().service().requests("POST", "/posts/reply").last();
        EXPECT_EQ(sent.formValue("id"), QStringLiteral("42"));
        EXPECT_EQ(sent.formValue("text"), QStringLiteral("@bob thanks"));
        // The reply is announced before progress stops, while a draft, further down, is announced
        // after it.
        EXPECT_EQ(m_order, (QStringList{"KRPostStartProgress", "QBReplyDidUpdate", "KRPostStopProgress", "KRClosePosting",
                                        "KRCheckTimeline"}));
        // The account has a hosted blog, so this shows that the reply did not go there as a post
        // as well.
        EXPECT_TRUE(env().service().requests("POST", "/micropub").isEmpty());
    }

    SendUnderTest unit;
    watch(&unit.sender);
    unit.editor.text = QStringLiteral("Later");
    unit.autosave.start({});
    // The draft takes the same entry point as a post; the kind alone sets the status and keeps the
    // editor open.
    unit.send.start(KRPostSend::Kind::Draft);
    EXPECT_EQ(unit.send.currentStatus(), QStringLiteral("draft"));
    ASSERT_TRUE(waitFor([&] { return !unit.send.isSending(); }));
    EXPECT_EQ(env().service().requests("POST", "/micropub").last().formValue("post-status"), QStringLiteral("draft"));
    // The editor started without a post, so this one was handed over by the send, made from the
    // service's answer.
    ASSERT_TRUE(unit.editor.post);
    EXPECT_TRUE(unit.editor.post->isDraft);
    EXPECT_FALSE(unit.editor.post->url.isEmpty());
    EXPECT_EQ(unit.editor.bound, QStringLiteral("")) << "bound to the account's default blog";
    EXPECT_EQ(unit.editor.closes, 0);
    EXPECT_EQ(m_order, (QStringList{"KRPostStartProgress", "KRPostStopProgress", "QBDraftDidUpdate"}));
    // Once the draft is saved the autosave takes over again, as the editor stays open and its text
    // can still change.
    EXPECT_FALSE(unit.autosave.isPausedForManualAction());
}
