/*
 * Drives a post's attachments with real pictures and movies in the test's home folder and checks
 * what is shown, sent, deleted and left on disk. Some tests use a bare KRPostAttachments with
 * callbacks in place of the editor; the others open an editor window and act through
 * notifications, clicks, keys and menus. Slow work is held still on purpose: service answers by a
 * gate, picture reading by semaphores, conversions by named pipes. The tests then remove or close
 * something meanwhile, let the work go, and compare requests, alerts and the temporary folder with
 * what was there before.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include "editor/EditorNotifications.h"
#include "editor/KRPhotoAltController.h"
#include "editor/KRPostAttachments.h"
#include "editor/QBPreviewController.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "platform/VideoReencoder.h"
#include "shell/seams/KRCommands.h"
#include "testing/VideoFixtures.h"
#include "tests/support/ScriptedOpenPanel.h"
#include "tests/editor/EditorTestFixture.h"

// An attachment's lifecycle from the moment it is attached until it is
// published or removed: its picture, its re-encoding, its early upload and the
// deletion of that upload, and every temporary file it owns.
class KRPostAttachmentsTest : public EditorTest
{
protected:
    // The prober is joined first, because destroying a std::thread that is still joinable ends the
    // whole program. The stalled conversions are let go next, and the base class's own teardown
    // comes last.
    void TearDown() override
    {
        // Whatever still waits on a stalled movie ends before the next test.
        stopAnsweringProbes();
        if (!m_stalled.isEmpty())
            releaseStalledMovies([] { return nothingConverting(); });
        // The shared pool belongs to the process, so a limit of two threads set by one test would
        // otherwise carry over into the next.
        QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
        EditorTest::TearDown();
    }

    KRPostController* openNewPost(const QString& text = QStringLiteral("With pictures"))
    {
        // Opened through the command router, as the menu command would do it. The tests do not
        // touch the returned controller again once closeUnsaved() has closed its window.
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->show();
        KRPostController* post = editor();
        post->textView()->setPlainText(text);
        return post;
    }
    QString image(const QString& name, const QSize& size = QSize(60, 40), const char* format = nullptr)
    {
        // With a null format Qt picks the encoder from the suffix, so "wide.jpg" is written as a
        // JPEG.
        const QString path = QDir(env().home()).filePath(name);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        EXPECT_TRUE(picture.save(path, format));
        return path;
    }
    // A one-pixel GIF (Qt reads GIFs but does not write them).
    QString gif(const QString& name)
    {
        const QString path = QDir(env().home()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b"));
        return path;
    }
    QString movie(const QString& name = QStringLiteral("clip.mov"))
    {
        const QString path = QDir(env().home()).filePath(name);
        QString error;
        // EXPECT and not ASSERT: gtest's fatal checks return without a value, which a helper that
        // returns a path cannot do. A movie that could not be written is therefore reported here,
        // and the test goes on.
        EXPECT_TRUE(VideoFixtures::writeMovie(path, {}, &error)) << error.toStdString();
        return path;
    }
    // Movies whose conversion waits until the test lets it go: named pipes that
    // nobody writes to. The first look into each (the probe for its size) finds
    // it empty at once; the conversion that follows holds its thread for as long
    // as it waits.
    QStringList stalledMovies(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names) {
            const QString path = QDir(env().home()).filePath(name);
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            paths << path;
        }
        // Remembered so that TearDown can release the readers even when the test ends early at a
        // failed ASSERT. Call this once per test: assigning a new thread to m_prober while the old
        // one is still joinable ends the program.
        m_stalled << paths;
        // Opening a pipe for writing blocks until somebody opens it for reading, so this thread
        // answers one probe per path, in the order of the list, and its close gives that reader an
        // immediate end of file. Nobody writes after that, so the next reader, the conversion,
        // stays blocked.
        m_prober = std::thread([paths, this] {
            for (const QString& path : paths) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
                if (fd >= 0)
                    ::close(fd);
                if (m_stopProbing)
                    return;
            }
        });
        return paths;
    }
    void stopAnsweringProbes()
    {
        // True when no movies were stalled or the prober is already joined, so TearDown can call
        // this for each test.
        if (!m_prober.joinable())
            return;
        // Set before the pipes are opened below: a prober let go from its first path then returns
        // instead of blocking on the second one.
        m_stopProbing = true;
        // A reader of our own lets a prober still waiting for one go.
        for (const QString& path : std::as_const(m_stalled)) {
            // A non-blocking open for reading returns at once even without a writer, and the
            // arrival of a reader is enough to end the prober's blocked open.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        m_prober.join();
    }
    // Lets every stalled movie's reader go (each sees an empty file) until `done` holds.
    bool releaseStalledMovies(const std::function<bool()>& done)
    {
        // The release is repeated until `done` holds, because one round reaches just those readers
        // that are waiting at that moment. A conversion that opens its pipe later would otherwise
        // stay blocked.
        return waitFor([&] {
            for (const QString& path : std::as_const(m_stalled)) {
                // Opening a pipe for writing without blocking fails while nobody has it open for
                // reading, so a negative descriptor simply means that no reader waits on this path
                // in this round.
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            return done();
        }, 60000);
    }
    static bool nothingConverting()
    {
        // The shared pool and the re-encoder's own queue are both asked, and the queue for waiting
        // work as well as running work. A waiting conversion could still start and open its pipe
        // after the running ones have ended.
        return QThreadPool::globalInstance()->activeThreadCount() == 0 && VideoReencoder::queue().runningCount() == 0 &&
               VideoReencoder::queue().waitingCount() == 0;
    }
    void drop(KRPostController* post, const QStringList& paths)
    {
        // Goes in through the notification, with the text view as its sender, instead of
        // simulating a drag. Callers look at the attachments straight after the clock step,
        // without waiting on the event loop.
        NotificationCenter::defaultCenter().post(EditorNotifications::AttachFiles, post->textView(),
                                                 {{EditorNotifications::KeyPaths, paths}});
        env().clock().advance(50);
    }
    // A click on an attachment in the strip, as the user makes it: the sheet opens a moment later.
    KRPhotoAltController* clickAttachment(KRPostController* post, int index)
    {
        QListWidget* strip = post->photosCollectionView();
        const QRect item = strip->visualItemRect(strip->item(index));
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        env().clock().advance(100);
        // Null when no sheet is open or the open one is of another class, so callers assert the
        // result before using it.
        return qobject_cast<KRPhotoAltController*>(post->altController());
    }
    // "Remove" in an attachment's menu in the strip.
    void removeFromStripMenu(KRPostController* post, int index)
    {
        QListWidget* strip = post->photosCollectionView();
        const QRect item = strip->visualItemRect(strip->item(index));
        // The signal is emitted directly, in place of a right click. The menu is then looked up
        // among the strip's children, so this helper depends on the menu having the strip as its
        // parent.
        emit strip->customContextMenuRequested(item.center());
        QMenu* menu = strip->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Remove")) {
                action->trigger();
                menu->close();
                return;
            }
        }
        FAIL() << "no Remove in the attachment's menu";
    }
    void closeUnsaved(KRPostController* post)
    {
        // Counted before the close, so the helper also works with several editors open. The
        // modified flag is cleared first so that closing has no unsaved changes to ask about.
        const int open = windowCount();
        post->window()->setWindowModified(false);
        post->window()->close();
        ASSERT_TRUE(waitFor([&] { return windowCount() == open - 1; }));
    }
    QList<RecordedRequest> deletions()
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : env().service().requests("POST", "/micropub/media")) {
            // Other requests go to the same media address, so a deletion is told apart by its form
            // field "action".
            if (request.formValue("action") == QLatin1String("delete"))
                found << request;
        }
        return found;
    }
    // Matches the whole path: the Escape test expects this list to be empty although a deletion
    // has already gone to "/micropub/media".
    QList<RecordedRequest> micropubPosts() { return env().service().requests("POST", "/micropub"); }
    // Everything under the temporary folder, folders with a trailing "/".
    QStringList temporaryTree() const
    {
        QStringList found;
        // env() is not const, hence the cast. Nothing is changed through it.
        const QString root = const_cast<KRPostAttachmentsTest*>(this)->env().tempFolder();
        // Hidden and System are included so that no leftover escapes the comparison; without
        // System, Qt would pass over entries such as named pipes.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            found << QDir(root).relativeFilePath(path) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
        }
        // The iterator promises no order. Sorting lets two snapshots be compared with a plain ==.
        found.sort();
        return found;
    }
    static QStringList registeredFolders()
    {
        // An unset key gives an invalid QVariant and so an empty list, which the tests read as "no
        // folder registered".
        return UserDefaults::standard().objectForKey(SettingsKeys::TemporaryFolders).toStringList();
    }

private:
    QStringList m_stalled;
    std::thread m_prober;
    // Written by the test's thread and read by the prober, hence atomic.
    std::atomic<bool> m_stopProbing = false;
};

// Expected sizes can be followed by hand. The JPEG is halved from 3600x1200 to 1800x600, while the
// PNG keeps 400x2000. The strip copies both end with a shorter side of 300: 1800x600 becomes
// 900x300, and 400x2000 times 0.75 becomes 300x1500. The 1x1 GIF is not enlarged.
TEST_F(KRPostAttachmentsTest, PicturesAreReadOffTheInterfaceThreadInStripOrder)
{
    KRPostAttachments attachments;
    QList<KRPhotoRef> arrived;
    QObject::connect(&attachments, &KRPostAttachments::pictureChanged,
                     [&](const KRPhotoRef& photo) { arrived << photo; });
    const struct
    {
        QString path;
        QSize picture;
        QSize strip;
    } cases[] = {
        // Reduced to the scale limit, with a small copy for the strip.
        {image(QStringLiteral("wide.jpg"), QSize(3600, 1200)), QSize(1800, 600), QSize(900, 300)},
        // As read: GIF and PNG keep their size.
        {image(QStringLiteral("tall.png"), QSize(400, 2000), "PNG"), QSize(400, 2000), QSize(300, 1500)},
        {gif(QStringLiteral("small.gif")), QSize(1, 1), QSize(1, 1)},
        // Unreadable: attached without a picture, and said to be done.
        {QDir(env().home()).filePath(QStringLiteral("missing.jpg")), QSize(0, 0), QSize(0, 0)},
    };
    QStringList paths;
    for (const auto& c : cases)
        paths << c.path;
    attachments.attachPhotos(paths);

    // In place at once, in order, each still reading its picture.
    ASSERT_EQ(attachments.attachedPhotos().size(), 4);
    // Nothing has run the event loop since attachPhotos(), so no result can have been delivered
    // yet. The PNG and GIF flags below must therefore already be set before the pictures are in.
    EXPECT_TRUE(attachments.hasLoadingPictures());
    EXPECT_TRUE(attachments.attachedPhotos().at(1)->isPNG);
    EXPECT_TRUE(attachments.attachedPhotos().at(2)->isGIF);
    ASSERT_TRUE(waitFor([&] { return !attachments.hasLoadingPictures(); }));
    // The missing file is announced too: an attachment without a picture still has to leave the
    // loading state, or the wait above would never end.
    EXPECT_EQ(arrived.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const KRPhotoRef photo = attachments.attachedPhotos().at(i);
        EXPECT_EQ(photo->thumbnailImage.size(), cases[i].picture) << cases[i].path.toStdString();
        EXPECT_EQ(photo->stripImage.size(), cases[i].strip) << cases[i].path.toStdString();
        // The same picture as reading it in place would give.
        EXPECT_EQ(photo->thumbnailImage.size(), KRPhoto::attachmentForFile(cases[i].path)->thumbnailImage.size());
    }
}

// Fills the picture queue with blocked tasks, so that the first attachment is certainly removed
// before its picture is read. Of the two pictures, just the second may then be announced.
TEST_F(KRPostAttachmentsTest, APictureArrivingAfterItsAttachmentWentIsDropped)
{
    KRPostAttachments attachments;
    int arrived = 0;
    QObject::connect(&attachments, &KRPostAttachments::pictureChanged, [&] { ++arrived; });
    // Both picture threads busy: the pictures wait.
    QSemaphore hold;
    QSemaphore started;
    for (int i = 0; i < KRPhoto::pictureQueue().maxThreads(); ++i) {
        KRPhoto::pictureQueue().async([&](const WorkQueue::TicketRef&) {
            started.release();
            hold.acquire();
        });
    }
    // Waits until a task has started on each picture thread. Without this a thread could still be
    // free and read "a.jpg" before it is removed.
    ASSERT_TRUE(started.tryAcquire(KRPhoto::pictureQueue().maxThreads(), 10000));
    attachments.attachPhotos({image(QStringLiteral("a.jpg")), image(QStringLiteral("b.jpg"))});
    const KRPhotoRef first = attachments.attachedPhotos().at(0);
    attachments.removePhotoAtIndex(0);
    EXPECT_TRUE(first->isDiscarded);
    hold.release(KRPhoto::pictureQueue().maxThreads());

    ASSERT_TRUE(waitFor([&] { return !attachments.hasLoadingPictures(); }));
    // An empty queue means no picture is still being read, and processEvents() then delivers what
    // was posted meanwhile. Counting earlier could miss a late signal for the removed photo.
    ASSERT_TRUE(waitFor([&] { return KRPhoto::pictureQueue().runningCount() == 0 &&
                                     KRPhoto::pictureQueue().waitingCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, 1);
    EXPECT_TRUE(first->thumbnailImage.isNull());
    ASSERT_EQ(attachments.attachedPhotos().size(), 1);
    EXPECT_FALSE(attachments.attachedPhotos().first()->thumbnailImage.isNull());
}

// Published photos have no local file, so their picture is fetched from publishedURL. A 404 and a
// file: address both leave the photo without a picture and without a signal.
TEST_F(KRPostAttachmentsTest, AFileOnTheBlogShowsThePictureFetchedFromThere)
{
    KRPostAttachments attachments;
    QList<KRPhotoRef> arrived;
    QObject::connect(&attachments, &KRPostAttachments::pictureChanged,
                     [&](const KRPhotoRef& photo) { arrived << photo; });
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    env().service().script("GET", "/uploads/blue.png", ScriptedAnswer::text(png, "image/png"));
    env().service().script("GET", "/uploads/gone.png", ScriptedAnswer::text("Not found", "text/plain", 404));
    const auto onTheBlog = [&](const QString& url) {
        auto photo = std::make_shared<KRPhoto>();
        photo->publishedURL = url;
        photo->isUndeletable = true;
        attachments.appendPublished(photo);
        attachments.fetchThumbnail(photo);
        return photo;
    };
    const KRPhotoRef shown = onTheBlog(env().service().baseUrl() + "/uploads/blue.png");
    const KRPhotoRef missing = onTheBlog(env().service().baseUrl() + "/uploads/gone.png");
    // Only the web's addresses are asked for.
    const KRPhotoRef local = onTheBlog(QUrl::fromLocalFile(image(QStringLiteral("here.jpg"))).toString());

    ASSERT_TRUE(waitFor([&] { return arrived.size() == 1; }));
    EXPECT_EQ(arrived.first(), shown);
    EXPECT_EQ(shown->thumbnailImage.size(), QSize(30, 20));
    // The count shows that the failing address was really asked for. Otherwise the null picture
    // below would also pass if no request had been made.
    ASSERT_TRUE(waitFor([&] { return env().service().count("GET", "/uploads/gone.png") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(missing->thumbnailImage.isNull());
    EXPECT_TRUE(local->thumbnailImage.isNull());
    EXPECT_EQ(arrived.size(), 1);

    // Gone from the post before its picture came: nothing to show it in.
    env().service().script("GET", "/uploads/blue.png", ScriptedAnswer::text(png, "image/png"));
    auto late = std::make_shared<KRPhoto>();
    late->publishedURL = shown->publishedURL;
    late->isUndeletable = true;
    attachments.appendPublished(late);
    attachments.fetchThumbnail(late);
    // Removed before the event loop runs again, so the answer cannot have been handled yet. The
    // second request still reaches the service, but the signal count has to stay at 1.
    attachments.removePhotoAtIndex(int(attachments.attachedPhotos().indexOf(late)));
    ASSERT_TRUE(waitFor([&] { return env().service().count("GET", "/uploads/blue.png") == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived.size(), 1);
}

// The limit is inclusive: a file of exactly kMaximumVideoBytes passes and one byte more is
// refused. When the blog takes no videos and the file is also too big, both alerts come, the
// subscription one first.
TEST_F(KRPostAttachmentsTest, AVideoGoesOnlyToABlogThatTakesVideosAndUpTo75MB)
{
    const QString path = QDir(env().home()).filePath("clip.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const struct
    {
        bool blogTakesVideos;
        qint64 size;
        bool accepted;
        QStringList alerts;
    } cases[] = {
        {true, KRPostAttachments::kMaximumVideoBytes, true, {}},
        {true, KRPostAttachments::kMaximumVideoBytes + 1, false, {"Video Can't Be Uploaded"}},
        {false, 1000, false, {"Upgrade Subscription"}},
        {false, KRPostAttachments::kMaximumVideoBytes + 1, false, {"Upgrade Subscription", "Video Can't Be Uploaded"}},
    };
    for (const auto& c : cases) {
        KRPostAttachments attachments;
        attachments.setVideoDestinationCheck([&] { return c.blogTakesVideos; });
        // Resizing gives the length without writing a movie. The accepted case shows that
        // checkVideoFile() does not mind the content.
        ASSERT_TRUE(file.resize(c.size));
        env().alerts().clear();
        EXPECT_EQ(attachments.checkVideoFile(path), c.accepted) << c.size;
        // The alerts show from the event loop.
        waitFor([&] { return env().alerts().shown().size() >= c.alerts.size(); });
        // Reaching the expected number is not enough, since a surplus alert might still be queued.
        // For the accepted case the wait above ends at once, and this is where a wrong alert would
        // show up.
        QCoreApplication::processEvents();
        QStringList titles;
        for (const auto& alert : env().alerts().shown())
            titles << alert.title;
        EXPECT_EQ(titles, c.alerts) << c.size;
    }
    // Without a blog to ask, only the size decides.
    KRPostAttachments attachments;
    ASSERT_TRUE(file.resize(1000));
    EXPECT_TRUE(attachments.checkVideoFile(path));
}

// Goes through the reasons for refusing a description one at a time, resetting each before the
// next, so that a refusal can be traced to a single cause.
TEST_F(KRPostAttachmentsTest, OnlyAnAttachmentOfThePostThatIsNotGoingMayBeDescribed)
{
    KRPostAttachments attachments;
    bool sending = false;
    attachments.setSendingCheck([&] { return sending; });
    QStringList savedDraftMedia;
    // The callback reads the local list at each call, so assigning to savedDraftMedia later
    // changes the answer without setting the callback again.
    attachments.setProtectedURLs([&] { return savedDraftMedia; });
    attachments.attachPhotos({image(QStringLiteral("a.jpg")), image(QStringLiteral("b.jpg"))});
    const KRPhotoRef photo = attachments.attachedPhotos().first();
    // The address makes this photo an uploaded one. It is what the protected list is compared
    // with, and what gives the removal further down something to delete on the service.
    photo->publishedURL = QStringLiteral("https://ann.example/uploads/a.jpg");
    const KRPhotoRef stranger = KRPhoto::recordForFile(image(QStringLiteral("c.jpg")));
    EXPECT_TRUE(attachments.mayDescribe(photo));
    EXPECT_FALSE(attachments.mayDescribe(stranger));
    EXPECT_FALSE(attachments.mayDescribe(nullptr));

    sending = true;
    EXPECT_FALSE(attachments.mayDescribe(photo)) << "while sending";
    sending = false;
    savedDraftMedia = {photo->publishedURL};
    EXPECT_FALSE(attachments.mayDescribe(photo)) << "a saved draft's";
    // The other photo has no address, so the saved draft's list does not concern it.
    EXPECT_TRUE(attachments.mayDescribe(attachments.attachedPhotos().last()));
    savedDraftMedia.clear();

    // On its way out: its upload is being deleted.
    auto gate = std::make_shared<AnswerGate>();
    // Keeps the deletion unanswered until the gate opens. The photo stays in the list, marked as
    // being removed, for as long as that lasts.
    env().service().script("POST", "/micropub/media", ScriptedAnswer::held(gate));
    attachments.removeAttachedPhoto(photo);
    EXPECT_TRUE(attachments.isRemoving(photo));
    EXPECT_FALSE(attachments.mayDescribe(photo)) << "being removed";
    gate->open();
    ASSERT_TRUE(waitFor([&] { return attachments.attachedPhotos().size() == 1; }));
    EXPECT_FALSE(attachments.mayDescribe(photo)) << "removed";
}

// The dialog offers "mov" for a new post but not for a published one, while pictures are offered
// for both. The scripted panel has one answer per round, so the second chooseFiles() counts as
// cancelled.
TEST_F(KRPostAttachmentsTest, AFileDialogAttachesPicturesAndVideosOfNewPostsOnly)
{
    ScriptedOpenPanel panel;
    const QString picked = image(QStringLiteral("picked.jpg"));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "a published post" : "a new post");
        KRPostAttachments attachments;
        attachments.setEditingExistingPost(existing);
        panel.answerNext(picked);
        attachments.chooseFiles();
        ASSERT_FALSE(panel.asked().isEmpty());
        const OpenPanel::Request asked = panel.asked().last();
        EXPECT_EQ(asked.message, QStringLiteral("Choose a photo or video to attach"));
        EXPECT_TRUE(asked.allowedTypes.contains(QStringLiteral("heic")));
        EXPECT_EQ(asked.allowedTypes.contains(QStringLiteral("mov")), !existing);
        ASSERT_EQ(attachments.attachedPhotos().size(), 1);
        // Cancelled: nothing more.
        attachments.chooseFiles();
        EXPECT_EQ(attachments.attachedPhotos().size(), 1);
    }

    // Not while sending, nor once the editor closed: no dialog at all.
    const qsizetype asked = panel.asked().size();
    KRPostAttachments sending;
    sending.setSendingCheck([] { return true; });
    sending.chooseFiles();
    KRPostAttachments closed;
    closed.finishClose();
    closed.chooseFiles();
    EXPECT_EQ(panel.asked().size(), asked);
}

// Closing the sheet must not call off a removal that is under way. The post can't be sent until
// the deletion is answered; after that it goes out without the photo and without a second
// deletion.
TEST_F(KRPostAttachmentsTest, EscapeWhileTheSheetRemovesStillTakesThePhotoOutBeforeAnySend)
{
    // The tests that rely on the sheet uploading its photo early turn this setting on first.
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    KRPostController* post = openNewPost(QStringLiteral("Only what the strip shows"));
    drop(post, {image(QStringLiteral("gone.jpg"))});
    ASSERT_EQ(post->photosCollectionView()->count(), 1);

    // Described: the sheet uploads the photo for its description.
    KRPhotoAltController* sheet = clickAttachment(post, 0);
    ASSERT_NE(sheet, nullptr);
    const KRPhotoRef photo = post->attachedPhotos().first();
    ASSERT_TRUE(waitFor([&] { return !photo->publishedURL.isEmpty(); }));
    QTest::keyClicks(sheet->descriptionField(), QStringLiteral("A teal card"));
    QTest::keyClick(sheet->descriptionField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !post->altController(); }));
    EXPECT_EQ(photo->altText, QStringLiteral("A teal card"));

    // Opened again: Remove, and Escape while its upload is being deleted.
    auto gate = std::make_shared<AnswerGate>();
    // Scripted now, when the photo's upload is finished, so that the held answer meets the
    // deletion and not the upload.
    env().service().script("POST", "/micropub/media", ScriptedAnswer::held(gate));
    sheet = clickAttachment(post, 0);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->removeButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->progressStatusField()->text(), QStringLiteral("Removing..."));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !post->altController(); }));

    // A send while the file is being deleted must not name it.
    env().alerts().clear();
    post->sendPost(nullptr);
    // Waits for either outcome, so that a post sent by mistake fails on the next line with its
    // photo addresses instead of running into the timeout.
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty() || !micropubPosts().isEmpty(); }));
    ASSERT_TRUE(micropubPosts().isEmpty()) << micropubPosts().first().formValues("photo[]").join(' ').toStdString();
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Photo Still Being Removed"));

    gate->open();
    ASSERT_TRUE(waitFor([&] { return post->attachedPhotos().isEmpty(); }));
    EXPECT_EQ(post->photosCollectionView()->count(), 0);
    ASSERT_EQ(deletions().size(), 1);
    EXPECT_EQ(deletions().first().formValue("url"), photo->publishedURL);

    post->sendPost(nullptr);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    ASSERT_EQ(micropubPosts().size(), 1);
    EXPECT_TRUE(micropubPosts().first().formValues("photo[]").isEmpty());
    EXPECT_EQ(deletions().size(), 1);
}

// The upload made for the description outlives the sheet, so removing the photo has to delete it,
// exactly once. The strip's height follows its content: 100 with an attachment, 0 without.
TEST_F(KRPostAttachmentsTest, ADescribedPhotoRemovedFromTheStripIsDeletedOnceAndTheStripCloses)
{
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    KRPostController* post = openNewPost();
    drop(post, {image(QStringLiteral("described.jpg"))});
    EXPECT_EQ(post->photosCollectionView()->height(), 100);
    KRPhotoAltController* sheet = clickAttachment(post, 0);
    ASSERT_NE(sheet, nullptr);
    const KRPhotoRef photo = post->attachedPhotos().first();
    ASSERT_TRUE(waitFor([&] { return !photo->publishedURL.isEmpty(); }));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !post->altController(); }));

    removeFromStripMenu(post, 0);
    ASSERT_TRUE(waitFor([&] { return post->attachedPhotos().isEmpty(); }));
    ASSERT_EQ(deletions().size(), 1);
    // Nothing left in it: the strip takes no room.
    EXPECT_EQ(post->photosCollectionView()->height(), 0);

    // Closing the editor does not delete it a second time.
    closeUnsaved(post);
    // Expects the wait to fail: a full second passes without a second deletion. The photo's record
    // is held by the test's own reference, so its address can still be read after the editor has
    // closed.
    EXPECT_FALSE(waitFor([&] { return deletions().size() > 1; }, 1000));
    EXPECT_EQ(deletions().first().formValue("url"), photo->publishedURL);
}

// Runs the same session twice, once closed normally and once ended by a quit with the editor still
// open. Both times the temporary folder has to look as it did before the editor made anything.
TEST_F(KRPostAttachmentsTest, EveryFileTheEditorMadeIsGoneOnceItClosesAndAtQuit)
{
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    QBPreviewController preview;
    // Called for its effect, so that the program's own folder is already part of the snapshot
    // below.
    AppFolders::temporaryFolder();
    const QStringList before = temporaryTree();
    for (const bool crashed : {false, true}) {
        SCOPED_TRACE(crashed ? "killed, then the next run quits" : "closed, then quit");
        KRPostController* post = openNewPost();
        // A picture pasted into the text, a photo and a video dropped on it.
        auto* pasted = new QMimeData;
        QImage picture(50, 30, QImage::Format_ARGB32);
        picture.fill(Qt::magenta);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
        pasted->setData(QStringLiteral("image/png"), png);
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(pasted);
        post->textView()->setFocus();
        QTest::keyClick(post->textView(), Qt::Key_V, Qt::ControlModifier);
        env().clock().advance(50);
        drop(post, {image(QStringLiteral("photo.jpg")), movie()});
        ASSERT_EQ(post->attachedPhotos().size(), 3);
        ASSERT_TRUE(waitFor([&] { return !post->hasPendingVideoTranscodes(); }, 60000));
        // Checked again after the conversion, because a video that can't be converted is taken out
        // of the post. The last alert then says why.
        ASSERT_EQ(post->attachedPhotos().size(), 3) << env().alerts().last().message.toStdString();
        ASSERT_TRUE(waitFor([&] { return !post->attachments()->hasLoadingPictures(); }));
        // Previewed, and the photo described.
        preview.renderPreviewTitle(QStringLiteral("Title"), QStringLiteral("Text"), post->attachedPhotos());
        // The preview controller lives through both rounds and its count goes on: 3 photos in the
        // first, 6 after the second.
        EXPECT_EQ(preview.photosWritten(), crashed ? 6 : 3);
        // Index 1 is the dropped photo; the pasted picture is at 0 and the movie at 2.
        KRPhotoAltController* sheet = clickAttachment(post, 1);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitFor([&] { return !post->attachedPhotos().at(1)->publishedURL.isEmpty(); }));
        QTest::keyClick(sheet, Qt::Key_Escape);
        // Makes sure that there is something to clean up, since the comparisons below would also
        // hold if no file had been made.
        ASSERT_NE(temporaryTree(), before);

        if (crashed) {
            // Killed with the editor open: the next run's quit finds every folder registered.
            for (const QString& entry : temporaryTree()) {
                const QString path = QDir(env().tempFolder()).filePath(entry);
                // Picks the folders exactly two levels down. "a/b/" has two slashes and ends in
                // one, "a/" has just one, and "a/b/c.jpg" does not end in one. cleanPath() drops
                // the closing slash, to match the way the folders are registered.
                if (entry.count(QLatin1Char('/')) == 2 && entry.endsWith(QLatin1Char('/')))
                    EXPECT_TRUE(registeredFolders().contains(QDir::cleanPath(path))) << entry.toStdString();
            }
            delegate().applicationWillTerminate();
            EXPECT_EQ(temporaryTree(), before);
            // The editor's files are already gone here, and closing has to cope with that.
            closeUnsaved(post);
            continue;
        }
        closeUnsaved(post);
        // The preview keeps its own (empty) folder until the program quits.
        QStringList files;
        for (const QString& entry : temporaryTree()) {
            if (!entry.endsWith(QLatin1Char('/')))
                files << entry;
        }
        EXPECT_EQ(files, QStringList()) << files.join(QLatin1Char(' ')).toStdString();
        preview.cleanupTempFiles();
        delegate().applicationWillTerminate();
        EXPECT_EQ(temporaryTree(), before);
    }
}

// The two pipes hold their conversions for as long as the test likes. If these ran in the shared
// pool they would take both of its threads, and the background task below would never start.
TEST_F(KRPostAttachmentsTest, ReencodingsLeaveTheSharedPoolFreeAndStopWithTheirAttachment)
{
    // Two threads in the shared pool, as on a small machine, and two movies converting.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    KRPostController* post = openNewPost();
    AppFolders::temporaryFolder();
    const QStringList before = temporaryTree();
    drop(post, stalledMovies({QStringLiteral("first.mov"), QStringLiteral("second.mov")}));
    ASSERT_EQ(post->attachedPhotos().size(), 2);

    // Other background work starts at once.
    std::atomic<bool> ran = false;
    Dispatch::background([&ran] { ran = true; });
    EXPECT_TRUE(waitFor([&] { return ran.load(); }, 10000));
    // Every re-encoding's folder is known, so that a crash leaves none for good.
    ASSERT_EQ(registeredFolders().size(), 2);

    // A third movie waits for a free re-encoding thread; removed meanwhile, it is never converted.
    drop(post, {movie()});
    ASSERT_EQ(post->attachedPhotos().size(), 3);
    ASSERT_EQ(registeredFolders().size(), 3);
    // The last one goes first, so that index 0 still means "first.mov" in the next removal.
    post->removeAttachedPhoto(post->attachedPhotos().at(2));
    // A running one stops when its attachment goes, and its folder goes at once.
    post->removeAttachedPhoto(post->attachedPhotos().at(0));
    ASSERT_TRUE(waitFor([&] { return post->attachedPhotos().size() == 1; }));
    // Just the folder of "second.mov" is left, although the thread converting "first.mov" is still
    // blocked on its pipe.
    EXPECT_EQ(registeredFolders().size(), 1);
    // Closing the window stops the last one.
    closeUnsaved(post);
    EXPECT_TRUE(registeredFolders().isEmpty());

    env().alerts().clear();
    // The blocked threads wake only now and find their work cancelled. The tree is compared after
    // they have ended, so that anything they wrote late would show, and a cancelled conversion
    // must not raise an alert.
    ASSERT_TRUE(releaseStalledMovies([] { return nothingConverting(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(temporaryTree(), before);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_TRUE(ran.load());
}

// Both failures have to clean up after themselves: the attachment leaves the post, an alert
// explains it, and neither the folder nor its registration stays.
TEST_F(KRPostAttachmentsTest, AVideoRefusedOrUnconvertibleLeavesNoFolderBehind)
{
    {
        // The service's state is shared with its own thread, so it is changed under its mutex. The
        // block ends the lock before the editor asks for the destinations.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().destinations.insert(
            "ann", QVariantList{QVariantMap{{"uid", "https://ann.example/"}, {"name", "ann.example"}, {"quillby-audio", false}}});
    }
    KRSettings::setString(QStringLiteral("https://ann.example/"), SettingsKeys::CurrentDestinationUID);
    KRPostController* post = openNewPost();
    // The blog's refusal of videos comes with this list, so a movie dropped earlier might be
    // judged without it.
    ASSERT_TRUE(waitFor([&] { return !post->destinations().isEmpty(); }));
    AppFolders::temporaryFolder();
    const QStringList before = temporaryTree();
    const QString notAMovie = QDir(env().home()).filePath(QStringLiteral("notes.mov"));
    QFile text(notAMovie);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie");
    text.close();
    const struct
    {
        const char* name;
        QString path;
        QString alert;
    } cases[] = {
        {"the blog takes no video", movie(), QStringLiteral("Upgrade Subscription")},
        {"not a movie", notAMovie, QStringLiteral("Video Can't Be Attached")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env().alerts().clear();
        drop(post, {c.path});
        ASSERT_TRUE(waitFor([&] { return post->attachedPhotos().isEmpty(); }, 60000));
        ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
        // The blog still takes no videos in the second case, yet the first alert is about the file
        // itself: an unreadable movie is reported ahead of the blog's refusal.
        EXPECT_EQ(env().alerts().shown().first().title, c.alert);
        EXPECT_EQ(temporaryTree(), before);
        EXPECT_TRUE(registeredFolders().isEmpty());
    }
}
