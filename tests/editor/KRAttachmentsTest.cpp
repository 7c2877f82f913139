/*
 * Drives photos and videos from the drop on an editor to the finished post, and checks both the
 * editor's state and the requests the local service recorded. A test opens a post, attaches files
 * that the helpers write into the test's home, sends, and then waits for the window to close or
 * the send to stop. Uploads reach the media endpoint first, and the post that names their URLs
 * follows. Delays run on the test clock, so a test must wait until something is scheduled before
 * it advances the clock. The service's state is shared with its threads and is touched under its
 * mutex.
 */
#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include "editor/EditorNotifications.h"
#include "editor/KRAttachmentUploader.h"
#include "editor/KRPhotoAltController.h"
#include "platform/Alerts.h"
#include "platform/VideoReencoder.h"
#include "shell/seams/KRCommands.h"
#include "testing/VideoFixtures.h"
#include "tests/editor/EditorTestFixture.h"

// Attaching photos and videos in the editor and putting them on the hosted blog
// when the post is sent, against the local service.
class KRAttachmentsTest : public EditorTest
{
protected:
    // The text is never empty by default, so the post can be sent. The lookup without an index
    // relies on the new window being last in the registry.
    KRPostController* openNewPost(const QString& text = QStringLiteral("With pictures"))
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        KRPostController* post = editor();
        post->textView()->setPlainText(text);
        return post;
    }
    // How many checks the service answers "processing" before a video is
    // ready (and, with `left`, for the video being checked now). Under the
    // service's lock: its threads read these while they answer.
    void setVideoChecks(int beforeProcessed, std::optional<int> left = std::nullopt)
    {
        ServiceState& state = env().service().state();
        std::lock_guard guard(state.mutex);
        state.videoChecksBeforeProcessed = beforeProcessed;
        // Leaving out left is not the same as passing 0: without it a countdown already running
        // goes on, while 0 makes the current video ready at its next check.
        if (left)
            state.videoChecksLeft = *left;
    }
    // QImage chooses the encoding from the suffix of the name, so .png and .jpg give really
    // different files. A name used twice overwrites the first picture.
    QString image(const QString& name, const QColor& colour = Qt::darkCyan)
    {
        const QString path = QDir(env().home()).filePath(name);
        QImage picture(60, 40, QImage::Format_RGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    // The rotation is part of the file name, so movies with different rotations don't overwrite
    // each other in one test.
    QString movie(int rotation = 90)
    {
        const QString path = QDir(env().home()).filePath(QStringLiteral("phone-%1.mov").arg(rotation));
        VideoFixtures::Movie fixture;
        fixture.rotation = rotation;
        fixture.withAudio = true;
        QString error;
        EXPECT_TRUE(VideoFixtures::writeMovie(path, fixture, &error)) << error.toStdString();
        return path;
    }
    // Files dropped on the editor's text, attached a moment later.
    void drop(KRPostController* post, const QStringList& paths)
    {
        // The text view goes along as the notification's object, which ties the drop to one editor
        // when several are open.
        NotificationCenter::defaultCenter().post(EditorNotifications::AttachFiles, post->textView(),
                                                 {{EditorNotifications::KeyPaths, paths}});
        // Attaching waits on the test clock, so without this step the strip would still be
        // unchanged when the caller looks.
        env().clock().advance(50);
    }
    // True means that no transcode is pending, not that one succeeded, so callers still check the
    // attachment. The limit is a real minute, because the movie really is re-encoded.
    bool waitForVideo(KRPostController* post)
    {
        return waitFor([post] { return !post->hasPendingVideoTranscodes(); }, 60000);
    }
    // The same path also receives the requests that delete a file, so only those with multipart
    // parts count as uploads.
    QList<RecordedRequest> mediaUploads()
    {
        QList<RecordedRequest> uploads;
        for (const RecordedRequest& request : env().service().requests("POST", "/micropub/media")) {
            if (!request.multipartParts().isEmpty())
                uploads << request;
        }
        return uploads;
    }
    QList<RecordedRequest> micropubPosts() { return env().service().requests("POST", "/micropub"); }
    // A missing part comes back default-constructed, so a comparison with its name or data fails
    // plainly instead of reading past the list.
    static MultipartPart part(const RecordedRequest& request, const QString& name)
    {
        for (const MultipartPart& part : request.multipartParts()) {
            if (part.name == name)
                return part;
        }
        return {};
    }
    // The alerts shown so far (they appear a moment after they are asked for), once there are `count`.
    QList<Alerts::Request> alerts(int count)
    {
        // The outcome of the wait is left to the caller, who compares the returned list. With a
        // count of 0 the condition holds at once, and the pass over the event queue below is what
        // gives an unwanted alert its chance to show.
        waitFor([&] { return env().alerts().shown().size() >= count; });
        QCoreApplication::processEvents();
        return env().alerts().shown();
    }
    bool sendAndWaitForEnd(KRPostController* post)
    {
        post->sendPost(nullptr);
        // A send that succeeds closes the window and takes the controller with it. The guarded
        // pointer then reads as null, where a plain one would dangle. The result is therefore true
        // for success and failure alike.
        QPointer<KRPostController> alive(post);
        return waitFor([&] { return !alive || !alive->isSending(); }, 60000);
    }
};

TEST_F(KRAttachmentsTest, DroppedPhotosUploadInStripOrderThenThePostNamesThem)
{
    // Set before the editor opens; the same address must come back as mp-destination in each of
    // the three uploads.
    KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
    KRPostController* post = openNewPost();
    const QString png = image(QStringLiteral("Shot-1.png"), Qt::magenta);
    drop(post, {image("one.jpg"), image("two.jpeg"), png});
    ASSERT_EQ(post->attachedPhotos().size(), 3);
    EXPECT_EQ(post->photosCollectionView()->count(), 3);
    EXPECT_TRUE(post->attachedPhotos().at(2)->isPNG);
    // Only the first photo gets a description, so the check on the alt list below can tell whether
    // empty ones keep their place.
    post->attachedPhotos().at(0)->altText = QStringLiteral("First");

    post->sendPost(nullptr);
    // The window closing is the sign that the whole send went through; a failed one leaves it
    // open.
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    const QList<RecordedRequest> uploads = mediaUploads();
    ASSERT_EQ(uploads.size(), 3);
    // JPEGs go out under one fixed name, so one.jpg and two.jpeg both become image.jpg, while the
    // PNG keeps its own name and type.
    const struct
    {
        QString filename;
        QByteArray type;
    } expected[] = {{"image.jpg", "image/jpeg"}, {"image.jpg", "image/jpeg"}, {"Shot-1.png", "image/png"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(part(uploads.at(i), "file").filename, expected[i].filename) << i;
        EXPECT_EQ(part(uploads.at(i), "file").contentType, expected[i].type) << i;
        EXPECT_EQ(part(uploads.at(i), "mp-destination").data, QByteArray("https://ann.example/")) << i;
    }
    QFile original(png);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // A PNG is uploaded byte for byte, not encoded again.
    EXPECT_EQ(part(uploads.at(2), "file").data, original.readAll());

    ASSERT_EQ(micropubPosts().size(), 1);
    const RecordedRequest sent = micropubPosts().first();
    const QStringList photos = sent.formValues("photo[]");
    ASSERT_EQ(photos.size(), 3);
    EXPECT_TRUE(photos.at(0).endsWith("/image.jpg")) << photos.at(0).toStdString();
    // Two uploads called image.jpg get different addresses from the service, and the suffix shows
    // which of them came second.
    EXPECT_TRUE(photos.at(1).endsWith("/image-2.jpg")) << photos.at(1).toStdString();
    EXPECT_TRUE(photos.at(2).endsWith(".png")) << photos.at(2).toStdString();
    // Empty descriptions are sent too. If they were dropped, a description on the third photo
    // would land on the first, since the two lists are matched by position.
    EXPECT_EQ(sent.formValues("mp-photo-alt[]"), (QStringList{"First", "", ""}));
    // The timeline shows the post with its photos.
    std::lock_guard guard(env().service().state().mutex);
    const QString html = env().service().state().timelinePosts.first().value("content_html").toString();
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"%1\" alt=\"First\">").arg(photos.at(0)))) << html.toStdString();
    EXPECT_EQ(html.count("<img "), 3);
}

TEST_F(KRAttachmentsTest, AtMostTenItemsAreAttached)
{
    const QString photo = image("photo.jpg");
    // The limit is ten in total, and the alert appears only when something was left out: 7 + 3
    // fills the post exactly and stays silent, while 8 + 3 leaves room for two, so one file is
    // dropped and the alert shows.
    const struct
    {
        const char* name;
        int attachedBefore;
        int dropped;
        int attachedAfter;
        bool alert;
    } cases[] = {
        {"twelve on an empty post", 0, 12, 10, true},
        {"three with seven attached", 7, 3, 10, false},
        {"three with eight attached", 8, 3, 10, true},
        {"one on a full post", 10, 1, 10, true},
        {"none", 2, 0, 2, false},
    };
    for (const auto& c : cases) {
        KRPostController* post = openNewPost();
        post->attachPhotos(QStringList(c.attachedBefore, photo));
        // Forgets whatever came up while the starting photos were attached, so the checks below
        // see the alerts of the drop alone.
        env().alerts().clear();
        drop(post, QStringList(c.dropped, photo));
        EXPECT_EQ(post->attachedPhotos().size(), c.attachedAfter) << c.name;
        // No slot may stay reserved for a file that was turned away, or later drops would find
        // less room than there is.
        EXPECT_EQ(post->pendingAttachmentSlots(), 0) << c.name;
        if (c.alert) {
            ASSERT_EQ(alerts(1).size(), 1) << c.name;
            EXPECT_EQ(env().alerts().last().title, QStringLiteral("Only 10 Items Added"));
            EXPECT_EQ(env().alerts().last().message, QStringLiteral("The first 10 items were added to your post."));
        } else {
            EXPECT_TRUE(alerts(0).isEmpty()) << c.name;
        }
        // Goes from the last photo to the first, so that a removal doesn't shift the indexes still
        // to come.
        for (int i = int(post->attachedPhotos().size()) - 1; i >= 0; --i)
            post->removePhotoAtIndex(i);
        EXPECT_TRUE(post->attachedPhotos().isEmpty());
    }

    // While editing a published post, a batch with a video attaches nothing.
    const int open = windowCount();
    openPosting(makePost(QStringLiteral("https://ann.example/2026/hello.html"), false));
    // The editors of the cases above are still open, so the wait is for one window more than
    // before.
    ASSERT_TRUE(waitFor([&] { return windowCount() == open + 1; }));
    ASSERT_TRUE(editor()->isEditingExistingPost());
    env().alerts().clear();
    // The clip is never written to disk, so it is refused by its name alone, upper-case suffix
    // included. The valid photo ahead of it isn't attached either.
    editor()->attachPhotos({photo, QDir(env().home()).filePath("clip.MOV")});
    EXPECT_TRUE(editor()->attachedPhotos().isEmpty());
    EXPECT_EQ(alerts(1).last().title, QStringLiteral("Photos Only"));
}

TEST_F(KRAttachmentsTest, AFailedUploadStopsTheSendAndTheNextSendUploadsOnlyWhatIsLeft)
{
    KRPostController* post = openNewPost();
    post->attachPhotos({image("a.jpg"), image("b.jpg"), image("c.jpg")});
    // An answer without "Location" fails the first send at the first photo; the
    // second send uploads it, then the service fails the second photo.
    const QString first = QStringLiteral("https://ann.example/uploads/2026/a.jpg");
    ScriptedAnswer created = ScriptedAnswer::json(QVariantMap{}, 201);
    created.headers.append({"Location", first.toUtf8()});
    // Scripted answers are used up in order, one for each upload: the 202 without a location ends
    // the first send, the 201 and the 500 meet the second. After these the service answers by
    // itself.
    env().service().script("POST", "/micropub/media", ScriptedAnswer::json(QVariantMap{{"url", "x"}}, 202));
    env().service().script("POST", "/micropub/media", created);
    env().service().script("POST", "/micropub/media", ScriptedAnswer::json(QVariantMap{{"error", "busy"}}, 500));
    ASSERT_TRUE(sendAndWaitForEnd(post));
    EXPECT_EQ(alerts(1).last().title, QStringLiteral("Error Uploading Photo"));
    EXPECT_EQ(alerts(1).last().message, QStringLiteral("Photo URL was blank."));
    // The send stops at the first failure, so the second and third photos were not even tried.
    EXPECT_EQ(mediaUploads().size(), 1);

    ASSERT_TRUE(sendAndWaitForEnd(post));
    EXPECT_EQ(alerts(2).last().title, QStringLiteral("Error Uploading Photo"));
    // One upload from the first send plus two from the second: a.jpg succeeds and b.jpg fails.
    EXPECT_EQ(mediaUploads().size(), 3);
    EXPECT_EQ(post->attachedPhotos().at(0)->publishedURL, first);
    EXPECT_TRUE(post->attachedPhotos().at(1)->publishedURL.isEmpty());
    // The post goes out only when each photo has its address, so a broken send leaves nothing
    // half-made on the blog.
    EXPECT_TRUE(micropubPosts().isEmpty());
    EXPECT_TRUE(post->window()->isWindowModified());

    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    // Three so far plus b.jpg and c.jpg. The first photo kept its address and isn't uploaded a
    // second time.
    EXPECT_EQ(mediaUploads().size(), 5);
    ASSERT_EQ(micropubPosts().size(), 1);
    EXPECT_EQ(micropubPosts().first().formValues("photo[]").size(), 3);
    EXPECT_EQ(micropubPosts().first().formValues("photo[]").first(), first);
}

TEST_F(KRAttachmentsTest, APostStartedFromTheLibraryUploadsNothing)
{
    const QString url = QStringLiteral("https://ann.example/uploads/2026/library.jpg");
    // The photo arrives with an address instead of a file, so there is nothing to upload and the
    // address goes into the post as it is.
    NotificationCenter::defaultCenter().post(ShellNotifications::NewPostWithPhoto, nullptr,
                                             {{"url", url}, {"alt", "From the library"}});
    ASSERT_EQ(windowCount(), 1);
    window()->show();
    KRPostController* post = editor();
    post->textView()->setPlainText(QStringLiteral("Old favourite"));
    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    EXPECT_TRUE(env().service().requests("POST", "/micropub/media").isEmpty());
    ASSERT_EQ(micropubPosts().size(), 1);
    EXPECT_EQ(micropubPosts().first().formValues("photo[]"), QStringList{url});
    EXPECT_EQ(micropubPosts().first().formValues("mp-photo-alt[]"), QStringList{"From the library"});
}

TEST_F(KRAttachmentsTest, RemovingAnAttachmentDeletesOnlyWhatThePostUploaded)
{
    KRPostController* post = openNewPost();
    post->attachPhotos({image("mine.jpg")});
    bool uploaded = false;
    // Puts the photo on the blog before any send, as its description needs it there. The callback
    // writes to a local variable, so the test has to wait for it.
    post->attachedPhotos().first()->uploadForAltTextWithCompletion("", [&](bool ok) { uploaded = ok; });
    ASSERT_TRUE(waitFor([&] { return uploaded; }));
    const QString mine = post->attachedPhotos().first()->publishedURL;

    post->removeAttachedPhoto(post->attachedPhotos().first());
    // Taking away an uploaded photo isn't finished when the call returns, hence the wait. The
    // library photo further down is gone at once.
    ASSERT_TRUE(waitFor([&] { return post->attachedPhotos().isEmpty(); }));
    const auto deletes = env().service().requests("POST", "/micropub/media");
    // The first request at this path was the upload itself, so the delete is the last one.
    EXPECT_EQ(deletes.last().formValue("action"), QStringLiteral("delete"));
    EXPECT_EQ(deletes.last().formValue("url"), mine);

    // A library file: removed from the post, never from the blog.
    NotificationCenter::defaultCenter().post(ShellNotifications::NewPostWithPhoto, nullptr,
                                             {{"url", "https://ann.example/uploads/2026/library.jpg"}, {"alt", ""}});
    // The first editor is still open, and editor() now means the second one, which holds the
    // library photo.
    ASSERT_EQ(windowCount(), 2);
    const int before = env().service().count("POST", "/micropub/media");
    editor()->removeAttachedPhoto(editor()->attachedPhotos().first());
    EXPECT_TRUE(editor()->attachedPhotos().isEmpty());
    // The raw count of requests is compared, not the uploads, because a delete would not show up
    // among the uploads.
    EXPECT_EQ(env().service().count("POST", "/micropub/media"), before);
}

TEST_F(KRAttachmentsTest, VideoChecksTheDestinationAndTheSize)
{
    KRPostController* post = openNewPost();
    const QString path = QDir(env().home()).filePath("big.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing gives the file its length without any video in it. Exactly 75,000,000 bytes pass
    // and one byte more is refused.
    ASSERT_TRUE(file.resize(75000000));
    EXPECT_TRUE(post->checkVideoFile(path));
    ASSERT_TRUE(file.resize(75000001));
    env().alerts().clear();
    EXPECT_FALSE(post->checkVideoFile(path));
    EXPECT_EQ(alerts(1).last().title, QStringLiteral("Video Can't Be Uploaded"));
    // Small enough that the size can't be the cause of a refusal in the checks that follow.
    ASSERT_TRUE(file.resize(1000));
    file.close();

    // The post's own destination decides, by its uid.
    {
        // The lock covers only this block. Held any longer, it would block the service's threads
        // when the editor asks for the list.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().destinations.insert(
            "ann", QVariantList{QVariantMap{{"uid", "https://ann.example/"}, {"name", "ann.example"}, {"quillby-audio", false}},
                                QVariantMap{{"uid", "https://video.example/"}, {"name", "video.example"}, {"quillby-audio", true}}});
    }
    // Name and uid point at different blogs on purpose: the name at the one that allows video, the
    // uid at the one that doesn't. The refusal below shows that the uid decides.
    KRSettings::setString(QStringLiteral("video.example"), SettingsKeys::CurrentDestinationName);
    KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
    NotificationCenter::defaultCenter().post(ShellNotifications::UpdatedBlog, nullptr, {});
    ASSERT_TRUE(waitFor([&] { return post->destinations().size() == 2; }));
    env().alerts().clear();
    // The reply has to be queued before the check, because the check is what brings the alert up.
    // This reply leads on to the subscription page.
    env().alerts().answerNext(1000);
    EXPECT_FALSE(post->checkVideoFile(path));
    EXPECT_EQ(alerts(1).last().title, QStringLiteral("Upgrade Subscription"));
    ASSERT_TRUE(waitFor([&] { return !env().opener().opened().isEmpty(); }));
    EXPECT_TRUE(env().opener().opened().last().toString().endsWith("/new/audio"));

    KRSettings::setString(QStringLiteral("https://video.example/"), SettingsKeys::CurrentDestinationUID);
    EXPECT_TRUE(post->checkVideoFile(path));
    // A blog that isn't in the list is not refused: only an entry that says no stops the video.
    KRSettings::setString(QStringLiteral("https://unlisted.example/"), SettingsKeys::CurrentDestinationUID);
    EXPECT_TRUE(post->checkVideoFile(path));
}

TEST_F(KRAttachmentsTest, APhoneVideoIsUprightThenSentInPiecesAndPostedOnceProcessed)
{
    // The first and second checks answer "processing" and the third finds the video ready, which
    // gives the three checks counted below.
    setVideoChecks(2);
    KRPostController* post = openNewPost();
    drop(post, {movie(90)});
    ASSERT_EQ(post->attachedPhotos().size(), 1);
    const KRPhotoRef video = post->attachedPhotos().first();
    EXPECT_TRUE(video->isVideo);
    ASSERT_TRUE(waitForVideo(post));
    // A video that can't be converted would be gone from the strip by now, and its alert then
    // explains the failure here.
    ASSERT_EQ(post->attachedPhotos().size(), 1) << env().alerts().last().message.toStdString();
    // Taller than wide: the quarter turn recorded in the movie has been applied to the picture.
    EXPECT_EQ(video->thumbnailImage.size(), QSize(32, 64));
    // After the conversion the attachment points at the temporary file, so that file is uploaded
    // and not the original movie.
    EXPECT_EQ(video->videoAsset, video->tempVideoPath);
    EXPECT_TRUE(QFileInfo(video->tempVideoPath).isFile());
    // The mask keeps the bits for the user, the group and others. With the user's read and write
    // taken out, any bit left over would let somebody else at the file or make it executable.
    EXPECT_EQ(QFileInfo(video->tempVideoPath).permissions() & 0x0FFF & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser), 0);

    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return env().service().count("GET", "/posts/check") == 1; }, 60000));
    EXPECT_TRUE(post->attachmentUploader()->isWaitingForVideo());
    const QList<RecordedRequest> pieces = env().service().requests("POST", "/micropub/media/append");
    ASSERT_EQ(pieces.size(), 1);
    // The piece travels as base64 in a form field, so it is decoded before its length is compared.
    // The fixture is small enough to fit into one piece.
    EXPECT_EQ(QByteArray::fromBase64(pieces.first().formValue("file_data").toLatin1()).size(),
              QFileInfo(video->tempVideoPath).size());
    EXPECT_EQ(env().service().count("POST", "/micropub/media/finished"), 1);
    // Still processing: asked again 2 seconds later, twice.
    for (int check = 2; check <= 3; ++check) {
        // The next check must be on the clock before the clock moves. Advancing first would use up
        // the two seconds too early, and the timer set afterwards would not fire.
        ASSERT_TRUE(waitFor([&] { return post->attachmentUploader()->scheduledPollDelay() == 2000; }));
        env().clock().advance(2000);
        ASSERT_TRUE(waitFor([&] { return env().service().count("GET", "/posts/check") == check; }));
    }
    // Read before the send ends, so the path is at hand when the file's removal is checked.
    const QString kept = video->tempVideoPath;
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    ASSERT_EQ(micropubPosts().size(), 1);
    const QStringList videos = micropubPosts().first().formValues("video[]");
    ASSERT_EQ(videos.size(), 1);
    EXPECT_TRUE(videos.first().endsWith(".m3u8")) << videos.first().toStdString();
    EXPECT_FALSE(QFile::exists(kept));
}

TEST_F(KRAttachmentsTest, AFailedVideoUploadKeepsTheFileForTheNextSend)
{
    KRPostController* post = openNewPost();
    post->attachPhotos({movie(0)});
    ASSERT_TRUE(waitForVideo(post));
    const KRPhotoRef video = post->attachedPhotos().first();
    // The failure hits a piece in the middle of the upload, before the service is told that the
    // upload is finished.
    env().service().script("POST", "/micropub/media/append", ScriptedAnswer::json(QVariantMap{}, 500));
    ASSERT_TRUE(sendAndWaitForEnd(post));
    EXPECT_EQ(alerts(1).last().title, QStringLiteral("Error Uploading Video"));
    EXPECT_TRUE(QFileInfo(video->tempVideoPath).isFile());

    // Sent again from the kept file; processing that never ends gives up after ten minutes.
    setVideoChecks(1000);
    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([&] { return post->attachmentUploader()->isWaitingForVideo(); }, 60000));
    // Still one: the first send broke off before this step, so the single request belongs to the
    // second.
    EXPECT_EQ(env().service().count("POST", "/micropub/media/finished"), 1);
    QList<qint64> delays;
    // Each round waits for a scheduled check, or for the send to end, and then jumps the clock by
    // exactly that delay. The cap of 200 ends the loop should the editor never give up.
    while (post->isSending() && delays.size() < 200) {
        ASSERT_TRUE(waitFor([&] { return post->attachmentUploader()->scheduledPollDelay() > 0 || !post->isSending(); }));
        if (const qint64 delay = post->attachmentUploader()->scheduledPollDelay()) {
            delays << delay;
            env().clock().advance(delay);
        }
    }
    // The alert of the first send is still in the list, so this one is the second.
    EXPECT_EQ(alerts(2).last().title, QStringLiteral("Error Uploading Video"));
    EXPECT_EQ(alerts(2).last().message, QStringLiteral("The video upload finished but no URL was returned."));
    // Every 2 seconds for the first minute, then every 10 seconds up to ten minutes.
    EXPECT_EQ(env().service().count("GET", "/posts/check"), 30 + 54);
    // 30 delays of 2 seconds make 60, and 54 of 10 seconds make 540, together the 600 seconds of
    // ten minutes. The first check comes without a delay, so the last delay ends in giving up and
    // not in an 85th check.
    EXPECT_EQ(delays.mid(0, 30), QList<qint64>(30, 2000));
    EXPECT_EQ(delays.mid(30), QList<qint64>(54, 10000));

    // The finished upload is remembered: the next send only waits for it.
    setVideoChecks(0, 0);
    const int pieces = env().service().count("POST", "/micropub/media/append");
    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }, 60000));
    // No new piece was sent. The countdown left over from the 1000 was set to 0 above, so the
    // first check finds the video ready.
    EXPECT_EQ(env().service().count("POST", "/micropub/media/append"), pieces);
    EXPECT_EQ(micropubPosts().first().formValues("video[]").size(), 1);
}

TEST_F(KRAttachmentsTest, EscapeStopsTheWaitForProcessingWithoutAnAlert)
{
    // High enough that the video stays in processing for the whole test.
    setVideoChecks(1000);
    KRPostController* post = openNewPost();
    post->attachPhotos({movie(0)});
    ASSERT_TRUE(waitForVideo(post));
    post->sendPost(nullptr);
    // Cancelled between two checks: the next one is scheduled.
    ASSERT_TRUE(waitFor([&] { return post->attachmentUploader()->scheduledPollDelay() > 0; }, 60000));
    env().alerts().clear();
    // Esc in the editor's window stops it.
    QTest::keyClick(post->textView(), Qt::Key_Escape);
    // Checked without a wait: the key itself ends the send, not some later answer.
    EXPECT_FALSE(post->isSending());
    EXPECT_TRUE(alerts(0).isEmpty());
    // The upload had already been completed, and the mark survives the cancel.
    EXPECT_TRUE(post->attachedPhotos().first()->isVideoUploadFinished);
    const int checks = env().service().count("GET", "/posts/check");
    // Ten times the two-second delay, so a check still scheduled would have to run now.
    env().clock().advance(20000);
    // A check would come from another thread and take a moment to be counted, so its absence is
    // watched for 300 real milliseconds.
    EXPECT_FALSE(waitFor([&] { return env().service().count("GET", "/posts/check") > checks; }, 300));
}

// Follows the sheet from the click to the removal. The photos themselves are compared, not their
// positions, because the removal moves the positions.
TEST_F(KRAttachmentsTest, AClickOpensOneDescriptionSheetWhoseRemoveTakesTheAttachmentAway)
{
    KRPostController* post = openNewPost();
    post->attachPhotos({image("a.jpg"), image("b.jpg")});
    const KRPhotoRef second = post->attachedPhotos().at(1);
    post->clickedPhotoAtIndex(1);
    auto* sheet = qobject_cast<KRPhotoAltController*>(post->altController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->photo(), second);
    post->clickedPhotoAtIndex(0); // one sheet at a time
    EXPECT_EQ(post->altController(), sheet);

    // Another editor's sheet removes nothing here.
    NotificationCenter::defaultCenter().post(EditorNotifications::RemoveAttachedPhoto, nullptr,
                                             {{EditorNotifications::KeyIndexPath, 0}});
    // The notification carried a valid index but no sender. The index alone must not be enough,
    // since other editors hear the same notification.
    EXPECT_EQ(post->attachedPhotos().size(), 2);

    sheet->removePressed();
    ASSERT_TRUE(waitFor([&] { return post->attachedPhotos().size() == 1; }));
    // The sheet was opened for the photo at index 1, so the one left over must be the other.
    EXPECT_NE(post->attachedPhotos().first(), second);
    // The sheet goes a little after the photo does, and only then can the next click open a new
    // one.
    ASSERT_TRUE(waitFor([&] { return !post->altController(); }));
}
