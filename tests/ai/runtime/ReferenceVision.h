#pragma once

#include <vector>

#include "testing/model/ModelWriter.h"

// The family's vision tower and projector in double precision, written from
// their published definition and nothing else: the yardstick of the runtime's
// tower. It takes the weights as the model writer stored them.
class ReferenceVision
{
public:
    explicit ReferenceVision(const ModelWriter::Options& options);

    // `pixels`: channels × size × size, normalised. One embedding per image token.
    std::vector<std::vector<double>> encode(const std::vector<double>& pixels) const;

private:
    using Vector = std::vector<double>;

    Vector load(const std::string& name) const;
    // y = W·x + b for W stored rows × columns.
    static Vector affine(const Vector& w, const Vector& b, const Vector& x);
    Vector layerNorm(const Vector& x, const std::string& name) const;

    ModelWriter::Options m_options;
    VisionConfiguration m_vision;
};
