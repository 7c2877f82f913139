#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "ai/engine/GenerationSettings.h"
#include "ai/runtime/LanguageModel.h"

class LanguageModelTokenizer;

// Continues a prompt token by token until a stop token, a stop text or the
// settings' limit, handing out the answer's text as it becomes final.
class TextGenerator
{
public:
    struct Request
    {
        std::vector<int32_t> prompt;
        // Images among the prompt's tokens.
        std::vector<ImageSpan> images;
        std::set<int32_t> stopTokens;
        QStringList stopTexts;
        GenerationSettings settings;
        // Called with each piece of final text; may be empty.
        std::function<void(const QString&)> onText;
    };

    struct Result
    {
        enum class End { StopToken, StopText, Limit };
        QString text;
        int64_t generatedTokens = 0;
        End end = End::Limit;
    };

    // Nothing, with `error` set, when the prompt cannot be answered: it leaves no
    // room for a whole answer in the model's context, its sequence would take
    // more memory than the settings allow, or the model fails.
    static std::optional<Result> generate(const LanguageModel& model, const LanguageModelTokenizer& tokenizer,
                                          const Request& request, QString* error);
};
