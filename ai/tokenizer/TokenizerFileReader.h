#pragma once

#include <string_view>

#include <QByteArray>
#include <QString>

#include "ai/tokenizer/PreTrainedTokenizer.h"

// Reads the two tokenizer files of a model folder into the parts of a
// PreTrainedTokenizer: "tokenizer.json" (the byte-pair model of this model
// family and what surrounds it) and "tokenizer_config.json" (special-token
// texts, "add_bos_token", "chat_template"). What the files hold is checked:
// ids unique and inside the vocabulary, merges of known pieces, only the kinds
// of normalizer, pre-tokenizer, post-processor and decoder we implement.
class TokenizerFileReader
{
public:
    static bool readTokenizer(std::string_view json, PreTrainedTokenizer::Parts& parts, QString* error);
    static bool readConfiguration(const QByteArray& json, PreTrainedTokenizer::Parts& parts, QString* error);
};
