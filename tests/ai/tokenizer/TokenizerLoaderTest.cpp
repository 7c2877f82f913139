// The tokenizer files come with a downloaded model: the loader must refuse
// what it cannot read faithfully, say why in the log, and never half-load.

#include <functional>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/TokenizerLoader.h"
#include "tests/ai/tokenizer/TokenizerTestData.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"

using namespace TokenizerTestData;

namespace {

// The fixture is parsed anew on each call, so a caller may change the object it gets without
// affecting the next one. An unreadable fixture gives an empty object, not a failure.
QJsonObject smallTokenizer()
{
    return readJson(fixture(QStringLiteral("small/tokenizer.json"))).toObject();
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves this helper alone: the
// calling test runs on without the file.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The result is a copy. Changing it does nothing to the file until setModel() puts the change
// back.
QJsonObject model(const QJsonObject& file)
{
    return file.value(QStringLiteral("model")).toObject();
}

// Qt's JSON values are copied on reading, so a nested change takes three steps: take the model
// out, change it, insert it again. A null value keeps the key with null in it instead of removing
// the key.
void setModel(QJsonObject& file, const QString& key, const QJsonValue& value)
{
    QJsonObject m = model(file);
    m.insert(key, value);
    file.insert(QStringLiteral("model"), m);
}

// A new piece also makes the vocabulary one entry larger, which matters to the cases that pick an
// id relative to its size.
void setVocabulary(QJsonObject& file, const QString& piece, int id)
{
    QJsonObject vocabulary = model(file).value(QStringLiteral("vocab")).toObject();
    vocabulary.insert(piece, id);
    setModel(file, QStringLiteral("vocab"), vocabulary);
}

// Takes a QJsonValue because a merge is given in two forms here: one string with spaces between
// the pieces, or an array of pieces. It goes last, so the existing merges keep their places.
void appendMerge(QJsonObject& file, const QJsonValue& merge)
{
    QJsonArray merges = model(file).value(QStringLiteral("merges")).toArray();
    merges.append(merge);
    setModel(file, QStringLiteral("merges"), merges);
}

// The flags are fixed at false, so id and content are all that a case varies.
void appendAddedToken(QJsonObject& file, int id, const QString& content)
{
    QJsonArray added = file.value(QStringLiteral("added_tokens")).toArray();
    added.append(QJsonObject{{QStringLiteral("id"), id},
                             {QStringLiteral("content"), content},
                             {QStringLiteral("special"), false},
                             {QStringLiteral("normalized"), false}});
    file.insert(QStringLiteral("added_tokens"), added);
}

// An object with nothing but a type, for the cases where the type by itself must lead to the
// refusal.
QJsonObject typed(const char* type)
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}};
}

} // namespace

// Each case makes one change to a tokenizer file that starts from the small fixture, so the
// expected reason can be traced to that change. The reason must reach both the caller's error
// string and the log.
TEST(TokenizerLoaderTest, RefusesFilesItCannotReadFaithfully)
{
    struct Case
    {
        const char* name;
        // A std::function and not a plain function pointer, because some of the changes capture
        // size.
        std::function<void(QJsonObject&)> change;
        // Matched as a substring, so the message may also name the file, piece or id at fault.
        const char* reason;
    };
    // Counted before any change. Adding "zz" makes size + 1 entries, whose ids counted from 0 end
    // at size, so the case that gives "zz" the id size + 1 is one past the end.
    const int size = model(smallTokenizer()).value(QStringLiteral("vocab")).toObject().size();
    const Case cases[] = {
        {"an id given twice", [](QJsonObject& f) { setVocabulary(f, QStringLiteral("zz"), 5); }, "given twice"},
        {"an id outside the vocabulary",
         [size](QJsonObject& f) { setVocabulary(f, QStringLiteral("zz"), size + 1); }, "outside the vocabulary"},
        {"a negative id", [](QJsonObject& f) { setVocabulary(f, QStringLiteral("zz"), -1); }, "outside the vocabulary"},
        {"a merge of an unknown piece", [](QJsonObject& f) { appendMerge(f, QStringLiteral("q z")); },
         "names a piece outside the vocabulary"},
        {"a merge whose result is unknown", [](QJsonObject& f) { appendMerge(f, QStringLiteral("b d")); },
         "names a piece outside the vocabulary"},
        {"a merge of three pieces", [](QJsonObject& f) { appendMerge(f, QStringLiteral("a b c")); }, "not two pieces"},
        {"a merge pair of one piece", [](QJsonObject& f) { appendMerge(f, QJsonArray{QStringLiteral("a")}); },
         "not two pieces"},
        {"an added token beyond the vocabulary",
         [size](QJsonObject& f) { appendAddedToken(f, size + 5, QStringLiteral("<extra>")); }, "should have the id"},
        {"an added token with another piece's id",
         [](QJsonObject& f) { appendAddedToken(f, 6, QStringLiteral("a")); }, "should have the id"},
        {"an added token id given twice",
         [](QJsonObject& f) { appendAddedToken(f, 2, QStringLiteral("<again>")); }, "given twice"},
        {"an unknown token outside the vocabulary",
         [](QJsonObject& f) { setModel(f, QStringLiteral("unk_token"), QStringLiteral("<nope>")); },
         "is not in the vocabulary"},
        {"another model", [](QJsonObject& f) { setModel(f, QStringLiteral("type"), QStringLiteral("Unigram")); },
         "unsupported model"},
        {"a word prefix", [](QJsonObject& f) { setModel(f, QStringLiteral("continuing_subword_prefix"), QStringLiteral("##")); },
         "unsupported model option"},
        {"no vocabulary", [](QJsonObject& f) { setModel(f, QStringLiteral("vocab"), QJsonValue::Null); },
         "malformed JSON"},
        {"another normalizer",
         [](QJsonObject& f) { f.insert(QStringLiteral("normalizer"), typed("NFKC")); }, "unsupported normalizer"},
        {"a pattern that is a regular expression",
         [](QJsonObject& f) {
             // The other keys of the pre-tokenizer are kept, so that it is the pattern that gets
             // refused and not a missing setting.
             QJsonObject split = f.value(QStringLiteral("pre_tokenizer")).toObject();
             split.insert(QStringLiteral("pattern"), QJsonObject{{QStringLiteral("Regex"), QStringLiteral("\\s+")}});
             f.insert(QStringLiteral("pre_tokenizer"), split);
         },
         "other than a literal"},
        {"another pre-tokenizer",
         [](QJsonObject& f) { f.insert(QStringLiteral("pre_tokenizer"), typed("ByteLevel")); }, "unsupported pre-tokenizer"},
        {"another decoder", [](QJsonObject& f) { f.insert(QStringLiteral("decoder"), typed("Strip")); },
         "unsupported decoder"},
        {"another post-processor",
         [](QJsonObject& f) { f.insert(QStringLiteral("post_processor"), typed("RobertaProcessing")); },
         "unsupported post-processor"},
        {"a template naming an unknown token",
         [](QJsonObject& f) {
             QJsonObject post = f.value(QStringLiteral("post_processor")).toObject();
             // The template itself stays as it was while its table of tokens is emptied, so the
             // names it uses no longer lead to any ids.
             post.insert(QStringLiteral("special_tokens"), QJsonObject());
             f.insert(QStringLiteral("post_processor"), post);
         },
         "unknown token"},
        {"no model", [](QJsonObject& f) { f.remove(QStringLiteral("model")); }, "no model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case: changes must not add up, or an earlier one could give the
        // reason for a later refusal.
        QJsonObject file = smallTokenizer();
        c.change(file);
        QTemporaryDir dir;
        // writeFolder() takes an empty object as a request for the unchanged fixture, so a change
        // must leave at least one key in the file.
        ASSERT_TRUE(writeFolder(dir, file, smallConfiguration()));

        // Created before the load, so that the lines the load writes are captured.
        LogCapture log;
        QString error;
        EXPECT_EQ(TokenizerLoader::load(dir.path(), &error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_TRUE(log.hasLineContaining(QLatin1String(c.reason))) << log.lines().join('\n').toStdString();
    }
}

// These faults lie in the bytes or in the absence of a file, which a QJsonObject cannot express,
// so the files are written directly and not through writeFolder().
TEST(TokenizerLoaderTest, RefusesMalformedAndMissingFiles)
{
    const QByteArray tokenizer = QJsonDocument(smallTokenizer()).toJson();
    const QByteArray config = R"({"bos_token": "<s>"})";
    struct Case
    {
        const char* name;
        QByteArray tokenizer; // empty: no file
        QByteArray config;
        const char* reason;
    };
    // Half of the tokenizer's bytes leave its outer object unclosed. The "{}" case has a complete
    // object followed by a second one, which a reader stopping at the first closing brace would
    // miss. "[]" is valid JSON, yet it is reported as malformed because the configuration must be
    // an object.
    const Case cases[] = {
        {"no tokenizer file", {}, config, "tokenizer.json is missing"},
        {"no configuration", tokenizer, {}, "tokenizer_config.json is missing"},
        {"a truncated tokenizer file", tokenizer.left(tokenizer.size() / 2), config, "malformed JSON"},
        {"text after the object", tokenizer + "{}", config, "text after the JSON object"},
        {"a malformed configuration", tokenizer, "{\"bos_token\": ", "tokenizer_config.json: malformed JSON"},
        {"a configuration that is not an object", tokenizer, "[]", "tokenizer_config.json: malformed JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (!c.tokenizer.isEmpty())
            write(dir.filePath(QStringLiteral("tokenizer.json")), c.tokenizer);
        if (!c.config.isEmpty())
            write(dir.filePath(QStringLiteral("tokenizer_config.json")), c.config);
        LogCapture log;
        QString error;
        EXPECT_EQ(TokenizerLoader::load(dir.path(), &error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_FALSE(log.lines().isEmpty());
    }

    // Pieces must be text: an escaped lone surrogate is not.
    QTemporaryDir dir;
    // The edit is made on the serialised bytes, so the file holds the six characters of the JSON
    // escape. U+D800 is the first half of a surrogate pair, and here a quote follows it instead of
    // the second half. The copy is needed because replace() changes the array in place.
    write(dir.filePath(QStringLiteral("tokenizer.json")),
          QByteArray(tokenizer).replace("\"ca\":", "\"\\ud800\":"));
    write(dir.filePath(QStringLiteral("tokenizer_config.json")), config);
    LogCapture log;
    QString error;
    EXPECT_EQ(TokenizerLoader::load(dir.path(), &error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String("lone surrogate"))) << error.toStdString();
}

TEST(TokenizerLoaderTest, RefusesAFileAboveTheSizeBoundBeforeReadingIt)
{
    QTemporaryDir dir;
    // One byte above the bound is the smallest size that must be refused. The message checked
    // below spells the bound out as 100 MB, so changing kMaximumFileSize means changing that text
    // too.
    QFile big(dir.filePath(QStringLiteral("tokenizer.json")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sparse: the loader must look at the size, not read 100 MB.
    ASSERT_TRUE(big.resize(TokenizerLoader::kMaximumFileSize + 1));
    big.close();
    // A configuration is present, so the refusal cannot be put down to a missing file.
    write(dir.filePath(QStringLiteral("tokenizer_config.json")), "{}");
    LogCapture log;
    QString error;
    EXPECT_EQ(TokenizerLoader::load(dir.path(), &error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String("larger than 100 MB"))) << error.toStdString();
    EXPECT_TRUE(log.hasLineContaining(QStringLiteral("larger than 100 MB")));
}
