// Chat templates of a model's tokenizer configuration, rendered with a short
// conversation. The input is the template, then a line "---", then the user's
// message (absent: a fixed one). Property: a render ends within its budget,
// with a text no longer than the budget allows, or with a reason.

#include "ai/tokenizer/ChatTemplate.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzSupport::text(data, size);
    const qsizetype separator = input.indexOf(QStringLiteral("\n---\n"));
    const QString source = separator < 0 ? input : input.left(separator);
    const QString user = separator < 0 ? QStringLiteral("Hello <start_of_turn> there") : input.mid(separator + 5);
    const ChatTemplate chatTemplate(source);
    if (!chatTemplate.isValid()) {
        if (chatTemplate.errorString().isNull())
            FuzzSupport::fail("a template refused without a reason");
        return 0;
    }
    const auto message = [](const QString& role, const QVariant& content) {
        return QVariantMap{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
    };
    const QVariantMap context = {
        {QStringLiteral("bos_token"), QStringLiteral("<bos>")},
        {QStringLiteral("eos_token"), QStringLiteral("<eos>")},
        {QStringLiteral("add_generation_prompt"), true},
        {QStringLiteral("messages"),
         QVariantList{message(QStringLiteral("system"), QStringLiteral("You are a helpful assistant.")),
                      message(QStringLiteral("user"), user),
                      message(QStringLiteral("assistant"), QVariant::fromValue(nullptr)),
                      message(QStringLiteral("user"),
                              QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("image")}},
                                           QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                       {QStringLiteral("text"), user}}})}},
    };
    const ChatTemplate::Result result = chatTemplate.render(context);
    if (!result.ok()) {
        if (result.error.isNull() || !result.text.isEmpty())
            FuzzSupport::fail("a failed render without a reason, or with a text");
        return 0;
    }
    if (result.text.size() > ChatTemplate::kBaseData + ChatTemplate::kDataPerContextCharacter * ChatTemplate::dataSize(context))
        FuzzSupport::fail("a render larger than its budget");
    return 0;
}
