/*
 * Generates an answer by feeding the model its own output: the prompt is read once, then each
 * sampled token is read back to get the scores for the next. Size checks come first, before the
 * sequence is started. One logits buffer serves the whole run; the sampler overwrites it and the
 * next read fills it again. Text passes through the answer stream, which decides what can be
 * handed out and when a stop text has been met.
 */
#include "ai/engine/TextGenerator.h"

#include "ai/engine/AnswerStream.h"
#include "ai/engine/TokenSampler.h"
#include "ai/runtime/LanguageModel.h"
#include "ai/tokenizer/LanguageModelTokenizer.h"

namespace {

QString megabytes(uint64_t bytes)
{
    // Rounded to whole units of 1,048,576 bytes, so a need just above the budget can print the
    // same number as the budget.
    return QString::number(double(bytes) / double(1 << 20), 'f', 0) + QStringLiteral(" MB");
}

} // namespace

std::optional<TextGenerator::Result> TextGenerator::generate(const LanguageModel& model,
                                                             const LanguageModelTokenizer& tokenizer,
                                                             const Request& request, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const auto promptLength = int64_t(request.prompt.size());
    const int64_t answerLength = request.settings.maximumTokens;
    if (promptLength == 0)
        return fail(QStringLiteral("the prompt is empty"));
    // Bounded here because the key-value cache is not: a whole web page sent as a
    // prompt would otherwise take all the memory there is.
    const int64_t capacity = promptLength + answerLength;
    // The whole answer length is reserved up front: with a context of 1100, a prompt of 1000
    // tokens and a limit of 200 is refused (1200 > 1100), even if the answer would have been
    // short.
    if (capacity > model.contextLength())
        return fail(QStringLiteral("the prompt's %1 tokens and an answer of up to %2 exceed the model's context of %3")
                        .arg(promptLength)
                        .arg(answerLength)
                        .arg(model.contextLength()));
    const uint64_t needed = model.sequenceBytes(capacity);
    if (needed > request.settings.memoryBudgetBytes)
        return fail(QStringLiteral("the prompt's %1 tokens and an answer of up to %2 need %3, more than the %4 allowed")
                        .arg(promptLength)
                        .arg(answerLength)
                        .arg(megabytes(needed), megabytes(request.settings.memoryBudgetBytes)));

    const std::unique_ptr<LanguageModelSequence> sequence = model.startSequence(capacity);
    std::vector<float> logits(size_t(model.vocabularySize()));
    QString reason;
    // Besides reading the prompt, this leaves in `logits` the scores from which the first answer
    // token is picked.
    if (!sequence->readWithImages(request.prompt.data(), promptLength, request.images, logits.data(), &reason))
        return fail(reason);

    TokenSampler sampler(request.settings);
    AnswerStream stream(tokenizer, request.stopTexts);
    Result result;
    const auto deliver = [&](const QString& text) {
        if (text.isEmpty())
            return;
        result.text += text;
        if (request.onText)
            request.onText(text);
    };
    for (;;) {
        const int32_t token = sampler.next(logits.data(), int64_t(logits.size()));
        // Checked before counting and streaming, so a stop token adds neither to `generatedTokens`
        // nor to the text. Tokens that make up a stop text are counted.
        if (request.stopTokens.count(token)) {
            result.end = Result::End::StopToken;
            break;
        }
        ++result.generatedTokens;
        deliver(stream.add(token));
        if (stream.stopped()) {
            result.end = Result::End::StopText;
            break;
        }
        // Tested before the read, so the last allowed token is not run through the model: its
        // scores would go unused.
        if (result.generatedTokens >= answerLength) {
            result.end = Result::End::Limit;
            break;
        }
        // A failure here discards the result, but pieces already passed to `onText` stay
        // delivered.
        if (!sequence->read(&token, 1, logits.data(), &reason))
            return fail(reason);
    }
    // Reached from all three endings, to hand out whatever text the stream still yields at its
    // end.
    deliver(stream.finish());
    return result;
}
