#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QString>

#include "ai/runtime/ModelConfiguration.h"
#include "ai/runtime/TensorSpec.h"
#include "ai/runtime/TensorType.h"
#include "testing/model/GgufWriter.h"

// Writes model folders for tests, benchmarks and the demo's model store:
// "config.json", the weights in three safetensors shards, a small tokenizer in
// the family's format ("tokenizer.json", "tokenizer_config.json") and
// "generation_config.json". Weights are deterministic random numbers from a
// seed, so two writes of the same options give the same files; the same
// weights can also be written as one GGUF file for other runtimes.
class ModelWriter
{
public:
    enum class Format { F32, F16, BF16, Affine4, Affine8 };

    struct Options
    {
        // The shapes; its quantization is ignored (`format` decides).
        ModelConfiguration configuration;
        Format format = Format::BF16;
        // Affine formats: values per scale, and the type of scales and biases. A
        // matrix whose width is not a whole number of groups stays in `scaleType`.
        int groupSize = 64;
        TensorType scaleType = TensorType::BF16;
        uint64_t seed = 1;
        bool generationConfiguration = true;
        bool chatTemplate = true;
    };

    // A text decoder of unit-test size ("gemma3_text").
    static Options tinyText();
    // The multimodal form of unit-test size ("gemma3": decoder, vision tower, projector).
    static Options tinyMultimodal();
    // The family's 1B text model shapes (about 2 GB in BF16).
    static Options gemma3OneB();
    // The family's 270M text model shapes (about 0.5 GB in BF16).
    static Options gemma3TwoSeventyM();

    static bool write(const QString& folder, const Options& options, QString* error = nullptr);
    // The text decoder's weights as one GGUF file; vectors (norms) are always F32.
    static bool writeGguf(const QString& path, const Options& options, GgufWriter::Type type,
                          QString* error = nullptr);

    // The tensors written, in the runtime's names (an output head only when untied).
    static std::vector<TensorSpec> tensors(const Options& options);
    // Whether a matrix is written quantised.
    static bool isQuantised(const Options& options, const TensorSpec& spec);
    // Row `row` of a written tensor (by its weight's name) as the files hold it:
    // rounded to its stored type, or quantised and restored (w = scale × q + bias).
    static std::vector<float> storedRow(const Options& options, const std::string& name, int64_t row);
    // Every row of a written tensor as storedRow() gives it, one after the other.
    static std::vector<float> storedTensor(const Options& options, const std::string& name);
};
