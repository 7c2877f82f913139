/*
 * Checks the conversions between 32-bit floats and two 16-bit formats, bfloat16 and IEEE half, in
 * both directions. Tables of bit patterns drive the tests, because comparing floats would take -0
 * for +0. NaNs are mostly judged by class through isNaN16, while the bfloat16 widening table also
 * asks for the payload bit for bit. The last test runs over the 16-bit patterns and ties widening
 * and narrowing together.
 */
#include <bit>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "ai/runtime/HalfFloat.h"

namespace {

// Reinterprets the pattern rather than converting the number: 0x3f800000 gives 1.0, where a plain
// cast would give about 1.07e9.
float fromBits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

struct Widening
{
    uint16_t stored;
    uint32_t expected; // float bits; any NaN when the stored value is one
    const char* what;
};

// The input is held as bits so that ties and NaN payloads can be written down exactly.
struct Narrowing
{
    uint32_t value; // float bits
    uint16_t expected;
    const char* what;
};

// An exponentBits of 5 picks the half layout; any other value means bfloat16. A NaN has all
// exponent bits set and a nonzero mantissa, and 0x7fff keeps the sign out of that second test.
// With 5 bits 0x7c00 is an infinity and 0x7c01 a NaN.
bool isNaN16(uint16_t bits, int exponentBits)
{
    const uint16_t exponentMask = exponentBits == 5 ? 0x7c00 : 0x7f80;
    return (bits & exponentMask) == exponentMask && (bits & ~exponentMask & 0x7fff) != 0;
}

} // namespace

TEST(HalfFloatTest, BFloat16WidensExactly)
{
    // A bfloat16 is the upper half of a float, so each expected value is the stored one shifted
    // left by 16 bits.
    const Widening cases[] = {
        {0x0000, 0x00000000, "+0"},
        {0x8000, 0x80000000, "-0"},
        {0x3f80, 0x3f800000, "1"},
        {0xc000, 0xc0000000, "-2"},
        {0x0001, 0x00010000, "smallest subnormal"},
        {0x807f, 0x807f0000, "negative largest subnormal"},
        {0x7f7f, 0x7f7f0000, "largest finite"},
        {0x7f80, 0x7f800000, "+infinity"},
        {0xff80, 0xff800000, "-infinity"},
        {0x7fc1, 0x7fc10000, "NaN keeps its payload"},
    };
    for (const Widening& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(HalfFloat::bf16ToFloat(c.stored)), c.expected) << c.what;
}

TEST(HalfFloatTest, HalfWidensExactly)
{
    // Half keeps 5 exponent bits with a bias of 15, so the exponent has to be rebased: 15 in
    // 0x3c00 becomes 127 in 0x3f800000. Subnormal halves such as 0x0001, which is 2^-24, are
    // normal floats and need renormalising.
    const Widening cases[] = {
        {0x0000, 0x00000000, "+0"},
        {0x8000, 0x80000000, "-0"},
        {0x3c00, 0x3f800000, "1"},
        {0xc000, 0xc0000000, "-2"},
        {0x3555, std::bit_cast<uint32_t>(0.333251953125f), "1/3 as stored"},
        {0x7bff, std::bit_cast<uint32_t>(65504.0f), "largest finite"},
        {0x0400, std::bit_cast<uint32_t>(0x1.0p-14f), "smallest normal"},
        {0x0001, std::bit_cast<uint32_t>(0x1.0p-24f), "smallest subnormal"},
        {0x03ff, std::bit_cast<uint32_t>(0x1.ff8p-15f), "largest subnormal"},
        {0x8200, std::bit_cast<uint32_t>(-0x1.0p-15f), "negative subnormal"},
        {0x7c00, 0x7f800000, "+infinity"},
        {0xfc00, 0xff800000, "-infinity"},
    };
    for (const Widening& c : cases)
        EXPECT_EQ(std::bit_cast<uint32_t>(HalfFloat::f16ToFloat(c.stored)), c.expected) << c.what;
    EXPECT_TRUE(std::isnan(HalfFloat::f16ToFloat(0x7e00)));
    EXPECT_TRUE(std::isnan(HalfFloat::f16ToFloat(0xfc01)));
}

TEST(HalfFloatTest, BFloat16NarrowsToNearestEven)
{
    // Narrowing drops 16 bits, so a tie has exactly 0x8000 in them. 0x3f818000 lies midway between
    // 0x3f81 and 0x3f82 and goes to the even 0x3f82. The carry may run through the exponent, which
    // is how 0x7f7fffff becomes infinity.
    const Narrowing cases[] = {
        {0x3f800000, 0x3f80, "1"},
        {0x80000000, 0x8000, "-0"},
        {0x3f807fff, 0x3f80, "just below half way rounds down"},
        {0x3f808000, 0x3f80, "half way to an odd value stays even"},
        {0x3f808001, 0x3f81, "just above half way rounds up"},
        {0x3f818000, 0x3f82, "half way from an odd value rounds up to even"},
        {0xbf818000, 0xbf82, "negative values round alike"},
        {0x00008000, 0x0000, "half the smallest subnormal goes to zero"},
        {0x00018000, 0x0002, "subnormals round to even too"},
        {0x7f7f7fff, 0x7f7f, "below the largest finite's half way"},
        {0x7f7fffff, 0x7f80, "past it: infinity"},
        {0x7f800000, 0x7f80, "+infinity"},
        {0xff800000, 0xff80, "-infinity"},
    };
    for (const Narrowing& c : cases)
        EXPECT_EQ(HalfFloat::floatToBf16(fromBits(c.value)), c.expected) << c.what;
    // A NaN whose payload sits only in the dropped bits must not become an infinity.
    EXPECT_TRUE(isNaN16(HalfFloat::floatToBf16(fromBits(0x7f800001)), 8));
    EXPECT_TRUE(isNaN16(HalfFloat::floatToBf16(fromBits(0xffc00000)), 8));
    EXPECT_EQ(HalfFloat::floatToBf16(fromBits(0xffc00000)) & 0x8000, 0x8000);
}

TEST(HalfFloatTest, HalfNarrowsToNearestEven)
{
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // Just above 1 the halves are 2^-10 apart, so 1 + 2^-11 is a tie. At the top the step is 32:
    // 65520 is midway between 65504 and 65536, and as 65536 does not fit, the tie goes to
    // infinity.
    const Narrowing cases[] = {
        {bits(1.0f), 0x3c00, "1"},
        {bits(-0.0f), 0x8000, "-0"},
        {bits(0.1f), 0x2e66, "0.1"},
        {bits(1.0f + 0x1.0p-11f), 0x3c00, "half way to an odd value stays even"},
        {bits(1.0f + 3 * 0x1.0p-11f), 0x3c02, "half way from an odd value rounds up"},
        {bits(1.0f + 0x1.0p-11f + 0x1.0p-20f), 0x3c01, "above half way rounds up"},
        {bits(65504.0f), 0x7bff, "largest finite"},
        {bits(65519.99f), 0x7bff, "below the half way to infinity"},
        {bits(65520.0f), 0x7c00, "half way to infinity rounds to it"},
        {bits(1.0e5f), 0x7c00, "too large"},
        {bits(-1.0e5f), 0xfc00, "too large, negative"},
        {bits(0x1.0p-14f), 0x0400, "smallest normal"},
        {bits(0x1.ff8p-15f), 0x03ff, "largest subnormal"},
        {bits(0x1.0p-24f), 0x0001, "smallest subnormal"},
        {bits(0x1.0p-25f), 0x0000, "half the smallest subnormal goes to even zero"},
        {bits(0x1.8p-25f), 0x0001, "above it rounds up"},
        {bits(0x1.8p-24f), 0x0002, "one and a half subnormal steps round to even"},
        {bits(-0x1.0p-24f), 0x8001, "negative subnormal"},
        {bits(1.0e-10f), 0x0000, "too small"},
        {0x7f800000, 0x7c00, "+infinity"},
        {0xff800000, 0xfc00, "-infinity"},
    };
    for (const Narrowing& c : cases)
        EXPECT_EQ(HalfFloat::floatToF16(fromBits(c.value)), c.expected) << c.what;
    // The only payload bit of 0x7f800001 lies below the ten that a half keeps; plain truncation
    // would give 0x7c00, an infinity.
    EXPECT_TRUE(isNaN16(HalfFloat::floatToF16(fromBits(0x7f800001)), 5));
    EXPECT_TRUE(isNaN16(HalfFloat::floatToF16(fromBits(0xffc00000)), 5));
}

TEST(HalfFloatTest, EveryHalfSurvivesARoundTrip)
{
    // The counter is wider than the patterns, since a uint16_t would wrap from 0xffff to 0 and the
    // loop would not end.
    for (uint32_t stored = 0; stored <= 0xffff; ++stored) {
        const auto bits = uint16_t(stored);
        if (isNaN16(bits, 5)) {
            EXPECT_TRUE(isNaN16(HalfFloat::floatToF16(HalfFloat::f16ToFloat(bits)), 5));
            continue;
        }
        // Each half is exactly a float, so narrowing back has nothing to round and must restore
        // the same bits.
        ASSERT_EQ(HalfFloat::floatToF16(HalfFloat::f16ToFloat(bits)), bits) << std::hex << stored;
        if (!isNaN16(bits, 8)) {
            ASSERT_EQ(HalfFloat::floatToBf16(HalfFloat::bf16ToFloat(bits)), bits) << std::hex << stored;
        }
    }
}
