#pragma once

#include <memory>

#include <QString>

class PreTrainedTokenizer;

// Loads the tokenizer of a model folder from its "tokenizer.json" and
// "tokenizer_config.json". A missing, oversized or malformed file fails the
// load; the reason is logged and returned.
class TokenizerLoader
{
public:
    // Files larger than this are refused before they are read.
    static constexpr qint64 kMaximumFileSize = 100 * 1024 * 1024;

    static std::shared_ptr<PreTrainedTokenizer> load(const QString& folder, QString* error = nullptr);
};
