#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

// The tokens of a read that stand for an image: `count` tokens from `start`
// (counted within the read) take the given embeddings (count × the model's
// width) in place of their tokens' embeddings, and see each other whole.
struct ImageSpan
{
    int64_t start = 0;
    int64_t count = 0;
    const float* embeddings = nullptr;
};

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
    // The same with images among the tokens; a model without images fails.
    virtual bool readWithImages(const int32_t* tokens, int64_t count, const std::vector<ImageSpan>& images,
                                float* logits, QString* error)
    {
        if (images.empty())
            return read(tokens, count, logits, error);
        if (error)
            *error = QStringLiteral("the model reads no images");
        return false;
    }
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

    // How a prompt holds an image: its tokens between `begin` and `end`, `count`
    // times `image`; and the square of `side` pixels the model reads it as.
    // Nothing for a model that reads no images.
    struct ImageTokens
    {
        int32_t begin = 0;
        int32_t image = 0;
        int32_t end = 0;
        int64_t count = 0;
        int64_t side = 0;
        int64_t channels = 3;
    };
    virtual std::optional<ImageTokens> imageTokens() const { return std::nullopt; }
    // The embeddings of an image's tokens (ImageTokens::count × the model's
    // width) from its pixels (channels × side × side, normalised).
    virtual bool embedImage(const std::vector<float>& pixels, std::vector<float>* embeddings, QString* error) const
    {
        Q_UNUSED(pixels);
        Q_UNUSED(embeddings);
        if (error)
            *error = QStringLiteral("the model reads no images");
        return false;
    }
};
