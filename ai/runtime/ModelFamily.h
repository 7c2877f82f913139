#pragma once

#include <vector>

#include <QString>
#include <QVariantMap>

#include "ai/runtime/ModelConfiguration.h"
#include "ai/runtime/TensorSpec.h"

// One entry of the table of model families the runtime can load, found by the
// "model_type" of a model folder's configuration.
struct ModelFamily
{
    const char* modelType;
    // Reads the parsed "config.json" into `configuration` (its modelType and
    // quantization are already set); false with `error` set when it is unusable.
    bool (*readConfiguration)(const QVariantMap& config, ModelConfiguration* configuration, QString* error);
    // Every tensor the configuration implies.
    std::vector<TensorSpec> (*tensors)(const ModelConfiguration& configuration);
};
