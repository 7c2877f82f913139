/*
 * Turns stored weights into single-precision floats, either plain floats of three widths or rows
 * of packed 4-bit and 8-bit integers with a scale and bias per group. For packed rows, affineRow
 * picks the bit width, then the overloads of affineGroups pick the group size and the type of the
 * scales, until a loop is reached in which all three are compile-time constants. The choices are
 * made once per row, outside the loops. Arguments are not validated: unlisted values fall into the
 * last branch, so callers must check them beforehand.
 */
#include "ai/runtime/Dequantize.h"

#include <bit>
#include <cstring>

#include "ai/runtime/HalfFloat.h"

static_assert(std::endian::native == std::endian::little, "weights are read in place as little-endian values");

namespace {

// `index` counts elements, not bytes. The bytes are copied out with memcpy because a source inside
// a weight file need not be aligned for its type.
template <TensorType Type>
inline float load(const std::byte* source, int64_t index)
{
    if constexpr (Type == TensorType::F32) {
        float value;
        std::memcpy(&value, source + index * 4, 4);
        return value;
    } else {
        uint16_t bits;
        std::memcpy(&bits, source + index * 2, 2);
        if constexpr (Type == TensorType::BF16)
            return HalfFloat::bf16ToFloat(bits);
        else
            return HalfFloat::f16ToFloat(bits);
    }
}

// A row in groups of a size known when compiling, so that the loops over a group
// have fixed trip counts and vectorise without a remainder.
template <int Bits, int GroupSize, TensorType ScaleType>
void affineGroups(const uint8_t* packed, const std::byte* scales, const std::byte* biases, int64_t groups,
                  float* out)
{
    // The bytes one group takes: 64 values of 4 bits are 32 bytes, and so are 32 values of 8 bits.
    constexpr int kGroupBytes = GroupSize * Bits / 8;
    for (int64_t g = 0; g < groups; ++g) {
        // Scale and bias are widened once per group and then serve all its values.
        const float scale = load<ScaleType>(scales, g);
        const float bias = load<ScaleType>(biases, g);
        const uint8_t* source = packed + g * kGroupBytes;
        float* target = out + g * GroupSize;
        if constexpr (Bits == 8) {
            for (int i = 0; i < GroupSize; ++i)
                target[i] = scale * float(source[i]) + bias;
        } else {
            // Little-endian words, lowest bits first: byte i holds values 2i (low
            // nibble) and 2i + 1 (high nibble).
            for (int i = 0; i < GroupSize / 2; ++i) {
                // With scale 0.5 and bias −1, the byte 0x3A gives 10 × 0.5 − 1 = 4 first, then 3 ×
                // 0.5 − 1 = 0.5.
                target[2 * i] = scale * float(source[i] & 0x0f) + bias;
                target[2 * i + 1] = scale * float(source[i] >> 4) + bias;
            }
        }
    }
}

template <int Bits, int GroupSize>
void affineGroups(TensorType scaleType, const uint8_t* packed, const std::byte* scales, const std::byte* biases,
                  int64_t groups, float* out)
{
    switch (scaleType) {
    case TensorType::BF16:
        return affineGroups<Bits, GroupSize, TensorType::BF16>(packed, scales, biases, groups, out);
    case TensorType::F16:
        return affineGroups<Bits, GroupSize, TensorType::F16>(packed, scales, biases, groups, out);
    // Any type other than the two half-width ones is read as F32, four bytes an element.
    default:
        return affineGroups<Bits, GroupSize, TensorType::F32>(packed, scales, biases, groups, out);
    }
}

template <int Bits>
void affineGroups(int groupSize, TensorType scaleType, const uint8_t* packed, const std::byte* scales,
                  const std::byte* biases, int64_t groups, float* out)
{
    switch (groupSize) {
    case 32:
        return affineGroups<Bits, 32>(scaleType, packed, scales, biases, groups, out);
    case 64:
        return affineGroups<Bits, 64>(scaleType, packed, scales, biases, groups, out);
    // Any size other than 32 and 64 is handled as 128, so a wrong size would read and write past
    // the group.
    default:
        return affineGroups<Bits, 128>(scaleType, packed, scales, biases, groups, out);
    }
}

} // namespace

namespace Dequantize {

void convert(TensorType type, const std::byte* source, int64_t count, float* out)
{
    switch (type) {
    case TensorType::F32:
        std::memcpy(out, source, size_t(count) * 4);
        return;
    case TensorType::BF16:
        for (int64_t i = 0; i < count; ++i)
            out[i] = load<TensorType::BF16>(source, i);
        return;
    case TensorType::F16:
        for (int64_t i = 0; i < count; ++i)
            out[i] = load<TensorType::F16>(source, i);
        return;
    // For a type that is not a float, `out` is left as it was.
    default:
        return;
    }
}

float valueAt(TensorType type, const std::byte* source, int64_t index)
{
    switch (type) {
    case TensorType::BF16:
        return load<TensorType::BF16>(source, index);
    case TensorType::F16:
        return load<TensorType::F16>(source, index);
    // Unlike convert, this reads an unlisted type as F32.
    default:
        return load<TensorType::F32>(source, index);
    }
}

void affineRow(const std::byte* packed, const std::byte* scales, const std::byte* biases, TensorType scaleType,
               int bits, int groupSize, int64_t columns, float* out)
{
    const auto* words = reinterpret_cast<const uint8_t*>(packed);
    // Whole groups only: values beyond the last full group would be neither read nor written.
    const int64_t groups = columns / groupSize;
    // Any width other than 8 is unpacked as 4 bits.
    if (bits == 8)
        affineGroups<8>(groupSize, scaleType, words, scales, biases, groups, out);
    else
        affineGroups<4>(groupSize, scaleType, words, scales, biases, groups, out);
}

} // namespace Dequantize
