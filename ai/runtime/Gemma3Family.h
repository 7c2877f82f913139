#pragma once

#include <vector>

#include <QString>
#include <QVariantMap>

#include "ai/runtime/ModelConfiguration.h"
#include "ai/runtime/TensorSpec.h"

// The Gemma 3 family: its text decoder ("gemma3_text") and its multimodal form
// ("gemma3": the decoder under "text_config", a SigLIP vision tower under
// "vision_config" and the projector between them), with the defaults of the
// family's published configuration classes and the tensor names of MLX's
// weight files.
namespace Gemma3Family {

bool readTextModel(const QVariantMap& config, ModelConfiguration* configuration, QString* error);
bool readMultimodalModel(const QVariantMap& config, ModelConfiguration* configuration, QString* error);
std::vector<TensorSpec> tensors(const ModelConfiguration& configuration);

} // namespace Gemma3Family
