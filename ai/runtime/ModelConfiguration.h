#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "ai/runtime/Quantization.h"

// What a model folder's "config.json" says of the model, with the family's
// published defaults for every absent key. Built by the family that its
// "model_type" names (ModelFamilies).

// The text decoder ("gemma3_text", or "text_config" of "gemma3").
struct TextConfiguration
{
    enum class Attention { Sliding, Full };

    int64_t vocabSize = 262208;
    int64_t hiddenSize = 2304;
    int64_t intermediateSize = 9216;
    int64_t numHiddenLayers = 26;
    int64_t numAttentionHeads = 8;
    int64_t numKeyValueHeads = 4;
    int64_t headDim = 256;
    int64_t maxPositionEmbeddings = 131072;
    double rmsNormEps = 1e-6;
    QString hiddenActivation = QStringLiteral("gelu_pytorch_tanh");
    bool attentionBias = false;
    bool tieWordEmbeddings = true;
    double queryPreAttnScalar = 256;
    std::optional<double> attnLogitSoftcapping;
    std::optional<double> finalLogitSoftcapping;
    // Rotary embedding: global (full-attention) layers use ropeTheta scaled as
    // ropeScaling says; sliding-window layers use ropeLocalBaseFreq unscaled.
    double ropeTheta = 1000000.0;
    double ropeLocalBaseFreq = 10000.0;
    QString ropeScalingType = QStringLiteral("default"); // "default" or "linear"
    double ropeScalingFactor = 1.0;
    int64_t slidingWindow = 4096;
    // One entry per layer.
    std::vector<Attention> layerTypes;
    int64_t padTokenId = 0;
    int64_t bosTokenId = 2;
};

// The vision tower of the multimodal form ("vision_config").
struct VisionConfiguration
{
    int64_t hiddenSize = 768;
    int64_t intermediateSize = 3072;
    int64_t numHiddenLayers = 12;
    int64_t numAttentionHeads = 12;
    int64_t numChannels = 3;
    int64_t imageSize = 224;
    int64_t patchSize = 16;
    double layerNormEps = 1e-6;
    QString hiddenActivation = QStringLiteral("gelu_pytorch_tanh");

    int64_t patchesPerSide() const { return imageSize / patchSize; }
};

struct ModelConfiguration
{
    QString modelType;
    TextConfiguration text;
    // Present for a multimodal model only, with the image-token settings below.
    std::optional<VisionConfiguration> vision;
    int64_t mmTokensPerImage = 256;
    int64_t boiTokenIndex = 255999;
    int64_t eoiTokenIndex = 256000;
    int64_t imageTokenIndex = 262144;
    Quantization quantization;
};
