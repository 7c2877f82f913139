/*
 * Checks which picture the view holds after overlapping, cached and unusable loads, and how it
 * paints that picture. The loading tests register a scripted route through serve, pass the
 * returned address to loadFromURL with a callback, and wait until the callback or the user cache
 * shows the answer. The images are one flat colour each, so a single pixel tells which one
 * arrived.
 */
#include <QBuffer>
#include <QImage>

#include "shell/service/KRUserCache.h"
#include "shell/views/KRRoundedImageView.h"
#include "tests/support/ImageQueue.h"
#include "tests/support/QuillbyTest.h"

namespace {

// PNG is lossless, so a filled colour comes back exactly and tests may compare pixels for
// equality.
QByteArray png(const QColor& color)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

class KRRoundedImageViewTest : public QuillbyTest
{
protected:
    QString serve(const QString& name, const QColor& color, int delayMs = 0)
    {
        // Encoded once and captured by value, because the handler runs after serve has returned.
        const QByteArray data = png(color);
        env().service().route(QStringLiteral("GET"), QStringLiteral("/img/") + name,
                              [data, delayMs](const RecordedRequest&, ServiceState&) {
                                  ScriptedAnswer answer = ScriptedAnswer::text(data, "image/png");
                                  answer.delayMs = delayMs;
                                  return answer;
                              });
        return env().service().baseUrl() + QStringLiteral("/img/") + name;
    }
};

TEST_F(KRRoundedImageViewTest, ALateImageForAnEarlierURLIsIgnored)
{
    KRRoundedImageView view;
    view.resize(20, 20);
    // Held back by 300 ms, so that b, requested second, can finish first.
    const QString a = serve(QStringLiteral("a.png"), Qt::red, 300);
    const QString b = serve(QStringLiteral("b.png"), Qt::blue);
    int aDone = 0, bDone = 0;
    view.loadFromURL(a, [&] { ++aDone; });
    view.loadFromURL(b, [&] { ++bDone; });
    EXPECT_EQ(view.currentImageURL(), b);
    ASSERT_TRUE(waitFor([&] { return bDone == 1; }));
    EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));

    // A's image arrives later: the cache keeps it, the view does not show it.
    ASSERT_TRUE(waitFor([&] { return !KRUserCache::cachedImage(a).isNull(); }));
    // Queued image work must finish before the checks below, or aDone could be 0 merely because it
    // was read too early.
    ASSERT_TRUE(waitForImageQueue());
    EXPECT_EQ(aDone, 0);
    EXPECT_EQ(view.image().pixelColor(0, 0), QColor(Qt::blue));
}

TEST_F(KRRoundedImageViewTest, CachedEmptyAndUnusableURLsCompleteAtOnce)
{
    KRRoundedImageView view;
    const QString url = serve(QStringLiteral("c.png"), Qt::green);
    bool loaded = false;
    view.loadFromURL(url, [&] { loaded = true; });
    // The table's first row needs this load finished: only then can url complete inside the call.
    ASSERT_TRUE(waitFor([&] { return loaded; }));

    const struct
    {
        QString url;
        bool hasImage;
    } cases[] = {{url, true},
                 {QString(), false},
                 {QStringLiteral("not a url ::"), false},
                 {QStringLiteral("file:///etc/hostname"), false}};
    for (const auto& c : cases) {
        // Without this, the green image of an earlier row could still be there and decide the
        // hasImage check.
        view.setImage(QImage());
        bool done = false;
        view.loadFromURL(c.url, [&] { done = true; });
        EXPECT_TRUE(done) << c.url.toStdString() << ": before loadFromURL returns";
        EXPECT_EQ(!view.image().isNull(), c.hasImage) << c.url.toStdString();
        EXPECT_EQ(view.currentImageURL(), c.url);
    }
}

TEST_F(KRRoundedImageViewTest, DrawsARoundImageOrAGreyDisc)
{
    KRRoundedImageView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(40, 40);
    view.show();
    QImage shown = view.grab().toImage();
    // 0.8 of 255 is 204 in each channel.
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(204, 204, 204)) << "the placeholder: white 0.8";
    EXPECT_EQ(shown.pixelColor(1, 1).alpha(), 0) << "outside the disc";

    QImage red(80, 80, QImage::Format_RGB32);
    red.fill(Qt::red);
    view.setImage(red);
    shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::red)) << "scaled down into the view";
    // The disc has radius 20 around (20, 20). This pixel lies about 18.5 from the centre, so it is
    // painted, while (1, 1) lies about 26 away and stays transparent.
    EXPECT_EQ(shown.pixelColor(38, 20), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(1, 1).alpha(), 0) << "clipped round";
}
