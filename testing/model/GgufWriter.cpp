/*
 * Collects a model's metadata and tensor descriptions, then writes them as one GGUF file. The add
 * methods append metadata to a buffer already in file form, while tensors are kept as descriptions
 * with a callback for their rows. write() first lays out the whole head, with offsets computed by
 * rowBytes(), and only then asks for rows and encodes them with encodeRow(). Those two must agree
 * on the length of a row for each type, or the offsets no longer match the data. Numbers are
 * copied in the machine's own byte order.
 */
#include "testing/model/GgufWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QSaveFile>

#include "ai/runtime/HalfFloat.h"

namespace {

// The numbers are the file format's own and are stored in the file, so they must not be
// renumbered.
enum ValueType : uint32_t { kUInt32 = 4, kInt32 = 5, kFloat32 = 6, kBool = 7, kString = 8, kArray = 9 };

// The width of T decides how many bytes are written, so callers name it where the argument's own
// type would differ: a bool's 1 or 0 is an int, but takes one byte.
template <typename T>
void append(QByteArray& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length counts UTF-8 bytes, not characters, and no terminator follows: "é" is written as
// length 2 and two bytes.
void appendString(QByteArray& bytes, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    append<uint64_t>(bytes, uint64_t(utf8.size()));
    bytes.append(utf8);
}

// `length` is passed apart from the buffer because the buffer may hold only the tail of a tensor.
// A length of 100 leaves 4 over a multiple of 32, so 28 zeros are added.
void pad(QByteArray& bytes, int64_t length)
{
    const int64_t rest = length % GgufWriter::kAlignment;
    if (rest)
        bytes.append(QByteArray(GgufWriter::kAlignment - rest, '\0'));
}

} // namespace

// Writes the part that comes before each value and counts the pair, so the caller must append
// exactly one value of that type next. A repeated key is written and counted again.
void GgufWriter::addKey(const QString& key, uint32_t valueType)
{
    appendString(m_metadata, key);
    append<uint32_t>(m_metadata, valueType);
    ++m_metadataCount;
}

void GgufWriter::addUInt32(const QString& key, uint32_t value)
{
    addKey(key, kUInt32);
    append(m_metadata, value);
}

void GgufWriter::addInt32(const QString& key, int32_t value)
{
    addKey(key, kInt32);
    append(m_metadata, value);
}

void GgufWriter::addFloat32(const QString& key, float value)
{
    addKey(key, kFloat32);
    append(m_metadata, value);
}

void GgufWriter::addBool(const QString& key, bool value)
{
    addKey(key, kBool);
    append<uint8_t>(m_metadata, value ? 1 : 0);
}

void GgufWriter::addString(const QString& key, const QString& value)
{
    addKey(key, kString);
    appendString(m_metadata, value);
}

void GgufWriter::addStringArray(const QString& key, const QStringList& values)
{
    // An array states its element type and count after its own type; each string then carries its
    // own length.
    addKey(key, kArray);
    append<uint32_t>(m_metadata, kString);
    append<uint64_t>(m_metadata, uint64_t(values.size()));
    for (const QString& value : values)
        appendString(m_metadata, value);
}

// An array of numbers: its element type, count and values.
template <typename T>
static void appendArray(QByteArray& bytes, uint32_t elementType, const std::vector<T>& values)
{
    append<uint32_t>(bytes, elementType);
    append<uint64_t>(bytes, uint64_t(values.size()));
    bytes.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(T)));
}

void GgufWriter::addFloat32Array(const QString& key, const std::vector<float>& values)
{
    addKey(key, kArray);
    appendArray(m_metadata, kFloat32, values);
}

void GgufWriter::addBoolArray(const QString& key, const std::vector<bool>& values)
{
    addKey(key, kArray);
    // std::vector<bool> packs its values and has no data() to copy from, so each goes into a byte
    // of its own first.
    std::vector<uint8_t> bytes;
    for (bool value : values)
        bytes.push_back(value ? 1 : 0);
    appendArray(m_metadata, kBool, bytes);
}

void GgufWriter::addInt32Array(const QString& key, const std::vector<int32_t>& values)
{
    addKey(key, kArray);
    appendArray(m_metadata, kInt32, values);
}

void GgufWriter::addTensor(const QString& name, int64_t rows, int64_t columns, Type type,
                           std::function<std::vector<float>(int64_t)> row)
{
    // The callback is kept until write() runs, so what it refers to must live until then. A single
    // row makes the tensor one-dimensional in the file.
    m_tensors.push_back({name, rows, columns, rows == 1, type, std::move(row)});
}

// Gives the length of a row without encoding it. The block types need a multiple of 32 columns: 64
// columns of Q8_0 are 2 blocks, or 68 bytes, while 40 count as one block, just as encodeRow()
// encodes only the first 32.
int64_t GgufWriter::rowBytes(Type type, int64_t columns)
{
    switch (type) {
    case Type::F32:
        return columns * 4;
    case Type::F16:
    case Type::BF16:
        return columns * 2;
    case Type::Q8_0:
        return columns / 32 * 34; // per 32 values: a half-precision scale and 32 signed bytes
    case Type::Q4_1:
        return columns / 32 * 20; // per 32 values: half-precision scale and minimum, 16 bytes of 4-bit values
    }
    return 0;
}

QByteArray GgufWriter::encodeRow(Type type, const std::vector<float>& values)
{
    QByteArray bytes;
    bytes.reserve(rowBytes(type, int64_t(values.size())));
    switch (type) {
    case Type::F32:
        bytes.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4));
        break;
    case Type::F16:
        for (float value : values)
            append(bytes, HalfFloat::floatToF16(value));
        break;
    case Type::BF16:
        for (float value : values)
            append(bytes, HalfFloat::floatToBf16(value));
        break;
    case Type::Q4_1:
        // w = scale·q + minimum, q in [0, 15]; byte i holds q of values i (low
        // half) and i + 16 (high half).
        for (size_t block = 0; block + 32 <= values.size(); block += 32) {
            const auto [low, high] = std::minmax_element(values.begin() + qsizetype(block),
                                                         values.begin() + qsizetype(block + 32));
            // Sixteen levels span the block's range. For values from -1 to 2 the scale is 0.2, so
            // 1 is stored as 10 and read back as 10 · 0.2 - 1.
            const float scale = (*high - *low) / 15.0f;
            // A block of equal values has a scale of 0; the zero inverse avoids a division by zero
            // and stores every q as 0, which reads back as the minimum.
            const float inverse = scale != 0 ? 1.0f / scale : 0.0f;
            append(bytes, HalfFloat::floatToF16(scale));
            append(bytes, HalfFloat::floatToF16(*low));
            for (size_t i = 0; i < 16; ++i) {
                const auto q = [&](size_t at) {
                    return uint8_t(std::clamp(std::lround((values[block + at] - *low) * inverse), 0L, 15L));
                };
                append<uint8_t>(bytes, uint8_t(q(i) | (q(i + 16) << 4)));
            }
        }
        break;
    case Type::Q8_0:
        for (size_t block = 0; block + 32 <= values.size(); block += 32) {
            // Q8_0 stores no minimum: the largest magnitude maps to 127 or -127, and zero stays
            // exact. With a largest of 1.27 the scale is 0.01, and -0.5 becomes -50.
            float largest = 0;
            for (size_t i = 0; i < 32; ++i)
                largest = std::max(largest, std::fabs(values[block + i]));
            const float scale = largest / 127.0f;
            const float inverse = scale != 0 ? 1.0f / scale : 0.0f;
            append(bytes, HalfFloat::floatToF16(scale));
            for (size_t i = 0; i < 32; ++i)
                append<int8_t>(bytes, int8_t(std::lround(values[block + i] * inverse)));
        }
        break;
    }
    return bytes;
}

bool GgufWriter::write(const QString& path, QString* error) const
{
    QByteArray head;
    head.append("GGUF", 4);
    append<uint32_t>(head, 3);
    append<uint64_t>(head, uint64_t(m_tensors.size()));
    append<uint64_t>(head, m_metadataCount);
    head.append(m_metadata);
    uint64_t offset = 0;
    for (const Tensor& tensor : m_tensors) {
        appendString(head, tensor.name);
        // The number of dimensions decides how many sizes follow, so a vector writes only its
        // columns.
        append<uint32_t>(head, tensor.vector ? 1 : 2);
        append<uint64_t>(head, uint64_t(tensor.columns));
        if (!tensor.vector)
            append<uint64_t>(head, uint64_t(tensor.rows));
        append<uint32_t>(head, uint32_t(tensor.type));
        // Counted from the start of the data section, not of the file, so the head's length does
        // not matter here.
        append<uint64_t>(head, offset);
        offset += uint64_t(tensor.rows * rowBytes(tensor.type, tensor.columns));
        // Rounds up to the next multiple of 32: after a tensor of 68 bytes the next starts at 96.
        // The padding after each tensor's data below must add the same 28 bytes.
        offset = (offset + kAlignment - 1) / kAlignment * kAlignment;
    }
    // The data section itself must also start on a multiple of 32.
    pad(head, head.size());

    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed
    // write is remembered and makes commit() fail, so the writes between are not checked one by
    // one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(head);
    QByteArray chunk;
    for (const Tensor& tensor : m_tensors) {
        // Counts the bytes of the tensor already flushed, since the padding depends on its full
        // length and not on what is left in the chunk.
        int64_t written = 0;
        for (int64_t r = 0; r < tensor.rows; ++r) {
            chunk.append(encodeRow(tensor.type, tensor.row(r)));
            // Flushing at 4 MiB keeps the memory used near that size plus one row, however large
            // the tensor.
            if (chunk.size() >= (4 << 20)) {
                written += chunk.size();
                file.write(chunk);
                chunk.clear();
            }
        }
        written += chunk.size();
        pad(chunk, written);
        file.write(chunk);
        chunk.clear();
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
