/*
 * Turns a parsed configuration into a ModelConfiguration by looking up its model type in a fixed
 * table and calling the reader stored there. The lookup and the list of supported names in the
 * error text both walk that table, so a new entry reaches both.
 */
#include "ai/runtime/ModelFamilies.h"

#include <array>

#include "ai/runtime/Gemma3Family.h"

namespace {

const std::array kFamilies{
    ModelFamily{"gemma3_text", &Gemma3Family::readTextModel, &Gemma3Family::tensors},
    ModelFamily{"gemma3", &Gemma3Family::readMultimodalModel, &Gemma3Family::tensors},
};

} // namespace

namespace ModelFamilies {

// The match is exact and case-sensitive. The result points into the static table, so callers must
// not delete it.
const ModelFamily* find(const QString& modelType)
{
    for (const ModelFamily& family : kFamilies) {
        if (modelType == QLatin1String(family.modelType))
            return &family;
    }
    return nullptr;
}

QStringList modelTypes()
{
    QStringList types;
    for (const ModelFamily& family : kFamilies)
        types << QLatin1String(family.modelType);
    return types;
}

std::optional<ModelConfiguration> readConfiguration(const QVariantMap& config, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const QVariant modelType = config.value(QStringLiteral("model_type"));
    // An absent key yields an invalid QVariant, so it fails here just as a number would.
    if (modelType.typeId() != QMetaType::QString)
        return fail(QStringLiteral("no \"model_type\" is named"));
    const ModelFamily* family = find(modelType.toString());
    if (!family)
        return fail(QStringLiteral("the model type \"%1\" is not supported (supported: %2)")
                        .arg(modelType.toString(), modelTypes().join(QLatin1String(", "))));
    ModelConfiguration configuration;
    configuration.modelType = modelType.toString();
    // The callees get this local string, so they have somewhere to write even when the caller
    // passes a null `error`.
    QString reason;
    std::optional<Quantization> quantization = Quantization::read(config.value(QStringLiteral("quantization")), &reason);
    if (!quantization)
        return fail(reason);
    // Stored before the family's reader runs, which may count on it being set.
    configuration.quantization = *quantization;
    if (!family->readConfiguration(config, &configuration, &reason))
        return fail(reason);
    return configuration;
}

} // namespace ModelFamilies
