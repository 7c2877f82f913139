#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>

#include "ai/runtime/ModelConfiguration.h"
#include "ai/runtime/WeightMatrix.h"
#include "ai/runtime/WeightStore.h"

// A model folder's configuration and weights, read and checked as a whole: the
// configuration from "config.json" (JSON5 accepted) by the family its
// "model_type" names, the three weight shards mapped read-only and every tensor
// the configuration implies found with its exact type and shape, and the
// end-of-sequence ids of "generation_config.json". A model that loads can be
// run without meeting a missing or misshaped weight later.
class ModelWeights
{
public:
    // Null when the folder cannot be loaded, with the reason in `error` and in the log.
    static std::unique_ptr<ModelWeights> load(const QString& folder, QString* error = nullptr);

    const ModelConfiguration& configuration() const { return m_configuration; }
    // From "generation_config.json"; empty when that file is missing or unusable.
    const std::vector<int64_t>& endOfSequenceIds() const { return m_endOfSequenceIds; }

    // A matrix the configuration implies, by its weight's name
    // ("model.layers.0.mlp.up_proj.weight"); null only for an optional one the
    // files leave out (an output head tied to the embedding).
    const WeightMatrix* matrix(std::string_view name) const;
    // A tensor of floats the configuration implies (norms, biases, convolution
    // kernels), of F32, F16 or BF16 and of the implied shape.
    const WeightTensor* tensor(std::string_view name) const;
    const WeightStore& store() const { return *m_store; }

private:
    ModelWeights() = default;
    bool check(const std::vector<struct TensorSpec>& specs, QString* error);

    ModelConfiguration m_configuration;
    std::vector<int64_t> m_endOfSequenceIds;
    std::unique_ptr<WeightStore> m_store;
    std::unordered_map<std::string, WeightMatrix> m_matrices;
    std::unordered_map<std::string, const WeightTensor*> m_tensors;
};
