#pragma once

#include <cstddef>
#include <cstdint>

#include "ai/runtime/TensorType.h"

// The exact row conversions of every weight type the runtime reads. The
// decoder's kernels may read packed rows directly; their results must equal these.
namespace Dequantize {

// Widens `count` stored floats of `type` (F32, F16 or BF16) at `source` into `out`.
void convert(TensorType type, const std::byte* source, int64_t count, float* out);

// Reads one stored float of `type` (F32, F16 or BF16) at element `index` of `source`.
float valueAt(TensorType type, const std::byte* source, int64_t index);

// One row of an affine group-wise quantised matrix: `columns` values of `bits`
// bits (4 or 8) packed into little-endian 32-bit words, lowest bits first, with
// one scale and one bias (of `scaleType`) per `groupSize` (32, 64 or 128)
// values: w = scale × q + bias, computed in single precision without fused
// multiply-add. `columns` is a multiple of `groupSize`.
void affineRow(const std::byte* packed, const std::byte* scales, const std::byte* biases, TensorType scaleType,
               int bits, int groupSize, int64_t columns, float* out);

} // namespace Dequantize
