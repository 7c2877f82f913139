#pragma once

#include <bit>
#include <cstdint>

// Conversions between 32-bit floats and the two 16-bit forms weights are stored
// in: bfloat16 (the upper half of a float) and IEEE half precision. Widening is
// exact; narrowing rounds to nearest, ties to even, as the weight writers do.
namespace HalfFloat {

inline float bf16ToFloat(uint16_t bits)
{
    return std::bit_cast<float>(uint32_t(bits) << 16);
}

inline float f16ToFloat(uint16_t bits)
{
    const uint32_t sign = uint32_t(bits & 0x8000u) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1fu;
    uint32_t mantissa = bits & 0x3ffu;
    if (exponent == 0x1f) // infinity or NaN, payload kept
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    if (exponent != 0)
        return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0)
        return std::bit_cast<float>(sign);
    // A subnormal half is a normal float: shift its leading one into place.
    uint32_t floatExponent = 113;
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --floatExponent;
    }
    return std::bit_cast<float>(sign | (floatExponent << 23) | ((mantissa & 0x3ffu) << 13));
}

inline uint16_t floatToBf16(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if ((bits & 0x7fffffffu) > 0x7f800000u) // NaN: keep it a (quiet) NaN, not an infinity
        return uint16_t((bits >> 16) | 0x0040u);
    const uint32_t rounding = 0x7fffu + ((bits >> 16) & 1u);
    return uint16_t((bits + rounding) >> 16);
}

inline uint16_t floatToF16(float value)
{
    uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = bits & 0x80000000u;
    bits ^= sign;
    uint32_t result;
    if (bits >= 0x47800000u) { // 65536 and above, infinities and NaN
        result = bits > 0x7f800000u ? 0x7e00u : 0x7c00u;
    } else if (bits < 0x38800000u) {
        // Subnormal or zero: adding 0.5 lines the ten result bits up at the
        // bottom of the float, and the addition itself rounds them to even.
        constexpr uint32_t kMagic = 126u << 23;
        const float aligned = std::bit_cast<float>(bits) + std::bit_cast<float>(kMagic);
        result = std::bit_cast<uint32_t>(aligned) - kMagic;
    } else {
        const uint32_t odd = (bits >> 13) & 1u;
        bits += (uint32_t(15 - 127) << 23) + 0xfffu + odd;
        result = bits >> 13; // a carry out of the largest finite value gives infinity
    }
    return uint16_t(result | (sign >> 16));
}

} // namespace HalfFloat
