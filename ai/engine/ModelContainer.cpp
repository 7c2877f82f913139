/*
 * Loads a model folder into one container: the weights first, then the decoder built on them, then
 * the tokenizer, which is wrapped in another one. The first step that fails ends the load with a
 * null pointer, so a container that load returns has both a decoder and a tokenizer. Both are held
 * through shared pointers to const.
 */
#include "ai/engine/ModelContainer.h"

#include "ai/runtime/Gemma3Decoder.h"
#include "ai/runtime/ModelWeights.h"
#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/QBRobotsTokenizer.h"
#include "ai/tokenizer/TokenizerLoader.h"

ModelContainer::ModelContainer(Configuration configuration, std::shared_ptr<const LanguageModel> model,
                               std::shared_ptr<const LanguageModelTokenizer> tokenizer)
    : m_configuration(std::move(configuration))
    , m_model(std::move(model))
    , m_tokenizer(std::move(tokenizer))
{
}

std::shared_ptr<ModelContainer> ModelContainer::load(const QString& folder, QString* error)
{
    // The configuration (JSON5 accepted), the weights checked against it and the
    // end-of-sequence ids of "generation_config.json".
    std::shared_ptr<ModelWeights> weights = ModelWeights::load(folder, error);
    if (!weights)
        return nullptr;
    Configuration configuration;
    configuration.folder = folder;
    // Has to come before the weights are moved into the decoder below, after which this pointer no
    // longer gives access to them.
    configuration.endOfSequenceIds = weights->endOfSequenceIds();
    std::shared_ptr<const LanguageModel> decoder = Gemma3Decoder::create(std::move(weights), {}, error);
    if (!decoder)
        return nullptr;
    std::shared_ptr<const LanguageModelTokenizer> upstream = TokenizerLoader::load(folder, error);
    if (!upstream)
        return nullptr;
    return std::make_shared<ModelContainer>(std::move(configuration), std::move(decoder),
                                            std::make_shared<QBRobotsTokenizer>(std::move(upstream)));
}
