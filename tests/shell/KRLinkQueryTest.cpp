/*
 * Checks percent-decoding of link text and the reading of one argument from a link's query. A
 * simple decoder kept here handles one run of escapes at a time, and the decoder under test is
 * compared with it on a table of chosen cases and on 5000 pseudo-random strings. A last test sends
 * about a million characters through encoding and back.
 */
#include <random>

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QUrl>

#include "shell/helpers/KRLinkQuery.h"

namespace {

// Decodes as the links have always been decoded, a decoder for each run of
// escapes: the reference the one-pass decoder must agree with.
QString decodedRunByRun(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    // Gives 0 to 15 for a hex digit in either case and -1 for other characters; the loop below
    // relies on the sign.
    const auto hex = [](QChar c) {
        const QString digits = QStringLiteral("0123456789abcdef");
        return int(digits.indexOf(c.toLower()));
    };
    QString decoded;
    QByteArray run;
    // Turns the bytes gathered so far into text and tells whether they were valid UTF-8. An empty
    // run succeeds, so the loop can call this before each ordinary character.
    const auto flush = [&] {
        if (run.isEmpty())
            return true;
        // Stateless makes a sequence cut short at the end of the run an error instead of holding
        // it back for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        decoded += decoder.decode(run);
        run.clear();
        return !decoder.hasError();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hex, or the percent sign is ordinary text. In "%%41%" the
        // first sign is followed by another, "%41" becomes "A", and the last has no digits, giving
        // "%A%".
        if (text.at(i) == QLatin1Char('%') && i + 2 < text.size() && hex(text.at(i + 1)) >= 0 &&
            hex(text.at(i + 2)) >= 0) {
            run.append(char(hex(text.at(i + 1)) * 16 + hex(text.at(i + 2))));
            i += 2;
            continue;
        }
        // One bad run gives up the whole text, including escapes already decoded before it.
        if (!flush())
            return text;
        decoded += text.at(i);
    }
    return flush() ? decoded : text;
}

} // namespace

TEST(KRLinkQueryTest, DecodesEscapesOnceAndKeepsWhatIsNotUTF8AsWritten)
{
    const QString lone(QChar(0xDC00));
    const struct
    {
        QString text;
        QString decoded;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("a+b"), QStringLiteral("a+b")}, // "+" is no space here
        {QStringLiteral("a%2Bb"), QStringLiteral("a+b")},
        {QStringLiteral("%252B"), QStringLiteral("%2B")}, // once only
        {QStringLiteral("100%"), QStringLiteral("100%")},
        {QStringLiteral("%zz%4"), QStringLiteral("%zz%4")},
        {QStringLiteral("%%41%"), QStringLiteral("%A%")},
        {QStringLiteral("%e2%82%AC and %C3%A9"), QStringLiteral("\u20AC and \u00E9")},
        {QStringLiteral("%F0%9F%91%8D"), QStringLiteral("\U0001F44D")},
        {QStringLiteral("\u00E9 %41 ") + lone, QStringLiteral("\u00E9 A ") + lone}, // text between escapes as it is
        {QStringLiteral("%E2%82x%AC"), QStringLiteral("%E2%82x%AC")}, // a character cut by a letter: not UTF-8
        {QStringLiteral("ok %FF"), QStringLiteral("ok %FF")},
        {QStringLiteral("%ED%A0%80"), QStringLiteral("%ED%A0%80")}, // an encoded surrogate
        {QStringLiteral("%C0%AF"), QStringLiteral("%C0%AF")},       // an overlong "/"
        {QStringLiteral("%00%7F"), QString(QChar(0)) + QChar(0x7F)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRLinkQuery::percentDecoded(c.text), c.decoded) << c.text.toStdString();
        EXPECT_EQ(KRLinkQuery::percentDecoded(c.text), decodedRunByRun(c.text)) << c.text.toStdString();
        // The argument sits between another parameter and a fragment, so neither may leak into the
        // value. No decoded case holds "#", so indexOf gives -1 and left(-1) keeps the whole
        // string.
        EXPECT_EQ(KRLinkQuery::queryArgument(QStringLiteral("quillby://post?a=1&text=") + c.text + QStringLiteral("#f"),
                                             QStringLiteral("text")),
                  c.decoded.left(c.decoded.indexOf(QLatin1Char('#'))))
            << c.text.toStdString();
    }
}

TEST(KRLinkQueryTest, AgreesWithDecodingRunByRunOnMixedPieces)
{
    // Several pieces are halves of a character: "%C3" then "%A9" is valid, the reverse order is
    // not.
    const QString pieces[] = {
        QStringLiteral("%"),   QStringLiteral("%4"),  QStringLiteral("%41"), QStringLiteral("%C3"),
        QStringLiteral("%A9"), QStringLiteral("%E2%82%AC"), QStringLiteral("%EF%BB%BF"), QStringLiteral("%FF"),
        QStringLiteral("%F0%9F"), QStringLiteral("%91%8D"), QStringLiteral("a"), QStringLiteral("+"),
        QStringLiteral("\u00E9"), QString(QChar(0xD83D)), QStringLiteral("%zz"), QStringLiteral("%20"),
    };
    // The fixed seed repeats the engine's sequence, so a failing string can come up again.
    std::mt19937 random(55);
    std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int i = 0; i < 5000; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        ASSERT_EQ(KRLinkQuery::percentDecoded(text), decodedRunByRun(text)) << text.toStdString();
    }
}

TEST(KRLinkQueryTest, ALongTextComesBackWhole)
{
    // As long as the largest link another start can hand over, of every kind of character.
    QString text;
    const QString sentence = QStringLiteral("Caf\u00E9 & 100% \"more\" + \U0001F44D #tag?\n");
    while (text.size() < (1 << 20))
        text += sentence;
    // The raw "&", "#" and "+" would be read as link syntax or ambiguous text; encoding them keeps
    // the argument in one piece.
    const QString link = QStringLiteral("quillby://post?text=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
    EXPECT_EQ(KRLinkQuery::queryArgument(link, QStringLiteral("text")), text);
    EXPECT_EQ(KRLinkQuery::percentDecoded(QString::fromLatin1(QUrl::toPercentEncoding(text))), text);
}
