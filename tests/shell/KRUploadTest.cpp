// The upload record: kinds by file name, the HTML of each kind with its values
// escaped, and the size a video learns from its poster.

#include <memory>

#include "shell/records/KRUpload.h"
#include "testing/BlogFixtures.h"
#include "tests/support/QuillbyTest.h"

namespace {

// One upload and what it should answer. Where all three kind flags are false, the expected HTML is
// a plain link with the file name as its text.
struct KindCase
{
    const char* url;
    const char* poster;
    const char* alt;
    qint64 width;
    qint64 height;
    bool photo;
    bool video;
    bool audio;
    const char* html;
};

} // namespace

TEST(KRUploadTest, KindsAndSnippets)
{
    // Extensions match in any letter case. Alt text loses its double quotes, while URLs keep them
    // in escaped form. The photo row with 640 by 480 shows that a photo's tag carries no size. A
    // video's tag carries one when both numbers are above zero: 1920 by 1080 is written, but 1280
    // by 0 and -1 by 5 leave both attributes out. An empty poster leaves out the poster attribute
    // as well.
    const KindCase cases[] = {
        {"https://b.example/PHOTO.JPG", "", "", 640, 480, true, false, false, "<img src=\"https://b.example/PHOTO.JPG\">"},
        {"https://b.example/a.JpEg", "", "Two \"old\" boats & gulls", 0, 0, true, false, false,
         "<img src=\"https://b.example/a.JpEg\" alt=\"Two old boats &amp; gulls\">"},
        {"https://b.example/b.webp", "", "", 0, 0, true, false, false, "<img src=\"https://b.example/b.webp\">"},
        {"https://b.example/c.heic", "", "", 0, 0, false, false, false,
         "<a href=\"https://b.example/c.heic\">c.heic</a>"},
        {"https://b.example/e.pdf", "", "", 0, 0, false, false, false, "<a href=\"https://b.example/e.pdf\">e.pdf</a>"},
        // The query stays part of the name, so the extension is "jpg?x=1".
        {"https://b.example/a.jpg?x=1", "", "", 0, 0, false, false, false,
         "<a href=\"https://b.example/a.jpg?x=1\">a.jpg?x=1</a>"},
        {"https://b.example/a.pdf?x=1&y=\"><script>", "", "", 0, 0, false, false, false,
         "<a href=\"https://b.example/a.pdf?x=1&amp;y=&quot;&gt;&lt;script&gt;\">a.pdf?x=1&amp;y=&quot;&gt;&lt;script&gt;</a>"},
        {"https://b.example/song.m4a", "", "", 1920, 1080, false, false, true,
         "<audio src=\"https://b.example/song.m4a\" controls=\"controls\" preload=\"metadata\"></audio>"},
        {"https://b.example/clip.mp4", "https://b.example/clip.png", "", 1920, 1080, false, true, false,
         "<video src=\"https://b.example/clip.mp4\" poster=\"https://b.example/clip.png\" width=\"1920\" "
         "height=\"1080\" controls=\"controls\" playsinline=\"playsinline\" preload=\"metadata\"></video>"},
        {"https://b.example/clip.MOV", "", "", 1280, 0, false, true, false,
         "<video src=\"https://b.example/clip.MOV\" controls=\"controls\" playsinline=\"playsinline\" "
         "preload=\"metadata\"></video>"},
        {"https://b.example/live.m3u8", "x\" onload=\"y", "", -1, 5, false, true, false,
         "<video src=\"https://b.example/live.m3u8\" poster=\"x&quot; onload=&quot;y\" controls=\"controls\" "
         "playsinline=\"playsinline\" preload=\"metadata\"></video>"},
    };
    for (const KindCase& c : cases) {
        KRUpload upload(QString::fromUtf8(c.url));
        upload.setPoster_url(QString::fromUtf8(c.poster));
        upload.setAlt(QString::fromUtf8(c.alt));
        upload.setWidth(c.width);
        upload.setHeight(c.height);
        // The checks below share their lines between all rows, so the trace adds the URL to a
        // failure message to tell which row broke.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(upload.isPhoto(), c.photo);
        EXPECT_EQ(upload.isVideo(), c.video);
        EXPECT_EQ(upload.isAudio(), c.audio);
        EXPECT_EQ(upload.htmlTag(), QString::fromUtf8(c.html));
    }
}

class KRUploadDimensionsTest : public QuillbyTest
{
protected:
    // Calls ensureDimensions and waits for its completion; how many requests it made.
    int ensure(KRUpload& upload)
    {
        // Clearing the log first makes the returned count belong to this call alone, even when a
        // test calls ensure several times.
        env().service().clearLog();
        bool called = false;
        upload.ensureDimensions([&] { called = true; });
        EXPECT_FALSE(called) << "the completion never runs before ensureDimensions returns";
        // The completion refers to the local variable `called`, so the helper stays here until it
        // has run. This also shows that the completion arrives when there was nothing to fetch.
        EXPECT_TRUE(waitFor([&] { return called; }));
        return int(env().service().requests().size());
    }
};

TEST_F(KRUploadDimensionsTest, VideoTakesItsSizeFromThePoster)
{
    LocalService& service = env().service();
    {
        // The service's state is guarded by its mutex. The inner block releases the lock before a
        // request is made.
        std::lock_guard guard(service.state().mutex);
        service.state().blogFiles.insert(QStringLiteral("/uploads/clip.png"), BlogFixtures::samplePNG(3, 1920, 1080));
    }
    KRUpload video(service.baseUrl() + QStringLiteral("/uploads/clip.mp4"));
    video.setPoster_url(service.baseUrl() + QStringLiteral("/uploads/clip.png"));
    // A width without a height is still an incomplete size, so the poster is fetched and its 1920
    // replaces this 1280.
    video.setWidth(1280);
    EXPECT_EQ(ensure(video), 1);
    EXPECT_EQ(video.width(), 1920);
    EXPECT_EQ(video.height(), 1080);
    EXPECT_TRUE(video.htmlTag().contains(QStringLiteral(" width=\"1920\" height=\"1080\" ")));
    // ensure cleared the log before its call, so entry 0 is the poster request. It must carry no
    // sign-in header.
    const RecordedRequest poster = service.requests().value(0);
    EXPECT_TRUE(poster.header("authorization").isEmpty());

    // A poster that is missing or not a picture leaves the size unknown.
    KRUpload broken(service.baseUrl() + QStringLiteral("/uploads/other.mp4"));
    broken.setPoster_url(service.baseUrl() + QStringLiteral("/uploads/missing.png"));
    // The missing poster is still asked for once, and the completion runs although the request
    // fails.
    EXPECT_EQ(ensure(broken), 1);
    EXPECT_EQ(broken.width(), 0);
    EXPECT_FALSE(broken.htmlTag().contains(QStringLiteral("width=")));
}

TEST_F(KRUploadDimensionsTest, NothingIsFetchedWhenNotNeeded)
{
    const QString base = env().service().baseUrl();
    // Three separate reasons to skip the request: a photo is not a video, `sized` already has both
    // numbers, and the last poster is a local file instead of a web address.
    KRUpload photo(base + QStringLiteral("/uploads/a.png"));
    KRUpload sized(base + QStringLiteral("/uploads/b.mp4"));
    sized.setPoster_url(base + QStringLiteral("/uploads/b.png"));
    sized.setWidth(10);
    sized.setHeight(20);
    KRUpload localPoster(base + QStringLiteral("/uploads/c.mp4"));
    localPoster.setPoster_url(QStringLiteral("file:///etc/passwd"));
    for (KRUpload* upload : {&photo, &sized, &localPoster})
        EXPECT_EQ(ensure(*upload), 0) << qPrintable(upload->url());
    EXPECT_EQ(sized.width(), 10);
}
