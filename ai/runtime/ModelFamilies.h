#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "ai/runtime/ModelFamily.h"

// The model families this runtime can load, by "model_type".
namespace ModelFamilies {

// The family of a model type, or null when no family serves it.
const ModelFamily* find(const QString& modelType);
QStringList modelTypes();
// A parsed "config.json" read by the family its "model_type" names, with its
// quantisation; nothing with `error` set when no family serves the type or the
// configuration is unusable.
std::optional<ModelConfiguration> readConfiguration(const QVariantMap& config, QString* error);

} // namespace ModelFamilies
