#pragma once

#include <cstdint>

// A weight matrix as the kernels read it. Plain data without member functions:
// the kernels' translation units are built for other instruction sets, and must
// share no inline code with the rest of the program.
struct MatrixView
{
    enum Format : int32_t { F32 = 0, F16 = 1, BF16 = 2, Affine = 3 };

    int32_t format;
    int32_t bits;      // 4 or 8 when Affine
    int32_t groupSize; // 32, 64 or 128 when Affine
    int32_t scaleType; // a Format among F32, F16 and BF16: the type of an Affine matrix's scales and biases
    int64_t rows;
    int64_t columns;
    const uint8_t* values;
    const uint8_t* scales;
    const uint8_t* biases;
    int64_t rowBytes;
    int64_t scaleRowBytes;
};
