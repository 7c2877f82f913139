/*
 * Maps every file of a list, parses its tensors into one flat vector and indexes them by name for
 * lookup. Opening is all or nothing: the first failure drops the half-built store, and with it the
 * files mapped so far. A tensor's shard number is the position of its file in both the file list
 * and the name list, so the two must grow together.
 */
#include "ai/runtime/WeightStore.h"

#include <QFileInfo>

#include "ai/runtime/SafetensorsFile.h"

std::unique_ptr<WeightStore> WeightStore::open(const QStringList& paths, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return nullptr;
    };
    std::unique_ptr<WeightStore> store(new WeightStore);
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        QString reason;
        std::unique_ptr<MappedFile> file = MappedFile::open(path, &reason);
        if (!file)
            return fail(QStringLiteral("%1: %2").arg(name, reason));
        std::optional<std::vector<WeightTensor>> tensors = SafetensorsFile::parse(file->bytes(), &reason);
        if (!tensors)
            return fail(QStringLiteral("%1: %2").arg(name, reason));
        const int shard = int(store->m_files.size());
        for (WeightTensor& tensor : *tensors) {
            tensor.shard = shard;
            store->m_tensors.push_back(std::move(tensor));
        }
        // Only the pointer moves: the mapping stays where it is, so the tensors' bytes remain
        // valid.
        store->m_files.push_back(std::move(file));
        store->m_names << name;
    }
    // The index is built once every tensor has its final place (names are views into them).
    store->m_index.reserve(store->m_tensors.size());
    for (size_t i = 0; i < store->m_tensors.size(); ++i) {
        const WeightTensor& tensor = store->m_tensors[i];
        // The key views the tensor's own string, so m_tensors must not grow afterwards: a short
        // string keeps its characters inside itself and takes them along when it moves.
        const auto [existing, added] = store->m_index.emplace(tensor.name, i);
        if (!added) {
            const WeightTensor& first = store->m_tensors[existing->second];
            return fail(QStringLiteral("tensor \"%1\" is in both %2 and %3")
                            .arg(QString::fromStdString(tensor.name), store->shardName(first.shard),
                                 store->shardName(tensor.shard)));
        }
    }
    return store;
}

const WeightTensor* WeightStore::find(std::string_view name) const
{
    const auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_tensors[it->second];
}
