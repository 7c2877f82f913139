#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

class LanguageModel;
class LanguageModelTokenizer;

// A loaded model with what it is run with: the settings it was loaded with,
// the model itself and its tokenizer. Prompts take turns on it.
class ModelContainer
{
public:
    struct Configuration
    {
        QString folder;
        QString defaultPrompt;
        // Token texts that end an answer besides the tokenizer's end token.
        QStringList extraEndOfSequenceTokens = {QStringLiteral("<end_of_turn>")};
        // From "generation_config.json"; empty without it.
        std::vector<int64_t> endOfSequenceIds;
    };

    ModelContainer(Configuration configuration, std::shared_ptr<const LanguageModel> model,
                   std::shared_ptr<const LanguageModelTokenizer> tokenizer);

    // The model folder's decoder and tokenizer (the latter given the built-in chat
    // format): null with `error` set when the configuration, the weights or the
    // tokenizer files cannot be read.
    static std::shared_ptr<ModelContainer> load(const QString& folder, QString* error);

    const Configuration& configuration() const { return m_configuration; }

    // Runs `work` with the model and the tokenizer, one caller at a time.
    template <class Work>
    auto perform(Work&& work) const
    {
        const std::lock_guard lock(m_mutex);
        return work(*m_model, *m_tokenizer);
    }

private:
    Configuration m_configuration;
    std::shared_ptr<const LanguageModel> m_model;
    std::shared_ptr<const LanguageModelTokenizer> m_tokenizer;
    mutable std::mutex m_mutex;
};
