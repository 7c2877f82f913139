#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>

#include "ai/runtime/MappedFile.h"
#include "ai/runtime/WeightTensor.h"

// The weights of a model spread over several safetensors files (with no index
// file: each tensor is found by its name in whichever file holds it). Every
// file stays mapped read-only while the store lives; tensors are used in place.
class WeightStore
{
public:
    // Maps and checks every file; null with `error` set (naming the file) when
    // one is missing or malformed, or when a name appears in two files.
    static std::unique_ptr<WeightStore> open(const QStringList& paths, QString* error);

    // The tensor of that name, or null.
    const WeightTensor* find(std::string_view name) const;
    const std::vector<WeightTensor>& tensors() const { return m_tensors; }
    // The file name (without folder) of a shard, for messages.
    QString shardName(int shard) const { return m_names.value(shard); }

private:
    WeightStore() = default;

    std::vector<std::unique_ptr<MappedFile>> m_files;
    QStringList m_names;
    std::vector<WeightTensor> m_tensors;
    std::unordered_map<std::string_view, size_t> m_index;
};
