/*
 * Describes a two-dimensional weight as pointers and row strides over bytes owned elsewhere, once
 * its tensors have passed every check. plain() covers the three float types and affine() packed
 * integers with a scale and a bias per group; dequantizeRow() later picks the conversion from the
 * format they recorded. Nothing is copied, so the tensors' bytes must outlive the matrix.
 */
#include "ai/runtime/WeightMatrix.h"

#include "ai/runtime/Dequantize.h"
#include "ai/runtime/TensorShape.h"

namespace {

// The number of dimensions counts too: [6912, 1152, 1] does not pass for 6912 rows of 1152
// columns.
bool hasShape(const WeightTensor& tensor, int64_t rows, int64_t columns, const char* role, QString* error)
{
    if (tensor.shape == std::vector<int64_t>{rows, columns})
        return true;
    if (error) {
        *error = QStringLiteral("tensor \"%1\" has shape %2; %3 needs %4")
                     .arg(QString::fromStdString(tensor.name), TensorShape::text(tensor.shape),
                          QLatin1String(role), TensorShape::text({rows, columns}));
    }
    return false;
}

bool hasFloatType(const WeightTensor& tensor, QString* error)
{
    if (TensorTypes::isFloat(tensor.type))
        return true;
    if (error) {
        *error = QStringLiteral("tensor \"%1\" is %2; F32, F16 or BF16 expected")
                     .arg(QString::fromStdString(tensor.name), QLatin1String(TensorTypes::name(tensor.type)));
    }
    return false;
}

} // namespace

std::optional<WeightMatrix> WeightMatrix::plain(const WeightTensor& weight, int64_t rows, int64_t columns,
                                                QString* error)
{
    if (!hasFloatType(weight, error) || !hasShape(weight, rows, columns, "the model", error))
        return std::nullopt;
    WeightMatrix matrix;
    switch (weight.type) {
    case TensorType::F16:
        matrix.m_format = Format::F16;
        break;
    case TensorType::BF16:
        matrix.m_format = Format::BF16;
        break;
    // Only F32 can arrive here, as hasFloatType() has refused everything but the three float
    // types.
    default:
        matrix.m_format = Format::F32;
        break;
    }
    matrix.m_rows = rows;
    matrix.m_columns = columns;
    matrix.m_values = weight.bytes.data();
    // The stride from one row to the next: 1152 columns of F16 take 2304 bytes.
    matrix.m_rowBytes = columns * TensorTypes::size(weight.type);
    return matrix;
}

// All three tensors are checked before a field is set. For 1152 columns at 4 bits in groups of 64,
// a row needs 144 packed words, 18 scales and 18 biases.
std::optional<WeightMatrix> WeightMatrix::affine(const WeightTensor& packed, const WeightTensor& scales,
                                                 const WeightTensor& biases, int bits, int groupSize,
                                                 int64_t rows, int64_t columns, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (bits != 4 && bits != 8)
        return fail(QStringLiteral("tensor \"%1\" is quantised to %2 bits; only 4 and 8 are supported")
                        .arg(QString::fromStdString(packed.name))
                        .arg(bits));
    if (groupSize != 32 && groupSize != 64 && groupSize != 128)
        return fail(QStringLiteral("tensor \"%1\" is quantised in groups of %2; only 32, 64 and 128 are supported")
                        .arg(QString::fromStdString(packed.name))
                        .arg(groupSize));
    // The group size is known to be nonzero by now. Whole groups of at least 32 columns also make
    // each row fill whole 32-bit words at either bit width, so the division in the packing check
    // leaves no remainder.
    if (columns % groupSize != 0)
        return fail(QStringLiteral("tensor \"%1\" has %2 columns, not a whole number of groups of %3")
                        .arg(QString::fromStdString(packed.name))
                        .arg(columns)
                        .arg(groupSize));
    if (packed.type != TensorType::U32)
        return fail(QStringLiteral("quantised tensor \"%1\" is %2; U32 words expected")
                        .arg(QString::fromStdString(packed.name), QLatin1String(TensorTypes::name(packed.type))));
    if (!hasShape(packed, rows, columns * bits / 32, "packing", error))
        return std::nullopt;
    if (!hasFloatType(scales, error) || !hasFloatType(biases, error))
        return std::nullopt;
    // One m_scaleType and one m_scaleRowBytes serve both tensors, so mixed types could not be read
    // back.
    if (scales.type != biases.type)
        return fail(QStringLiteral("tensors \"%1\" and \"%2\" differ in type")
                        .arg(QString::fromStdString(scales.name), QString::fromStdString(biases.name)));
    if (!hasShape(scales, rows, columns / groupSize, "one scale per group", error)
        || !hasShape(biases, rows, columns / groupSize, "one bias per group", error))
        return std::nullopt;

    WeightMatrix matrix;
    matrix.m_format = Format::Affine;
    matrix.m_rows = rows;
    matrix.m_columns = columns;
    matrix.m_bits = bits;
    matrix.m_groupSize = groupSize;
    matrix.m_scaleType = scales.type;
    matrix.m_values = packed.bytes.data();
    matrix.m_scales = scales.bytes.data();
    matrix.m_biases = biases.bytes.data();
    // Counted in bytes, where the shape counts words: 1152 columns at 4 bits give 576 bytes, the
    // same as 144 words.
    matrix.m_rowBytes = columns * bits / 8;
    // Scales and biases advance by their own, shorter stride: 18 groups of F16 make 36 bytes a
    // row.
    matrix.m_scaleRowBytes = columns / groupSize * TensorTypes::size(scales.type);
    return matrix;
}

// Writes one row as m_columns floats, for which `out` must have room. A new Format needs its own
// case here, as there is no default to catch it.
void WeightMatrix::dequantizeRow(int64_t row, float* out) const
{
    switch (m_format) {
    case Format::F32:
        return Dequantize::convert(TensorType::F32, rowData(row), m_columns, out);
    case Format::F16:
        return Dequantize::convert(TensorType::F16, rowData(row), m_columns, out);
    case Format::BF16:
        return Dequantize::convert(TensorType::BF16, rowData(row), m_columns, out);
    case Format::Affine:
        return Dequantize::affineRow(rowData(row), scaleRow(row), biasRow(row), m_scaleType, m_bits, m_groupSize,
                                     m_columns, out);
    }
}
