#pragma once

#include <cstdint>
#include <memory>

#include <QString>

// llama.cpp's prebuilt CPU library, opened at run time from the folder that
// scripts/fetch-llama-cpp.sh fills; the program neither links nor ships it.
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
    std::unique_ptr<Context, ContextDeleter> newContext(Model& model, int contextLength, int threads);
    // Reads `count` tokens after those read before (logits for the last only).
    bool decode(Context& context, int32_t* tokens, int count);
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
