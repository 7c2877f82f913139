/*
 * Checks that picture bytes turn into an image while they stay within the given limits and are
 * refused beyond them. The decoder is first called directly, then reached through a real HTTP
 * exchange with the fixture's scripted service. Table rows pair bytes and limits with an expected
 * size, where an invalid size stands for a refusal. In the download tests an answer is scripted
 * for a path before the request starts, and a helper turns the asynchronous completion into a
 * return value. Oversized input is stopped at two points: by a cap on the body's length while it
 * arrives, and by the bound on decoded bytes afterwards.
 */
#include <atomic>
#include <mutex>

#include <QBuffer>
#include <QImage>

#include "platform/HttpClient.h"
#include "platform/ImageDecoder.h"
#include "platform/ImageDownload.h"
#include "tests/support/HostileImages.h"
#include "tests/support/QuillbyTest.h"

namespace {

// The codec is chosen by the format name alone, so the bytes can later be served under a content
// type that doesn't match them.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// RGB32 takes four bytes a pixel, which is how the tables work out their bounds.
QImage filled(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 20));
    return image;
}

} // namespace

TEST(ImageDecoderTest, PicturesDecodeWithinTheirBoundAndNoFurther)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        ImageDecoder::Limits limits;
        QSize expected; // invalid: refused
    };
    // The first limit is in decoded bytes: 64 × 64 × 4 = 16384 just fits, while one more row makes
    // 16640 and is refused. The second caps the longer side and keeps the proportions, so 2000 ×
    // 1000 with 500 gives 500 × 250; 40 × 30 is already below it and isn't enlarged. A 0 there
    // leaves the size alone.
    const Case cases[] = {
        {"a photo", encoded(filled(300, 200), "JPEG"), {}, QSize(300, 200)},
        {"a picture of exactly the bound", encoded(filled(64, 64), "PNG"), {64 * 64 * 4, 0}, QSize(64, 64)},
        {"one row over the bound", encoded(filled(64, 65), "PNG"), {64 * 64 * 4, 0}, QSize()},
        // Kilobytes that would take 100 MB to draw as a thumbnail, and 256 MB as a photo.
        {"a decoding bomb for a small place", HostileImages::decodingBomb(), ImageDecoder::kSmallPicture, QSize()},
        {"a huge picture", HostileImages::hugePicture(), {}, QSize()},
        // A header that announces more than any bound, with two rows of pixels.
        {"a huge header", HostileImages::greyPNG(100000, 100000, 2), {}, QSize()},
        {"sides whose product overflows", HostileImages::greyPNG(0x7fffffff, 0x7fffffff, 0), {}, QSize()},
        {"a large picture for a small place",
         encoded(filled(2000, 1000), "PNG"),
         {ImageDecoder::kMaximumDecodedBytes, 500},
         QSize(500, 250)},
        {"a small picture for a small place",
         encoded(filled(40, 30), "BMP"),
         {ImageDecoder::kMaximumDecodedBytes, 500},
         QSize(40, 30)},
        {"no picture", QByteArray("<html>not a picture</html>"), {}, QSize()},
        {"nothing", QByteArray(), {}, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = ImageDecoder::decode(c.data, c.limits);
        // A null QImage reports 0 × 0, but a default QSize is -1 × -1, so a refusal has to be
        // mapped before the two can be compared.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.expected);
    }
    // Keeps the samples meaningful: they must be small as files, so that their refusal can only be
    // due to the size they decode to.
    EXPECT_LT(HostileImages::decodingBomb().size(), 100 * 1024);
    EXPECT_LT(HostileImages::hugePicture().size(), 100 * 1024);
}

class ImageDownloadTest : public QuillbyTest
{
protected:
    struct Result
    {
        HttpResponse response;
        QImage image;
    };

    // Blocks until the completion has run and returns what it was given. The answer for the path
    // must be scripted beforehand.
    Result download(const QString& path, const ImageDecoder::Limits& limits = {})
    {
        // Shared by the completion and the polling condition, so the result may be written on
        // another thread than the one that waits.
        std::mutex mutex;
        std::optional<Result> result;
        ImageDownload::start(HttpRequest(QStringLiteral("GET"), env().service().baseUrl() + path), limits,
                             [&](const HttpResponse& response, const QImage& image) {
                                 std::lock_guard lock(mutex);
                                 result = Result{response, image};
                             });
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        }));
        std::lock_guard lock(mutex);
        // After a timeout the failed expectation above has already marked the test; the empty
        // result keeps the caller from reading an optional without a value.
        return result.value_or(Result{});
    }
};

TEST_F(ImageDownloadTest, AnAnswerBeyondTheCapStopsWhileItArrives)
{
    // An announced length can be refused from the header, an unannounced one only by counting what
    // arrives, so both ways are tried.
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "with a length" : "without a length");
        auto progress = std::make_shared<HostileImages::StreamProgress>();
        env().service().script(
            QStringLiteral("GET"), QStringLiteral("/huge.png"),
            HostileImages::endlessImage(HostileImages::kEndlessBytes, progress, announced));
        const Result result = download(QStringLiteral("/huge.png"));
        ASSERT_TRUE(result.response.error.has_value());
        ASSERT_TRUE(result.response.error->underlying);
        // The cap shows up in the underlying error, not in the outer one, hence the two asserts
        // before it is dereferenced.
        EXPECT_EQ(result.response.error->underlying->code, HttpError::DataLengthExceedsMaximum);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_TRUE(result.response.data.isEmpty());
        // Refused while it came: the server never got to send most of it.
        ASSERT_TRUE(waitFor([&] { return progress->ended.load(); }));
        EXPECT_FALSE(progress->complete.load());
        // Not zero, since some data is already on its way when the client gives up.
        EXPECT_LT(progress->served.load(), HostileImages::kEndlessBytes / 2);
    }
}

TEST_F(ImageDownloadTest, PicturesArriveDecodedAndBombsDoNot)
{
    struct Case
    {
        const char* name;
        ScriptedAnswer answer;
        ImageDecoder::Limits limits;
        QSize expected;
    };
    const Case cases[] = {
        {"a photo", ScriptedAnswer::text(encoded(filled(120, 80), "JPEG"), "image/jpeg"), {}, QSize(120, 80)},
        {"a photo of no declared type",
         ScriptedAnswer::text(encoded(filled(120, 80), "PNG"), "application/octet-stream"),
         {},
         QSize(120, 80)},
        {"a photo for a small place",
         ScriptedAnswer::text(encoded(filled(1200, 800), "PNG"), "image/png"),
         {ImageDecoder::kMaximumDecodedBytes, 300},
         QSize(300, 200)},
        {"a decoding bomb", ScriptedAnswer::text(HostileImages::decodingBomb(), "image/png"),
         ImageDecoder::kSmallPicture, QSize()},
        {"a bomb of no declared type", ScriptedAnswer::text(HostileImages::decodingBomb(), "text/plain"),
         ImageDecoder::kSmallPicture, QSize()},
        {"a huge picture", ScriptedAnswer::text(HostileImages::hugePicture(), "image/png"), {}, QSize()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env().service().script(QStringLiteral("GET"), QStringLiteral("/picture"), c.answer);
        const Result result = download(QStringLiteral("/picture"), c.limits);
        // A refused picture is no network error: the transfer succeeds and the refusal shows only
        // as a null image.
        EXPECT_FALSE(result.response.error.has_value());
        // Decoded within the download's own bound only, not first by the client.
        EXPECT_FALSE(result.response.parsed.isValid());
        EXPECT_EQ(result.image.isNull() ? QSize() : result.image.size(), c.expected);
    }
}
