/*
 * Runs a table of raw model answers through AnswerCleanup::cleaned and compares each result with
 * the expected text. The rows cover channel blocks, control tokens and whitespace, including
 * blocks that are incomplete or malformed. The single test walks the table and prints a row's
 * description when it fails.
 */
#include <gtest/gtest.h>

#include "ai/engine/AnswerCleanup.h"
#include "tests/support/QtPrinters.h"

namespace {

struct CleanupCase
{
    const char* answer;
    const char* cleaned;
    const char* what;
};

// In the fourth row the "<" in the header keeps the block from matching, so only its two markers
// go: "a<b\nc" and "d" join to "a<b\ncd".
const CleanupCase kCases[] = {
    {"<|channel>thought\nLet me see.<channel|>The sentence.<turn|>", "The sentence.",
     "a channel block and a closing turn around a sentence"},
    {"<|channel>thought\nOne.<channel|>A<|channel>thought\nTwo\nlines<channel|>B", "AB", "two blocks, both removed"},
    {"<|channel>a\nb<|turn>c<channel|>d", "d", "a block's content may hold anything"},
    {"<|channel>a<b\nc<channel|>d", "a<b\ncd", "a header with \"<\" is no block; its tokens still go"},
    {"<|channel>no line break<channel|>x", "no line breakx", "a header without a line break is no block"},
    {"<|channel>open\nnever closed", "open\nnever closed", "an unclosed block keeps its text"},
    {"  \n\t ", "", "only whitespace"},
    {"<|turn><turn|><|tool_call><tool_call|><|tool_response><tool_response|><|think|>\n", "",
     "only control tokens"},
    {"<|tu<turn|>rn>x", "<|turn>x", "tokens go one after the other: one formed by a later removal stays"},
    {"\n  Plain answer, kept.  \n", "Plain answer, kept.", "trimmed at both ends"},
};

} // namespace

TEST(AnswerCleanupTest, RemovesChannelBlocksAndControlTokensThenTrims)
{
    for (const CleanupCase& c : kCases)
        EXPECT_EQ(AnswerCleanup::cleaned(QString::fromUtf8(c.answer)), QString::fromUtf8(c.cleaned)) << c.what;
}
