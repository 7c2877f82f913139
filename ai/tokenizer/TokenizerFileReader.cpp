/*
 * Fills the parts of a tokenizer from two JSON texts. The tokenizer file is streamed through a
 * cursor, its small sections are cut out for Qt's parser, and the helpers report trouble by
 * throwing ReadError, which readTokenizer turns into false and an error text. Checks that span
 * sections, such as ids against the vocabulary, wait until the whole object has been read, since
 * its keys may come in any order. The configuration has to be read second, because it can remove a
 * token from the post-processor that the first file filled.
 */
#include "ai/tokenizer/TokenizerFileReader.h"

#include <unordered_map>
#include <unordered_set>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include "ai/tokenizer/JsonCursor.h"

namespace {

// A failure while reading; its text says what was wrong, for the log.
struct ReadError
{
    std::string message;
};

// Being noreturn, it lets the helpers use a failed test as a guard without a return behind it.
// Only readTokenizer catches what it throws, so code called from elsewhere must not use it.
[[noreturn]] void failWith(const std::string& message)
{
    throw ReadError{message};
}

// Turns a failure recorded in the cursor into a ReadError. The readers do several cursor calls and
// then check once, so values read in between must not be relied on before this has passed.
void check(JsonCursor& cursor)
{
    if (cursor.failed())
        failWith("malformed JSON: " + cursor.error());
}

// A small part of the file (normalizer, decoder…), read with the general JSON parser.
QJsonValue smallValue(JsonCursor& cursor)
{
    std::string_view text;
    cursor.rawValue(text);
    check(cursor);
    // The brackets let a bare null pass through QJsonDocument, which expects an array or object at
    // the top; the value is then taken back out as element 0.
    const QByteArray wrapped = "[" + QByteArray(text.data(), qsizetype(text.size())) + "]";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        failWith("malformed JSON: " + error.errorString().toStdString());
    return document.array().at(0);
}

// A value that is missing or not a string gives an empty text, so a replacement without "content"
// deletes what its pattern matches.
std::string text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// The literal of a {"String": "…"} pattern; regular-expression patterns are not used by this model family.
std::string literalPattern(const QJsonValue& pattern, const char* where)
{
    // A pattern that is no object becomes an empty object here and fails the same test as one
    // without a "String" entry. Empty literals are refused too.
    const QJsonObject object = pattern.toObject();
    if (!object.value(QStringLiteral("String")).isString() || object.value(QStringLiteral("String")).toString().isEmpty())
        failWith(std::string("the ") + where + " has a pattern other than a literal text");
    return text(object.value(QStringLiteral("String")));
}

// Flattens nested sequences by calling itself, so the replacements end up in one list in file
// order. Null adds nothing, and an object without a "type" fails as unsupported.
void readNormalizer(const QJsonValue& value, TextNormalizer& normalizer)
{
    if (value.isNull())
        return;
    const QJsonObject object = value.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("Sequence")) {
        for (const QJsonValue& step : object.value(QStringLiteral("normalizers")).toArray())
            readNormalizer(step, normalizer);
        return;
    }
    if (type == QLatin1String("Replace")) {
        normalizer.addReplacement(literalPattern(object.value(QStringLiteral("pattern")), "normalizer"),
                                  text(object.value(QStringLiteral("content"))));
        return;
    }
    failWith("unsupported normalizer \"" + type.toStdString() + "\"");
}

// Takes a single "Split" or null; unlike the normalizer and decoder, a "Sequence" is refused here.
void readPreTokenizer(const QJsonValue& value, PreTokenizer& preTokenizer)
{
    if (value.isNull())
        return;
    const QJsonObject object = value.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("Split"))
        failWith("unsupported pre-tokenizer \"" + type.toStdString() + "\"");
    static const QHash<QString, PreTokenizer::Behavior> behaviors = {
        {QStringLiteral("Removed"), PreTokenizer::Behavior::Removed},
        {QStringLiteral("Isolated"), PreTokenizer::Behavior::Isolated},
        {QStringLiteral("MergedWithPrevious"), PreTokenizer::Behavior::MergedWithPrevious},
        {QStringLiteral("MergedWithNext"), PreTokenizer::Behavior::MergedWithNext},
        {QStringLiteral("Contiguous"), PreTokenizer::Behavior::Contiguous},
    };
    const QString behavior = object.value(QStringLiteral("behavior")).toString();
    // Tested first because QHash::value would answer an unknown name with a default-constructed
    // behaviour instead of an error.
    if (!behaviors.contains(behavior))
        failWith("unsupported split behaviour \"" + behavior.toStdString() + "\"");
    preTokenizer.setSplit(literalPattern(object.value(QStringLiteral("pattern")), "pre-tokenizer"),
                          behaviors.value(behavior), object.value(QStringLiteral("invert")).toBool());
}

// Adds the decoder's steps in file order, going into sequences by recursion; the order counts, as
// each step works on the pieces left by the one before.
void readDecoder(const QJsonValue& value, TokenDecoder& decoder)
{
    if (value.isNull())
        return;
    const QJsonObject object = value.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("Sequence")) {
        for (const QJsonValue& step : object.value(QStringLiteral("decoders")).toArray())
            readDecoder(step, decoder);
    } else if (type == QLatin1String("Replace")) {
        decoder.addReplacement(literalPattern(object.value(QStringLiteral("pattern")), "decoder"),
                               text(object.value(QStringLiteral("content"))));
    } else if (type == QLatin1String("ByteFallback")) {
        decoder.addByteFallback();
    } else if (type == QLatin1String("Fuse")) {
        decoder.addFuse();
    } else {
        failWith("unsupported decoder \"" + type.toStdString() + "\"");
    }
}

// The post-processor's template for a single text; its special tokens' ids are checked later.
void readPostProcessor(const QJsonValue& value, PostProcessor& postProcessor, std::vector<int32_t>& idsToCheck)
{
    if (value.isNull())
        return;
    const QJsonObject object = value.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("TemplateProcessing"))
        failWith("unsupported post-processor \"" + type.toStdString() + "\"");
    // Maps each special token's name to its ids; the template items below give only the name.
    const QJsonObject specials = object.value(QStringLiteral("special_tokens")).toObject();
    for (const QJsonValue& item : object.value(QStringLiteral("single")).toArray()) {
        const QJsonObject entry = item.toObject();
        if (entry.contains(QStringLiteral("Sequence"))) {
            if (entry.value(QStringLiteral("Sequence")).toObject().value(QStringLiteral("id")).toString()
                != QLatin1String("A"))
                failWith("the post-processor's template names a sequence other than A");
            postProcessor.addSequence();
        } else if (entry.contains(QStringLiteral("SpecialToken"))) {
            const QString name = entry.value(QStringLiteral("SpecialToken")).toObject().value(QStringLiteral("id")).toString();
            if (!specials.contains(name))
                failWith("the post-processor's template names the unknown token \"" + name.toStdString() + "\"");
            std::vector<int32_t> ids;
            for (const QJsonValue& id : specials.value(name).toObject().value(QStringLiteral("ids")).toArray()) {
                // JSON numbers arrive as doubles, so a fraction shows by comparing with the
                // truncated value: 1.5 becomes 1.0 and is refused. Negative ids and those above
                // INT32_MAX fail as well, which makes the narrowing below exact.
                if (!id.isDouble() || id.toDouble() != double(qint64(id.toDouble())) || id.toDouble() < 0
                    || id.toDouble() > INT32_MAX)
                    failWith("the post-processor's token \"" + name.toStdString() + "\" has a bad id");
                ids.push_back(int32_t(id.toDouble()));
                // The model section may still be unread at this point, so the ids are collected
                // for readTokenizer to compare with the vocabulary afterwards.
                idsToCheck.push_back(ids.back());
            }
            postProcessor.addSpecialToken(name.toStdString(), std::move(ids));
        } else {
            failWith("the post-processor's template has an unknown item");
        }
    }
}

// Null counts as false, like a key that is absent; any other value has to pass readBool, or the
// check ends the whole read.
bool readFlag(JsonCursor& cursor)
{
    if (cursor.peek() == JsonCursor::Kind::Null) {
        cursor.readNull();
        return false;
    }
    bool value = false;
    cursor.readBool(value);
    check(cursor);
    return value;
}

void readAddedTokens(JsonCursor& cursor, AddedVocabulary& added)
{
    cursor.beginArray();
    while (cursor.nextElement()) {
        AddedVocabulary::Token token;
        // Stays at -1 when the object has no "id", which the range test below then refuses.
        int64_t id = -1;
        cursor.beginObject();
        std::string key;
        while (cursor.nextKey(key)) {
            if (key == "id")
                cursor.readInteger(id);
            else if (key == "content")
                cursor.readString(token.content);
            else if (key == "special")
                token.special = readFlag(cursor);
            else if (key == "normalized")
                token.normalized = readFlag(cursor);
            else if (key == "lstrip")
                token.leftStrip = readFlag(cursor);
            else if (key == "rstrip")
                token.rightStrip = readFlag(cursor);
            else if (key == "single_word")
                token.singleWord = readFlag(cursor);
            else
                cursor.skipValue();
        }
        // Comes before the id test so that broken JSON is reported as such and not as a missing
        // id.
        check(cursor);
        if (id < 0 || id > INT32_MAX)
            failWith("an added token has no valid id");
        token.id = int32_t(id);
        // The message uses the local id because the token has been moved from by then.
        if (!added.add(std::move(token)))
            failWith("the added token id " + std::to_string(id) + " is given twice");
    }
    check(cursor);
}

// Packs the text of all pieces into one string and describes each by offset, length and id, which
// avoids a string per piece. The keys "a" and "bc" give "abc" with the entries (0, 1) and (1, 2).
// The finished table goes to the model in one call, which can still refuse it.
void readVocabulary(JsonCursor& cursor, BpeModel& model)
{
    std::string pieces;
    std::vector<BpeModel::Entry> entries;
    entries.reserve(1 << 16);
    std::string key;
    cursor.beginObject();
    while (cursor.nextKey(key)) {
        int64_t id = -1;
        cursor.readInteger(id);
        // Offsets and lengths are stored in 32 bits; the sum is tested before the casts below
        // could cut them off.
        if (pieces.size() + key.size() > UINT32_MAX)
            failWith("the vocabulary is too large");
        // The entry must be made before the key is appended, as the current size of the text is
        // where the key will start.
        entries.push_back(BpeModel::Entry{uint32_t(pieces.size()), uint32_t(key.size()), id});
        pieces += key;
    }
    // Nothing is handed to the model unless the whole object was read without failure.
    check(cursor);
    std::string error;
    if (!model.setVocabulary(std::move(pieces), entries, &error))
        failWith(error);
}

// About the number of elements of a JSON array (one more when it is empty),
// from a quick scan of its text: a hint for the size of a table.
size_t countElements(std::string_view array)
{
    size_t commas = 0;
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < array.size(); ++i) {
        const char c = array[i];
        if (inString) {
            // Steps over the escaped character, so that \" does not end the string and commas
            // inside strings stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // Depth 1 is the inside of the outer array. In [["a","b"],["c","d"]] the inner commas
            // lie at depth 2, so one comma is counted and the result is 2.
            --depth;
        } else if (c == ',' && depth == 1) {
            ++commas;
        }
    }
    return commas + 1;
}

// Parses the merges from the raw text that readModel set aside, with a cursor of its own. Merges
// are added in file order, in either of two forms: one string with a space, or an array of two
// strings.
void readMerges(std::string_view json, BpeModel& model)
{
    // Half a million merges: making room once is faster than growing the table step by step.
    model.reserveMerges(countElements(json));
    JsonCursor cursor(json);
    std::string left;
    std::string right;
    std::string error;
    cursor.beginArray();
    while (cursor.nextElement()) {
        if (cursor.peek() == JsonCursor::Kind::String) {
            // The older form: "left right".
            cursor.readString(left);
            // Exactly one space is allowed: "ab cd" is split at 2 into "ab" and "cd", while "abcd"
            // and "a b c" are refused.
            const size_t space = left.find(' ');
            if (space == std::string::npos || left.find(' ', space + 1) != std::string::npos)
                failWith("merge " + std::to_string(model.mergeCount()) + " is not two pieces");
            // The right half has to be copied out before the left one is shortened in place.
            right = left.substr(space + 1);
            left.resize(space);
        } else {
            cursor.beginArray();
            // The calls run from left to right and stop at the first failure. The last nextElement
            // must find nothing, which refuses a third piece and also closes the inner array.
            if (!cursor.nextElement() || !cursor.readString(left) || !cursor.nextElement() || !cursor.readString(right)
                || cursor.nextElement())
                failWith("merge " + std::to_string(model.mergeCount()) + " is not two pieces");
        }
        check(cursor);
        if (!model.addMerge(left, right, &error))
            failWith(error);
    }
    check(cursor);
}

// Collects what the model section holds, then applies it in a fixed order whatever the order of
// the keys: vocabulary, merges, options. A type other than "BPE" or a missing vocabulary fails the
// read; missing merges do not.
void readModel(JsonCursor& cursor, BpeModel& model)
{
    BpeModel::Options options;
    // Refers to the text being parsed instead of copying it, so that text must stay in place until
    // readMerges is done.
    std::string_view merges;
    bool hasVocabulary = false;
    std::string key;
    cursor.beginObject();
    while (cursor.nextKey(key)) {
        if (key == "type") {
            std::string type;
            cursor.readString(type);
            if (type != "BPE")
                failWith("unsupported model \"" + type + "\"");
        } else if (key == "vocab") {
            readVocabulary(cursor, model);
            hasVocabulary = true;
        } else if (key == "merges") {
            // Merges name vocabulary pieces; read them once the vocabulary is known.
            cursor.rawValue(merges);
        } else if (key == "unk_token") {
            if (cursor.peek() == JsonCursor::Kind::Null)
                cursor.readNull();
            else
                cursor.readString(options.unknownToken);
        } else if (key == "fuse_unk") {
            options.fuseUnknown = readFlag(cursor);
        } else if (key == "byte_fallback") {
            options.byteFallback = readFlag(cursor);
        } else if (key == "ignore_merges") {
            options.ignoreMerges = readFlag(cursor);
        } else if (key == "continuing_subword_prefix" || key == "end_of_word_suffix") {
            // These options are accepted only as null, that is, switched off; ignoring a real
            // value would change the tokens without notice.
            if (cursor.peek() != JsonCursor::Kind::Null)
                failWith("unsupported model option \"" + key + "\"");
            cursor.readNull();
        } else {
            // "dropout" only matters when training.
            cursor.skipValue();
        }
        check(cursor);
    }
    check(cursor);
    if (!hasVocabulary)
        failWith("the model has no vocabulary");
    if (!merges.empty())
        readMerges(merges, model);
    std::string error;
    // Handed over last, when vocabulary and merges are in the model; it can still refuse the
    // options.
    if (!model.setOptions(options, &error))
        failWith(error);
}

// A special-token entry of the configuration: a text, or an object with a "content" text.
QString tokenText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject() && value.toObject().value(QStringLiteral("content")).isString())
        return value.toObject().value(QStringLiteral("content")).toString();
    return {};
}

} // namespace

// Expects fresh parts and a non-null error. On failure the parts may be partly filled and should
// be dropped. Only ReadError is caught, so other exceptions, such as a failed allocation, reach
// the caller.
bool TokenizerFileReader::readTokenizer(std::string_view json, PreTrainedTokenizer::Parts& parts, QString* error)
{
    try {
        JsonCursor cursor(json);
        std::vector<int32_t> postProcessorIds;
        bool hasModel = false;
        std::string key;
        cursor.beginObject();
        while (cursor.nextKey(key)) {
            if (key == "added_tokens")
                readAddedTokens(cursor, parts.added);
            else if (key == "normalizer")
                readNormalizer(smallValue(cursor), parts.normalizer);
            else if (key == "pre_tokenizer")
                readPreTokenizer(smallValue(cursor), parts.preTokenizer);
            else if (key == "post_processor")
                readPostProcessor(smallValue(cursor), parts.postProcessor, postProcessorIds);
            else if (key == "decoder")
                readDecoder(smallValue(cursor), parts.decoder);
            else if (key == "model") {
                readModel(cursor, parts.model);
                hasModel = true;
            } else
                cursor.skipValue();
            check(cursor);
        }
        check(cursor);
        // A complete object followed by more text is refused, so two files run together do not
        // pass as the first one.
        if (!cursor.atEnd())
            failWith("text after the JSON object");
        if (!hasModel)
            failWith("the file has no model");

        // An added token has the id of its piece in the vocabulary; the others
        // extend the vocabulary in their order. Any other id would make the
        // model read a different token than the file means.
        const int64_t modelSize = parts.model.size();
        // The next id for an added token the vocabulary does not hold. With 1000 pieces, the first
        // such token must have id 1000 and the next 1001, while one whose text is piece 5 must
        // have id 5 and uses up no number.
        int64_t nextId = modelSize;
        std::unordered_map<std::string, int32_t> contents;
        for (const auto& token : parts.added.tokens()) {
            if (token.content.empty())
                failWith("the added token " + std::to_string(token.id) + " has no content");
            int64_t expected = 0;
            if (const auto inVocabulary = parts.model.idOf(token.content))
                expected = *inVocabulary;
            else if (const auto seen = contents.find(token.content); seen != contents.end())
                expected = seen->second;
            else
                expected = nextId++;
            if (token.id != expected)
                failWith("the added token " + std::to_string(token.id) + " should have the id "
                         + std::to_string(expected) + " in this vocabulary");
            // Remembers the id of each text, so a text that comes again is held to its first id
            // instead of taking a new one. emplace leaves an existing entry as it is.
            contents.emplace(token.content, token.id);
        }
        std::unordered_set<int32_t> known;
        for (const auto& token : parts.added.tokens())
            known.insert(token.id);
        for (const int32_t id : postProcessorIds) {
            // Ids below the model's size pass directly; higher ones must belong to an added token.
            // Negative ids were already refused while reading the post-processor.
            if (id >= modelSize && !known.count(id))
                failWith("the post-processor's id " + std::to_string(id) + " is outside the vocabulary");
        }
        // Needs the complete normalizer and all added tokens, so it cannot run inside the loop,
        // where either section may still be to come.
        parts.added.build(parts.normalizer);
        return true;
    } catch (const ReadError& e) {
        *error = QString::fromStdString(e.message);
        return false;
    }
}

// Works on parts already filled by readTokenizer, since turning off the begin token means removing
// it from the post-processor. A problem with the chat template does not fail the read: it is
// recorded in the parts and the result is still true.
bool TokenizerFileReader::readConfiguration(const QByteArray& json, PreTrainedTokenizer::Parts& parts, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("malformed JSON: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject config = document.object();
    parts.bosToken = tokenText(config.value(QStringLiteral("bos_token")));
    parts.eosToken = tokenText(config.value(QStringLiteral("eos_token")));
    parts.unknownToken = tokenText(config.value(QStringLiteral("unk_token")));
    for (auto it = config.begin(); it != config.end(); ++it) {
        // Gives a null string for anything that is not a token text. That keeps out
        // "add_bos_token", whose name also ends in "_token" but whose value is a boolean.
        const QString value = tokenText(it.value());
        if (it.key().endsWith(QLatin1String("_token")) && !value.isNull())
            parts.templateTokens.insert(it.key(), value);
    }
    // The configuration can turn off the begin token that the tokenizer file's template adds.
    if (config.value(QStringLiteral("add_bos_token")).isBool() && !config.value(QStringLiteral("add_bos_token")).toBool()
        && !parts.bosToken.isEmpty())
        parts.postProcessor.removeSpecialToken(parts.bosToken.toStdString());

    const QJsonValue chatTemplate = config.value(QStringLiteral("chat_template"));
    if (chatTemplate.isString()) {
        parts.hasChatTemplate = true;
        parts.chatTemplate = chatTemplate.toString();
    } else if (chatTemplate.isArray()) {
        // Several named templates: the one named "default" serves chats.
        parts.hasChatTemplate = true;
        // Assumed until an entry named "default" with a text template turns up and clears it; if
        // there are several, the last one wins.
        parts.chatTemplateProblem = QStringLiteral("the configuration names no default chat template");
        for (const QJsonValue& entry : chatTemplate.toArray()) {
            const QJsonObject named = entry.toObject();
            if (named.value(QStringLiteral("name")).toString() == QLatin1String("default")
                && named.value(QStringLiteral("template")).isString()) {
                parts.chatTemplate = named.value(QStringLiteral("template")).toString();
                parts.chatTemplateProblem.clear();
            }
        }
    } else if (!chatTemplate.isUndefined() && !chatTemplate.isNull()) {
        // A template of another type counts as present but unusable, which differs from a missing
        // or null one, where nothing is set.
        parts.hasChatTemplate = true;
        parts.chatTemplateProblem = QStringLiteral("the chat template is not a text");
    }
    return true;
}
