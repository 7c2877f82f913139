#pragma once

#include <cstdint>
#include <memory>

#include <QString>

// One text being read and continued by a language model: the tokens read so
// far, with whatever the model keeps of them (its key-value cache).
class LanguageModelSequence
{
public:
    virtual ~LanguageModelSequence() = default;

    // The number of tokens read so far.
    virtual int64_t length() const = 0;
    // Reads `count` tokens after those read before, and writes the scores of the
    // token that follows them (the model's vocabularySize() floats) to `logits`.
    // False with `error` set when it cannot: a token outside the vocabulary, or
    // more tokens than the sequence has room for.
    virtual bool read(const int32_t* tokens, int64_t count, float* logits, QString* error) = 0;
};

// A model that continues text token by token: the decoder of a model folder, or
// a stand-in in tests.
class LanguageModel
{
public:
    virtual ~LanguageModel() = default;

    virtual int64_t vocabularySize() const = 0;
    // The longest sequence the model is made for.
    virtual int64_t contextLength() const = 0;
    // The memory a sequence of `tokens` tokens takes besides the weights.
    virtual uint64_t sequenceBytes(int64_t tokens) const = 0;
    // A new, empty sequence with room for `capacity` tokens.
    virtual std::unique_ptr<LanguageModelSequence> startSequence(int64_t capacity) const = 0;
};
