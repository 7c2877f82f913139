/*
 * Loads a model folder in a fixed order: the configuration, the weight files, the check of one
 * against the other, then the optional end-of-sequence ids. load() gives the object out only when
 * the whole check has passed, so callers never see a half-filled model. check() walks the tensors
 * the configuration implies, enters each under its name as a matrix or a plain tensor and marks it
 * used; a tensor left unmarked refuses the model. Both tables lead to bytes reached through
 * m_store, so what the lookups return must not outlive this object.
 */
#include "ai/runtime/ModelWeights.h"

#include <unordered_set>

#include <QDir>
#include <QFile>
#include <QVariantList>

#include "ai/runtime/Json5Reader.h"
#include "ai/runtime/ModelFamilies.h"
#include "ai/runtime/ModelFileNames.h"
#include "ai/runtime/RuntimeLog.h"
#include "ai/runtime/TensorShape.h"
#include "ai/runtime/TensorSpec.h"

namespace {

// Configuration files are a few kilobytes; anything near this is not one.
constexpr qint64 kMaxConfigurationBytes = 16 * 1024 * 1024;

// Messages carry the file name without its folder. `error` is written without a null test, so
// callers must pass a string.
std::optional<QVariantMap> readJsonObject(const QString& path, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.exists()) {
        *error = QStringLiteral("%1 is missing").arg(name);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxConfigurationBytes) {
        *error = QStringLiteral("%1 is %2 bytes, too large for a configuration").arg(name).arg(file.size());
        return std::nullopt;
    }
    // The read has its own cap besides the size test above, so a file that grows in between cannot
    // fill memory.
    const QByteArray bytes = file.read(kMaxConfigurationBytes + 1);
    QString reason;
    const std::optional<QVariant> value = Json5Reader::parse(bytes, &reason);
    if (!value) {
        *error = QStringLiteral("%1 is not valid JSON (%2)").arg(name, reason);
        return std::nullopt;
    }
    if (value->typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("%1 is not a JSON object").arg(name);
        return std::nullopt;
    }
    return value->toMap();
}

// "eos_token_id" of the generation settings, one number or a list of them; any
// fault leaves no ids, as the file is optional.
std::vector<int64_t> readEndOfSequenceIds(const QString& folder)
{
    const QString path = QDir(folder).filePath(ModelFileNames::generationConfiguration());
    // Tested first so that a folder without this optional file adds no line to the log.
    if (!QFileInfo(path).isFile())
        return {};
    QString reason;
    const std::optional<QVariantMap> config = readJsonObject(path, &reason);
    if (!config) {
        qCInfo(lcModelRuntime).noquote() << "Ignoring the generation settings:" << reason;
        return {};
    }
    const QVariant value = config->value(QStringLiteral("eos_token_id"));
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return {};
    // A lone number becomes a list of one, so 1 and [1] take the same path.
    const QVariantList listed = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    std::vector<int64_t> ids;
    for (const QVariant& id : listed) {
        // One bad entry drops the whole list: [1, -1] gives no ids at all, not just 1.
        if (id.typeId() != QMetaType::LongLong || id.toLongLong() < 0) {
            qCInfo(lcModelRuntime) << "Ignoring the generation settings: \"eos_token_id\" is not a token id or a list of them";
            return {};
        }
        ids.push_back(id.toLongLong());
    }
    return ids;
}

QString quoted(const std::string& name)
{
    return QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
}

} // namespace

std::unique_ptr<ModelWeights> ModelWeights::load(const QString& folder, QString* error)
{
    const auto fail = [&](const QString& reason) {
        qCWarning(lcModelRuntime).noquote() << "Cannot load the model in" << folder + QLatin1Char(':') << reason;
        if (error)
            *error = reason;
        return nullptr;
    };
    const QDir directory(folder);
    QString reason;
    const std::optional<QVariantMap> config =
        readJsonObject(directory.filePath(ModelFileNames::configuration()), &reason);
    if (!config)
        return fail(reason);

    std::optional<ModelConfiguration> configuration = ModelFamilies::readConfiguration(*config, &reason);
    if (!configuration)
        return fail(QStringLiteral("config.json: ") + reason);
    const ModelFamily* family = ModelFamilies::find(configuration->modelType);
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<ModelWeights> model(new ModelWeights);
    // Both this and m_store must be in place before check(), which reads the quantisation settings
    // and looks up each tensor.
    model->m_configuration = std::move(*configuration);

    QStringList shards;
    for (const QString& name : ModelFileNames::weightShards())
        shards << directory.filePath(name);
    model->m_store = WeightStore::open(shards, &reason);
    if (!model->m_store)
        return fail(reason);
    if (!model->check(family->tensors(model->m_configuration), &reason))
        return fail(reason);

    // Comes last and cannot fail the load: a fault in that file only leaves the list empty.
    model->m_endOfSequenceIds = readEndOfSequenceIds(folder);
    return model;
}

// Fills m_matrices and m_tensors as it goes and stops at the first fault, when they may be partly
// filled; load() then discards the object.
bool ModelWeights::check(const std::vector<TensorSpec>& specs, QString* error)
{
    const auto fail = [&](const QString& reason) {
        *error = reason;
        return false;
    };
    const auto where = [this](const WeightTensor* tensor) { return m_store->shardName(tensor->shard); };
    std::unordered_set<const WeightTensor*> used;
    for (const TensorSpec& spec : specs) {
        const WeightTensor* weight = m_store->find(spec.name);
        if (!weight) {
            // An absent optional tensor gets no entry, so looking it up later gives null.
            if (spec.optional)
                continue;
            return fail(QStringLiteral("the tensor %1 is missing from the weight files").arg(quoted(spec.name)));
        }
        used.insert(weight);
        QString reason;
        if (spec.kind == TensorSpec::Kind::Plain) {
            if (!TensorTypes::isFloat(weight->type))
                return fail(QStringLiteral("%1: tensor %2 is %3; F32, F16 or BF16 expected")
                                .arg(where(weight), quoted(spec.name), QLatin1String(TensorTypes::name(weight->type))));
            if (weight->shape != spec.shape)
                return fail(QStringLiteral("%1: tensor %2 has shape %3; the configuration implies %4")
                                .arg(where(weight), quoted(spec.name), TensorShape::text(weight->shape),
                                     TensorShape::text(spec.shape)));
            m_tensors.emplace(spec.name, weight);
            continue;
        }

        // A quantised module keeps its scales and biases beside its packed weight.
        const std::string module = spec.name.substr(0, spec.name.size() - std::string_view(".weight").size());
        // Cutting the seven characters of ".weight" turned "model.layers.0.mlp.up_proj.weight"
        // into "model.layers.0.mlp.up_proj". The ending is not tested, so a matrix spec must carry
        // it.
        const WeightTensor* scales = m_store->find(module + ".scales");
        const WeightTensor* biases = m_store->find(module + ".biases");
        std::optional<WeightMatrix> matrix;
        // The files decide whether a module is quantised; the configuration only says how. With
        // neither tensor present the weight must hold floats, even if the configuration has a
        // setting for the module.
        if (scales || biases) {
            if (!scales || !biases)
                return fail(QStringLiteral("%1: the quantised weight %2 lacks its %3")
                                .arg(where(weight), quoted(spec.name), scales ? "biases" : "scales"));
            const std::optional<Quantization::Setting> setting =
                m_configuration.quantization.forModule(QString::fromStdString(module));
            if (!setting)
                return fail(QStringLiteral("%1: %2 is quantised but config.json does not quantise it")
                                .arg(where(weight), quoted(module)));
            // The specs need not list these two, so they are marked here; otherwise the closing
            // loop would refuse them.
            used.insert(scales);
            used.insert(biases);
            matrix = WeightMatrix::affine(*weight, *scales, *biases, setting->bits, setting->groupSize, spec.shape[0],
                                          spec.shape[1], &reason);
        } else {
            matrix = WeightMatrix::plain(*weight, spec.shape[0], spec.shape[1], &reason);
        }
        if (!matrix)
            return fail(where(weight) + QStringLiteral(": ") + reason);
        m_matrices.emplace(spec.name, *matrix);
    }
    // Compares addresses, which relies on find() returning pointers to the very elements walked
    // here. A surplus tensor, such as a bias the configuration does not imply, means that files
    // and configuration describe different models.
    for (const WeightTensor& tensor : m_store->tensors()) {
        if (!used.count(&tensor))
            return fail(QStringLiteral("%1: the tensor %2 is not part of this model")
                            .arg(where(&tensor), quoted(tensor.name)));
    }
    return true;
}

// An unknown name, a plain tensor's name and an absent optional matrix all give null alike.
const WeightMatrix* ModelWeights::matrix(std::string_view name) const
{
    const auto it = m_matrices.find(std::string(name));
    return it == m_matrices.end() ? nullptr : &it->second;
}

const WeightTensor* ModelWeights::tensor(std::string_view name) const
{
    const auto it = m_tensors.find(std::string(name));
    return it == m_tensors.end() ? nullptr : it->second;
}
