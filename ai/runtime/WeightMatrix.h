#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <QString>

#include "ai/runtime/TensorType.h"
#include "ai/runtime/WeightTensor.h"

// A two-dimensional weight (rows × columns, as a linear layer's output ×
// input, or an embedding's vocabulary × width) over its tensors in the map:
// plain floats, or affine group-wise quantised words with their scales and
// biases. The factories check every shape and type against the expected size,
// so a matrix that exists can be read row by row without further checks.
class WeightMatrix
{
public:
    enum class Format { F32, F16, BF16, Affine };

    // A rows × columns tensor of F32, F16 or BF16.
    static std::optional<WeightMatrix> plain(const WeightTensor& weight, int64_t rows, int64_t columns,
                                             QString* error);
    // A quantised rows × columns matrix: `packed` of U32 words (rows × columns·bits/32),
    // `scales` and `biases` of one float type (rows × columns/groupSize).
    static std::optional<WeightMatrix> affine(const WeightTensor& packed, const WeightTensor& scales,
                                              const WeightTensor& biases, int bits, int groupSize, int64_t rows,
                                              int64_t columns, QString* error);

    Format format() const { return m_format; }
    int64_t rows() const { return m_rows; }
    int64_t columns() const { return m_columns; }
    int bits() const { return m_bits; }           // 4 or 8 when quantised, else 0
    int groupSize() const { return m_groupSize; } // 32, 64 or 128 when quantised, else 0
    TensorType scaleType() const { return m_scaleType; }

    // The stored bytes of a row: floats of the matrix's type, or packed words.
    const std::byte* rowData(int64_t row) const { return m_values + row * m_rowBytes; }
    int64_t rowBytes() const { return m_rowBytes; }
    // A quantised row's scales and biases, one per group, of scaleType().
    const std::byte* scaleRow(int64_t row) const { return m_scales + row * m_scaleRowBytes; }
    const std::byte* biasRow(int64_t row) const { return m_biases + row * m_scaleRowBytes; }
    int64_t scaleRowBytes() const { return m_scaleRowBytes; }

    // Writes row `row` as columns() floats into `out`.
    void dequantizeRow(int64_t row, float* out) const;

private:
    Format m_format = Format::F32;
    int64_t m_rows = 0;
    int64_t m_columns = 0;
    int m_bits = 0;
    int m_groupSize = 0;
    TensorType m_scaleType = TensorType::F32;
    const std::byte* m_values = nullptr;
    const std::byte* m_scales = nullptr;
    const std::byte* m_biases = nullptr;
    int64_t m_rowBytes = 0;
    int64_t m_scaleRowBytes = 0;
};
