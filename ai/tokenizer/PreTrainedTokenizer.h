#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ai/tokenizer/AddedVocabulary.h"
#include "ai/tokenizer/BpeModel.h"
#include "ai/tokenizer/ChatTemplate.h"
#include "ai/tokenizer/LanguageModelTokenizer.h"
#include "ai/tokenizer/PostProcessor.h"
#include "ai/tokenizer/PreTokenizer.h"
#include "ai/tokenizer/TextNormalizer.h"
#include "ai/tokenizer/TokenDecoder.h"

// A tokenizer read from a model folder's "tokenizer.json" and
// "tokenizer_config.json" (TokenizerLoader makes it): the byte-pair model with
// its added tokens, normalizer, pre-tokenizer, post-processor and decoder, and
// the configuration's special-token texts and chat template. Immutable once made.
class PreTrainedTokenizer final : public LanguageModelTokenizer
{
public:
    struct Parts
    {
        BpeModel model;
        AddedVocabulary added;
        TextNormalizer normalizer;
        PreTokenizer preTokenizer;
        PostProcessor postProcessor;
        TokenDecoder decoder;
        QString bosToken;
        QString eosToken;
        QString unknownToken;
        // Every "…_token" text of the configuration, as chat templates see them.
        QVariantMap templateTokens;
        bool hasChatTemplate = false;
        QString chatTemplate;
        QString chatTemplateProblem; // why a template given in the configuration cannot be used
    };

    explicit PreTrainedTokenizer(std::unique_ptr<Parts> parts);
    ~PreTrainedTokenizer() override;

    std::vector<int32_t> encodeUtf8(std::string_view text, bool addSpecialTokens) const;
    int32_t vocabularySize() const;

    QList<int> encode(const QString& text, bool addSpecialTokens) const override;
    QString decode(const QList<int>& ids, bool skipSpecialTokens) const override;
    std::optional<int> convertTokenToId(const QString& token) const override;
    std::optional<QString> convertIdToToken(int id) const override;
    QString bosToken() const override;
    QString eosToken() const override;
    QString unknownToken() const override;
    QString literalText(const QString& text) const override;
    ChatResult applyChatTemplate(const QVariantList& messages, const QVariantList& tools,
                                 const QVariantMap& additionalContext) const override;

private:
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<ChatTemplate> m_template;
};
