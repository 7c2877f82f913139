#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A tensor that a model's configuration implies, by the name the weight files use.
struct TensorSpec
{
    enum class Kind {
        // A rows × columns matrix of a linear layer or an embedding, in floats or,
        // when the files hold "<module>.scales" and "<module>.biases" beside
        // "<module>.weight", affine-quantised.
        Matrix,
        // Floats of exactly this shape (norms, biases, convolution kernels).
        Plain,
    };

    std::string name;
    Kind kind = Kind::Plain;
    std::vector<int64_t> shape;
    // The model runs without it (an untied output head).
    bool optional = false;
};
