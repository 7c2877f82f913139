/*
 * Checks the JSON5 parser from text to QVariant tree: the kinds of the values, the extensions over
 * plain JSON, the error messages, the bounds on depth and size, and repeated keys. Most cases go
 * through two helpers, one that expects a value and returns it, and one that expects a refusal and
 * returns its message. The options handed to the parser select the rules; the default ones accept
 * JSON5 and let a repeated key pass.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

#include "ai/runtime/Json5Reader.h"
#include "tests/support/QtPrinters.h"

namespace {

// A refusal is recorded as a non-fatal failure with the parser's message. The caller then gets an
// invalid QVariant, so its own comparisons still run.
QVariant parsed(const QByteArray& text, const Json5Reader::Options& options = {})
{
    QString error;
    const std::optional<QVariant> value = Json5Reader::parse(text, options, &error);
    EXPECT_TRUE(value) << text.toStdString() << ": " << error.toStdString();
    return value.value_or(QVariant());
}

// Acceptance is recorded as a failure here, so a caller that only wants the refusal may drop the
// result.
QString errorOf(const QByteArray& text, const Json5Reader::Options& options = {})
{
    QString error;
    const std::optional<QVariant> value = Json5Reader::parse(text, options, &error);
    EXPECT_FALSE(value) << text.toStdString() << " was accepted";
    return error;
}

// JSON null is a valid QVariant that holds a null pointer, unlike the invalid QVariant that
// parsed() returns on failure.
const QVariant kNull = QVariant::fromValue(nullptr);

} // namespace

TEST(Json5ReaderTest, ValuesKeepTheirKinds)
{
    const QVariant value = parsed(R"({"a": 1, "b": [true, false, null], "c": "x", "d": -2.5, "e": {}})");
    const QVariantMap map = value.toMap();
    // The type is checked apart from the value because QVariant's comparison converts between
    // numeric types, so 1 and 1.0 would pass as equal.
    EXPECT_EQ(map.value("a").typeId(), QMetaType::LongLong);
    EXPECT_EQ(map.value("b"), (QVariantList{true, false, kNull}));
    EXPECT_EQ(map.value("b").toList().at(2).typeId(), QMetaType::Nullptr);
    EXPECT_EQ(map.value("c"), QVariant(QStringLiteral("x")));
    EXPECT_EQ(map.value("d").typeId(), QMetaType::Double);
    EXPECT_EQ(map.value("d").toDouble(), -2.5);
    EXPECT_EQ(map.value("e"), QVariant(QVariantMap()));
    EXPECT_FALSE(map.contains("f"));
}

TEST(Json5ReaderTest, ReadsWhatJson5Allows)
{
    const struct
    {
        QByteArray text;
        QVariant expected;
    } cases[] = {
        {"// comment\n{ /* inline */ \"a\": 1 // trailing\n}", QVariantMap{{"a", 1LL}}},
        {"{\"a\": [1, 2,], }", QVariantMap{{"a", QVariantList{1LL, 2LL}}}},
        {"{key: 'it\\'s', $x_1: \"y\"}", QVariantMap{{"key", "it's"}, {"$x_1", "y"}}},
        {"[0x1F, -0x10, +3, .5, 5., 1e3, -7]", QVariantList{31LL, -16LL, 3LL, 0.5, 5.0, 1000.0, -7LL}},
        {"9223372036854775808", 9223372036854775808.0},
        {R"("\u00e9\ud83d\ude00\n\t\"\\\/")", QString::fromUtf8("é😀\n\t\"\\/")},
        {"'\\x41\\v\\0'", QString::fromUtf8("A\v") + QChar(0)},
        {"\"a\\\nb\"", "ab"},
        {"\"caf\xc3\xa9\"", QString::fromUtf8("café")},
        {"\xc2\xa0[1]\xe2\x80\xa8", QVariantList{1LL}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.expected) << c.text.toStdString();

    // NaN is unequal to itself, so these values are tested one by one instead of in the table.
    const QVariantList special = parsed("[NaN, Infinity, -Infinity, +Infinity]").toList();
    ASSERT_EQ(special.size(), 4);
    EXPECT_TRUE(std::isnan(special[0].toDouble()));
    EXPECT_EQ(special[1].toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(special[2].toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(special[3].toDouble(), std::numeric_limits<double>::infinity());
}

TEST(Json5ReaderTest, RefusesMalformedTextWithItsPlace)
{
    const struct
    {
        QByteArray text;
        const char* message;
    } cases[] = {
        {"", "unexpected end of text"},
        {"{\"a\": 1", "unterminated object"},
        {"{\"a\" 1}", "\":\" expected"},
        {"[1 2]", "\",\" or \"]\" expected"},
        {"[1, 2", "unterminated array"},
        {"/* open", "unterminated comment"},
        {"\"abc", "unterminated string"},
        {"\"a\\u12\"", "a hexadecimal digit expected"},
        {"\"\\ud800\"", "a lone high surrogate"},
        {"\"\\udc00\"", "a lone low surrogate"},
        {"\"a\x01z\"", "a control character inside a string"},
        {"\"a\xff\"", "invalid UTF-8"},
        {"\"\xed\xa0\x80\"", "invalid UTF-8"},
        {"01", "a value expected"},
        {"nul", "a value expected"},
        {"truex", "a value expected"},
        {"-", "a value expected"},
        {"[1] x", "unexpected text after the value"},
        {"{\n  \"a\": x\n}", "line 2, column 8: a value expected"},
    };
    for (const auto& c : cases) {
        const QString error = errorOf(c.text);
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.text.toStdString() << " gave " << error.toStdString();
    }
}

TEST(Json5ReaderTest, BoundsDepthAndSize)
{
    Json5Reader::Options options;
    options.maxDepth = 64;
    // The limit is inclusive: 64 levels pass and 65 are refused.
    EXPECT_TRUE(Json5Reader::parse(QByteArray(64, '[') + QByteArray(64, ']'), options, nullptr));
    EXPECT_TRUE(errorOf(QByteArray(65, '[') + QByteArray(65, ']'), options).contains("nested deeper than 64 levels"));
    // Far deeper than any stack would take if each level were followed.
    EXPECT_TRUE(errorOf(QByteArray(1000000, '['), options).contains("nested deeper than 64 levels"));
    EXPECT_TRUE(errorOf(QByteArray("{\"a\":") + QByteArray(100000, '['), options).contains("nested deeper"));

    // The text below is 12 bytes long.
    options.maxBytes = 10;
    EXPECT_TRUE(errorOf("[1, 2, 3, 4]", options).contains("more than the 10 accepted"));
}

TEST(Json5ReaderTest, StrictModeRefusesTheAllowances)
{
    Json5Reader::Options strict;
    strict.json5 = false;
    // Each text would be plain JSON but for one allowance, so an accepted one points at the rule
    // that was not enforced.
    const QByteArray refused[] = {"// c\n[]", "[1,]", "{\"a\": 1,}", "[NaN]", "[Infinity]", "['a']", "{a: 1}",
                                  "[0x10]",   "[+1]", "[.5]",        "[5.]",  "[\"\\x41\"]", "\xc2\xa0[]"};
    for (const QByteArray& text : refused)
        errorOf(text, strict);
    EXPECT_EQ(parsed(" {\"a\": [1.5e2, -0, \"\\u0041\"]} ", strict),
              QVariant(QVariantMap{{"a", QVariantList{150.0, 0LL, "A"}}}));
}

TEST(Json5ReaderTest, DuplicateKeysAreRefusedOnlyWhenAsked)
{
    EXPECT_EQ(parsed("{\"a\": 1, \"a\": 2}"), QVariant(QVariantMap{{"a", 2LL}}));
    Json5Reader::Options options;
    options.rejectDuplicateKeys = true;
    // The repeat is the second "a" at the top level; the one under "b" belongs to another object.
    EXPECT_TRUE(errorOf("{\"a\": 1, \"b\": {\"a\": 1}, \"a\": 2}", options).contains("the key \"a\" appears twice"));
}
