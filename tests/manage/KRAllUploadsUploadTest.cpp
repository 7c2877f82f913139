// Uploading files into the library from the Uploads section: the order of a
// drop, JPEGs scaled upright, other files byte for byte, the limit of 10, the
// failures that stop a batch, Cancel, and the pasted files that are cleaned up.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QProgressBar>
#include <QToolButton>

#include "manage/KRDoubleClickCollectionView.h"
#include "manage/UploadsNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/PhotoLibrary.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/views/KRHostnameButton.h"
#include "testing/ScriptedAnswer.h"
#include "tests/manage/UploadsPaneTest.h"

namespace {

// Stands in for the file chooser. Each run records what was asked and answers at once, inside the
// call, so a test sets `answer` before it makes the pane open a panel and can read `requests`
// right afterwards.
class ScriptedOpenPanel : public OpenPanel
{
public:
    void run(const Request& request, Completion completion) override
    {
        requests.append(request);
        // value(0) gives an empty string when `answer` is empty, where indexing would run past the
        // end of the list.
        completion(answer.value(0));
    }
    void runForFiles(const Request& request, FilesCompletion completion) override
    {
        requests.append(request);
        completion(answer);
    }
    QList<Request> requests;
    QStringList answer;
};

// Takes the length from the array type, so zero bytes inside the literal are kept; N - 1 drops the
// terminator. A conversion that stops at the first zero would turn "\0\0\0\x18..." into an empty
// array.
template <std::size_t N>
QByteArray bytesOf(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

QImage sampleImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    // Every 37th row is striped over the plain fill, so the picture is not one flat colour, and
    // the same size gives the same pixels each time.
    for (int y = 0; y < height; y += 37)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 255, 200, 30));
    return image;
}

// Decodes the JPEG and gives its size, with or without the orientation noted in its metadata.
// Asking both ways tells turned pixels from a mere note: pixels of 400 x 300 with a quarter turn
// noted give 400 x 300 for false and 300 x 400 for true. Data that cannot be decoded gives 0 x 0.
QSize sizeOfJPEG(const QByteArray& data, bool applyOrientation)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(applyOrientation);
    return reader.read().size();
}

// Whether this process holds `path` open.
bool isOpenHere(const QString& path)
{
    // The links under /proc/self/fd name the real file, so symbolic links in `path` have to be
    // resolved before the two can be compared.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    // Each open descriptor is a symbolic link in this folder. QDir::Files lists the links to
    // regular files, and QDir::System adds those to pipes, sockets and the like.
    const QFileInfoList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    return std::any_of(descriptors.begin(), descriptors.end(),
                       [&](const QFileInfo& descriptor) { return descriptor.symLinkTarget() == wanted; });
}

} // namespace

// Runs the Uploads pane against the local service. A test writes its files into a folder of its
// own, hands them over by notification, panel or paste, waits until the pane is idle, and then
// reads the requests the service recorded. Each test calls pane() first, because the helpers below
// work on m_pane. Requests add up over a test, so tests with several rounds compare against an
// earlier count or a running total.
class KRAllUploadsUploadTest : public UploadsPaneTest
{
protected:
    void SetUp() override
    {
        // The base has to be set up first, since the folder is made inside the environment's
        // temporary folder.
        UploadsPaneTest::SetUp();
        m_folder = QDir(env().tempFolder()).filePath("chosen");
        QDir().mkpath(m_folder);
    }

    // Returns the full path of the written file. The QFile closes as the function returns, so the
    // bytes are on disk before a caller uses the path. A name used twice overwrites the earlier
    // file.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString writeJPEG(const QString& name, int width, int height,
                      QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone)
    {
        const QString path = QDir(m_folder).filePath(name);
        QImageWriter writer(path, "jpeg");
        // The orientation is written as metadata and the pixels stay as drawn: 400 x 300 with
        // TransformationRotate90 is stored as 400 x 300 and meant to be seen as 300 x 400.
        writer.setTransformation(orientation);
        EXPECT_TRUE(writer.write(sampleImage(width, height)));
        return path;
    }

    // Hands files to the pane as its grid's drop does, and waits until every upload ended.
    void drop(const QStringList& paths)
    {
        // The sender is the pane's own grid, and the paths travel in the user info under KeyPaths.
        // The post itself does not wait for the uploads.
        NotificationCenter::defaultCenter().post(UploadsNotifications::UploadFiles, m_pane->collectionView(),
                                                 {{UploadsNotifications::KeyPaths, paths}});
        waitUntilIdle();
    }
    void waitUntilIdle()
    {
        // Both flags are needed: a batch that went through is followed by a new fetch of the
        // listing, and a check made between the two would still see the old items. On a timeout
        // this notes a failure and the test goes on.
        EXPECT_TRUE(waitFor([&] {
            return !m_pane->isUploading() && !m_pane->isFetchingUploads();
        }));
    }
    // The uploads sent as multipart forms, in the order they came. Posts without parts are left
    // out, as the pieces of a video are, so a video does not add to this count.
    QList<RecordedRequest> uploadsSent()
    {
        QList<RecordedRequest> sent;
        for (const RecordedRequest& request : service().requests("POST", "/micropub/media"))
            if (!request.multipartParts().isEmpty())
                sent << request;
        return sent;
    }
    static MultipartPart filePart(const RecordedRequest& request)
    {
        for (const MultipartPart& part : request.multipartParts())
            if (part.name == "file")
                return part;
        // Without a part named "file" the caller gets an empty one, so the comparison of name or
        // data fails rather than the access.
        return {};
    }

    QString m_folder;
};

TEST_F(KRAllUploadsUploadTest, ADropSendsItsVideoFirstThenItsFilesLastFirst)
{
    KRAllUploadsController& uploads = pane();
    // 2 MiB and 1000 bytes, which the order below shows going out as three append requests
    // followed by one finished request.
    QByteArray movie(2 * 1048576 + 1000, 'm');
    const QString video = writeFile("clip.mov", movie);
    // The photos are far smaller than either plan's size limit, so scaling plays no part in this
    // test.
    const QStringList photos{writeJPEG("a.jpg", 40, 30), writeJPEG("b.jpg", 40, 30), writeJPEG("c.jpg", 40, 30)};
    // Posted here rather than through drop(), which would return after the uploads had ended, when
    // the bar and the button are hidden again. The video is second of the four, so its going first
    // is the pane's choice and not the order of the drop.
    NotificationCenter::defaultCenter().post(UploadsNotifications::UploadFiles, uploads.collectionView(),
                                             {{UploadsNotifications::KeyPaths, QStringList{photos.at(0), video,
                                                                                           photos.at(1), photos.at(2)}}});
    // The video has the bar and the Cancel button.
    EXPECT_TRUE(uploads.progressBar()->isVisibleTo(&uploads));
    // isVisibleTo asks whether the widget would show if the pane did, so the answer does not
    // depend on the pane being on screen.
    EXPECT_TRUE(uploads.progressCancelButton()->isVisibleTo(&uploads));
    waitUntilIdle();

    QStringList order;
    // Puts both kinds of request into one list: a form upload is noted by its file name, a piece
    // of the video or its closing request by its path. The relative order of the two kinds can
    // then be compared in one step.
    for (const RecordedRequest& request : service().requests())
        if (request.method == "POST" && request.path.startsWith("/micropub/media"))
            order << (request.multipartParts().isEmpty() ? request.path : filePart(request).filename);
    EXPECT_EQ(order, QStringList({"/micropub/media/append", "/micropub/media/append", "/micropub/media/append",
                                  "/micropub/media/finished", "c.jpg", "b.jpg", "a.jpg"}));
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_FALSE(uploads.progressBar()->isVisibleTo(&uploads));
    EXPECT_FALSE(uploads.progressCancelButton()->isVisibleTo(&uploads));
    EXPECT_FALSE(uploads.blogNameButton()->isHidden());
    // The listing is fetched again after the video and after the batch; the new
    // files show, and the poll runs every 5 s for a minute.
    ASSERT_GE(listings().size(), 3);
    EXPECT_EQ(listings().last().queryValue("limit"), "200");
    // Four files were dropped, but the three photos alone are listed at this point.
    EXPECT_EQ(uploads.allPosts().size(), 3) << "the video joins the library once processed";
    EXPECT_EQ(uploads.uploadsCheckInterval(), 5000);
    // Moves the test clock by the whole minute at once, with no real waiting; the interval then
    // goes from 5 s to 10 s.
    env().clock().advance(60000);
    EXPECT_EQ(uploads.uploadsCheckInterval(), 10000);
}

TEST_F(KRAllUploadsUploadTest, PhotosAreScaledUprightForThePlan)
{
    KRAllUploadsController& uploads = pane();
    struct Case
    {
        bool premium;
        QSize size;
        QImageIOHandler::Transformations orientation;
        QSize sent;
    };
    // 4000 x 3000 shrinks by 0.75 to 3000 x 2250 with premium and by 0.45 to 1800 x 1350 without.
    // 1000 x 800 is within the limit and keeps its size; it is not scaled up.
    const QList<Case> cases{
        {true, {4000, 3000}, QImageIOHandler::TransformationNone, {3000, 2250}},
        {false, {4000, 3000}, QImageIOHandler::TransformationNone, {1800, 1350}},
        {false, {1000, 800}, QImageIOHandler::TransformationNone, {1000, 800}},
        // Taken on its side: the picture is turned, and the file sent says nothing of it.
        {false, {400, 300}, QImageIOHandler::TransformationRotate90, {300, 400}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The setting changes while the same pane stays open, so the limit has to be read for each
        // upload. A value kept from the pane's start would fail the second case.
        KRSettings::setBool(c.premium, SettingsKeys::IsPremium);
        // The suffix is in capitals, so a JPEG has to be recognised whatever the case of its name,
        // and the name has to arrive unchanged.
        const QString name = QStringLiteral("PHOTO%1.JPEG").arg(++n);
        drop({writeJPEG(name, c.size.width(), c.size.height(), c.orientation)});
        // The service keeps the requests of earlier rounds, so the total equals the number of
        // rounds so far.
        ASSERT_EQ(uploadsSent().size(), n);
        const MultipartPart part = filePart(uploadsSent().last());
        EXPECT_EQ(part.filename, name);
        EXPECT_EQ(part.contentType, "image/jpeg");
        // Read without and then with the orientation. In the turned case both have to give 300 x
        // 400; a quarter turn still noted in the file would make the second reading 400 x 300.
        EXPECT_EQ(sizeOfJPEG(part.data, false), c.sent) << qPrintable(name);
        EXPECT_EQ(sizeOfJPEG(part.data, true), c.sent) << qPrintable(name);
    }
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_TRUE(uploads.allPosts().size() >= 4);
}

TEST_F(KRAllUploadsUploadTest, OtherFilesGoByteForByteWithTheirType)
{
    KRAllUploadsController& uploads = pane();
    ScriptedOpenPanel panel;
    // Declared after the panel and so destroyed before it; the other way round, this object would
    // outlive the panel it was given.
    const OpenPanel::Scoped installed(&panel);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray type;
    };
    // The contents are not real pictures or sound, so a file that was decoded and written again
    // could not come out equal. In the last two, the literal is split after \x18 because the f of
    // "ftyp" is a hex digit and would be taken into the escape.
    const QList<Case> cases{
        {"shot.png", bytesOf("\x89PNG\r\n\x1a\n-not-decoded"), "image/png"},
        {"loop.gif", bytesOf("GIF89a-as-it-is"), "image/gif"},
        // The system's name for HEIC's type.
        {"phone.heic", bytesOf("\0\0\0\x18" "ftypheic-bytes"), qb_contentType("phone.heic").toUtf8()},
        {"song.m4a", bytesOf("\0\0\0\x18" "ftypM4A -bytes"), "audio/mp4"},
    };
    QStringList chosen;
    for (const Case& c : cases)
        chosen << writeFile(c.name, c.bytes);
    // Has to be set before the prompt, since the panel hands over its answer while promptForUpload
    // is still running.
    panel.answer = chosen;
    uploads.promptForUpload(nullptr);
    ASSERT_EQ(panel.requests.size(), 1);
    EXPECT_TRUE(panel.requests.first().allowedTypes.contains("jpg"));
    EXPECT_TRUE(panel.requests.first().allowedTypes.contains("mov"));
    // The panel starts in the pictures folder, its filter named.
    EXPECT_EQ(panel.requests.first().directory, PhotoLibrary::shared().folder());
    EXPECT_EQ(panel.requests.first().typesName, "Photos and videos");
    waitUntilIdle();
    const QList<RecordedRequest> sent = uploadsSent();
    ASSERT_EQ(sent.size(), cases.size());
    // song.m4a begins with an ftyp box, as an MP4 movie does, yet it has to go as a single form
    // upload and not in pieces.
    EXPECT_TRUE(service().requests("POST", "/micropub/media/append").isEmpty()) << "audio is no movie";
    for (const Case& c : cases) {
        // Looked up by name, since a batch goes out last first and the positions do not match
        // those of `cases`.
        const auto at = std::find_if(sent.begin(), sent.end(),
                                     [&](const RecordedRequest& r) { return filePart(r).filename == c.name; });
        ASSERT_NE(at, sent.end()) << c.name;
        EXPECT_EQ(filePart(*at).data, c.bytes) << c.name;
        EXPECT_EQ(filePart(*at).contentType, c.type) << c.name;
        EXPECT_EQ(at->formValue("mp-destination"), "") << c.name;
    }
}

TEST_F(KRAllUploadsUploadTest, OtherFilesGoOutFromDiskNotFromACopyInMemory)
{
    pane();
    // Every byte value, over several of the pieces the network reads at a time.
    QByteArray content;
    // 3 MiB and 17 bytes. i * 131 alone would repeat every 256 bytes; adding i / 251 shifts the
    // pattern as it goes, so a piece sent twice or out of place can be noticed. Byte 251, for
    // example, is (32881 + 1) & 0xff = 114, where the plain product would give 113.
    for (int i = 0; i < (3 << 20) + 17; ++i)
        content.append(char((i * 131 + i / 251) & 0xff));
    const QString path = writeFile("lecture.m4a", content);
    ScriptedAnswer held;
    // With fromRoute the upload still ends as a normal one, without an alert; the gate just holds
    // the answer back until the test opens it. The script has to be in place before the drop, or
    // the upload could be answered at once.
    held.fromRoute = true;
    held.gate = std::make_shared<AnswerGate>();
    service().script("POST", "/micropub/media", held);
    // drop() cannot be used here: it waits for the end of the upload, which does not come while
    // the gate is closed.
    NotificationCenter::defaultCenter().post(UploadsNotifications::UploadFiles, m_pane->collectionView(),
                                             {{UploadsNotifications::KeyPaths, QStringList{path}}});
    ASSERT_TRUE(waitFor([&] { return uploadsSent().size() == 1; }));
    // The whole body arrived and its answer is awaited: the file is still read
    // from where it lies, as the request goes out, rather than from a copy.
    EXPECT_TRUE(isOpenHere(path));
    held.gate->open();
    waitUntilIdle();
    ASSERT_EQ(uploadsSent().size(), 1);
    // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not two arrays of 3
    // MiB each.
    EXPECT_TRUE(filePart(uploadsSent().first()).data == content) << "bytes differ from the file's";
    EXPECT_EQ(filePart(uploadsSent().first()).contentType, "audio/mp4");
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    // Waited for rather than checked once, because the file may be closed a little after the pane
    // reports itself idle.
    EXPECT_TRUE(waitFor([&] { return !isOpenHere(path); })) << "the file is closed once sent";

    // A file that cannot be opened (gone, or a folder) stops its batch with the pane's own words.
    for (const QString& unreadable : {QDir(m_folder).filePath("gone.pdf"), m_folder}) {
        SCOPED_TRACE(unreadable.toStdString());
        // Emptied for each round, so that the single alert awaited below belongs to this file and
        // not to the one before.
        env().alerts().clear();
        drop({unreadable});
        ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 1; }));
        EXPECT_EQ(env().alerts().last().title, "Error Uploading File");
        EXPECT_EQ(env().alerts().last().message, "The file could not be read.");
        // Still the one upload of lecture.m4a: nothing goes out for a path that cannot be opened.
        EXPECT_EQ(uploadsSent().size(), 1);
    }
}

TEST_F(KRAllUploadsUploadTest, ElevenFilesAreRefusedWhole)
{
    pane();
    QStringList files;
    for (int i = 0; i < 11; ++i)
        files << writeFile(QStringLiteral("f%1.png").arg(i), "png");
    // Nothing at all is sent for eleven files, not even the first ten.
    drop(files);
    ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 1; }));
    EXPECT_EQ(env().alerts().last().title, "Could Not Upload Files");
    EXPECT_EQ(env().alerts().last().message, "Only 10 files can be uploaded at once.");
    EXPECT_TRUE(uploadsSent().isEmpty());
    // Ten files are exactly the limit and still allowed. Their three bytes "png" are no picture,
    // which does not matter, as a PNG is sent undecoded.
    files.removeLast();
    drop(files);
    EXPECT_EQ(uploadsSent().size(), 10);
}

TEST_F(KRAllUploadsUploadTest, AFailureStopsItsBatchAfterTheAlert)
{
    KRAllUploadsController& uploads = pane();
    struct Case
    {
        ScriptedAnswer third;
        QString title;
        QString message;
    };
    // The status says the file was created, but the empty object holds no address for it. The pane
    // has to treat that as a failure in spite of the 201.
    ScriptedAnswer noLocation = ScriptedAnswer::json(QVariantMap{}, 201);
    const QList<Case> cases{
        {ScriptedAnswer::text("down", "text/plain", 500), "Error Uploading File",
         "The server returned HTTP 500 (internal server error)."},
        {noLocation, "Error Uploading File", "Uploaded URL was blank."},
    };
    int round = 0;
    for (const Case& c : cases) {
        env().alerts().clear();
        ++round;
        QStringList files;
        // Listed from 5 down to 1 because a batch goes out last first: 1, 2 and 3 are sent in that
        // order, the third meets the failing answer, and 4 and 5 are left over. The round in the
        // name keeps the files of the two cases apart.
        for (int i = 5; i >= 1; --i)
            files << writeFile(QStringLiteral("r%1-%2.png").arg(round).arg(i), "png");
        // Requests of the earlier round are still recorded, so the checks below count from here.
        const int before = uploadsSent().size();
        const int listed = listings().size();
        ScriptedAnswer ok;
        ok.fromRoute = true;
        ok.gate = std::make_shared<AnswerGate>();
        // Opened before use, so these answers are not held back.
        ok.gate->open();
        // Scripted answers are used up in order, one for each request: two uploads succeed and the
        // third gets the failure of this case. Another order would stop the batch at another file.
        service().script("POST", "/micropub/media", ok);
        service().script("POST", "/micropub/media", ok);
        service().script("POST", "/micropub/media", c.third);
        drop(files);
        ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 1; }));
        EXPECT_EQ(uploadsSent().size(), before + 3) << "files four and five are not sent";
        EXPECT_EQ(env().alerts().last().title, c.title);
        EXPECT_EQ(env().alerts().last().message, c.message);
        EXPECT_EQ(listings().size(), listed) << "the stopped batch refetches nothing";
    }
    // A JPEG that is no picture.
    env().alerts().clear();
    // A JPEG is decoded so that it can be scaled, so a broken one fails in the pane, with a title
    // of its own; the three-byte PNGs above went through because they are not decoded.
    drop({writeFile("broken.jpg", "not a picture")});
    ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 1; }));
    EXPECT_EQ(env().alerts().last().title, "Error Uploading Photo");
    EXPECT_EQ(env().alerts().last().message, "The photo file could not be read.");
    EXPECT_FALSE(uploads.progressBar()->isVisibleTo(&uploads));
}

TEST_F(KRAllUploadsUploadTest, CancelDuringAVideoEndsItsDropSilently)
{
    KRAllUploadsController& uploads = pane();
    // 3 MiB take more than one piece, so after the first there is still something that Cancel has
    // to hold back.
    const QString video = writeFile("clip.mp4", QByteArray(3 * 1048576, 'v'));
    const QString photo = writeJPEG("after.jpg", 40, 30);
    const auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held = ScriptedAnswer::held(gate);
    held.fromRoute = true;
    service().script("POST", "/micropub/media/append", held);
    // The photo comes first in the drop, but the video is sent ahead of it, so at the time of the
    // Cancel the photo is still waiting.
    NotificationCenter::defaultCenter().post(UploadsNotifications::UploadFiles, uploads.collectionView(),
                                             {{UploadsNotifications::KeyPaths, QStringList{photo, video}}});
    // The first piece has arrived and its answer is held, which puts the click in the middle of a
    // request.
    ASSERT_TRUE(waitFor([&] { return service().requests("POST", "/micropub/media/append").size() == 1; }));
    uploads.progressCancelButton()->click();
    // Checked without running the event loop in between: the uploader is gone and the bar is
    // hidden as soon as the click returns.
    EXPECT_FALSE(uploads.hasVideoUploader());
    EXPECT_FALSE(uploads.progressBar()->isVisibleTo(&uploads));
    EXPECT_FALSE(uploads.progressCancelButton()->isVisibleTo(&uploads));
    // Lets the late answer out after the Cancel. It must start neither the next piece nor the
    // photo, and must not raise an alert.
    gate->open();
    ASSERT_TRUE(waitFor([&] { return service().requests().size() > 0 && !uploads.isUploading(); }));
    // There is no event to wait for when nothing should happen, so the event loop runs for 300 ms,
    // giving a wrong request or alert time to show up.
    const auto settle = QDeadlineTimer(300);
    while (!settle.hasExpired())
        QCoreApplication::processEvents();
    EXPECT_EQ(service().requests("POST", "/micropub/media/append").size(), 1);
    EXPECT_TRUE(service().requests("POST", "/micropub/media/finished").isEmpty());
    EXPECT_TRUE(uploadsSent().isEmpty());
    EXPECT_TRUE(env().alerts().shown().isEmpty());
}

TEST_F(KRAllUploadsUploadTest, OnlyAPastedImageIsDeletedAndOnlyOnceItArrived)
{
    KRAllUploadsController& uploads = pane();
    KRDoubleClickCollectionView* grid = uploads.collectionView();
    // Pastes a small PNG, waits for its upload to end and returns the first file the grid still
    // lists as pasted, or an empty string if there is none.
    const auto paste = [&] {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        sampleImage(64, 48).save(&png, "PNG");
        QMimeData data;
        data.setData("image/png", png.data());
        grid->pasteFromMimeData(&data);
        waitUntilIdle();
        return grid->pastedFiles().value(0);
    };
    // Kept after a failure...
    service().script("POST", "/micropub/media", ScriptedAnswer::text("down", "text/plain", 500));
    const QString failed = paste();
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_TRUE(QFile::exists(failed));
    EXPECT_TRUE(waitFor([&] { return env().alerts().shown().size() == 1; }));

    // ...deleted once it arrived; it shows in the grid.
    const QDir folder = QFileInfo(failed).dir();
    const int before = uploadsSent().size();
    paste();
    ASSERT_EQ(uploadsSent().size(), before + 1);
    // The second paste was written to this folder too. That just the first file is left shows both
    // rules at once: the arrived one is deleted, the failed one is kept.
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList{QFileInfo(failed).fileName()});
    EXPECT_EQ(uploads.allPosts().size(), 1);

    // A file the user chose, even from the system's temporary folder, stays.
    const QString chosen = QDir(QDir::tempPath()).filePath(QStringLiteral("quillby-test-%1.png").arg(QCoreApplication::applicationPid()));
    {
        // The inner block closes the file, so its bytes are on disk before the drop. The process
        // id in its name keeps test runs at the same time from sharing it.
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    drop({chosen});
    EXPECT_EQ(uploadsSent().size(), before + 2);
    EXPECT_TRUE(QFile::exists(chosen));
    // This file lies in the system's temporary folder, outside m_folder, so the test removes it
    // itself.
    QFile::remove(chosen);
}
