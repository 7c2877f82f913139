/*
 * Pins down both directions between colours and hex text: how lenient the reading is with
 * prefixes, short text and stray characters, and how the writing rounds and pads.
 */
#include "shell/helpers/ColorExtensions.h"
#include "tests/support/QuillbyTest.h"

TEST(ColorExtensionsTest, ColourFromText)
{
    // Digits fill from the right, so "#12AB" is 0x0012AB with no red. Reading stops at the first
    // character that is no hex digit: "#12zz34" is just 0x12, which lands in blue.
    const struct
    {
        const char* text;
        int red, green, blue;
    } cases[] = {
        {"#FF7F00", 255, 127, 0},
        {"0xFF7F00", 255, 127, 0},
        {"ff7f00", 255, 127, 0},
        {"", 0, 0, 0},
        {"#", 0, 0, 0},
        {"#12AB", 0, 0x12, 0xAB},
        {"#12zz34", 0, 0, 0x12},
        {"##336699", 0x33, 0x66, 0x99},
    };
    for (const auto& c : cases) {
        const QColor color = qb_colorFromString(QString::fromLatin1(c.text));
        EXPECT_EQ(color.red(), c.red) << c.text;
        EXPECT_EQ(color.green(), c.green) << c.text;
        EXPECT_EQ(color.blue(), c.blue) << c.text;
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
}

TEST(ColorExtensionsTest, HexTextCutsTowardZero)
{
    // 0.5 of 255 is 127.5, which is cut to 127, or 7F.
    EXPECT_EQ(qb_hexString(QColor::fromRgbF(1.0, 0.5, 0.0)), QStringLiteral("#FF7F00"));
    EXPECT_EQ(qb_hexString(QColor(0x12, 0xab, 0x7f)), QStringLiteral("#12AB7F"));
    EXPECT_EQ(qb_hexString(QColor::fromHsvF(0.0, 1.0, 1.0)), QStringLiteral("#FF0000"));
    EXPECT_TRUE(qb_hexString(QColor()).isNull());
    // Cutting must not lose one on values that are whole bytes, so all 256 are tried.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(qb_hexString(QColor(v, v, v)), QStringLiteral("#%1").arg(QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper().repeated(3)));
}
