/*
 * Runs the recent-photos strip over a folder of pictures generated for each test. The fixture
 * installs a PhotoLibrary on that folder, and the strip reads its assets, permission and changes
 * through the installed library. Each picture carries its index in its name, colour and file time,
 * so order and thumbnails can be checked from the asset alone. Permission questions are answered
 * by queued replies, which have to be queued before the refresh or click that asks. Folder changes
 * pass through a delay on the test clock, which the tests advance themselves.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include "editor/KRAttachmentStripDelegate.h"
#include "editor/KRPhotoLibraryController.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "tests/support/QuillbyTest.h"

// The recent-photos strip over a library folder of generated pictures.
class KRPhotoLibraryControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        m_folder = QDir(env().home()).filePath(QStringLiteral("Pictures"));
        QDir().mkpath(m_folder);
        m_library = std::make_unique<PhotoLibrary>(m_folder);
        PhotoLibrary::install(m_library.get());
    }
    // The order matters: the strip goes while its library is still installed, the library is
    // uninstalled before it is deleted, and the environment is torn down last.
    void TearDown() override
    {
        m_controller.reset();
        PhotoLibrary::install(nullptr);
        m_library.reset();
        QuillbyTest::TearDown();
    }

    QString folder() const { return m_folder; }
    // Steps of 37 degrees keep neighbours far apart: index 1 has hue 37, index 2 has 74 and index
    // 10 wraps from 370 to 10. As 37 and 360 share no factor, hues repeat only after 360 pictures.
    static QColor colourOf(int index) { return QColor::fromHsv((index * 37) % 360, 255, 230); }
    // The picture "p<index>.png" in its own colour, `index` seconds older than the newest.
    QString picture(int index, const QString& extension = QStringLiteral("png"))
    {
        const QString path = QDir(m_folder).filePath(QStringLiteral("p%1.%2").arg(index).arg(extension));
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(colourOf(index));
        // The content is PNG whatever the extension says.
        EXPECT_TRUE(image.save(path, "PNG"));
        QFile file(path);
        // Setting a file's time needs the file to be open.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // Times are set explicitly, because files written in a quick loop could share one and
        // leave the order open. Index 0 is the newest, at noon, and index 5 is five seconds older.
        EXPECT_TRUE(file.setFileTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).addSecs(-index),
                                     QFileDevice::FileModificationTime));
        return path;
    }
    // The reverse of picture(): "p12.png" loses its extension, then its "p", and gives 12.
    static int indexOf(const QString& path)
    {
        return QFileInfo(path).completeBaseName().mid(1).toInt();
    }
    KRPhotoLibraryController* controller()
    {
        // Made on first use, so that a test can prepare pictures and permission beforehand. The
        // fixed width limits how many rows are visible, which the scrolling test relies on.
        if (!m_controller) {
            m_controller = std::make_unique<KRPhotoLibraryController>();
            m_controller->setBackgroundColor(QColor(247, 247, 247));
            m_controller->resize(500, 100);
            m_controller->show();
        }
        return m_controller.get();
    }
    static QImage imageAt(KRPhotoLibraryController* strip, int row)
    {
        // Reads what the delegate would draw. A null image means that the row holds no thumbnail
        // at the moment.
        return strip->collectionView()->model()->index(row, 0).data(KRAttachmentStripDelegate::kImageRole).value<QImage>();
    }
    bool waitForAssets(KRPhotoLibraryController* strip, int count)
    {
        return waitFor([strip, count] { return strip->assets().size() == count; });
    }
    static void allow() { PhotoLibrary::setAuthorizationStatus(PhotoLibrary::Authorization::Authorized); }

private:
    QString m_folder;
    std::unique_ptr<PhotoLibrary> m_library;
    std::unique_ptr<KRPhotoLibraryController> m_controller;
};

TEST_F(KRPhotoLibraryControllerTest, TheFirstOpeningAsksOnceAndTheAnswerIsRemembered)
{
    picture(1);
    // The first button is "Allow", as checked below.
    env().alerts().answerNext(Alerts::kFirstButton);
    KRPhotoLibraryController* strip = controller();
    strip->refreshPhotos();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().buttons.first(), QStringLiteral("Allow"));
    ASSERT_TRUE(waitForAssets(strip, 1));
    EXPECT_TRUE(strip->messageLabel()->isHidden());

    // Another editor, and the next start of the program, do not ask again.
    env().reopenSettings();
    strip->refreshPhotos();
    ASSERT_TRUE(waitForAssets(strip, 1));
    KRPhotoLibraryController other;
    other.refreshPhotos();
    ASSERT_TRUE(waitForAssets(&other, 1));
    // Three refreshes by two strips, with the settings reopened in between, add up to a single
    // question.
    EXPECT_EQ(env().alerts().shown().size(), 1);
}

TEST_F(KRPhotoLibraryControllerTest, MissingAccessOrPhotosSaySoInTheStrip)
{
    struct Case
    {
        const char* name;
        std::optional<PhotoLibrary::Authorization> stored; // none: never asked
        int answer;                                        // to the question, when asked
        bool withPhotos;
        QString message;
        bool settingsButton;
    };
    const Case cases[] = {
        {"refused before", PhotoLibrary::Authorization::Denied, 0, true, KRPhotoLibraryController::kRefusedMessage,
         true},
        {"refused now", std::nullopt, Alerts::kThirdButton, true, KRPhotoLibraryController::kRefusedMessage, true},
        {"allowed, empty folder", PhotoLibrary::Authorization::Authorized, 0, false,
         KRPhotoLibraryController::kEmptyMessage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so it is emptied and made again for each.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        if (c.withPhotos)
            picture(1);
        // Forgets the questions of the case before, so that the count at the end belongs to this
        // one.
        env().alerts().clear();
        // A stored status stands for an earlier answer. Removing the key brings back the state of
        // never having been asked.
        if (c.stored)
            PhotoLibrary::setAuthorizationStatus(*c.stored);
        else
            UserDefaults::standard().removeObjectForKey(PhotoLibrary::kAccessKey);
        if (c.answer)
            env().alerts().answerNext(c.answer);
        KRPhotoLibraryController strip;
        // A child widget reports itself visible only while its window is shown, so the checks on
        // the label and button need this.
        strip.show();
        strip.refreshPhotos();
        ASSERT_TRUE(waitFor([&] { return strip.messageLabel()->text() == c.message; }));
        EXPECT_TRUE(strip.messageLabel()->isVisible());
        EXPECT_EQ(strip.settingsButton()->isVisible(), c.settingsButton);
        EXPECT_TRUE(strip.assets().isEmpty());
        // A stored status, even a refusal, asks nothing; a missing one asks once.
        EXPECT_EQ(env().alerts().shown().size(), c.stored ? 0 : 1);
    }

    // A folder that is not there at all is an empty library, not an error.
    QDir(folder()).removeRecursively();
    // This strip is not shown, so just the text of its message is checked.
    KRPhotoLibraryController strip;
    strip.refreshPhotos();
    ASSERT_TRUE(waitFor([&] { return strip.messageLabel()->text() == KRPhotoLibraryController::kEmptyMessage; }));
}

TEST_F(KRPhotoLibraryControllerTest, TheSettingsButtonAsksAgain)
{
    picture(1);
    PhotoLibrary::setAuthorizationStatus(PhotoLibrary::Authorization::Denied);
    KRPhotoLibraryController* strip = controller();
    strip->refreshPhotos();
    ASSERT_TRUE(strip->settingsButton()->isVisible());
    // The refusal above raised no question, so this reply waits for the one the button brings up.
    env().alerts().answerNext(Alerts::kFirstButton);
    strip->settingsButton()->click();
    ASSERT_TRUE(waitForAssets(strip, 1));
    EXPECT_FALSE(strip->settingsButton()->isVisible());
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), PhotoLibrary::Authorization::Authorized);
}

TEST_F(KRPhotoLibraryControllerTest, ShowsTheNewest200AndFollowsTheFolder)
{
    allow();
    for (int i = 1; i <= 250; ++i)
        picture(i);
    // A video in the same folder must not take one of the 200 places.
    QFile video(QDir(folder()).filePath(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.close();
    KRPhotoLibraryController* strip = controller();
    strip->refreshPhotos();
    ASSERT_TRUE(waitForAssets(strip, 200));
    // Newest first: p1 leads and p200 closes the list, while p201 to p250 are left out.
    EXPECT_EQ(indexOf(strip->assets().first().localIdentifier), 1);
    EXPECT_EQ(indexOf(strip->assets().last().localIdentifier), 200);
    EXPECT_EQ(strip->collectionView()->model()->rowCount(), 200);

    // A picture saved into the folder shows without opening the tray again.
    const QString added = picture(0);
    // The notice of the change comes from the file system in its own time. The clock may move only
    // once the delay timer exists, or the advance would pass before there was anything to fire.
    ASSERT_TRUE(waitFor([&] { return env().clock().pendingTimers() > 0; }));
    env().clock().advance(PhotoLibrary::kChangeDelayMs);
    ASSERT_TRUE(waitFor([&] { return strip->assets().value(0).localIdentifier == added; }));
    // The new picture takes row 0 and pushes p200 out, so the count stays at the limit.
    EXPECT_EQ(strip->assets().size(), 200);
}

TEST_F(KRPhotoLibraryControllerTest, AThumbnailOnlyEverShowsInTheItemOfItsPhoto)
{
    allow();
    for (int i = 1; i <= 60; ++i)
        picture(i);
    KRPhotoLibraryController* strip = controller();
    strip->refreshPhotos();
    ASSERT_TRUE(waitForAssets(strip, 60));

    // Scrolled through quickly, then a new photo moves every other one along by one place.
    QScrollBar* bar = strip->collectionView()->horizontalScrollBar();
    // Without room to scroll, the rest of the test would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    for (int value = 0; value <= bar->maximum(); value += 37)
        bar->setValue(value);
    bar->setValue(bar->maximum() / 2);
    // Rows that were scrolled past must not leave requests behind, so no more can be pending than
    // there are rows in view.
    EXPECT_LE(strip->pendingThumbnailRequests(), strip->visibleRows().size());
    // This moves p1 from row 0 to row 1 and so on, so a late thumbnail stored by row number would
    // land on the wrong photo.
    picture(0);
    env().clock().advance(PhotoLibrary::kChangeDelayMs);
    strip->refreshPhotos();
    ASSERT_TRUE(waitForAssets(strip, 61));
    ASSERT_TRUE(waitFor([&] { return strip->pendingThumbnailRequests() == 0; }));

    const QList<int> visible = strip->visibleRows();
    ASSERT_FALSE(visible.isEmpty());
    int shown = 0;
    for (int row = 0; row < strip->assets().size(); ++row) {
        const QImage image = imageAt(strip, row);
        // A missing picture is fine for a row out of view, but not for a visible one once no
        // requests are pending.
        if (image.isNull()) {
            EXPECT_FALSE(visible.contains(row)) << row;
            continue;
        }
        ++shown;
        // The expected colour comes from the photo's own name and not from the row, so a mix-up
        // shows as a wrong hue.
        const QColor expected = colourOf(indexOf(strip->assets().at(row).localIdentifier));
        const QColor actual = image.pixelColor(image.width() / 2, image.height() / 2);
        // Allows for small colour shifts from scaling. Among these 61 pictures the closest hues
        // are 3 degrees apart, so another photo's thumbnail still fails.
        EXPECT_LE(std::abs(actual.hue() - expected.hue()), 2) << "row " << row;
    }
    // Items scrolled far away gave their pictures back.
    EXPECT_LT(shown, 61);
    // The bar stands halfway, so the first row is well out of view.
    EXPECT_TRUE(imageAt(strip, 0).isNull());
}

TEST_F(KRPhotoLibraryControllerTest, AClickHandsThePhotoOverAndSelectsNothing)
{
    allow();
    picture(1);
    picture(2);
    KRPhotoLibraryController* strip = controller();
    QStringList handed;
    strip->setSelectAsset([&](const PhotoAsset& asset) { handed << asset.localIdentifier; });
    strip->refreshPhotos();
    ASSERT_TRUE(waitForAssets(strip, 2));
    QListView* view = strip->collectionView();
    const QRect second = view->visualRect(view->model()->index(1, 0));
    // The signal is emitted directly, without a mouse. Doing it twice on one row shows that a
    // second click hands the photo over again.
    emit view->clicked(view->model()->index(1, 0));
    emit view->clicked(view->model()->index(1, 0));
    // There are two photos, so row 7 is out of range and must hand over nothing.
    strip->didSelectItemAt(7);
    EXPECT_EQ(handed, (QStringList{strip->assets().at(1).localIdentifier, strip->assets().at(1).localIdentifier}));
    EXPECT_FALSE(second.isEmpty());
    EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
}
