/*
 * Answers one user message: it builds the conversation, turns it into token ids through the chat
 * template, splices in the image's tokens and embeddings if there is an image, gathers what may
 * end the answer and runs the generator. All of this happens inside the container's perform call,
 * which supplies the model and the tokenizer. The conversation is built anew on each call, so
 * earlier messages and answers are not part of it.
 */
#include "ai/engine/ChatSession.h"

#include <algorithm>

#include <QVariantList>
#include <QVariantMap>

#include "ai/engine/ImageInput.h"
#include "ai/engine/ModelContainer.h"
#include "ai/engine/TextGenerator.h"
#include "ai/runtime/LanguageModel.h"
#include "ai/tokenizer/LanguageModelTokenizer.h"

namespace {

// The built-in chat format closes a turn with this text, which the family's
// tokenizers hold as no single token.
const QString kBuiltInEndOfTurn = QStringLiteral("<turn|>");
// Where the built-in chat format puts an image.
const QString kBuiltInImage = QStringLiteral("<|image|>");

// The content is plain text or, for a message with an image, a list of typed parts.
QVariantMap message(const QString& role, const QVariant& content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Where the chat format put the image: the model's image opening token, or in
// the built-in format its image marker.
std::optional<size_t> imagePlace(const std::vector<int32_t>& ids, int32_t begin, const std::vector<int32_t>& marker,
                                 size_t* length)
{
    // The model's own token takes precedence. The marker is searched as a sequence of ids, because
    // a tokenizer may split it into several.
    const auto token = std::find(ids.begin(), ids.end(), begin);
    if (token != ids.end()) {
        *length = 1;
        return size_t(token - ids.begin());
    }
    const auto found = std::search(ids.begin(), ids.end(), marker.begin(), marker.end());
    // An empty marker matches at the very start, so without this check the image would land at
    // position 0.
    if (marker.empty() || found == ids.end())
        return std::nullopt;
    *length = marker.size();
    return size_t(found - ids.begin());
}

} // namespace

ChatSession::ChatSession(std::shared_ptr<const ModelContainer> container, GenerationSettings settings)
    : m_container(std::move(container))
    , m_settings(std::move(settings))
{
}

std::optional<QString> ChatSession::respond(const QString& prompt, QString* error,
                                            const std::function<void(const QString&)>& onText)
{
    // A null image selects the text-only path of the overload below.
    return respond(prompt, nullptr, error, onText);
}

std::optional<QString> ChatSession::respond(const QString& prompt, const QImage* image, QString* error,
                                            const std::function<void(const QString&)>& onText)
{
    const ModelContainer::Configuration& configuration = m_container->configuration();
    return m_container->perform([&](const LanguageModel& model,
                                    const LanguageModelTokenizer& tokenizer) -> std::optional<QString> {
        QVariantList messages;
        if (!m_settings.systemInstructions.isEmpty())
            messages.append(message(QStringLiteral("system"), m_settings.systemInstructions));
        // Covers the failures found here and accepts a null `error`; the model and the generator
        // get the pointer itself to report their own.
        const auto fail = [error](const QString& reason) -> std::optional<QString> {
            if (error)
                *error = reason;
            return std::nullopt;
        };
        const std::optional<LanguageModel::ImageTokens> imageTokens = model.imageTokens();
        // Past this check an image implies that imageTokens holds a value, which the dereferences
        // below rely on.
        if (image && !imageTokens)
            return fail(QStringLiteral("the model reads no images"));
        if (image) {
            const QVariantList parts{
                QVariantMap{{QStringLiteral("type"), QStringLiteral("image")}},
                QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}}};
            messages.append(message(QStringLiteral("user"), parts));
        } else {
            messages.append(message(QStringLiteral("user"), prompt));
        }
        const LanguageModelTokenizer::ChatResult chat = tokenizer.applyChatTemplate(messages, {}, {});
        if (!chat.ok())
            return fail(chat.description);

        TextGenerator::Request request;
        request.prompt.assign(chat.ids.begin(), chat.ids.end());
        // Declared outside the branch because request.images stores a bare pointer into it, which
        // has to stay valid until generation ends.
        std::vector<float> embeddings;
        if (image) {
            // The image's place becomes a paragraph of its own holding the image's
            // tokens, as the family's processor writes it.
            const QList<int> markerIds = tokenizer.encode(kBuiltInImage, false);
            size_t length = 0;
            const std::optional<size_t> place =
                imagePlace(request.prompt, imageTokens->begin, {markerIds.begin(), markerIds.end()}, &length);
            if (!place)
                return fail(QStringLiteral("the chat format has no place for the image"));
            if (!model.embedImage(ImageInput::pixels(*image, imageTokens->side), &embeddings, error))
                return std::nullopt;
            const QList<int> paragraph = tokenizer.encode(QStringLiteral("\n\n"), false);
            std::vector<int32_t> block(paragraph.begin(), paragraph.end());
            block.push_back(imageTokens->begin);
            // The index of the first image token in the finished prompt. With the place at 5 and a
            // paragraph break of one token, the block holds two tokens so far, so the image's
            // tokens start at 7.
            const auto first = int64_t(*place + block.size());
            block.insert(block.end(), size_t(imageTokens->count), imageTokens->image);
            block.push_back(imageTokens->end);
            block.insert(block.end(), paragraph.begin(), paragraph.end());
            // Only the ids of the marker are erased, and the block goes in at the same index.
            // Nothing before the place moves, so `first` stays correct.
            request.prompt.erase(request.prompt.begin() + int64_t(*place),
                                 request.prompt.begin() + int64_t(*place + length));
            request.prompt.insert(request.prompt.begin() + int64_t(*place), block.begin(), block.end());
            request.images.push_back({first, imageTokens->count, embeddings.data()});
        }
        request.settings = m_settings;
        request.onText = onText;
        // An answer ends at the tokenizer's end token, at the configured end tokens
        // (as tokens where the vocabulary has them, and as text), at the ids of the
        // generation settings, and in the built-in format at its end of turn.
        if (const std::optional<int> end = tokenizer.convertTokenToId(tokenizer.eosToken()))
            request.stopTokens.insert(*end);
        for (const QString& text : configuration.extraEndOfSequenceTokens) {
            if (const std::optional<int> id = tokenizer.convertTokenToId(text))
                request.stopTokens.insert(*id);
            // Added even when the vocabulary has the token, since the model may spell the same
            // text with several other tokens, which the token check would miss.
            request.stopTexts.append(text);
        }
        for (int64_t id : configuration.endOfSequenceIds)
            request.stopTokens.insert(int32_t(id));
        // Other chat formats do not get this stop text, so there the same characters do not end an
        // answer unless they are configured.
        if (chat.builtInFormat)
            request.stopTexts.append(kBuiltInEndOfTurn);

        const std::optional<TextGenerator::Result> result = TextGenerator::generate(model, tokenizer, request, error);
        if (!result)
            return std::nullopt;
        return result->text;
    });
}
