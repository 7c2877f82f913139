#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

// Writes a GGUF (version 3) file: metadata key-value pairs, tensor
// descriptions, then each tensor's data aligned to 32 bytes. Tensor data is
// asked for row by row when the file is written, so large models never sit in
// memory whole.
class GgufWriter
{
public:
    // The tensor types this writer produces (the file format's own numbers).
    enum class Type : uint32_t { F32 = 0, F16 = 1, Q4_1 = 3, Q8_0 = 8, BF16 = 30 };
    static constexpr uint32_t kAlignment = 32;

    void addUInt32(const QString& key, uint32_t value);
    void addInt32(const QString& key, int32_t value);
    void addFloat32(const QString& key, float value);
    void addBool(const QString& key, bool value);
    void addString(const QString& key, const QString& value);
    void addStringArray(const QString& key, const QStringList& values);
    void addFloat32Array(const QString& key, const std::vector<float>& values);
    void addInt32Array(const QString& key, const std::vector<int32_t>& values);
    void addBoolArray(const QString& key, const std::vector<bool>& values);

    // A tensor of `rows` rows of `columns` floats (given innermost first in the
    // file: columns, then rows; a vector has one row and is written 1-D), whose
    // row r comes from `row(r)`.
    void addTensor(const QString& name, int64_t rows, int64_t columns, Type type,
                   std::function<std::vector<float>(int64_t row)> row);

    bool write(const QString& path, QString* error) const;

    // The bytes of one row of `columns` floats in a tensor type.
    static QByteArray encodeRow(Type type, const std::vector<float>& values);
    static int64_t rowBytes(Type type, int64_t columns);

private:
    struct Tensor
    {
        QString name;
        int64_t rows;
        int64_t columns;
        bool vector;
        Type type;
        std::function<std::vector<float>(int64_t)> row;
    };

    void addKey(const QString& key, uint32_t valueType);

    QByteArray m_metadata;
    uint64_t m_metadataCount = 0;
    std::vector<Tensor> m_tensors;
};
