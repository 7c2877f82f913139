/*
 * Feeds tokens one at a time to an AnswerStream and checks which text it hands out, when it holds
 * text back and when it reports a stop. Text comes from add() piece by piece, and finish() then
 * yields what was still held, so the whole answer is the sum of both. Most tests take their tokens
 * from a scripted folder's tokenizer; the last uses a small word tokenizer whose control tokens
 * are single special tokens.
 */
#include <gtest/gtest.h>

#include "ai/engine/AnswerCleanup.h"
#include "ai/engine/AnswerStream.h"
#include "ai/tokenizer/LanguageModelTokenizer.h"
#include "tests/ai/engine/ScriptedFolder.h"
#include "tests/support/QtPrinters.h"

TEST(AnswerStreamTest, WaitsForTheLastByteOfACharacter)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    AnswerStream stream(*folder.tokenizer, {});
    // "é" is C3 A9, "€" is E2 82 AC: byte tokens, as the tokenizer falls back to them.
    QStringList pieces;
    // Each add() gives one piece, empty while a character is incomplete: six tokens give six
    // pieces, with "é" at the second and "€" at the fifth.
    for (const char* token : {"<0xC3>", "<0xA9>", "<0xE2>", "<0x82>", "<0xAC>", "x"})
        pieces << stream.add(folder.id(QString::fromLatin1(token)));
    EXPECT_EQ(pieces, (QStringList{QString(), QStringLiteral("é"), QString(), QString(), QStringLiteral("€"),
                                   QStringLiteral("x")}));
    // Nothing is left over, since the last token completed its text.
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
        // The piece is added before stopped() is asked, because the token that completes the stop
        // text may also release text that stood before it.
        text += stream.add(token);
        if (stream.stopped())
            break;
    }
    EXPECT_TRUE(stream.stopped());
    EXPECT_EQ(text, QStringLiteral("Hello there"));
    // After a stop, finish() must not bring back the held stop text.
    EXPECT_EQ(stream.finish(), QString());
}

TEST(AnswerStreamTest, ReleasesTextThatOnlyLookedLikeAStopText)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    AnswerStream stream(*folder.tokenizer, {QStringLiteral("<turn|>")});
    QString text;
    // "<tu" could still grow into "<turn|>", so only "a " comes out.
    for (int32_t token : folder.encode(QStringLiteral("a <tu")))
        text += stream.add(token);
    EXPECT_EQ(text, QStringLiteral("a ")) << "the start of a possible stop text is held back";
    // With "<turt" the match is ruled out and the held text is released, but the new "<" at the
    // end may open a stop text again and waits for finish().
    for (int32_t token : folder.encode(QStringLiteral("rtle <")))
        text += stream.add(token);
    EXPECT_EQ(text, QStringLiteral("a <turtle "));
    text += stream.finish();
    EXPECT_EQ(text, QStringLiteral("a <turtle <"));
    EXPECT_FALSE(stream.stopped());
}

TEST(AnswerStreamTest, SpecialTokensLeaveNoTextButTheCleanupsControlTokensStay)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    AnswerStream stream(*folder.tokenizer, {QStringLiteral("<turn|>")});
    std::vector<int32_t> tokens = folder.encode(QStringLiteral("Hello"));
    for (const char* special : {"<pad>", "<image_soft_token>", "<start_of_image>", "<unk>"})
        tokens.push_back(folder.id(QString::fromLatin1(special)));
    tokens = tokens + folder.encode(QStringLiteral(" there"));
    // A special token at the very end checks that it adds nothing to the text that finish()
    // completes either.
    tokens.push_back(folder.id(QStringLiteral("<pad>")));
    QString text;
    for (int32_t token : tokens)
        text += stream.add(token);
    text += stream.finish();
    EXPECT_EQ(text, QStringLiteral("Hello there"));
}

namespace {

// A tokenizer of whole words, some of them special, as a model family whose
// control tokens are single tokens has them.
class WordTokenizer final : public LanguageModelTokenizer
{
public:
    struct Word
    {
        QString text;
        bool special;
    };
    // An id is the word's position in this list, so tests name tokens by index.
    explicit WordTokenizer(QList<Word> words) : m_words(std::move(words)) {}

    QList<int> encode(const QString&, bool) const override { return {}; }
    // Ids outside the list are skipped without an error, and special words only when the caller
    // asks for it.
    QString decode(const QList<int>& ids, bool skipSpecialTokens) const override
    {
        QString text;
        for (int id : ids) {
            if (id >= 0 && id < m_words.size() && !(skipSpecialTokens && m_words[id].special))
                text += m_words[id].text;
        }
        return text;
    }
    std::optional<int> convertTokenToId(const QString& token) const override
    {
        for (int i = 0; i < m_words.size(); ++i) {
            if (m_words[i].text == token)
                return i;
        }
        return std::nullopt;
    }
    // An id outside the list gives an empty string, not nullopt, because value() falls back to a
    // default Word.
    std::optional<QString> convertIdToToken(int id) const override { return m_words.value(id).text; }
    QString bosToken() const override { return {}; }
    QString eosToken() const override { return {}; }
    QString unknownToken() const override { return {}; }
    ChatResult applyChatTemplate(const QVariantList&, const QVariantList&, const QVariantMap&) const override
    {
        return {};
    }

private:
    QList<Word> m_words;
};

} // namespace

TEST(AnswerStreamTest, ControlTokensThatAreSpecialTokensReachTheCleanup)
{
    const WordTokenizer tokenizer({{"<|channel>", true},
                                   {"thought\n", false},
                                   {"Let me see.", false},
                                   {"<channel|>", true},
                                   {"The answer.", false},
                                   {"<pad>", true},
                                   {"<turn|>", true},
                                   {" more", false}});
    AnswerStream stream(tokenizer, {QStringLiteral("<turn|>")});
    QString text;
    // Token 5 is "<pad>" and must vanish in both places; token 6 is the stop text, so the loop
    // ends before 7 and " more" is never added.
    for (int token : {0, 1, 2, 3, 5, 4, 5, 6, 7}) {
        text += stream.add(token);
        if (stream.stopped())
            break;
    }
    text += stream.finish();
    EXPECT_TRUE(stream.stopped()) << "a stop text that is a special token still stops the answer";
    // The channel markers are special like "<pad>", yet they must stay in the text: without them
    // the cleanup could not tell the thought from the answer.
    EXPECT_EQ(text, QStringLiteral("<|channel>thought\nLet me see.<channel|>The answer."));
    EXPECT_EQ(AnswerCleanup::cleaned(text), QStringLiteral("The answer."));
}
