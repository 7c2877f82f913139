/*
 * Drives the editor's photo tray in a shown editor window and checks what reaches the post, the
 * disk and the screen. Generated pictures go into a folder inside the test home, and a static
 * PhotoLibrary installation makes that folder the library the tray lists. Tests then open a post
 * and act by clicks, keys or direct calls on the tray. Imports and the closing of the tray finish
 * later, so their results are awaited with waitFor. Pictures must be written before openTray runs,
 * because it waits for an exact number of listed photos.
 */
#include <sys/stat.h>

#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QFile>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "editor/KRPhotoLibraryController.h"
#include "editor/KRPhotoLibraryTray.h"
#include "platform/AppFolders.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"
#include "tests/support/ScriptedOpenPanel.h"

// The editor's photo tray over a library folder of generated pictures.
class KRPhotoLibraryTrayTest : public EditorTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, because the library folder is made inside the home that
        // env() supplies.
        EditorTest::SetUp();
        m_folder = QDir(env().home()).filePath(QStringLiteral("Pictures"));
        QDir().mkpath(m_folder);
        m_library = std::make_unique<PhotoLibrary>(m_folder);
        PhotoLibrary::install(m_library.get());
        // The authorization is set through a static call, so it is set anew for each test; the
        // refusal that one test below switches on could otherwise reach the next.
        PhotoLibrary::setAuthorizationStatus(PhotoLibrary::Authorization::Authorized);
    }
    void TearDown() override
    {
        // The base fixture is taken down while the library is still installed. The installed
        // pointer is then cleared before the object is freed, so it does not dangle.
        EditorTest::TearDown();
        PhotoLibrary::install(nullptr);
        m_library.reset();
    }

    QString folder() const { return m_folder; }
    // Saves a 120 by 80 picture of one colour and returns its full path. The bytes follow the
    // format argument and not the suffix, so a PNG needs both. A file of the same name is
    // overwritten, which is how a broken picture gets mended later.
    QString picture(const QString& name, const char* format = "JPEG")
    {
        const QString path = QDir(m_folder).filePath(name);
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 40));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // The picture suffix gets the file listed in the tray, while its text content makes the import
    // fail. The file is closed, and so written out, when the function returns.
    QString brokenPicture(const QString& name)
    {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this was never a picture");
        return path;
    }
    // Runs the new-document command and returns the editor it leads to. The size is set before the
    // window is shown. The caller does not own the pointer and must not use it once the window has
    // closed.
    KRPostController* openNewPost(const QSize& size = QSize(600, 700))
    {
        delegate().commandRouter().perform(KRCommands::newDocument);
        window()->resize(size);
        window()->show();
        return editor();
    }
    // Opens the tray and waits for it to stand open with its photos listed.
    KRPhotoLibraryTray* openTray(KRPostController* post, int photos)
    {
        post->choosePhoto();
        KRPhotoLibraryTray* tray = post->libraryTray();
        EXPECT_TRUE(tray);
        // The height and the list are both awaited, since a tray at full height may not have its
        // photos yet. The count covers every picture in the folder: 12 in the browsing test, from
        // 8 attached, 1 queued and 3 to pick. A timeout is recorded as a failure, but the tray is
        // still returned.
        EXPECT_TRUE(waitFor([tray, photos] {
            return tray->trayHeight() == KRPhotoLibraryTray::kOpenHeight &&
                   tray->libraryPicker()->assets().size() == photos;
        }));
        return tray;
    }
    bool waitForClosedTray(KRPhotoLibraryTray* tray)
    {
        // isOpen() can turn false at once while the tray is still on its way down, so the height
        // and the hidden state are awaited too.
        return waitFor([tray] { return !tray->isOpen() && tray->trayHeight() == 0 && tray->isHidden(); });
    }
    // An asset's identifier is its file path here, so a row can be found without relying on the
    // order of the list. The result is -1 when the path is not listed.
    int indexOfPhoto(KRPhotoLibraryTray* tray, const QString& path)
    {
        const QList<PhotoAsset>& assets = tray->libraryPicker()->assets();
        for (int i = 0; i < assets.size(); ++i) {
            if (assets.at(i).localIdentifier == path)
                return i;
        }
        return -1;
    }
    // The temporary folders the next start of the program deletes if they are still there.
    static QStringList registeredFolders()
    {
        return UserDefaults::standard().objectForKey(SettingsKeys::TemporaryFolders).toStringList();
    }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString m_folder;
    std::unique_ptr<PhotoLibrary> m_library;
};

TEST_F(KRPhotoLibraryTrayTest, AClickedPhotoIsAttachedAsAPrivateCopyThatGoesWithTheEditor)
{
    const QString original = picture(QStringLiteral("beach.jpg"));
    const QString other = picture(QStringLiteral("dunes.png"), "PNG");
    KRPostController* post = openNewPost();
    KRPhotoLibraryTray* tray = openTray(post, 2);
    EXPECT_EQ(post->photoButton()->toolTip(), QStringLiteral("Hide Photos"));

    // Clicked twice before it is in: loaded once.
    const int row = indexOfPhoto(tray, original);
    tray->libraryPicker()->didSelectItemAt(row);
    tray->libraryPicker()->didSelectItemAt(row);
    // Both clicks come before the event loop gets a turn, so the photo is still pending and holds
    // one slot, not two. When it is in, the slot turns into the attachment: pending goes from 1 to
    // 0 as attached goes from 0 to 1.
    EXPECT_EQ(post->pendingAttachmentSlots(), 1);
    EXPECT_TRUE(tray->isProgressVisible());
    ASSERT_TRUE(waitFor([post] { return post->attachedPhotos().size() == 1; }));
    EXPECT_EQ(post->pendingAttachmentSlots(), 0);
    EXPECT_FALSE(tray->isProgressVisible());

    // The copy: 0600, in this editor's own registered "Quillby-" folder, the same bytes.
    ASSERT_EQ(tray->temporaryFiles().size(), 1);
    const QString copy = tray->temporaryFiles().first();
    const QFileInfo copyInfo(copy);
    // Sections 0 to -2 drop the last part of the path, so /a/b/Quillby-x gives /a/b. This checks
    // that the copy's folder lies directly in the temporary folder.
    EXPECT_EQ(copyInfo.dir().absolutePath().section('/', 0, -2), AppFolders::temporaryFolder());
    EXPECT_TRUE(copyInfo.dir().dirName().startsWith(QStringLiteral("Quillby-")));
    EXPECT_TRUE(registeredFolders().contains(copyInfo.dir().absolutePath()));
    EXPECT_EQ(copyInfo.suffix(), QStringLiteral("jpg"));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    // The mask drops the file type bits from the mode. What is left must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(bytesOf(copy), bytesOf(original));

    // The last queued photo is in: the tray closes by itself.
    ASSERT_TRUE(waitForClosedTray(tray));
    EXPECT_EQ(post->photoButton()->toolTip(), QStringLiteral("Show Photos"));

    // A PNG keeps reading its file until it is sent: the copies live as long as the editor.
    tray = openTray(post, 2);
    tray->libraryPicker()->didSelectItemAt(indexOfPhoto(tray, other));
    ASSERT_TRUE(waitFor([post] { return post->attachedPhotos().size() == 2; }));
    // The list of copies goes on growing when the tray is reopened, so the second import is at
    // index 1. value() gives an empty string if it is not there, where at() would assert.
    const QString pngCopy = tray->temporaryFiles().value(1);
    EXPECT_EQ(post->attachedPhotos().last()->fileURL.toLocalFile(), pngCopy);

    // Closed without saving.
    env().alerts().answerNext(Alerts::kThirdButton);
    // The editor goes with its window, maybe before the wait looks again.
    const QPointer<KRPostController> closing(post);
    window()->close();
    ASSERT_TRUE(waitFor([closing] { return !closing || closing->hasClosed(); }));
    EXPECT_EQ(env().alerts().last().buttons.value(2), QStringLiteral("Don't Save"));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_FALSE(QFile::exists(pngCopy));
    // dir() builds a new QDir from the stored path, so exists() asks the disk now and does not
    // repeat what was true when copyInfo was made.
    EXPECT_FALSE(copyInfo.dir().exists());
    EXPECT_FALSE(registeredFolders().contains(copyInfo.dir().absolutePath()));
    EXPECT_TRUE(QFile::exists(original));
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(KRPhotoLibraryTrayTest, BrowsingQueuesOnlyWhatTheLimitLeavesRoomFor)
{
    QStringList attached;
    for (int i = 0; i < 8; ++i)
        attached << picture(QStringLiteral("a%1.jpg").arg(i));
    const QString queued = picture(QStringLiteral("queued.jpg"));
    const QStringList picked = {picture(QStringLiteral("b1.jpg")), picture(QStringLiteral("b2.jpg")),
                                picture(QStringLiteral("b3.jpg"))};
    KRPostController* post = openNewPost();
    post->attachPhotos(attached);
    KRPhotoLibraryTray* tray = openTray(post, 12);

    // 8 attachments and 1 queued: of 3 picked files (and a document) only 1 fits.
    tray->enqueueLibraryPhoto(queued, queued);
    ScriptedOpenPanel panel;
    // The document comes first in the answer, so a choice made before sorting out the types would
    // spend the only free place on it. The ten attachments at the end show that the place went to
    // a picture.
    panel.answerNextWithFiles(QStringList{QDir(folder()).filePath("notes.txt")} + picked);
    tray->browseButton()->click();
    ASSERT_EQ(panel.asked().size(), 1);
    EXPECT_EQ(panel.asked().first().directory, folder());
    EXPECT_TRUE(panel.asked().first().allowedTypes.contains(QStringLiteral("jpg")));
    // The photo queued earlier and the one pick that fits make 2. The two pictures left out are
    // the reason for the limit message.
    EXPECT_EQ(tray->queuedPhotoCount(), 2);
    EXPECT_EQ(post->pendingAttachmentSlots(), 2);
    EXPECT_EQ(tray->statusText(), KRPhotoLibraryTray::kLimitReached);
    // Loading: the post cannot be sent yet.
    post->textView()->setPlainText(QStringLiteral("Ten photos"));
    EXPECT_FALSE(post->validateReadyToUploadPost());
    ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Photos Still Loading"));

    // No free place left: the dialog does not even open.
    tray->browseButton()->click();
    // The count is still 1 from the first browse. With 8 attached and 2 pending, all ten places
    // are taken, although the last two photos are not in yet.
    EXPECT_EQ(panel.asked().size(), 1);
    EXPECT_EQ(tray->statusText(), KRPhotoLibraryTray::kNoFreeSlot);

    ASSERT_TRUE(waitFor([post] { return post->attachedPhotos().size() == 10; }));
    EXPECT_EQ(post->pendingAttachmentSlots(), 0);
    // Only the two photos that came through the tray have copies in its list; the eight given to
    // attachPhotos do not appear there.
    EXPECT_EQ(tray->temporaryFiles().size(), 2);
    // A click in the strip on a full post takes no slot. It reports kLimitReached, while the
    // browse button with no place left reports kNoFreeSlot.
    tray->libraryPicker()->didSelectItemAt(0);
    EXPECT_EQ(tray->statusText(), KRPhotoLibraryTray::kLimitReached);
    EXPECT_EQ(post->pendingAttachmentSlots(), 0);
}

TEST_F(KRPhotoLibraryTrayTest, APhotoThatCannotBeLoadedSaysSoAndTheQueueGoesOn)
{
    const QString broken = brokenPicture(QStringLiteral("broken.jpg"));
    const QString good = picture(QStringLiteral("good.jpg"));
    const QString gone = picture(QStringLiteral("gone.jpg"));
    KRPostController* post = openNewPost();
    KRPhotoLibraryTray* tray = openTray(post, 3);
    // The order puts a failure on each side of the good photo, so the queue has to go on after the
    // first one and also end properly on the last. The third file is deleted after it is queued,
    // so its import meets a missing file.
    tray->enqueueLibraryPhoto(broken, broken);
    tray->enqueueLibraryPhoto(good, good);
    tray->enqueueLibraryPhoto(gone, gone);
    ASSERT_TRUE(QFile::remove(gone));
    // One call is enough for the whole queue: each import, failed or not, must lead on to the next
    // until nothing is waiting.
    tray->importNextLibraryPhoto();

    ASSERT_TRUE(waitFor([tray] { return !tray->isImportInProgress() && !tray->hasQueuedPhotos(); }));
    ASSERT_EQ(post->attachedPhotos().size(), 1);
    // Failed photos give their slots back, so nothing is pending although only one of the three
    // was attached.
    EXPECT_EQ(post->pendingAttachmentSlots(), 0);
    EXPECT_EQ(tray->statusText(), KRPhotoLibraryTray::kCouldNotLoad);
    EXPECT_TRUE(tray->isStatusVisible());
    EXPECT_FALSE(tray->statusToolTip().isEmpty());
    EXPECT_FALSE(tray->isProgressVisible());
    // Nothing half-made stays behind; the tray stays open for another try.
    EXPECT_EQ(QDir(QFileInfo(tray->temporaryFiles().first()).absolutePath()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(tray->isOpen());

    // Clicked again once it is mended, it comes in.
    picture(QStringLiteral("broken.jpg"));
    // The mended picture has the same path and so the same identifier. A failed photo must
    // therefore not count as already added, and the new import has to clear the old error text.
    tray->libraryPicker()->didSelectItemAt(indexOfPhoto(tray, broken));
    ASSERT_TRUE(waitFor([post] { return post->attachedPhotos().size() == 2; }));
    EXPECT_EQ(tray->statusText(), QString());
}

TEST_F(KRPhotoLibraryTrayTest, EscapeClosesTheTrayUnlessADialogIsOpen)
{
    picture(QStringLiteral("one.jpg"));
    KRPostController* post = openNewPost();
    KRPhotoLibraryTray* tray = openTray(post, 1);

    QDialog sheet(window());
    sheet.setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the key can be sent while the dialog is still up.
    sheet.open();
    QTest::keyClick(post->textView(), Qt::Key_Escape);
    EXPECT_TRUE(tray->isOpen());
    sheet.close();

    // Another window's Escape is its own.
    QWidget elsewhere;
    // Without a parent this widget is a window of its own, not a part of the editor's window.
    elsewhere.show();
    QTest::keyClick(&elsewhere, Qt::Key_Escape);
    EXPECT_TRUE(tray->isOpen());

    QTest::keyClick(post->textView(), Qt::Key_Escape);
    EXPECT_FALSE(tray->isOpen());
    ASSERT_TRUE(waitForClosedTray(tray));
    // Focus is asked for only if the window is active, because a desktop may leave a test window
    // inactive and hasFocus() is then false.
    EXPECT_TRUE(post->textView()->hasFocus() || !window()->isActiveWindow());
    // Closed, Escape is left to the editor again.
    QTest::keyClick(post->textView(), Qt::Key_Escape);
    EXPECT_FALSE(tray->isOpen());
}

TEST_F(KRPhotoLibraryTrayTest, TheWindowGrowsOnlyWhenTheTextWouldBeTooLow)
{
    picture(QStringLiteral("one.jpg"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The grows field is used twice: the text height before opening must agree with it, and so
    // must the change in window height. The number of attachments also decides which of the two
    // minimum text heights applies.
    struct Case
    {
        const char* name;
        int windowHeight;
        int attachments;
        bool fullScreen;
        bool grows;
    };
    const Case cases[] = {
        {"short text", 330, 0, false, true},
        {"tall text", 560, 0, false, false},
        {"short text beside attachments", 290, 2, false, true},
        {"enough text beside attachments", 470, 2, false, false},
        {"full screen", 330, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRPostController* post = openNewPost(QSize(600, c.windowHeight));
        QWidget* shown = window();
        shown->move(screen.left() + 20, screen.top() + 40);
        if (c.fullScreen)
            shown->showFullScreen();
        if (c.attachments)
            post->attachPhotos({picture("x1.jpg"), picture("x2.jpg")});
        // Laying out now makes the text height read below the real one, not one from before the
        // resize or the attachments.
        shown->layout()->activate();
        const int text = post->textView()->height();
        const int needed = c.attachments ? KRPhotoLibraryTray::kTextHeightWithAttachments
                                         : KRPhotoLibraryTray::kTextHeightWithoutAttachments;
        // In full screen the text height depends on the screen, so only the rule that the window
        // does not grow is checked.
        if (!c.fullScreen)
            ASSERT_EQ(text < needed, c.grows) << "text area " << text;
        const QRect before = shown->geometry();
        post->choosePhoto();
        // The geometry is read straight after the call, with no wait, so the window must take its
        // new height before choosePhoto returns.
        const QRect after = shown->geometry();
        EXPECT_EQ(after.height() - before.height(), c.grows ? KRPhotoLibraryTray::kWindowGrowth : 0);
        EXPECT_EQ(after.top(), before.top());
        post->choosePhoto();
        env().alerts().clear();
        shown->close();
    }

    // A window near the bottom of the screen grows upwards, and never beyond the screen.
    KRPostController* post = openNewPost(QSize(600, 330));
    QWidget* shown = window();
    // QRect::bottom() is top plus height minus 1, hence the + 1. On a screen from 0 to 1079 with a
    // frame 360 high, the top is 1079 + 1 - 20 - 360 = 700. The frame then covers 700 to 1059 and
    // leaves 20 pixels free below.
    shown->move(screen.left(), screen.bottom() + 1 - 20 - shown->frameGeometry().height());
    const QRect before = shown->frameGeometry();
    ASSERT_LT(post->textView()->height(), KRPhotoLibraryTray::kTextHeightWithoutAttachments);
    post->choosePhoto();
    const QRect after = shown->frameGeometry();
    EXPECT_EQ(after.height(), before.height() + KRPhotoLibraryTray::kWindowGrowth);
    EXPECT_EQ(after.bottom(), screen.bottom());
    // The 20 free pixels take up part of the growth, and the top moves up by the rest.
    EXPECT_EQ(after.top(), before.top() - KRPhotoLibraryTray::kWindowGrowth + 20);
}

TEST_F(KRPhotoLibraryTrayTest, ClosingTheTrayGivesBackTheRoomItTookUnlessTheUserResized)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool resized : {false, true}) {
        SCOPED_TRACE(resized ? "resized while open" : "left as it grew");
        KRPostController* post = openNewPost(QSize(600, 330));
        QWidget* shown = window();
        shown->move(screen.left() + 20, screen.top() + 40);
        shown->layout()->activate();
        const QRect before = shown->geometry();
        // The photo button opens the tray, and closes it again.
        QTest::mouseClick(post->photoButton(), Qt::LeftButton);
        // This ends the test if the window did not grow, since there would then be no room to give
        // back.
        ASSERT_EQ(shown->geometry().height(), before.height() + KRPhotoLibraryTray::kWindowGrowth);
        if (resized)
            shown->resize(before.width(), before.height() + 150);
        // This is taken after the possible resize. A window left alone must return to its height
        // before the tray, while a resized one must keep the height the user gave it.
        const QRect open = shown->geometry();
        QTest::mouseClick(post->photoButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForClosedTray(post->libraryTray()));
        EXPECT_EQ(shown->geometry().height(), resized ? open.height() : before.height());
        EXPECT_EQ(shown->geometry().top(), open.top());
        shown->close();
    }
}

TEST_F(KRPhotoLibraryTrayTest, TheTraySpeaksOfThePicturesFolderAsThisDesktopShowsIt)
{
    picture(QStringLiteral("beach.jpg"));
    PhotoLibrary::setAuthorizationStatus(PhotoLibrary::Authorization::Denied);
    KRPostController* post = openNewPost();
    // openTray is not used here, because it waits for listed photos and this test waits for the
    // refusal message and its button.
    post->choosePhoto();
    KRPhotoLibraryController* strip = post->libraryTray()->libraryPicker();
    ASSERT_TRUE(waitFor([&] { return strip->messageLabel()->isVisible() && strip->settingsButton()->isVisible(); }));
    EXPECT_TRUE(strip->messageLabel()->text().contains(QStringLiteral("Pictures folder")));
    // What the tray says, and what it says while it asks.
    for (const QString& text : {strip->messageLabel()->text(), strip->settingsButton()->text(),
                                KRPhotoLibraryController::kAskingMessage, KRPhotoLibraryController::kRefusedMessage,
                                KRPhotoLibraryController::kEmptyMessage}) {
        SCOPED_TRACE(text.toStdString());
        // contains() is case-sensitive here, so only the capitalised forms are ruled out.
        for (const char* foreign : {"Photos access", "Settings", "Photos Settings"})
            EXPECT_FALSE(text.contains(QString::fromLatin1(foreign)));
    }
    EXPECT_TRUE(KRPhotoLibraryController::kAskingMessage.contains(QStringLiteral("Pictures folder")));
}
