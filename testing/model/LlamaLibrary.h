#pragma once

#include <cstdint>
#include <memory>

#include <QString>

// llama.cpp's prebuilt CPU library, opened at run time from the folder that
// scripts/fetch-llama-cpp.sh fills, for benchmarks and tests that compare the
// on-device model with it; the program neither links nor ships it.
class LlamaLibrary
{
public:
    struct Model;
    struct Context;
    struct ModelDeleter
    {
        void operator()(Model* model) const;
    };
    struct ContextDeleter
    {
        void operator()(Context* context) const;
    };

    // Null when the library or its headers were not there when this was built.
    static LlamaLibrary* instance();
    static const char* missingMessage();

    std::unique_ptr<Model, ModelDeleter> loadModel(const QString& ggufPath);
    // `floatCache`: keys and values kept in 32-bit floats rather than its
    // default 16 bits, where its results are compared with ours value by value.
    std::unique_ptr<Context, ContextDeleter> newContext(Model& model, int contextLength, int threads,
                                                        bool floatCache = false);
    int vocabularySize(Model& model);
    // Reads `count` tokens after those read before (logits for the last only).
    bool decode(Context& context, int32_t* tokens, int count);
    // The logits of the last token read, vocabularySize() floats.
    const float* logits(Context& context);
    // Forgets every token read.
    void clear(Context& context);
    // The build of its kernels llama.cpp chose for this processor.
    const char* cpuVariant() const;

    struct Functions;

private:
    LlamaLibrary() = default;
    std::unique_ptr<Functions> m_functions;
    QString m_variant;
};
