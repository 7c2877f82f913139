/*
 * Supplies the kernel tests with their two axes: the kernel tables to run and the weight formats
 * to run them on. A test walks kMatrixCases, builds a RandomMatrix from each entry with its own
 * size and seed, and compares the tables from allKernels on it.
 */
#pragma once

// The kernel tables this processor runs, and random weight matrices of every
// stored type, for the kernels' tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "ai/compute/ComputeKernels.h"
#include "ai/runtime/HalfFloat.h"
#include "ai/runtime/WeightMatrix.h"

namespace {

std::vector<const ComputeKernels*> allKernels()
{
    // The portable table is always present, so the tests have something to run on any processor;
    // the others join only when their getter returns non-null.
    std::vector<const ComputeKernels*> kernels{&ComputeKernels::portable()};
    if (ComputeKernels::avx2())
        kernels.push_back(ComputeKernels::avx2());
    if (ComputeKernels::avxVnni())
        kernels.push_back(ComputeKernels::avxVnni());
    if (ComputeKernels::avx512())
        kernels.push_back(ComputeKernels::avx512());
    return kernels;
}

// A random matrix of one weight type, with the bytes it lives in.
struct RandomMatrix
{
    std::vector<std::byte> values, scales, biases;
    WeightTensor valueTensor, scaleTensor, biasTensor;
    std::optional<WeightMatrix> matrix;

    RandomMatrix(TensorType type, int bits, int groupSize, TensorType scaleType, int64_t rows,
                 int64_t columns, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        // Appends one value in the given type: four bytes for F32, otherwise two, with anything
        // but F16 written as BF16.
        const auto store = [](std::vector<std::byte>& bytes, TensorType t, float value) {
            if (t == TensorType::F32) {
                const auto* raw = reinterpret_cast<const std::byte*>(&value);
                bytes.insert(bytes.end(), raw, raw + 4);
                return;
            }
            const uint16_t half =
                t == TensorType::F16 ? HalfFloat::floatToF16(value) : HalfFloat::floatToBf16(value);
            const auto* raw = reinterpret_cast<const std::byte*>(&half);
            bytes.insert(bytes.end(), raw, raw + 2);
        };
        const auto tensor = [](const char* name, TensorType t, std::vector<int64_t> shape,
                               const std::vector<std::byte>& bytes) {
            WeightTensor made;
            made.name = name;
            made.type = t;
            made.shape = std::move(shape);
            made.bytes = bytes;
            return made;
        };
        // Zero bits means unquantised weights; returning here also keeps a groupSize of 0 away
        // from the divisions below.
        if (bits == 0) {
            for (int64_t i = 0; i < rows * columns; ++i)
                store(values, type, uniform(random));
            valueTensor = tensor("w", type, {rows, columns}, values);
            matrix = WeightMatrix::plain(valueTensor, rows, columns, nullptr);
            return;
        }
        // Packed size: 37 rows of 384 columns at 4 bits take 37 * 384 * 4 / 8 = 7104 bytes.
        values.resize(size_t(rows * columns * bits / 8));
        for (std::byte& b : values)
            b = std::byte(random() & 0xff);
        // One scale and one bias per group. Columns must be a multiple of groupSize: 416 columns
        // in groups of 128 would leave 32 columns of each row without a group.
        for (int64_t i = 0; i < rows * columns / groupSize; ++i) {
            // Scales lie between 0.01 and 0.06, so none is zero or negative.
            store(scales, scaleType, 0.01f + 0.05f * std::abs(uniform(random)));
            store(biases, scaleType, uniform(random));
        }
        // The shape counts 32-bit words, not weights: 384 columns at 4 bits are 48 words a row.
        valueTensor = tensor("w", TensorType::U32, {rows, columns * bits / 32}, values);
        scaleTensor = tensor("s", scaleType, {rows, columns / groupSize}, scales);
        biasTensor = tensor("b", scaleType, {rows, columns / groupSize}, biases);
        matrix = WeightMatrix::affine(valueTensor, scaleTensor, biasTensor, bits, groupSize, rows, columns,
                                      nullptr);
    }
};

struct MatrixCase
{
    TensorType type;
    int bits;
    int groupSize;
    TensorType scaleType;
    const char* what;
};

// In the plain entries groupSize and scaleType are not used to build the matrix.
const MatrixCase kMatrixCases[] = {
    {TensorType::F32, 0, 0, TensorType::F32, "F32"},
    {TensorType::F16, 0, 0, TensorType::F32, "F16"},
    {TensorType::BF16, 0, 0, TensorType::F32, "BF16"},
    {TensorType::U32, 4, 32, TensorType::BF16, "4 bits, groups of 32, BF16 scales"},
    {TensorType::U32, 4, 64, TensorType::F16, "4 bits, groups of 64, F16 scales"},
    {TensorType::U32, 4, 128, TensorType::F32, "4 bits, groups of 128, F32 scales"},
    {TensorType::U32, 8, 32, TensorType::F32, "8 bits, groups of 32, F32 scales"},
    {TensorType::U32, 8, 64, TensorType::BF16, "8 bits, groups of 64, BF16 scales"},
    {TensorType::U32, 8, 128, TensorType::F16, "8 bits, groups of 128, F16 scales"},
};

} // namespace
