/*
 * Tests the photo library on real files in a folder under the fixture's temporary home: listing,
 * permission, change reports, thumbnails and raw bytes. Helpers write files with chosen
 * modification times, so that the order of a listing is known in advance. Alerts, the open panel
 * and the clock are scripted, and their answers must be queued before the call that asks for them.
 * File watching and thumbnail loading run for real, so those tests wait for a condition before
 * they check anything.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>

#include "platform/OpenPanel.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDefaults.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ScriptedOpenPanel.h"

namespace {

// A JPEG whose EXIF header says it must be turned (6: a quarter turn clockwise).
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // Lengths are passed explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    const QByteArray tiff = QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray("\0\x01", 2) + // one entry
                            QByteArray("\x01\x12\0\x03\0\0\0\x01", 8) +                  // Orientation, SHORT, 1
                            QByteArray(1, '\0') + char(orientation) + QByteArray(2, '\0') +
                            QByteArray(4, '\0'); // no next directory
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 bytes of EXIF
    // data give 34.
    const quint16 length = quint16(exif.size() + 2);
    const QByteArray segment = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif;
    // The segment goes directly behind the two-byte start marker, ahead of what the encoder wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

class PhotoLibraryTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // The home folder comes from the environment, so the base class has to be set up first.
        m_folder = QDir(env().home()).filePath(QStringLiteral("Pictures"));
        QDir().mkpath(m_folder);
    }
    QString folder() const { return m_folder; }

    // A file at `name` under the folder, last modified `age` seconds before a fixed time.
    QString file(const QString& name, int age, const QByteArray& bytes = QByteArray("x"))
    {
        const QString path = QDir(m_folder).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Written out before the time is set; a later write of buffered data would give the file
        // the current time again.
        out.flush();
        // A greater age means an older file: age 10 gives 11:59:50.
        EXPECT_TRUE(out.setFileTime(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).addSecs(-age),
                                    QFileDevice::FileModificationTime));
        return path;
    }
    QString picture(const QString& name, const QImage& image, const char* format = "PNG")
    {
        const QString path = QDir(m_folder).filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

private:
    QString m_folder;
};

TEST_F(PhotoLibraryTest, ListsTheNewestPicturesOfEveryFolderNewestFirst)
{
    // 250 pictures spread over nested folders, with videos, other files and a
    // hidden folder among them.
    for (int i = 0; i < 250; ++i)
        file(QStringLiteral("%1/photo-%2.%3").arg(i % 3 == 0 ? "2025/June" : i % 3 == 1 ? "." : "Trip", QString::number(i),
                                                  i % 2 ? "jpg" : "PNG"),
             i * 10);
    // As new as the newest photos or nearly so, these would show up among the first names if the
    // listing let them in.
    file(QStringLiteral("newest-video.mov"), 0);
    file(QStringLiteral("clip.mp4"), 1);
    file(QStringLiteral("notes.txt"), 1);
    file(QStringLiteral(".cache/hidden.jpg"), 0);

    QStringList folders;
    const QList<PhotoAsset> newest = PhotoLibrary::newestImages(folder(), 200, &folders);
    ASSERT_EQ(newest.size(), 200);
    for (int i = 0; i < 200; ++i) {
        // Photo i is i × 10 seconds old, so its place in the list must equal its number, whichever
        // folder it lies in and however its suffix is written.
        const QString name = QFileInfo(newest.at(i).localIdentifier).fileName();
        ASSERT_TRUE(name.startsWith(QStringLiteral("photo-%1.").arg(i))) << name.toStdString();
    }
    // The folder list names the subfolders that were searched; a hidden one is neither searched
    // nor named.
    EXPECT_TRUE(folders.contains(QDir(folder()).filePath("2025/June")));
    EXPECT_FALSE(folders.contains(QDir(folder()).filePath(".cache")));

    EXPECT_EQ(PhotoLibrary::newestImages(folder(), 5, nullptr).size(), 5);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(PhotoLibrary::newestImages(folder() + "/missing", 200).isEmpty());
}

TEST_F(PhotoLibraryTest, TheAnswerToTheQuestionIsKept)
{
    struct Case
    {
        const char* name;
        int button;
        QString chosenFolder; // the open panel's answer for "Choose Folder…"
        PhotoLibrary::Authorization expected;
        QString expectedFolder;
    };
    const QString other = QDir(env().home()).filePath("Camera");
    // Closing the panel without a choice is not a refusal: the status stays NotDetermined, whereas
    // the third button stores Denied.
    const Case cases[] = {
        {"allowed", Alerts::kFirstButton, {}, PhotoLibrary::Authorization::Authorized, PhotoLibrary::defaultFolder()},
        {"another folder", Alerts::kSecondButton, other, PhotoLibrary::Authorization::Authorized, other},
        {"no folder chosen", Alerts::kSecondButton, {}, PhotoLibrary::Authorization::NotDetermined,
         PhotoLibrary::defaultFolder()},
        {"refused", Alerts::kThirdButton, {}, PhotoLibrary::Authorization::Denied, PhotoLibrary::defaultFolder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys must go, or the answer of the previous case would still be in force and no
        // question would be asked.
        UserDefaults::standard().removeObjectForKey(PhotoLibrary::kAccessKey);
        UserDefaults::standard().removeObjectForKey(PhotoLibrary::kFolderKey);
        env().alerts().clear();
        ScriptedOpenPanel panel;
        panel.answerNext(c.chosenFolder);
        PhotoLibrary library;
        ASSERT_EQ(PhotoLibrary::authorizationStatus(), PhotoLibrary::Authorization::NotDetermined);
        env().alerts().answerNext(c.button);
        std::optional<PhotoLibrary::Authorization> answer;
        library.requestAuthorization(nullptr, [&](PhotoLibrary::Authorization status) { answer = status; });
        // Checked without waiting: with the answers queued, the callback has run by the time the
        // request returns.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
        ASSERT_EQ(env().alerts().shown().size(), 1);
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Show Your Recent Photos?"));
        // The open panel may appear only for the button that asks for another folder.
        EXPECT_EQ(panel.asked().size(), c.button == Alerts::kSecondButton ? 1 : 0);

        // As the next start of the program finds it.
        env().reopenSettings();
        EXPECT_EQ(PhotoLibrary::authorizationStatus(), c.expected);
        EXPECT_EQ(library.folder(), c.expectedFolder);
    }
}

TEST_F(PhotoLibraryTest, ReportsChangesOnceTheyHaveSettled)
{
    PhotoLibrary library(folder());
    file(QStringLiteral("Trip/first.jpg"), 10);
    bool listed = false;
    library.fetchNewestImages(200, &library, [&](const QList<PhotoAsset>&) { listed = true; });
    // Changes are counted from after the first listing, so the picture written before it is not
    // among them.
    ASSERT_TRUE(waitFor([&] { return listed; }));
    int changes = 0;
    QObject::connect(&library, &PhotoLibrary::libraryDidChange, [&] { ++changes; });

    // A new picture in a subfolder, then another at the top, while the first change is settling.
    file(QStringLiteral("Trip/second.jpg"), 0);
    // The file system's report arrives in real time, while the delay it starts runs on the
    // scripted clock.
    ASSERT_TRUE(waitFor([&] { return env().clock().pendingTimers() > 0; }));
    // Stops 100 ms short of the report, so that the next file lands within the delay.
    env().clock().advance(PhotoLibrary::kChangeDelayMs - 100);
    file(QStringLiteral("third.jpg"), 0);
    // A full delay shows that the second change started the wait anew; otherwise 100 ms would be
    // left. The two changes then end in one report.
    ASSERT_TRUE(waitFor([&] { return env().clock().msecsToNextTimer() == PhotoLibrary::kChangeDelayMs; }));
    EXPECT_EQ(changes, 0);
    env().clock().advance(PhotoLibrary::kChangeDelayMs);
    EXPECT_EQ(changes, 1);
}

TEST_F(PhotoLibraryTest, ThumbnailsFillTheirSizeUpright)
{
    // Stored 400 × 200 with the left half blue, to be shown turned a quarter clockwise:
    // upright it is 200 × 400 with blue on top.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::red);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            stored.setPixelColor(x, y, Qt::blue);
    const QString turned = file(QStringLiteral("turned.jpg"), 0, jpegWithOrientation(stored, 6));
    const QImage thumbnail = PhotoLibrary::thumbnail(turned, QSize(100, 100));
    ASSERT_FALSE(thumbnail.isNull());
    // The picture covers the requested square and keeps its proportions, with no cropping: upright
    // 200 × 400 is halved to 100 × 200, so the longer side sticks out.
    EXPECT_EQ(thumbnail.size(), QSize(100, 200));
    // Both points lie well inside their halves, and the threshold is below 255 because JPEG
    // doesn't keep colours exactly.
    EXPECT_GT(thumbnail.pixelColor(50, 20).blue(), 200);
    EXPECT_GT(thumbnail.pixelColor(50, 180).red(), 200);

    // A small picture is not blown up; an unreadable one gives nothing and says why.
    const QString small = picture(QStringLiteral("small.png"), QImage(30, 20, QImage::Format_RGB32));
    EXPECT_EQ(PhotoLibrary::thumbnail(small, QSize(100, 100)).size(), QSize(30, 20));
    QString error;
    EXPECT_TRUE(PhotoLibrary::thumbnail(file(QStringLiteral("broken.jpg"), 0, "not a picture"), QSize(100, 100), &error)
                    .isNull());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(PhotoLibraryTest, ACancelledOrOrphanedThumbnailIsNeverDelivered)
{
    PhotoLibrary library(folder());
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::green);
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths << picture(QStringLiteral("p%1.png").arg(i), image);

    QList<int> delivered;
    // Held by pointer so that it can be destroyed while requests are still under way.
    auto receiver = std::make_unique<QObject>();
    QList<PhotoLibrary::RequestID> ids;
    // Requests 0 to 9 belong to the receiver, 10 and 11 to the library, which outlives it. Filling
    // 200 × 200 from 800 × 600 gives a height of exactly 200.
    for (int i = 0; i < paths.size(); ++i)
        ids << library.requestThumbnail(paths.at(i), QSize(200, 200), i < 10 ? receiver.get() : &library,
                                        [&delivered, i](const QImage& thumbnail) {
                                            EXPECT_EQ(thumbnail.height(), 200);
                                            delivered << i;
                                        });
    // Odd ones scrolled away; the receiver of the first ten goes away after the first few.
    for (int i = 1; i < paths.size(); i += 2)
        library.cancelImageRequest(ids.at(i));
    ASSERT_TRUE(waitFor([&] { return delivered.contains(0); }));
    receiver.reset();
    // Cancelled and orphaned requests must leave the count too, or this would never reach zero.
    ASSERT_TRUE(waitFor([&] { return library.pendingImageRequests() == 0; }));
    for (int i : std::as_const(delivered)) {
        EXPECT_EQ(i % 2, 0);
    }
    // Request 10 was neither cancelled nor orphaned, so it must arrive. Whether 2 to 8 got through
    // before the receiver went away is a matter of timing and is left open.
    EXPECT_TRUE(delivered.contains(10));
}

TEST_F(PhotoLibraryTest, APicturesBytesAndFormatComeFromItsContent)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    struct Case
    {
        const char* name;
        QString path;
        QString extension; // empty: an error
    };
    // The extension follows the content: PNG data named b.jpg is reported as png, and a text that
    // merely begins like a GIF is refused.
    const Case cases[] = {
        {"jpeg", picture("a.jpeg", image, "JPEG"), "jpg"},
        {"png under another name", picture("b.jpg", image, "PNG"), "png"},
        {"not a picture", file("c.jpg", 0, "GIF89 but not really"), {}},
        {"missing", QDir(folder()).filePath("gone.jpg"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoLibrary::ImageData data = PhotoLibrary::imageData(c.path);
        EXPECT_EQ(data.extension, c.extension);
        // Exactly one of the two is set: an extension on success, an error otherwise.
        EXPECT_EQ(data.error.isEmpty(), !c.extension.isEmpty());
        if (!c.extension.isEmpty()) {
            QFile original(c.path);
            ASSERT_TRUE(original.open(QIODevice::ReadOnly));
            // The file's own bytes are handed on, not a picture encoded again.
            EXPECT_EQ(data.data, original.readAll());
        }
    }
}
