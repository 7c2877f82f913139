// The tokenizer's two files of a downloaded model: "tokenizer.json" when the
// input's first byte is even, "tokenizer_config.json" when it is odd. A
// tokenizer file that reads is then used on a short text. Property: a file
// that does not read says why, and one that does encodes and decodes.

#include <memory>
#include <string_view>

#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/TokenizerFileReader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray file = FuzzSupport::bytes(data + 1, size - 1);
    auto parts = std::make_unique<PreTrainedTokenizer::Parts>();
    QString error;
    if (data[0] & 1) {
        if (!TokenizerFileReader::readConfiguration(file, *parts, &error) && error.isEmpty())
            FuzzSupport::fail("a configuration refused without a reason");
        return 0;
    }
    if (!TokenizerFileReader::readTokenizer(std::string_view(file.constData(), size_t(file.size())), *parts, &error)) {
        if (error.isEmpty())
            FuzzSupport::fail("a tokenizer refused without a reason");
        return 0;
    }
    const PreTrainedTokenizer tokenizer(std::move(parts));
    const QString text = QStringLiteral("Hello <bos> wörld\n\t  😀 <start_of_turn>");
    const QList<int> ids = tokenizer.encode(text, true);
    (void)tokenizer.encode(tokenizer.literalText(text), false);
    (void)tokenizer.decode(ids, false);
    (void)tokenizer.decode(ids, true);
    for (const int id : ids) {
        if (id < 0 || id >= tokenizer.vocabularySize())
            FuzzSupport::fail("an id outside the vocabulary");
    }
    return 0;
}
