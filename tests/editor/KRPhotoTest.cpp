/*
 * Checks the attachment record on three sides: the sizes it computes for video, the bytes it
 * offers for upload, and the requests it sends. The local service plays the server; its answers
 * can be scripted to wait, fail or drop, and its log shows what was sent. Uploads and removals
 * report through callbacks, so tests wait for those before reading the log. The two are tied by
 * publishedURL: a successful upload fills it, and a removal sends it back to the same endpoint as
 * a delete.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include "editor/KRPhoto.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/support/QuillbyTest.h"

// The attachment record: its re-encoding sizes, its bytes, and its early upload
// and removal against the local service.
class KRPhotoTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
    }
    static QImage picture(int width = 40, int height = 30)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return image;
    }
    // Uploads and deletes are both posted to this address, so the list holds both kinds. withField
    // with "action" picks out the deletes.
    QList<RecordedRequest> uploads() { return env().service().requests("POST", "/micropub/media"); }
    // Gives the first part with this name, or an empty one if there is none, so a missing part
    // shows up as a failed comparison.
    static MultipartPart part(const RecordedRequest& request, const QString& name)
    {
        for (const MultipartPart& part : request.multipartParts()) {
            if (part.name == name)
                return part;
        }
        return {};
    }
    static MultipartPart filePart(const RecordedRequest& request) { return part(request, "file"); }
    // A field that is present but empty counts as missing.
    static QList<RecordedRequest> withField(const QList<RecordedRequest>& requests, const char* key)
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : requests) {
            if (!request.formValue(key).isEmpty())
                found << request;
        }
        return found;
    }
};

TEST(KRPhotoSizesTest, VideoSettingsFitTheBoxWithoutEnlargingAndStayEven)
{
    // Landscape sizes fit into 1920 by 1080, portrait ones into 1080 by 1920. For 4000 by 3000 the
    // tighter scale is 1080 / 3000 = 0.36, which gives 1440 by 1080. 641 by 481 needs no scaling
    // and only drops to even numbers, 640 by 480. 1 by 1 is raised to the minimum of 2, and a size
    // with a zero side gets 640 by 480.
    const struct
    {
        QSizeF display;
        int width, height;
    } cases[] = {
        {{4000, 3000}, 1440, 1080}, {{3840, 2160}, 1920, 1080}, {{2160, 3840}, 1080, 1920},
        {{2000, 2000}, 1080, 1080}, {{1280, 720}, 1280, 720},   {{641, 481}, 640, 480},
        {{1, 1}, 2, 2},             {{0, 500}, 640, 480},       {{1080, 1920}, 1080, 1920},
    };
    for (const auto& c : cases) {
        const VideoSettings settings = KRPhoto::videoSettingsForSize(c.display);
        EXPECT_EQ(settings.width, c.width) << c.display.width() << "x" << c.display.height();
        EXPECT_EQ(settings.height, c.height) << c.display.width() << "x" << c.display.height();
        // Codec, bit rate and level stay the same whatever the size.
        EXPECT_EQ(settings.codec, QStringLiteral("h264"));
        EXPECT_EQ(settings.averageBitRate, 3000000);
        EXPECT_EQ(settings.level, 40);
    }
    EXPECT_EQ(KRPhoto::audioSettings(), (AudioSettings{QStringLiteral("aac"), 1, 44100, 128000}));
    // The fraction is cut off, then an odd number goes down by one: 1439.99 becomes 1439 and then
    // 1438. Results below 2, such as from -5, become 2.
    EXPECT_EQ(KRPhoto::evenVideoDimension(2.9), 2);
    EXPECT_EQ(KRPhoto::evenVideoDimension(-5), 2);
    EXPECT_EQ(KRPhoto::evenVideoDimension(1439.99), 1438);
}

TEST_F(KRPhotoTest, RecordsStartEmptyAndEncodeTheirPictureAsJpeg)
{
    // A null QString compares equal to an empty one, so isNull() is needed to see that the text
    // was never set.
    EXPECT_TRUE(KRPhoto().altText.isNull());
    const KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    EXPECT_EQ(photo->altText, QStringLiteral(""));
    EXPECT_FALSE(photo->isVideo || photo->isGIF || photo->isPNG || photo->isUndeletable);

    const QByteArray jpeg = photo->jpegData();
    // The reader gets only bytes and no file name, so the format it reports comes from the
    // content. It opens the buffer itself.
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.read().size(), QSize(40, 30));
    // A record without a picture gives empty bytes; the early upload below relies on this case
    // being harmless.
    EXPECT_TRUE(KRPhoto::initWithThumbnail(QImage())->jpegData().isEmpty());

    // A PNG uploads its own file, a photo its JPEG; an unreadable file falls back to the picture.
    const QString path = QDir(env().home()).filePath("Shot.png");
    ASSERT_TRUE(picture().save(path));
    photo->isPNG = true;
    photo->fileURL = QUrl::fromLocalFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(photo->uploadData(), file.readAll());
    EXPECT_EQ(photo->uploadFilename(), QStringLiteral("Shot.png"));
    // The file is read when uploadData is called, so once it is gone the same record answers with
    // its JPEG, although isPNG is still set.
    QFile::remove(path);
    EXPECT_EQ(photo->uploadData(), jpeg);
}

TEST_F(KRPhotoTest, EarlyUploadIsSharedByItsWaitersAndKeepsTheAddress)
{
    // The current destination differs from the one passed to the upload, so the checks below can
    // tell which of them was used.
    KRSettings::setString(QStringLiteral("account-blog"), SettingsKeys::CurrentDestinationUID);
    const KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    // The gate holds back the answer, so the second request for an upload surely arrives while the
    // first is running and has to join it.
    auto gate = std::make_shared<AnswerGate>();
    env().service().script("POST", "/micropub/media", ScriptedAnswer::held(gate));
    QList<QString> results;
    photo->uploadForAltTextWithCompletion("https://other.example/", [&](bool ok) { results << (ok ? "first" : "failed"); });
    photo->uploadForAltTextWithCompletion("https://other.example/", [&](bool ok) { results << (ok ? "second" : "failed"); });
    EXPECT_TRUE(photo->isUploadingForAltText);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));

    // The waiters are answered in the order in which they asked.
    EXPECT_EQ(results, (QList<QString>{"first", "second"}));
    EXPECT_FALSE(photo->isUploadingForAltText);
    EXPECT_TRUE(photo->altUploadCompletions.isEmpty());
    ASSERT_EQ(uploads().size(), 1);
    const RecordedRequest sent = uploads().first();
    EXPECT_EQ(part(sent, "mp-destination").data, QByteArray("https://other.example/"));
    EXPECT_EQ(filePart(sent).filename, QStringLiteral("image.jpg"));
    EXPECT_EQ(filePart(sent).contentType, QByteArray("image/jpeg"));
    EXPECT_TRUE(photo->publishedURL.contains("/uploads/")) << photo->publishedURL.toStdString();

    // Published now: answered at once, nothing sent again.
    bool again = false;
    photo->uploadForAltTextWithCompletion("", [&](bool ok) { again = ok; });
    // There is no wait before this check: a published record must call back before the function
    // returns.
    EXPECT_TRUE(again);
    EXPECT_EQ(uploads().size(), 1);

    // Its removal deletes it from the blog it went to.
    bool removed = false;
    photo->removeUploadWithCompletion([&] { removed = true; });
    ASSERT_TRUE(waitFor([&] { return removed; }));
    const auto deletes = withField(uploads(), "action");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes.first().formValue("action"), QStringLiteral("delete"));
    // The record keeps its address after the removal. The delete names the blog of the first
    // upload, neither the current destination nor the empty one passed in the later call.
    EXPECT_EQ(deletes.first().formValue("url"), photo->publishedURL);
    EXPECT_EQ(deletes.first().formValue("mp-destination"), QStringLiteral("https://other.example/"));
}

TEST_F(KRPhotoTest, FailedEarlyUploadsLeaveTheRecordUnpublished)
{
    // The second case shows that a 201 status alone is not enough: without a Location header there
    // is no address to keep, so the upload counts as failed.
    const struct
    {
        const char* name;
        ScriptedAnswer answer;
    } cases[] = {
        {"server error", ScriptedAnswer::json(QVariantMap{{"error", "x"}}, 500)},
        {"created without Location", ScriptedAnswer::text("", "text/plain", 201)},
        {"dropped", ScriptedAnswer::dropped()},
    };
    for (const auto& c : cases) {
        const KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
        env().service().script("POST", "/micropub/media", c.answer);
        // The optional tells a callback that has not run yet from one that reported false.
        std::optional<bool> result;
        photo->uploadForAltTextWithCompletion("", [&](bool ok) { result = ok; });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); })) << c.name;
        EXPECT_FALSE(*result) << c.name;
        EXPECT_TRUE(photo->publishedURL.isEmpty()) << c.name;
        EXPECT_FALSE(photo->isUploadingForAltText) << c.name;
    }
    // Nothing to upload: no request at all.
    env().service().clearLog();
    std::optional<bool> result;
    KRPhoto::initWithThumbnail(QImage())->uploadForAltTextWithCompletion("", [&](bool ok) { result = ok; });
    // The failure is reported before the call returns, so no wait is needed.
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(KRPhotoTest, RemovalWaitsForARunningUploadThenDeletesWhatItMade)
{
    const KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    auto gate = std::make_shared<AnswerGate>();
    env().service().script("POST", "/micropub/media", ScriptedAnswer::held(gate));
    photo->uploadForAltTextWithCompletion("", [](bool) {});
    bool removed = false;
    // The upload has no answer yet, so there is no address to delete. The removal has to wait for
    // it, and its callback must not run before the gate opens.
    photo->removeUploadWithCompletion([&] { removed = true; });
    EXPECT_FALSE(removed);
    gate->open();
    ASSERT_TRUE(waitFor([&] { return removed; }));
    const auto deletes = withField(uploads(), "action");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes.first().formValue("url"), photo->publishedURL);

    // After a failed upload, for a library file, and for a record never uploaded: nothing is deleted.
    env().service().clearLog();
    const KRPhotoRef failed = KRPhoto::initWithThumbnail(picture());
    env().service().script("POST", "/micropub/media", ScriptedAnswer::json(QVariantMap{}, 500));
    failed->uploadForAltTextWithCompletion("", [](bool) {});
    int ran = 0;
    // This removal is asked for right after the upload starts. The 500 answer leaves no address,
    // so the callback runs without a delete being sent.
    failed->removeUploadWithCompletion([&] { ++ran; });
    auto library = std::make_shared<KRPhoto>();
    library->publishedURL = QStringLiteral("https://ann.example/uploads/2026/library.jpg");
    // The address alone would be enough for a delete; this flag is what holds it back.
    library->isUndeletable = true;
    library->removeUploadWithCompletion([&] { ++ran; });
    KRPhoto::initWithThumbnail(picture())->removeUploadWithCompletion([&] { ++ran; });
    // The callback must run in all three cases, since a caller waiting for the removal would
    // otherwise wait forever.
    ASSERT_TRUE(waitFor([&] { return ran == 3; }));
    EXPECT_TRUE(withField(uploads(), "action").isEmpty());
}

TEST_F(KRPhotoTest, RemovingTheTemporaryVideoDeletesOnlyAFile)
{
    const QString folder = QDir(env().home()).filePath("movies");
    ASSERT_TRUE(QDir().mkpath(folder));
    KRPhoto photo;
    // The path names a folder here, which must survive the call even though it is empty and could
    // be removed.
    photo.tempVideoPath = folder;
    photo.removeTemporaryVideo();
    EXPECT_TRUE(QFileInfo(folder).isDir());

    const QString movie = QDir(folder).filePath("movie.mov");
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("movie");
    file.close();
    photo.tempVideoPath = movie;
    photo.removeTemporaryVideo();
    EXPECT_FALSE(QFile::exists(movie));
    // The record keeps the path after the file is deleted, so the second call below meets a path
    // with nothing behind it.
    EXPECT_EQ(photo.tempVideoPath, movie);
    photo.removeTemporaryVideo(); // gone already: nothing happens
}
