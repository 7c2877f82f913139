/*
 * Checks helpers that shrink an image to a limit or an exact size and cut it to a round shape.
 * Each case fills an image with one colour and reads back its size, cache key or single pixels, so
 * no picture files are needed.
 */
#include "shell/helpers/ImageExtensions.h"
#include "tests/support/QuillbyTest.h"

TEST(ImageExtensionsTest, ScalingToTheSmallestDimension)
{
    // The limit binds the longer side and the other follows in proportion: 2000x4000 with 3000
    // scales by 3000/4000 = 0.75 to 1500x3000. An image already within the limit, such as
    // 1000x800, is not enlarged.
    const struct
    {
        QSize source;
        qreal side;
        QSize expected;
    } cases[] = {
        {{2000, 4000}, 3000, {1500, 3000}},
        {{4000, 2000}, 3000, {3000, 1500}},
        {{4000, 4000}, 3000, {3000, 3000}},
        {{3000, 3000}, 3000, {3000, 3000}},
        {{1000, 800}, 3000, {1000, 800}},
        {{1001, 3}, 1000, {1000, 2}}, // 2.997 is cut toward zero
    };
    for (const auto& c : cases) {
        QImage image(c.source, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QImage scaled = kr_scaleToSmallestDimension(image, c.side);
        EXPECT_EQ(scaled.size(), c.expected) << c.source.width() << "x" << c.source.height();
    }
}

TEST(ImageExtensionsTest, AnImageThatFitsIsReturnedItself)
{
    QImage image(1000, 800, QImage::Format_RGB32);
    image.fill(Qt::green);
    // Equal cache keys mean the same pixel data came back, without a copy.
    EXPECT_EQ(kr_scaleToSmallestDimension(image, 3000).cacheKey(), image.cacheKey());
    EXPECT_TRUE(kr_scaleToSmallestDimension(QImage(), 3000).isNull());
    // A side of half a pixel leaves no whole pixel to draw on, hence a null image.
    EXPECT_TRUE(kr_scaleToSize(image, QSizeF(0.5, 10)).isNull());
}

TEST(ImageExtensionsTest, ScaledImageKeepsItsContent)
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QImage scaled = kr_scaleToSize(image, QSizeF(100, 50));
    EXPECT_EQ(scaled.pixelColor(50, 25), QColor(Qt::red));
    // The RGB32 source has no alpha channel, so this one comes from the scaling.
    EXPECT_TRUE(scaled.hasAlphaChannel());
}

TEST(ImageExtensionsTest, RoundImageClipsToAnEllipseOrAStadium)
{
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::black);
    const QImage roundWide = kr_roundImage(wide);
    EXPECT_EQ(roundWide.size(), wide.size());
    EXPECT_EQ(qAlpha(roundWide.pixel(100, 50)), 255); // centre
    EXPECT_EQ(qAlpha(roundWide.pixel(1, 1)), 0);      // corner outside the ellipse
    // Seen from the centre, 70 of 100 across and 40 of 50 up give 0.49 + 0.64 = 1.13, which is
    // more than 1.
    EXPECT_EQ(qAlpha(roundWide.pixel(30, 10)), 0);    // outside the ellipse, inside a 50-radius rounded rect

    QImage tall(100, 200, QImage::Format_RGB32);
    tall.fill(Qt::black);
    const QImage roundTall = kr_roundImage(tall);
    EXPECT_EQ(qAlpha(roundTall.pixel(2, 100)), 255); // straight side
    EXPECT_EQ(qAlpha(roundTall.pixel(2, 2)), 0);     // rounded end
}
