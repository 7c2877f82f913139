/*
 * Drives the autosave through a real editor window and checks it from both ends. Text goes into
 * the text view, the manual clock is moved to the moment a save is due, and the test waits for the
 * local service to record the request and for the editor to take in the answer. The results are
 * read from the form fields sent, the status label, the window's modified mark and the post the
 * editor now holds. Beyond the timing, the tests cover failed saves, manual saves and sends that
 * meet an autosave, the polling for a generated summary, and the listing of an autosaved draft.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>

#include "editor/EditorNotifications.h"
#include "editor/KRAutosaveContent.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"
#include "shell/service/KRClient.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/ResponseCatcher.h"

// Drafts kept on the service while the user writes, against the local service
// with the manual clock.
class KRServerAutosaveTest : public EditorTest
{
protected:
    // Opens the post through the command router and returns the controller of the current editor.
    // The reference is good only while that controller lives, so code that looks at it after
    // closing the window needs a guard such as QPointer.
    KRPostController& openNewPost()
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        return *editor();
    }
    // Moves the cursor to the end first, so the text is appended wherever the cursor was. It goes
    // in as a single edit, not key by key.
    static void type(KRPostController& post, const QString& text)
    {
        QTextCursor cursor = post.textView()->textCursor();
        cursor.movePosition(QTextCursor::End);
        post.textView()->setTextCursor(cursor);
        post.textView()->insertPlainText(text);
    }
    QList<RecordedRequest> saves() { return env().service().requests(QStringLiteral("POST"), QStringLiteral("/pages/autosave")); }
    // Takes fractions of a second: 1.5 becomes 1,500 ms, and anything below a millisecond is cut
    // off.
    void advanceSeconds(double seconds) { env().clock().advance(qint64(seconds * 1000)); }
    // Moves the clock by `seconds` and waits for the save that is due then, and its answer.
    bool saveArrivesAfter(KRPostController& post, double seconds, qsizetype count)
    {
        advanceSeconds(seconds);
        // The count is the total in the log, not the number of new saves. Waiting for the request
        // to end as well means the draft's id and the status are in place when this returns true.
        return waitFor([&] { return saves().size() == count && !post.isServerAutosaveRequestInFlight(); });
    }
    // A window without the status field reads the same as one whose field is blank, so an empty
    // result says that nothing is shown, not that the field exists.
    QString status() { return window()->autosaveStatusField() ? window()->autosaveStatusField()->text().trimmed() : QString(); }
};

TEST_F(KRServerAutosaveTest, ANewPostIsSavedTenSecondsAfterTheLastChangeThenAtMostEvery30Seconds)
{
    KRPostController& post = openNewPost();
    NotificationLog created(EditorNotifications::AutosavedDraftDidCreate);
    NotificationLog updated(EditorNotifications::AutosavedDraftDidUpdate);
    // Exactly 300 characters, which is not past the limit: even a minute later nothing is sent.
    // The "b" below is the character that makes the post long enough.
    type(post, QString(300, QLatin1Char('a')));
    advanceSeconds(60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(saves().isEmpty());
    type(post, QStringLiteral("b"));
    advanceSeconds(9);
    type(post, QStringLiteral("c")); // typing restarts the countdown
    // Now 18.9 s have passed since the "b" but only 9.9 s since the "c". No save yet proves that
    // the countdown runs from the last change; the next 0.2 s carry it past 10 s.
    advanceSeconds(9.9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(saves().isEmpty());
    ASSERT_TRUE(saveArrivesAfter(post, 0.2, 1));

    const RecordedRequest first = saves().at(0);
    EXPECT_EQ(first.formValue(QStringLiteral("id")), QStringLiteral("0"));
    EXPECT_EQ(first.formValue(QStringLiteral("site_id")), QStringLiteral("ann.example"));
    EXPECT_EQ(first.formValue(QStringLiteral("text")), QString(300, QLatin1Char('a')) + QStringLiteral("bc"));
    EXPECT_EQ(first.formValue(QStringLiteral("title")), QString());
    EXPECT_EQ(first.formValue(QStringLiteral("summary")), QString());
    // The number of attachments is part of the content that is compared for changes, but it is not
    // a field of the request.
    for (const auto& [key, value] : first.formFields())
        EXPECT_NE(key, QStringLiteral("attachment_count"));
    EXPECT_EQ(first.header("authorization"), QByteArray("Token ann-token"));

    // The editor must have adopted the draft the service made, or the next save would go out with
    // id 0 again and create another.
    ASSERT_TRUE(post.editingPost());
    const qint64 id = post.editingPost()->postID.toLongLong();
    EXPECT_GT(id, 0);
    EXPECT_TRUE(post.editingPost()->isDraft);
    EXPECT_EQ(post.editingPost()->url, QStringLiteral("https://ann.example/drafts/%1.html").arg(id));
    EXPECT_TRUE(status().startsWith(QStringLiteral("Draft saved: "))) << status().toStdString();
    EXPECT_FALSE(window()->isWindowModified());
    EXPECT_EQ(created.seen.size(), 1);

    // Edited 5 s after the save: saved again 30 s after it, with the draft's id.
    advanceSeconds(5);
    type(post, QStringLiteral("d"));
    EXPECT_TRUE(window()->isWindowModified());
    // This makes 29.9 s since the save and 24.9 s since the "d". The 10 s countdown is long over,
    // so what still holds the save back is the 30 s gap; 0.2 s more and it goes out.
    advanceSeconds(24.9);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves().size(), 1);
    ASSERT_TRUE(saveArrivesAfter(post, 0.2, 2));
    EXPECT_EQ(saves().at(1).formValue(QStringLiteral("id")), QString::number(id));
    ASSERT_EQ(updated.seen.size(), 1);
    EXPECT_EQ(updated.seen[0].userInfo.value(EditorNotifications::KeyPostID).toLongLong(), id);
    EXPECT_FALSE(window()->isWindowModified());

    // Nothing new: nothing is sent.
    advanceSeconds(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves().size(), 2);
}

TEST_F(KRServerAutosaveTest, TheThresholdCountsUnicodeScalarsAndOnlyTheHostedBlogsNewPostsAndDrafts)
{
    const QString thumbsUp = QStringLiteral("\U0001F44D");          // one scalar, two UTF-16 units
    const QString skinTone = QStringLiteral("\U0001F44D\U0001F3FD"); // two scalars
    EXPECT_EQ(KRPostController::serverAutosaveCharacterCountForText(thumbsUp), 1);
    EXPECT_EQ(KRPostController::serverAutosaveCharacterCountForText(skinTone), 2);

    struct Case
    {
        const char* name;
        QString text;
        bool saves;
    };
    // Each refused emoji or letter case stays within 300 scalars: 150 thumbs take 300 units but
    // count 150. The skin-tone emoji count two each, so 151 of them give 302. The text that begins
    // with @ has 405 characters and is refused all the same.
    const Case cases[] = {
        {"300 letters", QString(300, QLatin1Char('a')), false},
        {"301 letters", QString(301, QLatin1Char('a')), true},
        {"150 wide emoji are 150 scalars", thumbsUp.repeated(150), false},
        {"151 two-scalar emoji are 302 scalars", skinTone.repeated(151), true},
        {"a text that begins with @", QStringLiteral("@bob ") + QString(400, QLatin1Char('a')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRPostController& post = openNewPost();
        type(post, c.text);
        EXPECT_EQ(post.canPerformServerAutosave(), c.saves);
        // The typed text was never saved, so the modified mark is cleared before the window is
        // closed and the next case opens its own.
        window()->setWindowModified(false);
        window()->close();
    }

    // An external blog, a page and a published post are never saved this way.
    KRPostController& post = openNewPost();
    type(post, QString(400, QLatin1Char('a')));
    ASSERT_TRUE(post.canPerformServerAutosave());
    // The same open post goes from allowed to refused, so the setting is read when the question is
    // asked and not once when the editor opens.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    EXPECT_FALSE(post.canPerformServerAutosave());
    KRSettings::setBool(false, SettingsKeys::ExternalBlogIsPreferred);
    post.window()->setWindowModified(false);
    post.window()->close();
    openPosting(makePost(QStringLiteral("https://ann.example/2026/hello"), false));
    EXPECT_FALSE(editor()->canPerformServerAutosave());
    // A draft with an id counts as saved until its content changes.
    openPosting(makePost(QStringLiteral("https://ann.example/draft/1"), true));
    KRPostController& draft = *editor();
    window()->show();
    // Being allowed to save and having something to save are separate: this draft may be saved,
    // yet a minute passes without a request because its content is what was loaded.
    EXPECT_TRUE(draft.canPerformServerAutosave());
    advanceSeconds(60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(saves().isEmpty());
    type(draft, QStringLiteral(" more"));
    // There has been no earlier save to keep a distance from, so 10 s after the change are enough.
    ASSERT_TRUE(saveArrivesAfter(draft, 10, 1));
    EXPECT_EQ(saves().at(0).formValue(QStringLiteral("id")), QStringLiteral("12"));
}

TEST_F(KRServerAutosaveTest, KeysAreWeighedAgainstTheSavedDraftWithoutEncodingIt)
{
    // At every key the window asks whether the draft still holds what was
    // saved, and the autosave whether to save it: encoding the whole post each
    // time made every key of a long post wait.
    openPosting(makePost(QStringLiteral("https://ann.example/draft/1"), true));
    KRPostController& draft = *editor();
    window()->show();
    ASSERT_FALSE(window()->isWindowModified());
    QPlainTextEdit* text = draft.textView();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // Read after the draft is open, because the counter is shared by all contents and opening may
    // already have raised it. From here on it must not move.
    const quint64 encoded = KRAutosaveContent::encodedFingerprintCount();

    // Typing marks the window; taking it back unmarks it, with nothing to save.
    QTest::keyClicks(text, QStringLiteral(" more"));
    EXPECT_TRUE(window()->isWindowModified());
    // Five backspaces take back the five characters of " more", which brings the text to exactly
    // what was saved.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_FALSE(window()->isWindowModified());
    EXPECT_EQ(KRAutosaveContent::encodedFingerprintCount(), encoded) << "a key encoded the whole post";
    // The keys pressed and taken back had started a countdown. When it ends, the content equals
    // the saved one and nothing is sent.
    advanceSeconds(60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(saves().isEmpty());

    // A key that changes it is saved 10 s later.
    QTest::keyClicks(text, QStringLiteral("!"));
    EXPECT_TRUE(window()->isWindowModified());
    ASSERT_TRUE(saveArrivesAfter(draft, 10, 1));
    EXPECT_EQ(saves().at(0).formValue(QStringLiteral("text")), QStringLiteral("Text of the post!"));
    // Checked again after the save, so weighing, sending and taking in the answer must all do
    // without the encoded form.
    EXPECT_EQ(KRAutosaveContent::encodedFingerprintCount(), encoded);
}

// Failures fall into three kinds. After 404 and 409 this post is never autosaved again; after 422
// the same content is not sent again, but an edit is; after 500, a dropped connection or an answer
// without a usable id the save is repeated without an edit.
TEST_F(KRServerAutosaveTest, FailuresStopWaitForAnEditOrRetry)
{
    const QVariantMap error{{QStringLiteral("error"), QStringLiteral("no")}};
    struct Case
    {
        const char* name;
        ScriptedAnswer answer;
        bool stops;         // no more saves, even after an edit; shown once
        bool retriesAlone;  // saved again 30 s later without an edit
    };
    // The answer with status 200 and id 0 is a failure too: without an id the editor has no draft
    // it could update next time.
    const Case cases[] = {
        {"404", ScriptedAnswer::json(error, 404), true, false},
        {"409", ScriptedAnswer::json(error, 409), true, false},
        {"422", ScriptedAnswer::json(error, 422), false, false},
        {"500", ScriptedAnswer::json(error, 500), false, true},
        {"200 with id 0", ScriptedAnswer::json(QVariantMap{{QStringLiteral("id"), 0},
                                                           {QStringLiteral("update_url"), QStringLiteral("https://x/")}}),
         false, true},
        {"dropped", ScriptedAnswer::dropped(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saves are counted from an empty log in every case. The scripted answer serves one
        // request, so a second save gets the service's normal answer and can succeed.
        env().service().clearLog();
        env().service().script(QStringLiteral("POST"), QStringLiteral("/pages/autosave"), c.answer);
        KRPostController& post = openNewPost();
        type(post, QString(301, QLatin1Char('a')));
        ASSERT_TRUE(saveArrivesAfter(post, 10, 1));
        // The stop belongs to one post: the next case opens a new post, and its first save goes
        // out as usual.
        EXPECT_EQ(post.hasServerAutosaveTerminalFailure(), c.stops);
        // Failures that may still mend themselves leave the status empty; just the final stop is
        // told to the user.
        EXPECT_EQ(status(), c.stops ? QStringLiteral("Autosave stopped") : QString());
        advanceSeconds(30);
        QCoreApplication::processEvents();
        if (c.retriesAlone) {
            ASSERT_TRUE(waitFor([&] { return saves().size() == 2 && !post.isServerAutosaveRequestInFlight(); }));
            EXPECT_TRUE(status().startsWith(QStringLiteral("Draft saved: ")));
        } else {
            EXPECT_EQ(saves().size(), 1);
            type(post, QStringLiteral("b"));
            // With the 30 s above, 40 s have now passed since the failed save, so the gap between
            // saves is over and the countdown after the edit is what decides.
            advanceSeconds(10);
            if (c.stops) {
                // Handling events gives a save that should not happen the chance to reach the log
                // before it is counted.
                QCoreApplication::processEvents();
                EXPECT_EQ(saves().size(), 1);
            } else {
                ASSERT_TRUE(waitFor([&] { return saves().size() == 2 && !post.isServerAutosaveRequestInFlight(); }));
            }
        }
        window()->setWindowModified(false);
        window()->close();
    }
}

TEST_F(KRServerAutosaveTest, AManualSaveWaitsForTheRunningAutosave)
{
    KRPostController& post = openNewPost();
    type(post, QString(301, QLatin1Char('a')));
    QStringList order;
    // Notes the id at the moment the send is requested. An id of 0 here would mean that the manual
    // save did not wait for the autosave and would have created a second post.
    QObject::connect(&post, &KRPostController::sendRequested, [&] {
        order << QStringLiteral("save with id %1").arg(post.editingPost() ? post.editingPost()->postID.toLongLong() : 0);
    });
    advanceSeconds(10);
    // The request starts as soon as the clock reaches it, but its answer is handled only once
    // events run, so the manual save below surely meets a running autosave.
    ASSERT_TRUE(post.isServerAutosaveRequestInFlight());
    post.save(nullptr);
    EXPECT_TRUE(order.isEmpty()) << "waits for the answer";
    ASSERT_TRUE(waitFor([&] { return !order.isEmpty(); }));
    ASSERT_TRUE(post.editingPost());
    EXPECT_EQ(order, QStringList{QStringLiteral("save with id %1").arg(post.editingPost()->postID.toLongLong())});

    // The manual save updates the autosaved draft; its end resumes autosaving.
    ASSERT_TRUE(waitFor([&] { return !post.isSending(); }));
    const RecordedRequest update = env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub")).last();
    EXPECT_TRUE(update.body.contains("\"action\":\"update\"")) << update.body.toStdString();
    EXPECT_FALSE(window()->isWindowModified());
    type(post, QStringLiteral("b"));
    // The manual save went to /micropub and is not among these saves, so the second one counted is
    // the autosave that follows the new edit.
    ASSERT_TRUE(saveArrivesAfter(post, 30, 2));
}

// An @ at the start rules out saving even for a draft that already has an id, although such a
// draft is otherwise saved at any length.
TEST_F(KRServerAutosaveTest, StartingWithAtHidesTheStatusAndStopsSaving)
{
    KRPostController& post = openNewPost();
    type(post, QString(301, QLatin1Char('a')));
    ASSERT_TRUE(saveArrivesAfter(post, 10, 1));
    ASSERT_FALSE(status().isEmpty());
    // A cursor of its own puts the character at the start, since type() appends at the end.
    QTextCursor cursor = post.textView()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QStringLiteral("@"));
    EXPECT_EQ(status(), QString());
    advanceSeconds(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves().size(), 1);
}

// The expected time is formatted with the default locale, so the test holds whether that locale
// writes 14:05 or 2:05 PM.
TEST_F(KRServerAutosaveTest, TheStatusShowsTheSavedTimeInTheShortStyle)
{
    const QDateTime date(QDate(2026, 1, 15), QTime(14, 5), Qt::LocalTime);
    EXPECT_EQ(KRPostController::serverAutosaveStatusForDate(date),
              QStringLiteral("Draft saved: ") + QLocale().toString(QTime(14, 5), QLocale::ShortFormat));
}

TEST_F(KRServerAutosaveTest, GenerateFillsAnEmptySummaryFromThePollAndStopsInTime)
{
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    // Two polls find the summary not ready and the third brings it, which is why the loop below
    // makes three turns.
    env().service().state().summaryPollsBeforeReady = 2;
    KRPostController& post = openNewPost();
    post.toggleSummary(nullptr);
    EXPECT_TRUE(post.generateSummaryButton()->isVisible());
    // The button shows as soon as the summary is open, but there must be text to summarise before
    // it can be used.
    EXPECT_FALSE(post.generateSummaryButton()->isEnabled()) << "no text yet";
    type(post, QStringLiteral("A walk by the river. Then tea."));
    EXPECT_TRUE(post.generateSummaryButton()->isEnabled());

    post.generateSummary();
    ASSERT_TRUE(waitFor([&] { return post.isPollingSummary(); }));
    const QString path = QStringLiteral("/account/posts/ann.example/summarize");
    const auto started = env().service().requests(QStringLiteral("POST"), path);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].formValue(QStringLiteral("text")), QStringLiteral("A walk by the river. Then tea."));
    for (int poll = 1; poll <= 3; ++poll) {
        advanceSeconds(1.5);
        // Waits for each poll to arrive before moving the clock again, so the count rises by one
        // with every 1.5 s.
        ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), path) == poll; }));
    }
    ASSERT_TRUE(waitFor([&] { return !post.isPollingSummary(); }));
    EXPECT_EQ(post.currentSummary(), QStringLiteral("A walk by the river."));
    // Once the summary is filled the button goes away, and the text that arrived counts as an
    // unsaved edit.
    EXPECT_FALSE(post.generateSummaryButton()->isVisible());
    EXPECT_TRUE(window()->isWindowModified());

    // A summary typed while the service writes one is kept; polls end after 40.
    post.summaryTextView()->clear();
    // The service will not be ready within the polls the editor makes, so the limit of 40 is what
    // ends them.
    env().service().state().summaryPollsBeforeReady = 1000;
    post.generateSummary();
    ASSERT_TRUE(waitFor([&] { return post.isPollingSummary(); }));
    post.summaryTextView()->setPlainText(QStringLiteral("Mine"));
    // Cleared so that the three polls of the first round are not counted towards the 40.
    env().service().clearLog();
    // Moves 67.5 s ahead, five polls' time more than the 40 allowed. The answers are not awaited
    // in between, so the last requests may still be on their way when the loop ends.
    for (int poll = 1; poll <= 45; ++poll)
        advanceSeconds(1.5);
    EXPECT_FALSE(post.isPollingSummary());
    // First waits until at least 40 have arrived, then lets one more interval pass and asks for
    // exactly 40, so a late 41st would be noticed.
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), path) >= 40; }));
    advanceSeconds(1.5);
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), path), 40);
    EXPECT_EQ(post.currentSummary(), QStringLiteral("Mine"));

    // Closing ends a poll under way: no more requests go out.
    post.summaryTextView()->clear();
    post.generateSummary();
    ASSERT_TRUE(waitFor([&] { return post.isPollingSummary(); }));
    // Closing may delete the controller. The guarded pointer then turns null, and the wait below
    // accepts either that or a controller that says it has closed.
    QPointer<KRPostController> closed(&post);
    window()->setWindowModified(false);
    // The answer is queued before close(), so that a question asked while closing finds it ready.
    env().alerts().answerNext(Alerts::kThirdButton);
    window()->close();
    ASSERT_TRUE(waitFor([&] { return !closed || closed->hasClosed(); }));
    // Polls sent before the window closed do not matter, so the count starts here. The service is
    // still set to 1,000 polls, so a poll left running would show up in the next 4.5 s.
    env().service().clearLog();
    for (int poll = 1; poll <= 3; ++poll)
        advanceSeconds(1.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), path), 0);
}

// Autosaved drafts and the listing go through different requests, so this checks that both speak
// of the same post: by its id, its status and its text, first after a save as a draft and then
// after a send.
TEST_F(KRServerAutosaveTest, AnAutosavedDraftIsListedWithTheBlogsDraftsUntilSendPublishesIt)
{
    // What the Posts pane lists for the draft of `id`: its status and text.
    const auto listed = [this](qint64 id) -> std::pair<QString, QString> {
        ResponseCatcher caught;
        KRClient::withPath(QStringLiteral("/micropub"))
            .getWithQueryArguments({{"q", "source"}, {"mp-channel", "default"}, {"mp-destination", ""}},
                                   caught.completion());
        // No answer gives a pair of empty texts, as does an id that is not listed, so the
        // comparison fails instead of the test stopping here.
        if (!waitFor([&] { return caught.done(); }))
            return {};
        for (const QVariant& item : caught.response().parsed.toMap().value("items").toList()) {
            const QVariantMap properties = item.toMap().value("properties").toMap();
            // Every property comes as a list with its value first. Taking element 0 with value()
            // gives an empty value, not a crash, when a list is missing.
            if (properties.value("uid").toList().value(0).toLongLong() == id)
                return {properties.value("post-status").toList().value(0).toString(),
                        properties.value("content").toList().value(0).toString()};
        }
        return {};
    };
    const QString longText = QString(301, QLatin1Char('a'));

    // Saved as a draft: still a draft of the blog, with the text saved.
    {
        KRPostController& post = openNewPost();
        type(post, longText);
        ASSERT_TRUE(saveArrivesAfter(post, 10, 1));
        const qint64 id = post.editingPost()->postID.toLongLong();
        EXPECT_EQ(listed(id), std::make_pair(QStringLiteral("draft"), longText));
        type(post, QStringLiteral(" more"));
        // Set up before the save, so that the notification sent at its end is not missed.
        NotificationLog saved(EditorNotifications::DraftDidUpdate);
        post.save(nullptr);
        ASSERT_TRUE(waitFor([&] { return saved.seen.size() == 1; }));
        EXPECT_EQ(listed(id), std::make_pair(QStringLiteral("draft"), longText + QStringLiteral(" more")));
        window()->close();
        // The first window must be gone before the next opens, because the end of the send below
        // is also recognised by no window being left.
        ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    }

    // Sent: published, and in the timeline.
    KRPostController& post = openNewPost();
    type(post, longText + QStringLiteral("b"));
    // The total is 2 because the log still holds the first post's autosave. Only 10 s are needed,
    // as the 30 s gap is kept for each post and not between posts.
    ASSERT_TRUE(saveArrivesAfter(post, 10, 2));
    // Copied now, because sending closes the window and the post can no longer be asked for its id
    // afterwards.
    const qint64 id = post.editingPost()->postID.toLongLong();
    EXPECT_EQ(listed(id).first, QStringLiteral("draft"));
    post.sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    EXPECT_EQ(listed(id), std::make_pair(QStringLiteral("published"), longText + QStringLiteral("b")));
    // The state is shared with the running service, so it is locked while being read. The lock is
    // taken after the last request, so it cannot hold up an answer the test is waiting for.
    std::lock_guard guard(env().service().state().mutex);
    ASSERT_FALSE(env().service().state().timelinePosts.isEmpty());
    EXPECT_TRUE(env().service().state().timelinePosts.first().value("content_html").toString().contains(longText + "b"));
}
