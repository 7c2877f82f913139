#pragma once

#include <string>
#include <vector>

#include "ai/compute/MatrixView.h"

class ModelWeights;

// The weights of one part of a model (the decoder, a layer, the vision tower)
// by their names under the part's prefix, as the runtime uses them: matrices
// as views of the mapped weights, vectors (norms, biases, kernels) as floats.
class NamedWeights
{
public:
    NamedWeights(const ModelWeights& weights, std::string prefix);

    MatrixView matrix(const std::string& name) const;
    std::vector<float> floats(const std::string& name) const;
    // Norm weights w as the factors (1 + w) they are applied as.
    std::vector<float> normFactors(const std::string& name) const;

private:
    const ModelWeights& m_weights;
    std::string m_prefix;
};
