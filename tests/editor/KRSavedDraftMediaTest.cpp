/*
 * Saves drafts with photos or a video to a local test service and follows what comes after the
 * upload. The editor asks for the stored draft with a "source" query, takes the media tags from
 * the end of its content, adds them to its own text and empties the attachment strip. The tests go
 * through the good path, unusable answers, a window closed while the answer is held back, and a
 * draft that autosave created first. Where a test locks the service state, it does so after its
 * last wait, because the scripted answers take the same mutex.
 */
#include <atomic>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QListWidget>
#include <QPlainTextEdit>

#include "editor/EditorNotifications.h"
#include "editor/KRAttachmentUploader.h"
#include "platform/Alerts.h"
#include "shell/seams/KRCommands.h"
#include "testing/VideoFixtures.h"
#include "tests/editor/EditorTestFixture.h"
#include "tests/support/NotificationLog.h"

// A draft saved with photos or videos, read back from the local service: the
// blog's media HTML joins the text and the attachments leave the strip.
class KRSavedDraftMediaTest : public EditorTest
{
protected:
    KRPostController* openNewPost(const QString& text)
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        KRPostController* post = editor();
        post->textView()->setPlainText(text);
        return post;
    }
    QString image(const QString& name)
    {
        const QString path = QDir(env().home()).filePath(name);
        QImage picture(60, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    QString movie()
    {
        const QString path = QDir(env().home()).filePath(QStringLiteral("clip.mov"));
        QString error;
        EXPECT_TRUE(VideoFixtures::writeMovie(path, VideoFixtures::Movie{}, &error)) << error.toStdString();
        return path;
    }
    // Moves to the end first, because setPlainText() leaves the cursor at the start and
    // insertPlainText() inserts where the cursor is.
    static void typeAtEnd(KRPostController* post, const QString& text)
    {
        QTextCursor cursor = post->textView()->textCursor();
        cursor.movePosition(QTextCursor::End);
        post->textView()->setTextCursor(cursor);
        post->textView()->insertPlainText(text);
    }
    QList<RecordedRequest> micropubPosts() { return env().service().requests("POST", "/micropub"); }
    // Counts just the POSTs that carry multipart parts. The path's total minus this count gives
    // the requests that are no upload, which is where a deletion would show.
    int mediaUploads()
    {
        int count = 0;
        for (const RecordedRequest& request : env().service().requests("POST", "/micropub/media"))
            count += request.multipartParts().isEmpty() ? 0 : 1;
        return count;
    }
    // The "source" queries for one post, by its address.
    QList<RecordedRequest> sourceQueries()
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : env().service().requests("GET", "/micropub")) {
            if (request.queryValue("q") == QLatin1String("source") && !request.queryValue("url").isNull())
                found << request;
        }
        return found;
    }
    // The content of the blog's post at `url`, as the service keeps it.
    QString savedContent(const QString& url)
    {
        // Callers must not hold the mutex, since it is taken here. A url that no post has gives an
        // empty string.
        std::lock_guard guard(env().service().state().mutex);
        for (const QVariantMap& item : std::as_const(env().service().state().blogPosts)) {
            const QVariantMap properties = item.value("properties").toMap();
            if (properties.value("url").toList().value(0).toString() == url)
                return properties.value("content").toList().value(0).toString();
        }
        return {};
    }
    // From here on the service answers "source" queries for one post with
    // `change(item)` of the post as it holds it (the answer may be held by a gate).
    void answerSourceQueriesWith(std::function<ScriptedAnswer(QVariantMap item)> change)
    {
        // `change` is captured by value because the route outlives this call. It runs with the
        // state locked, so it must not lock the mutex or wait itself; a gate goes on the answer it
        // returns. For a url that no post has it receives an empty map.
        env().service().route("GET", "/micropub", "q", "source",
                              [change](const RecordedRequest& request, ServiceState& state) {
                                  std::lock_guard guard(state.mutex);
                                  QVariantMap found;
                                  for (const QVariantMap& item : std::as_const(state.blogPosts)) {
                                      const QVariantMap properties = item.value("properties").toMap();
                                      if (properties.value("url").toList().value(0) == request.queryValue("url"))
                                          found = item;
                                  }
                                  return change(found);
                              });
    }
    bool waitForAlert() { return waitFor([this] { return !env().alerts().shown().isEmpty(); }); }
};

TEST_F(KRSavedDraftMediaTest, PhotosAndAVideoOfASavedDraftBecomeItsHTMLOnce)
{
    KRPostController* post = openNewPost(QStringLiteral("Picnic"));
    // Photos go first in the blog's HTML, whatever the order in the strip.
    post->attachPhotos({movie(), image("basket.jpg"), image("lake.jpg")});
    ASSERT_TRUE(waitFor([post] { return !post->hasPendingVideoTranscodes(); }, 60000));
    ASSERT_EQ(post->attachedPhotos().size(), 3);
    // Index 1 is basket.jpg, as the movie came first. Its quotes must come back escaped, or they
    // would end the alt attribute early.
    post->attachedPhotos().at(1)->altText = QStringLiteral("A \"big\" basket");
    // One check finds the video unfinished, so the uploader has to schedule a poll. That leaves a
    // gap in the middle of the save in which the test can type.
    env().service().state().videoChecksBeforeProcessed = 1;

    NotificationLog saved(EditorNotifications::DraftDidUpdate);
    post->save(nullptr);
    // Typed while the video is processed: not on the service yet.
    ASSERT_TRUE(waitFor([&] { return post->attachmentUploader()->scheduledPollDelay() > 0; }, 60000));
    typeAtEnd(post, QStringLiteral(" by the lake"));
    // Advancing by exactly the pending delay makes the poll due, so the save can finish.
    env().clock().advance(post->attachmentUploader()->scheduledPollDelay());
    ASSERT_TRUE(waitFor([&] { return saved.seen.size() == 1; }, 60000)) << env().alerts().last().message.toStdString();

    ASSERT_TRUE(post->editingPost());
    const QString url = post->editingPost()->url;
    const QString content = savedContent(url);
    ASSERT_TRUE(content.startsWith(QStringLiteral("Picnic\n\n<img src=\""))) << content.toStdString();
    EXPECT_EQ(content.count(QStringLiteral("<img ")), 2);
    EXPECT_TRUE(content.contains(QStringLiteral("alt=\"A &quot;big&quot; basket\""))) << content.toStdString();
    EXPECT_TRUE(content.endsWith(QStringLiteral(".m3u8\"></video>"))) << content.toStdString();
    ASSERT_FALSE(sourceQueries().isEmpty());
    EXPECT_EQ(sourceQueries().first().queryValue("url"), url);

    // The blog's HTML ends the text; the saved attachments leave the strip and their files stay.
    const QString html = content.mid(QStringLiteral("Picnic\n\n").size());
    // The HTML joins the text as it is now, so the words typed meanwhile survive; putting
    // `content` in its place would drop them. editingPost() keeps what the service holds, and the
    // two differ by those words.
    EXPECT_EQ(post->currentText(), QStringLiteral("Picnic by the lake\n\n") + html);
    EXPECT_TRUE(post->attachedPhotos().isEmpty());
    EXPECT_EQ(post->photosCollectionView()->maximumHeight(), 0);
    EXPECT_EQ(post->editingPost()->text, content);
    EXPECT_FALSE(post->isSending());
    EXPECT_EQ(env().service().requests("POST", "/micropub/media").size(), 2);
    // What was typed during the upload still needs saving.
    EXPECT_TRUE(post->window()->isWindowModified());

    // The next save sends the text with the HTML and no attachment; nothing is uploaded again.
    const int uploads = mediaUploads();
    post->save(nullptr);
    ASSERT_TRUE(waitFor([&] { return saved.seen.size() == 2; }, 10000));
    EXPECT_EQ(mediaUploads(), uploads);
    const QVariantMap replace = QJsonDocument::fromJson(micropubPosts().last().body).toVariant().toMap().value("replace").toMap();
    EXPECT_EQ(replace.value("content").toString(), post->currentText());
    // The tags are part of the text by now. Sending the attachments along with them would put the
    // media in the post twice, so the update carries the content alone and the count of images
    // stays at two.
    EXPECT_FALSE(replace.contains("photo"));
    EXPECT_FALSE(replace.contains("video"));
    EXPECT_EQ(savedContent(url).count(QStringLiteral("<img ")), 2);
    EXPECT_FALSE(post->window()->isWindowModified());

    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    EXPECT_EQ(mediaUploads(), uploads);
    // Published, the post shows its photos and video in the timeline.
    std::lock_guard guard(env().service().state().mutex);
    const QString shown = env().service().state().timelinePosts.first().value("content_html").toString();
    EXPECT_EQ(shown.count(QStringLiteral("<img src=\"http")), 2) << shown.toStdString();
    EXPECT_EQ(shown.count(QStringLiteral(".m3u8\"></video>")), 1) << shown.toStdString();
}

TEST_F(KRSavedDraftMediaTest, AFailedRefreshSaysWhyKeepsEverythingAndTheNextSendRefreshesFirst)
{
    const QString missing = QStringLiteral("The draft was saved, but Quillby did not return its updated content.");
    const struct
    {
        const char* name;
        std::function<ScriptedAnswer(QVariantMap item)> answer;
        QString message;  // empty: only `fragment` is checked
        QString fragment;
    } cases[] = {
        {"server error", [](QVariantMap) { return ScriptedAnswer::text("busy", "text/plain", 503); }, {}, "503"},
        {"error with a description",
         [](QVariantMap) { return ScriptedAnswer::json(QVariantMap{{"error", "x"}, {"error_description", "Try later."}}); },
         QStringLiteral("Try later."), {}},
        {"error without a description", [](QVariantMap) { return ScriptedAnswer::json(QVariantMap{{"error", "x"}}); },
         missing, {}},
        {"no content", [](QVariantMap) { return ScriptedAnswer::json(QVariantMap{{"properties", QVariantMap{}}}); },
         missing, {}},
        {"media not at the end",
         [](QVariantMap item) {
             // Text behind the tags means they no longer end the content. The search then finds
             // nothing, even though the photo is in there.
             QVariantMap properties = item.value("properties").toMap();
             properties["content"] = QVariantList{properties.value("content").toList().value(0).toString() + "\n\nP.S."};
             item["properties"] = properties;
             return ScriptedAnswer::json(item);
         },
         QStringLiteral("The draft was saved, but Quillby did not include the photo HTML in its updated content."), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared, because the route keeps its handler after this round of the loop, and atomic,
        // because the handler may run on another thread than the test. Once cleared, the same
        // route returns the post unchanged.
        auto failing = std::make_shared<std::atomic<bool>>(true);
        answerSourceQueriesWith([answer = c.answer, failing](const QVariantMap& item) {
            return *failing ? answer(item) : ScriptedAnswer::json(item);
        });
        // The counts below are per case, so earlier requests must go. An alert left from the last
        // round would also end waitForAlert() at once, before the new save has failed.
        env().service().clearLog();
        env().alerts().clear();
        KRPostController* post = openNewPost(QStringLiteral("Tea"));
        post->attachPhotos({image("cup.jpg")});
        post->save(nullptr);
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Refreshing Draft"));
        if (!c.message.isEmpty()) {
            EXPECT_EQ(env().alerts().last().message, c.message);
        }
        // Cases without a fragment pass here, as an empty string is contained in every string;
        // their text is compared in full above.
        EXPECT_TRUE(env().alerts().last().message.contains(c.fragment)) << env().alerts().last().message.toStdString();

        // Nothing is lost: the photo stays attached, kept for the draft, and the window unsaved.
        EXPECT_FALSE(post->isSending());
        EXPECT_EQ(post->currentText(), QStringLiteral("Tea"));
        ASSERT_EQ(post->attachedPhotos().size(), 1);
        const KRPhotoRef photo = post->attachedPhotos().first();
        EXPECT_TRUE(photo->isUndeletable);
        // The photo is on the blog and in the stored draft, but its HTML is not yet in the
        // editor's text. Until it is, the URL stays pending, server autosave is held off, and
        // removing the photo has no effect.
        EXPECT_EQ(post->pendingSavedMediaURLs(), QStringList{photo->publishedURL});
        EXPECT_TRUE(post->window()->isWindowModified());
        EXPECT_FALSE(post->canPerformServerAutosave());
        post->removeAttachedPhoto(photo);
        EXPECT_EQ(post->attachedPhotos().size(), 1);

        // Send reads the draft again first, then publishes it with the HTML in its text.
        *failing = false;
        post->sendPost(nullptr);
        ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
        // One query failed after the save, the other ran before publishing. The two posts are the
        // draft save and the publishing update; the photo is not sent again.
        EXPECT_EQ(sourceQueries().size(), 2);
        EXPECT_EQ(mediaUploads(), 1);
        ASSERT_EQ(micropubPosts().size(), 2);
        const QVariantMap update = QJsonDocument::fromJson(micropubPosts().last().body).toVariant().toMap();
        const QVariantMap replace = update.value("replace").toMap();
        EXPECT_EQ(replace.value("post-status"), QStringLiteral("published"));
        EXPECT_EQ(replace.value("content").toString(),
                  QStringLiteral("Tea\n\n<img src=\"%1\" alt=\"\">").arg(photo->publishedURL));
        EXPECT_FALSE(replace.contains("photo"));
        EXPECT_EQ(env().service().count("POST", "/micropub/media") - mediaUploads(), 0) << "nothing deleted";
    }
}

TEST_F(KRSavedDraftMediaTest, ACloseDuringTheRefreshWaitsForItAndTheSaveFromThePromptCloses)
{
    auto gate = std::make_shared<AnswerGate>();
    // The gate keeps the save between its two halves: the draft is stored, but the editor cannot
    // finish until the answer is let through.
    answerSourceQueriesWith([gate](const QVariantMap& item) {
        ScriptedAnswer answer = ScriptedAnswer::json(item);
        answer.gate = gate;
        return answer;
    });
    KRPostController* post = openNewPost(QStringLiteral("Sunset"));
    post->attachPhotos({image("sky.jpg")});
    QPointer<KRPostWindowController> shown = window();

    // Closed with unsaved changes: the prompt's Save stores the draft, then closes.
    env().alerts().answerNext(Alerts::kFirstButton);
    shown->close();
    ASSERT_TRUE(waitFor([this] { return sourceQueries().size() == 1; }));
    EXPECT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().buttons.value(0), QStringLiteral("Save"));

    // Closing again, or quitting, while the draft is read back leaves the window open and asks nothing.
    std::optional<bool> closed;
    shown->close();
    // `closed` is an optional so that a callback that did not run, which leaves it empty, can be
    // told from one that answered false. processEvents() then gives a delayed close the chance to
    // happen before the windows are counted.
    shown->closeAsking([&](bool done) { closed = done; });
    QCoreApplication::processEvents();
    EXPECT_EQ(closed, std::optional<bool>(false));
    ASSERT_EQ(windowCount(), 1);
    EXPECT_TRUE(post->isSending());
    EXPECT_EQ(env().alerts().shown().size(), 1);

    gate->open();
    // The first close is still pending and completes once the refresh is done. The alert count of
    // one and the single POST show that the user is not asked again and the draft is not saved
    // twice.
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    EXPECT_EQ(env().alerts().shown().size(), 1);
    ASSERT_EQ(micropubPosts().size(), 1);
    const QString url = micropubPosts().first().formValue("photo[]");
    std::lock_guard guard(env().service().state().mutex);
    const QVariantMap draft = env().service().state().blogPosts.first().value("properties").toMap();
    EXPECT_EQ(draft.value("content").toList().value(0).toString(),
              QStringLiteral("Sunset\n\n<img src=\"%1\" alt=\"\">").arg(url));
    // The draft's photo stays on the blog.
    EXPECT_EQ(env().service().state().blogUploads.size(), 1);
}

TEST_F(KRSavedDraftMediaTest, APhotoSavedIntoAnAutosavedDraftJoinsItsTextAndAutosaveGoesOn)
{
    const auto autosaves = [this] { return env().service().requests("POST", "/pages/autosave"); };
    KRPostController* post = openNewPost(QString(301, QLatin1Char('w')));
    env().clock().advance(10000);
    // Waits for the request to end as well, since the next lines read the id that the draft got
    // from the service.
    ASSERT_TRUE(waitFor([&] { return autosaves().size() == 1 && !post->isServerAutosaveRequestInFlight(); }));
    ASSERT_TRUE(post->editingPost());
    const qint64 id = post->editingPost()->postID.toLongLong();

    // While a photo is attached nothing is autosaved; Save puts it in the draft.
    post->attachPhotos({image("cup.jpg")});
    typeAtEnd(post, QStringLiteral("."));
    // Six times the wait that brought the first autosave, so the lack of a second one is due to
    // the photo and not to the time.
    env().clock().advance(60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(autosaves().size(), 1);
    NotificationLog saved(EditorNotifications::DraftDidUpdate);
    post->save(nullptr);
    ASSERT_TRUE(waitFor([&] { return saved.seen.size() == 1; }));
    // An update of the autosaved draft, with its photo.
    const QVariantMap update = QJsonDocument::fromJson(micropubPosts().last().body).toVariant().toMap();
    // The same id in the address shows that Save updates the autosaved draft and does not create a
    // second one.
    EXPECT_EQ(update.value("url"), QStringLiteral("https://ann.example/drafts/%1.html").arg(id));
    const QString photo = update.value("replace").toMap().value("photo").toList().value(0).toMap().value("value").toString();
    ASSERT_FALSE(photo.isEmpty());
    EXPECT_EQ(post->currentText(), QString(301, QLatin1Char('w')) + QStringLiteral(".\n\n<img src=\"%1\" alt=\"\">").arg(photo));
    EXPECT_TRUE(post->attachedPhotos().isEmpty());
    EXPECT_FALSE(post->window()->isWindowModified());
    EXPECT_EQ(post->editingPost()->postID.toLongLong(), id);

    // The draft's later autosaves carry the HTML with the text.
    typeAtEnd(post, QStringLiteral("\n\nLater"));
    // With the strip empty autosave resumes, on the same id. The tags have to be in the text it
    // sends, or the draft would lose its photo.
    env().clock().advance(30000);
    ASSERT_TRUE(waitFor([&] { return autosaves().size() == 2 && !post->isServerAutosaveRequestInFlight(); }));
    EXPECT_EQ(autosaves().last().formValue("id"), QString::number(id));
    EXPECT_EQ(autosaves().last().formValue("text"), post->currentText());
    EXPECT_FALSE(post->window()->isWindowModified());
}

TEST(KRSavedDraftMediaHTMLTest, FindsTheRunOfMediaTagsAtTheVeryEnd)
{
    // The plus, brackets and dots have a meaning in regular expressions and must be matched as
    // plain characters.
    const QString photo = QStringLiteral("https://ann.example/uploads/2026/a+b(1).jpg");
    const QString second = QStringLiteral("https://ann.example/uploads/2026/c.jpg");
    const QString video = QStringLiteral("https://ann.example/uploads/2026/v.m3u8");
    // One alt text holds a ">", so the first ">" does not end the tag; the next tag has single
    // quotes around a double quote.
    const QString img = QStringLiteral("<img src=\"%1\" alt=\"a > b\" width=\"600\">").arg(photo);
    const QString tag2 = QStringLiteral("<img src=\"%1\" alt='it\"s'>").arg(second);
    const QString tagV = QStringLiteral("<video controls preload=\"none\" src=\"%1\"></video>").arg(video);
    const struct
    {
        const char* name;
        QString content;
        QStringList photos;
        QStringList videos;
        QString found;
    } cases[] = {
        {"photos then video, spaced", "Text\n\n" + img + "\n" + tag2 + "\n" + tagV + "\n", {photo, second}, {video},
         img + "\n" + tag2 + "\n" + tagV + "\n"},
        {"text after the tags", "Text\n\n" + img + "\nMore", {photo}, {}, {}},
        {"tags out of order", "Text\n\n" + tag2 + img, {photo, second}, {}, {}},
        {"a URL is matched literally", "Text <img src=\"https://ann.example/aXjpg\">", {"https://ann.example/a.jpg"}, {}, {}},
        {"an earlier copy is not the run", img + "\n\nText\n\n" + img, {photo}, {}, img},
        {"no media", "Text " + img, {}, {}, {}},
    };
    // The URLs must appear in list order, photos before videos, and the run must reach the end of
    // the content. In the first case the result starts at the first tag, without "Text" and the
    // blank line, and includes the final line break. With `tag2` before `img` the order is wrong
    // and nothing is found. Of two copies of a tag just the last is returned, without the text
    // between them. Empty lists give an empty result even when an image ends the content.
    for (const auto& c : cases)
        EXPECT_EQ(KRPostController::attachmentHTMLFromSavedContent(c.content, c.photos, c.videos), c.found) << c.name;
}
