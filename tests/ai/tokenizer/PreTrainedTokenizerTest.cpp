// Token ids against those of the reference tokenizer library, on the model
// family's real tokenizer and on a small one that uses the options the real
// one leaves off.

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ai/tokenizer/ChatTemplate.h"
#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/TokenizerLoader.h"
#include "tests/ai/tokenizer/TokenizerTestData.h"
#include "tests/support/QtPrinters.h"

using namespace TokenizerTestData;

namespace {

// The real tokenizer is loaded once for all tests of this file.
std::shared_ptr<PreTrainedTokenizer> reference()
{
    // A static local is initialised on the first call only, and a null result is kept as well:
    // without the model's folder each test that asks gets null and skips itself.
    static const std::shared_ptr<PreTrainedTokenizer> tokenizer =
        hasReference() ? TokenizerLoader::load(referenceFolder()) : nullptr;
    return tokenizer;
}

// Compares both directions, each with and without special tokens. The two flags have opposite
// senses: true makes encode() add the special tokens, but makes decode() leave them out. The
// function returns void because ASSERT macros need that, and a failed one leaves only this
// function, not the calling test.
void expectSameAsReference(const PreTrainedTokenizer& tokenizer, const std::vector<ExpectedText>& texts)
{
    // An empty list would mean that the fixture was not read, and the loop would pass without a
    // comparison.
    ASSERT_FALSE(texts.empty());
    for (const ExpectedText& t : texts) {
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_EQ(tokenizer.encode(t.text, true), t.ids);
        EXPECT_EQ(tokenizer.encode(t.text, false), t.idsWithoutSpecialTokens);
        EXPECT_EQ(tokenizer.decode(t.ids, false), t.decoded);
        EXPECT_EQ(tokenizer.decode(t.ids, true), t.decodedSkippingSpecialTokens);
    }
}

} // namespace

TEST(ReferenceTokenizerTest, EncodesAndDecodesAsTheReferenceLibrary)
{
    if (!reference())
        GTEST_SKIP() << skipMessage().toStdString();
    expectSameAsReference(*reference(), expectedTexts(fixture(QStringLiteral("expected-ids.json"))));
}

// A round trip does not depend on the expected ids being right: it shows that encoding loses
// nothing, whatever pieces the text was cut into.
TEST(ReferenceTokenizerTest, DecodingGivesEachTextBack)
{
    if (!reference())
        GTEST_SKIP() << skipMessage().toStdString();
    for (const ExpectedText& t : expectedTexts(fixture(QStringLiteral("expected-ids.json")))) {
        SCOPED_TRACE(t.name.toStdString());
        // Only a literal "▁" does not come back: it reads as a space.
        const QString back = QString(t.text).replace(QStringLiteral("▁"), QStringLiteral(" "));
        EXPECT_EQ(reference()->decode(reference()->encode(t.text, false), false), back);
        // With special tokens the begin token comes first and decodes to its name. Nothing follows
        // the text, so this tokenizer adds no end token.
        EXPECT_EQ(reference()->decode(reference()->encode(t.text, true), false),
                  QStringLiteral("<bos>") + back);
    }
}

// Checks the chat path in two steps, so that a failure shows where it lies: the template rendered
// directly gives the expected text, then applyChatTemplate() gives the expected ids.
TEST(ReferenceTokenizerTest, ConversationsRenderAndEncodeAsTheReference)
{
    if (!reference())
        GTEST_SKIP() << skipMessage().toStdString();
    const QJsonObject config = readJson(referenceFolder() + QStringLiteral("/tokenizer_config.json")).toObject();
    const ChatTemplate chatTemplate(config.value(QStringLiteral("chat_template")).toString());
    ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();

    const QJsonArray renders = readJson(fixture(QStringLiteral("expected-renders.json"))).toArray();
    // The ids of the conversations lie in another file than their texts. The two arrays are
    // matched by position alone, so both must keep the same order and length.
    const QJsonArray chats =
        readJson(fixture(QStringLiteral("expected-ids.json"))).toObject().value(QStringLiteral("chats")).toArray();
    ASSERT_EQ(renders.size(), 2);
    ASSERT_EQ(chats.size(), renders.size());
    for (qsizetype i = 0; i < renders.size(); ++i) {
        const QJsonObject render = renders[i].toObject();
        SCOPED_TRACE(render.value(QStringLiteral("name")).toString().toStdString());
        const QVariantList messages = render.value(QStringLiteral("messages")).toArray().toVariantList();

        // These are set by hand because the template is used here without its tokenizer.
        // applyChatTemplate() below gets only the messages and has to supply the other two itself
        // to reach the same ids.
        const ChatTemplate::Result text = chatTemplate.render({
            {QStringLiteral("messages"), messages},
            {QStringLiteral("add_generation_prompt"), true},
            {QStringLiteral("bos_token"), QStringLiteral("<bos>")},
        });
        ASSERT_TRUE(text.ok()) << text.error.toStdString();
        EXPECT_EQ(text.text, render.value(QStringLiteral("render")).toString());

        const auto result = reference()->applyChatTemplate(messages, {}, {});
        ASSERT_TRUE(result.ok()) << result.description.toStdString();
        EXPECT_EQ(result.ids, ids(chats[i].toObject().value(QStringLiteral("ids"))));
        // The template writes the begin token: it must not be added a second time.
        ASSERT_GE(result.ids.size(), 2);
        // 2 is the id of the begin token. The size check above keeps the access to the second id
        // inside the list.
        EXPECT_EQ(result.ids[0], 2);
        EXPECT_NE(result.ids[1], 2);
    }
}

TEST(ReferenceTokenizerTest, NamesItsTokens)
{
    if (!reference())
        GTEST_SKIP() << skipMessage().toStdString();
    const PreTrainedTokenizer& t = *reference();
    EXPECT_EQ(t.bosToken(), QStringLiteral("<bos>"));
    EXPECT_EQ(t.eosToken(), QStringLiteral("<end_of_turn>"));
    EXPECT_EQ(t.unknownToken(), QStringLiteral("<unk>"));
    // Ids start at 0, so 262144 is the last one and 262145 the first outside; the lookups below
    // test both sides of that border.
    EXPECT_EQ(t.vocabularySize(), 262145);
    EXPECT_EQ(t.convertTokenToId(QStringLiteral("<start_of_turn>")), 105);
    EXPECT_EQ(t.convertTokenToId(QStringLiteral("▁▁")), 138);
    EXPECT_EQ(t.convertTokenToId(QStringLiteral("<0x0D>")), 251);
    // An unknown piece gives no id at all, rather than the id of the unknown token.
    EXPECT_EQ(t.convertTokenToId(QStringLiteral("no such piece here")), std::nullopt);
    EXPECT_EQ(t.convertIdToToken(262144), QStringLiteral("<image_soft_token>"));
    EXPECT_EQ(t.convertIdToToken(9259), QStringLiteral("Hello"));
    EXPECT_EQ(t.convertIdToToken(262145), std::nullopt);
    EXPECT_EQ(t.convertIdToToken(-1), std::nullopt);
    // Ids outside the vocabulary are left out of a decoded text.
    EXPECT_EQ(t.decode({9259, 262145, -7, 236888}, false), QStringLiteral("Hello!"));
}

// The small tokenizer lies among the fixtures, so this test does not skip: a folder that does not
// load is a failure here.
TEST(SmallTokenizerTest, EncodesAndDecodesAsTheReferenceLibrary)
{
    const auto tokenizer = TokenizerLoader::load(fixture(QStringLiteral("small")));
    ASSERT_TRUE(tokenizer);
    expectSameAsReference(*tokenizer, expectedTexts(fixture(QStringLiteral("small/expected-ids.json"))));
}

TEST(SmallTokenizerTest, ServesSeveralThreadsAtOnce)
{
    // The model runtime encodes and renders from background tasks.
    const auto tokenizer = TokenizerLoader::load(fixture(QStringLiteral("small")));
    ASSERT_TRUE(tokenizer);
    const std::vector<ExpectedText> texts = expectedTexts(fixture(QStringLiteral("small/expected-ids.json")));
    // The threads only count their mismatches, and the one expectation is checked after they have
    // ended.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // All four threads share one tokenizer, which makes any state it changes while encoding or
        // decoding show up as a wrong result. Capturing by reference is allowed because the
        // threads are joined before the captured locals go away.
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (const ExpectedText& text : texts) {
                    if (tokenizer->encode(text.text, true) != text.ids
                        || tokenizer->decode(text.ids, true) != text.decodedSkippingSpecialTokens)
                        ++mismatches;
                }
            }
        });
    }
    // Every thread must be joined before its object is destroyed, or the program is terminated; it
    // also makes the count final before it is read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Each case pairs a behavior and an invert flag with a text and its ids. Since a tokenizer takes
// these options from its file, every case writes a folder of its own and loads it.
TEST(SmallTokenizerTest, SplitsWordsAsTheReferenceLibrary)
{
    const QJsonArray splits =
        readJson(fixture(QStringLiteral("small/expected-ids.json"))).toObject().value(QStringLiteral("splits")).toArray();
    ASSERT_EQ(splits.size(), 30);
    for (const QJsonValue& value : splits) {
        const QJsonObject c = value.toObject();
        // The cases have no names, so the trace is put together from their options and text.
        SCOPED_TRACE((c.value(QStringLiteral("behavior")).toString() + QStringLiteral(" invert ")
                      + QString::number(c.value(QStringLiteral("invert")).toBool()) + QStringLiteral(" \"")
                      + c.value(QStringLiteral("text")).toString() + QLatin1Char('"'))
                         .toStdString());
        QJsonObject file = readJson(fixture(QStringLiteral("small/tokenizer.json"))).toObject();
        // insert() replaces the pre-tokenizer that the file came with; the rest of the small
        // tokenizer stays as it is. The pattern is the literal "▁", which stands for a space.
        file.insert(QStringLiteral("pre_tokenizer"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("Split")},
                                {QStringLiteral("pattern"), QJsonObject{{QStringLiteral("String"), QStringLiteral("▁")}}},
                                {QStringLiteral("behavior"), c.value(QStringLiteral("behavior"))},
                                {QStringLiteral("invert"), c.value(QStringLiteral("invert"))}});
        // Declared before the tokenizer, so the folder outlives it and is removed at the end of
        // each round.
        QTemporaryDir dir;
        ASSERT_TRUE(writeFolder(dir, file, smallConfiguration()));
        const auto tokenizer = TokenizerLoader::load(dir.path());
        ASSERT_TRUE(tokenizer);
        EXPECT_EQ(tokenizer->encode(c.value(QStringLiteral("text")).toString(), false), ids(c.value(QStringLiteral("ids"))));
    }
}

TEST(SmallTokenizerTest, MergesReadAlikeInBothForms)
{
    // The same tokenizer with its merges written as [left, right] pairs.
    QJsonObject file = readJson(fixture(QStringLiteral("small/tokenizer.json"))).toObject();
    QJsonObject model = file.value(QStringLiteral("model")).toObject();
    // Each merge is a text such as "a b" and becomes the array ["a", "b"]. Splitting at the space
    // works because a piece holds "▁" where the text has a space.
    QJsonArray pairs;
    for (const QJsonValue& merge : model.value(QStringLiteral("merges")).toArray())
        pairs.append(QJsonArray::fromStringList(merge.toString().split(QLatin1Char(' '))));
    // toObject() returned a copy, so the new merges have to be put back into the model, and the
    // model into the file.
    model.insert(QStringLiteral("merges"), pairs);
    file.insert(QStringLiteral("model"), model);

    QTemporaryDir dir;
    ASSERT_TRUE(writeFolder(dir, file, smallConfiguration()));

    const auto tokenizer = TokenizerLoader::load(dir.path());
    ASSERT_TRUE(tokenizer);
    expectSameAsReference(*tokenizer, expectedTexts(fixture(QStringLiteral("small/expected-ids.json"))));
}

TEST(SmallTokenizerTest, ConfigurationCanTurnOffTheBeginToken)
{
    QTemporaryDir dir;
    // The begin token is written as an object and the end token as plain text: a configuration may
    // use either form, and the name comes from "content" in the first.
    ASSERT_TRUE(writeFolder(
        dir, {}, R"({"add_bos_token": false, "bos_token": {"content": "<s>", "special": true}, "eos_token": "</s>"})"));

    const auto tokenizer = TokenizerLoader::load(dir.path());
    ASSERT_TRUE(tokenizer);
    // The ids start with the text itself and not with the begin token's 2, but still close with 1,
    // the end token: the option turns off the one without the other.
    EXPECT_EQ(tokenizer->encode(QStringLiteral("hello world"), true), (QList<int>{19, 20, 12, 28, 1}));
    EXPECT_EQ(tokenizer->bosToken(), QStringLiteral("<s>"));
    // This configuration names no unknown token, so the name is empty and not taken from the
    // vocabulary.
    EXPECT_EQ(tokenizer->unknownToken(), QString());
}
