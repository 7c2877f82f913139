#include <gtest/gtest.h>

#include <QStringList>

#include "editor/KRMarkdownSpans.h"

using KRMarkdownSpans::Color;
using KRMarkdownSpans::Font;

namespace {

// Each run as "text|font colour", e.g. "(b|light grey".
QStringList describe(const QString& text)
{
    static const char* const fonts[] = {"regular", "bold", "italic", "light"};
    static const char* const colors[] = {"base", "quote", "link", "grey", "header", "tag", "attr", "value"};
    QStringList runs;
    for (const KRMarkdownSpans::Span& span : KRMarkdownSpans::spans(text)) {
        runs << text.mid(span.start, span.length) + QLatin1Char('|') + QLatin1String(fonts[int(span.font)]) +
                    QLatin1Char(' ') + QLatin1String(colors[int(span.color)]);
    }
    return runs;
}

} // namespace

TEST(KRMarkdownSpansTest, EachMarkupGetsItsFontAndColour)
{
    const struct
    {
        const char* text;
        QStringList runs;
    } cases[] = {
        // Bold: "**" pairs left to right; a third star closes; an open pair runs to the end.
        {"a **b** c", {"**b**|bold base"}},
        {"***", {"***|bold base"}},
        {"****", {"****|bold base"}},
        {"**open", {"**open|bold base"}},
        {"*one* two", {}},
        // Italic: word-initial underscores only, never inside links or names.
        {"a _b_ c", {"_b_|italic base"}},
        {"_it_", {"_it_|italic base"}},
        {"snake_case x_y_", {}},
        {"[a_b](c_d) _e_", {"[a_b]|regular link", "(c_d)|light grey", "_e_|italic base"}},
        {"@user_name _x_", {"@user_name|regular grey", "_x_|italic base"}},
        // Quotes run from a ">" at a line's start to a blank line.
        {"> one\ntwo\n\nthree", {"> one\ntwo|regular quote"}},
        {"x\n> q", {"> q|regular quote"}},
        // Links: the text in the link colour, a target right after it grey and light.
        {"see [link](target) now", {"[link]|regular link", "(target)|light grey"}},
        {"[a](b", {"[a]|regular link", "(b|light grey"}},
        {"[text] (target)", {"[text]|regular link"}},
        {"[open", {"[open|regular link"}},
        // Names: a host part may hold "-" and "."; a final "." or a "-" without a host ends them.
        {"hi @bob!", {"@bob|regular grey"}},
        {"@bob@host-one x", {"@bob@host-one|regular grey"}},
        {"@bob.", {"@bob|regular grey"}},
        {"@first.last y", {"@first.last|regular grey"}},
        {"@bob-x", {"@bob|regular grey"}},
        {"@ x", {}},
        {"a@b", {"@b|regular grey"}},
        // Headers: lines starting with "#", consecutive ones together, bold.
        {"# A\n# B\nbody", {"# A\n# B|bold header"}},
        {"x#y", {}},
        {"text\n#tag", {"#tag|bold header"}},
        // Later passes win: a header line holding a link stays a header.
        {"# see [a](b)", {"# see [a](b)|bold header"}},
        // Tags.
        {"<img src=\"a b.jpg\" alt=\"x\">",
         {"<img|light tag", "src|light attr", "=|light base", "\"a b.jpg\"|regular value", "alt|light attr",
          "=|light base", "\"x\"|regular value", ">|light tag"}},
        {"<br/>", {"/>|light tag"}},
        {"<img src=\"x\" />", {"<img|light tag", "src|light attr", "=|light base", "\"x\"|regular value", "/>|light tag"}},
        {"x < y = z > w", {"<|light tag", "y |light attr", "=|light base", ">|light tag"}},
        {"<p>hi</p>", {"<p>|light tag", "</p>|light tag"}},
        {"an <open tag", {"<open|light tag"}},
        // A tag inside bold text takes the tag's look.
        {"**a <b> c**", {"**a |bold base", "<b>|light tag", " c**|bold base"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(QString::fromUtf8(c.text)), c.runs);
    }
}

TEST(KRMarkdownSpansTest, PlainTextOfAnyLengthStaysPlain)
{
    EXPECT_TRUE(KRMarkdownSpans::spans(QString()).isEmpty());
    EXPECT_TRUE(KRMarkdownSpans::spans(QString(20000, QLatin1Char('w')) + QStringLiteral(" plain, text.\n")).isEmpty());
    // Units outside ASCII are neither letters of names nor markup.
    EXPECT_EQ(describe(QStringLiteral("@bé x")), QStringList{"@b|regular grey"});
}
