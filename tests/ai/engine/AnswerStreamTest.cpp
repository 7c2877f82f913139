#include <gtest/gtest.h>

#include "ai/engine/AnswerStream.h"
#include "tests/ai/engine/ScriptedFolder.h"
#include "tests/support/QtPrinters.h"

TEST(AnswerStreamTest, WaitsForTheLastByteOfACharacter)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    AnswerStream stream(*folder.tokenizer, {});
    // "é" is C3 A9, "€" is E2 82 AC: byte tokens, as the tokenizer falls back to them.
    QStringList pieces;
    for (const char* token : {"<0xC3>", "<0xA9>", "<0xE2>", "<0x82>", "<0xAC>", "x"})
        pieces << stream.add(folder.id(QString::fromLatin1(token)));
    EXPECT_EQ(pieces, (QStringList{QString(), QStringLiteral("é"), QString(), QString(), QStringLiteral("€"),
                                   QStringLiteral("x")}));
    EXPECT_EQ(stream.finish(), QString());
}

TEST(AnswerStreamTest, HandsOutNothingOfAStopTextSpreadOverTokens)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    const std::vector<int32_t> tokens = folder.encode(QStringLiteral("Hello there<turn|>\n<|turn>user\nmore"));
    ASSERT_GT(tokens.size(), 10u);

    AnswerStream stream(*folder.tokenizer, {QStringLiteral("<turn|>")});
    QString text;
    for (int32_t token : tokens) {
        text += stream.add(token);
        if (stream.stopped())
            break;
    }
    EXPECT_TRUE(stream.stopped());
    EXPECT_EQ(text, QStringLiteral("Hello there"));
    EXPECT_EQ(stream.finish(), QString());
}

TEST(AnswerStreamTest, ReleasesTextThatOnlyLookedLikeAStopText)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    AnswerStream stream(*folder.tokenizer, {QStringLiteral("<turn|>")});
    QString text;
    for (int32_t token : folder.encode(QStringLiteral("a <tu")))
        text += stream.add(token);
    EXPECT_EQ(text, QStringLiteral("a ")) << "the start of a possible stop text is held back";
    for (int32_t token : folder.encode(QStringLiteral("rtle <")))
        text += stream.add(token);
    EXPECT_EQ(text, QStringLiteral("a <turtle "));
    text += stream.finish();
    EXPECT_EQ(text, QStringLiteral("a <turtle <"));
    EXPECT_FALSE(stream.stopped());
}
