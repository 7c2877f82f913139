// The streaming reader behind the tokenizer files: strings come out exactly,
// and anything malformed or hostile is an error, never a crash.

#include <string>

#include <gtest/gtest.h>

#include "ai/tokenizer/JsonCursor.h"

// Checks the decoded bytes against a std::string and not a C string, because one of the values
// contains a zero byte, at which a C string would end.
TEST(JsonCursorTest, ReadsStringsExactly)
{
    struct Case
    {
        const char* json;
        std::string value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20ac")", "A\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {"\"\xE2\x96\x81\xF0\x9F\x98\x80\"", "\xE2\x96\x81\xF0\x9F\x98\x80"},
        {R"("\u0000x")", std::string("\0x", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        JsonCursor cursor(c.json);
        std::string value;
        EXPECT_TRUE(cursor.readString(value)) << cursor.error();
        EXPECT_EQ(value, c.value);
        // Reading has to consume the closing quote too, or the next read would start on it.
        EXPECT_TRUE(cursor.atEnd());
    }
}

TEST(JsonCursorTest, RefusesMalformedInput)
{
    // In the UTF-8 cases, C3 opens a two-byte sequence which the closing quote cannot complete, C0
    // AF is a two-byte spelling of the one-byte "/", and ED A0 80 encodes the surrogate D800,
    // which UTF-8 does not allow.
    const char* const strings[] = {
        R"("\ud83d")",       // lone high surrogate
        R"("\ude00")",       // lone low surrogate
        R"("\ud83dx")",      // high surrogate without its pair
        R"("\x41")",         // not a JSON escape
        R"("\u12G4")",       // bad hex digit
        "\"a\nb\"",          // raw control character
        "\"\xC3\"",          // truncated UTF-8
        "\"\xC0\xAF\"",      // overlong UTF-8
        "\"\xED\xA0\x80\"",  // an encoded surrogate
        "\"unterminated",
    };
    for (const char* json : strings) {
        SCOPED_TRACE(json);
        JsonCursor cursor(json);
        std::string value;
        EXPECT_FALSE(cursor.readString(value));
        // The failure stays on the cursor, so a caller may also look for it after a series of
        // reads.
        EXPECT_TRUE(cursor.failed());
    }

    const char* const documents[] = {
        "{\"a\": 1,}", "{\"a\" 1}", "[1 2]", "[1,]", "{\"a\": tru}", "{\"a\": -}", "{", "[",
    };
    for (const char* json : documents) {
        SCOPED_TRACE(json);
        JsonCursor cursor(json);
        // A malformed document may fail inside skipValue() or leave something behind it. Either
        // will do, which is why both calls are needed to accept a document as complete.
        EXPECT_FALSE(cursor.skipValue() && cursor.atEnd());
    }
}

// Walks a document in the order the cursor needs: beginObject() or beginArray() first, then
// nextKey() or nextElement() before each value, and every value read or skipped before moving on.
TEST(JsonCursorTest, ReadsObjectsArraysAndIntegers)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: read through one it would come out
    // as 9007199254740992.
    JsonCursor cursor(R"( {"a": [1, -2, 9007199254740993], "b": {"c": null, "d": true}, "e": 1.5} )");
    ASSERT_TRUE(cursor.beginObject());
    std::string key;
    ASSERT_TRUE(cursor.nextKey(key));
    EXPECT_EQ(key, "a");
    ASSERT_TRUE(cursor.beginArray());
    int64_t values[3] = {};
    for (int64_t& value : values) {
        ASSERT_TRUE(cursor.nextElement());
        ASSERT_TRUE(cursor.readInteger(value));
    }
    // False here means the end of the array and not an error: the cursor has passed the bracket,
    // and nextKey() goes on with the outer object.
    EXPECT_FALSE(cursor.nextElement());
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -2);
    EXPECT_EQ(values[2], 9007199254740993);
    ASSERT_TRUE(cursor.nextKey(key));
    EXPECT_EQ(key, "b");
    std::string_view raw;
    // Gives the value exactly as written, inner spaces included but without the one after the
    // colon, and moves past it as a read would.
    ASSERT_TRUE(cursor.rawValue(raw));
    EXPECT_EQ(raw, R"({"c": null, "d": true})");
    ASSERT_TRUE(cursor.nextKey(key));
    EXPECT_EQ(key, "e");
    int64_t notAnInteger = 0;
    // 1.5 must not be cut down to 1. A value of the wrong kind puts the cursor in its failed
    // state.
    EXPECT_FALSE(cursor.readInteger(notAnInteger));
    EXPECT_TRUE(cursor.failed());
}

TEST(JsonCursorTest, DeepNestingIsAnErrorNotACrash)
{
    // The brackets balance, so depth is all there is to object to.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    JsonCursor cursor(deep);
    EXPECT_FALSE(cursor.skipValue());
    // The message is checked as well, since the failure alone would not show that the depth limit
    // caused it.
    EXPECT_NE(cursor.error().find("nested too deeply"), std::string::npos);
}
