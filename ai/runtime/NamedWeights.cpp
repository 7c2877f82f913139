/*
 * Finds the weights of one part by joining prefix and name with nothing between, so together they
 * must spell the full name, dots included. Matrices come back as views, while floats() makes a
 * converted copy that normFactors() then shifts by one.
 */
#include "ai/runtime/NamedWeights.h"

#include <utility>

#include "ai/compute/ComputeKernels.h"
#include "ai/runtime/Dequantize.h"
#include "ai/runtime/ModelWeights.h"

// Only a reference is kept, so the model must outlive this object.
NamedWeights::NamedWeights(const ModelWeights& weights, std::string prefix)
    : m_weights(weights)
    , m_prefix(std::move(prefix))
{
}

MatrixView NamedWeights::matrix(const std::string& name) const
{
    return ComputeKernels::view(*m_weights.matrix(m_prefix + name));
}

std::vector<float> NamedWeights::floats(const std::string& name) const
{
    const WeightTensor* tensor = m_weights.tensor(m_prefix + name);
    std::vector<float> values(size_t(tensor->elementCount()));
    Dequantize::convert(tensor->type, tensor->bytes.data(), tensor->elementCount(), values.data());
    return values;
}

std::vector<float> NamedWeights::normFactors(const std::string& name) const
{
    std::vector<float> factors = floats(name);
    for (float& factor : factors)
        factor = 1.0f + factor;
    return factors;
}
