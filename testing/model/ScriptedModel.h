#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ai/runtime/LanguageModel.h"

// A language model for tests that answers every prompt with the same tokens,
// whatever the sampling: each step's logits favour the next token of the script
// by far. After the script it repeats its last token. It records the prompts
// it is given.
class ScriptedModel final : public LanguageModel
{
public:
    ScriptedModel(int64_t vocabularySize, std::vector<int32_t> script);

    void setContextLength(int64_t tokens) { m_context = tokens; }
    void setBytesPerToken(uint64_t bytes) { m_bytesPerToken = bytes; }
    std::vector<std::vector<int32_t>> prompts() const;
    // Reads images as these tokens say, their embeddings all zeros; and the
    // images of each prompt as it read them.
    void setImageTokens(const ImageTokens& tokens) { m_imageTokens = tokens; }
    std::vector<std::vector<ImageSpan>> promptImages() const;
    std::optional<ImageTokens> imageTokens() const override { return m_imageTokens; }
    bool embedImage(const std::vector<float>& pixels, std::vector<float>* embeddings, QString* error) const override;

    int64_t vocabularySize() const override { return m_vocabulary; }
    int64_t contextLength() const override { return m_context; }
    uint64_t sequenceBytes(int64_t tokens) const override { return uint64_t(tokens) * m_bytesPerToken; }
    std::unique_ptr<LanguageModelSequence> startSequence(int64_t capacity) const override;

private:
    class Sequence;

    int64_t m_vocabulary;
    std::vector<int32_t> m_script;
    int64_t m_context = 8192;
    uint64_t m_bytesPerToken = 1024;
    mutable std::mutex m_mutex;
    mutable std::vector<std::vector<int32_t>> m_prompts;
    mutable std::vector<std::vector<ImageSpan>> m_promptImages;
    std::optional<ImageTokens> m_imageTokens;
};
