// Chat templates render exactly as the reference template engine renders them
// (trim_blocks and lstrip_blocks on); what the renderer does not know fails
// instead of rendering something else.

#include <limits>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "ai/tokenizer/ChatTemplate.h"
#include "tests/ai/tokenizer/TokenizerTestData.h"
#include "tests/support/QtPrinters.h"

using namespace TokenizerTestData;

// Runs the cases of template-cases.json, each holding a name, a template, a context and either the
// expected output or an "error" key. Every case has to parse first, the ones with an error
// included, so the failures listed there are failures of rendering and not of parsing.
TEST(ChatTemplateTest, RendersAsTheReferenceEngine)
{
    const QJsonArray cases = readJson(fixture(QStringLiteral("template-cases.json"))).toArray();
    // A fixture that is not a JSON array comes out of toArray() empty, and the loop would then
    // pass without having compared anything.
    ASSERT_GE(cases.size(), 20);
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        SCOPED_TRACE(c.value(QStringLiteral("name")).toString().toStdString());
        const ChatTemplate chatTemplate(c.value(QStringLiteral("template")).toString());
        ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
        const ChatTemplate::Result result = chatTemplate.render(c.value(QStringLiteral("context")).toObject().toVariantMap());
        // Only the presence of the key counts: the message is not compared, and the text is
        // printed just to show what was rendered by mistake.
        if (c.contains(QStringLiteral("error"))) {
            EXPECT_FALSE(result.ok()) << result.text.toStdString();
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.text, c.value(QStringLiteral("output")).toString());
    }
}

TEST(ChatTemplateTest, RaiseExceptionFailsTheRenderWithItsMessage)
{
    // The condition compares two booleans: "is a user turn" and "stands at an even place". A user
    // turn at index 0 gives true != true, so nothing is raised; a second user turn at index 1
    // gives true != false, and the render fails.
    const ChatTemplate chatTemplate(
        QStringLiteral("{% for m in messages %}{% if (m['role'] == 'user') != (loop.index0 % 2 == 0) %}"
                       "{{ raise_exception('Conversation roles must alternate') }}{% endif %}{{ m['content'] }}"
                       "{% endfor %}"));
    ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
    // The content repeats the role, so the rendered text shows which turns were written and in
    // what order.
    const auto turn = [](const char* role) {
        return QVariantMap{{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), QLatin1String(role)}};
    };
    const auto good = chatTemplate.render({{QStringLiteral("messages"), QVariantList{turn("user"), turn("assistant")}}});
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.text, QStringLiteral("userassistant"));
    const auto bad = chatTemplate.render({{QStringLiteral("messages"), QVariantList{turn("user"), turn("user")}}});
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error, QStringLiteral("Conversation roles must alternate"));
    // The first turn had already written "user" when the second one raised. That partial text must
    // not reach the caller along with the error.
    EXPECT_TRUE(bad.text.isEmpty());
}

TEST(ChatTemplateTest, JsonNullIsNoneAndAnAbsentKeyIsUndefined)
{
    // Four answers in one render: 'a' is present with a null value, 'b' is not in the map. Null
    // counts as defined and as none, while the absent key is neither. Booleans are written as True
    // and False, capitalised.
    const ChatTemplate chatTemplate(
        QStringLiteral("{{ m['a'] is none }}/{{ m['a'] is defined }}/{{ m['b'] is none }}/{{ m['b'] is defined }}"));
    // QVariant::fromValue(nullptr) is what Qt makes of a JSON null, so this is the value a
    // template meets when its context was read from JSON. An invalid QVariant would be another
    // case.
    const auto result = chatTemplate.render(
        {{QStringLiteral("m"), QVariantMap{{QStringLiteral("a"), QVariant::fromValue(nullptr)}}}});
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.text, QStringLiteral("True/True/False/False"));
}

// Covers two moments of refusal: the first list must leave the template invalid as soon as it is
// constructed, the second must construct well and fail only once render() meets the values of the
// context.
TEST(ChatTemplateTest, RefusesWhatItDoesNotKnow)
{
    // Parsed, then refused: each would otherwise render something the model was not meant to see.
    const char* const unparsed[] = {
        "{{ name | upper }}",
        "{{ name | trim('x') }}",
        "{{ 'a' ~ 'b' }}",
        "{{ 3 - 1 }}",
        "{{ 3 * 2 }}",
        "{{ 'a' in 'abc' }}",
        "{{ 'a' not in 'abc' }}",
        "{{ [1, 2] }}",
        "{{ {'a': 1} }}",
        "{{ (1, 2) }}",
        "{{ name.strip() }}",
        "{{ x is divisibleby 3 }}",
        "{{ x is mapping }}",
        "{% for a, b in pairs %}{% endfor %}",
        "{% for x in xs if x %}{% endfor %}",
        "{% for x in xs %}{% else %}{% endfor %}",
        "{% set ns = namespace(found=false) %}",
        "{% set ns.found = true %}",
        "{% set block %}x{% endset %}",
        "{% macro f() %}{% endmacro %}",
        "{% generation %}x{% endgeneration %}",
        "{% raw %}x{% endraw %}",
        "{% if x %}",
        "{% endif %}",
        "{{ 'unterminated }}",
        "{# no end",
        "{{ 0x1F }}",
        "{{ raise_exception(message='x') }}",
    };
    for (const char* source : unparsed) {
        SCOPED_TRACE(source);
        const ChatTemplate chatTemplate(QString::fromUtf8(source));
        EXPECT_FALSE(chatTemplate.isValid());
        EXPECT_FALSE(chatTemplate.errorString().isEmpty());
        // Rendering an invalid template is allowed and reports a failure, so a caller that did not
        // ask isValid() first still gets no text.
        EXPECT_FALSE(chatTemplate.render({}).ok());
    }

    // Parsed, but failing when they meet such values.
    const QVariantMap context = {
        {QStringLiteral("list"), QVariantList{1, 2}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), 1}}},
        {QStringLiteral("text"), QStringLiteral("abc")},
        {QStringLiteral("number"), 3},
    };
    // The syntax is supported in all of these; it is the value that does not fit. The name
    // "missing" is absent from the context and so undefined, "number % 0" is 3 % 0, and a slice
    // with step 0 would never advance.
    const char* const failing[] = {
        "{{ list }}",
        "{{ map }}",
        "{% for x in list %}{{ loop }}{% endfor %}",
        "{% for x in list %}{{ loop.cycle }}{% endfor %}",
        "{{ missing.attribute }}",
        "{{ missing['key'] }}",
        "{{ missing + 'x' }}",
        "{{ text + number }}",
        "{{ text % number }}",
        "{{ number % 0 }}",
        "{{ text < number }}",
        "{{ number | length }}",
        "{% for x in number %}{% endfor %}",
        "{{ text[::0] }}",
        "{{ text['a':] }}",
        "{{ -text }}",
    };
    for (const char* source : failing) {
        SCOPED_TRACE(source);
        const ChatTemplate chatTemplate(QString::fromUtf8(source));
        // Keeps the two lists apart: a template refused while parsing would also fail to render,
        // and the test would then pass for the wrong reason.
        ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
        const auto result = chatTemplate.render(context);
        EXPECT_FALSE(result.ok()) << result.text.toStdString();
        EXPECT_FALSE(result.error.isEmpty());
    }
}

// Nesting that recursion would have to follow is limited while the template is parsed, so that a
// deep one ends in an invalid template and not in an exhausted stack.
TEST(ChatTemplateTest, DeepNestingFailsCleanly)
{
    // The 5000 opening brackets are matched by 5000 closing ones, which leaves the depth as the
    // only reason to refuse.
    const QString deep = QStringLiteral("{{ ") + QString(5000, QLatin1Char('(')) + QLatin1Char('1')
                         + QString(5000, QLatin1Char(')')) + QStringLiteral(" }}");
    EXPECT_FALSE(ChatTemplate(deep).isValid());
    QString blocks;
    // Blocks left open are refused at any depth. What 5000 of them add is that the constructor has
    // to come back at all.
    for (int i = 0; i < 5000; ++i)
        blocks += QStringLiteral("{% if true %}");
    EXPECT_FALSE(ChatTemplate(blocks).isValid());
    // The limit must leave room for the nesting of ordinary templates.
    EXPECT_TRUE(ChatTemplate(QStringLiteral("{{ ((((1)))) }}")).isValid());
}

// Steps and bounds near the ends of the 64-bit range must neither overflow nor lead outside the
// text or list, and the result must still be the one that unlimited integers would give.
TEST(ChatTemplateTest, SlicesOfAnyStepStayInsideTheirValue)
{
    const QVariantMap context = {
        {QStringLiteral("text"), QStringLiteral("abcde")},
        {QStringLiteral("list"), QVariantList{1, 2, 3}},
    };
    struct Case
    {
        const char* source;
        const char* output;
    };
    // With step 9223372036854775807, going on from index 1 would pass the largest 64-bit number,
    // so the slice has to stop after "b". Bounds outside the value are clamped: over "abcde" the
    // fourth case visits 0, 2, 4 and gives "ace", the fifth starts at 4 and visits 4, 2, 0 for
    // "eca". A start behind the end, as in [4:1], gives an empty text. Lists follow the same
    // rules: every second element of 1, 2, 3 from the back is 3, then 1.
    const Case cases[] = {
        {"{{ 'abc'[1::9223372036854775807] }}", "b"},
        {"{{ 'abc'[::9223372036854775807] }}", "a"},
        {"{{ 'abc'[2::-9223372036854775807] }}", "c"},
        {"{{ text[-9223372036854775807:9223372036854775807:2] }}", "ace"},
        {"{{ text[9223372036854775807:-9223372036854775807:-2] }}", "eca"},
        {"{{ text[::-1] }}", "edcba"},
        {"{{ text[1:4] }}", "bcd"},
        {"{{ text[4:1] }}", ""},
        {"{% for x in list[::9223372036854775807] %}{{ x }}{% endfor %}", "1"},
        {"{% for x in list[::-2] %}{{ x }}{% endfor %}", "31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ChatTemplate chatTemplate(QString::fromUtf8(c.source));
        ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
        const auto result = chatTemplate.render(context);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(result.text, QString::fromUtf8(c.output));
    }
    // The smallest number has no opposite.
    const auto negated = ChatTemplate(QStringLiteral("{{ -n }}"))
                             .render({{QStringLiteral("n"), std::numeric_limits<qlonglong>::min()}});
    // Negating -9223372036854775808 would need 9223372036854775808, one more than the type can
    // hold, so the render has to fail.
    EXPECT_FALSE(negated.ok()) << negated.text.toStdString();
}

// A template comes with the model's files: one that loops or doubles a text
// without end fails early, instead of taking the machine's memory or time.
TEST(ChatTemplateTest, RunawayTemplatesFailWithinTheirBudget)
{
    // Four characters doubled 22 times make 4 * 4194304 = 16777216 characters, from a template of
    // only a few hundred.
    QString doubling = QStringLiteral("{% set t = 'abcd' %}");
    for (int i = 0; i < 22; ++i)
        doubling += QStringLiteral("{% set t = t + t %}");
    // Only the length is written, so the output stays tiny and the growth of the variable itself
    // has to be what counts against the budget.
    doubling += QStringLiteral("{{ t | length }}");
    // Each loop runs over the 120 characters of the text, so the innermost body would write 120 *
    // 120 * 120 = 1728000 dots. That is less than the long page further down, which must render: a
    // fixed limit on output length alone could not tell the two apart.
    const QString loops = QStringLiteral("{% for a in text %}{% for b in text %}{% for c in text %}.{% endfor %}"
                                         "{% endfor %}{% endfor %}");
    // The list grows from 20 to 40, 80 and 160 elements, and three loops over it make 160 * 160 *
    // 160 = 4096000 rounds. They write nothing, so the rounds themselves have to be limited.
    const QString lists = QStringLiteral("{% set l = list + list %}{% set l = l + l %}{% set l = l + l %}"
                                         "{% for x in l %}{% for y in l %}{% for z in l %}{% endfor %}{% endfor %}"
                                         "{% endfor %}");
    const QVariantMap context = {
        {QStringLiteral("text"), QString(120, QLatin1Char('x'))},
        {QStringLiteral("list"), QVariantList(20, 1)},
    };
    for (const QString& source : {doubling, loops, lists}) {
        // The doubling source repeats one statement 22 times; its first 80 characters are enough
        // to tell the three apart.
        SCOPED_TRACE(source.left(80).toStdString());
        const ChatTemplate chatTemplate(source);
        // All three are well-formed, and their cost shows only while they are rendered.
        ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
        const auto result = chatTemplate.render(context);
        EXPECT_FALSE(result.ok()) << result.text.size() << " characters";
        // Whatever was written before the budget ran out is dropped, as with any other failure.
        EXPECT_TRUE(result.text.isEmpty());
    }

    // A long page as the prompt is what the budget is there for, and it renders.
    const ChatTemplate chat(QStringLiteral("{% for m in messages %}<{{ m['role'] }}>{{ m['content'] | trim }}"
                                           "{% if m['content'] | length > 0 %}.{% endif %}{% endfor %}"));
    const QString page(2'000'000, QLatin1Char('w'));
    const auto rendered = chat.render({{QStringLiteral("messages"),
                                        QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                                                 {QStringLiteral("content"), page}}}}});
    ASSERT_TRUE(rendered.ok()) << rendered.error.toStdString();
    // Seven characters are added to the page: six for "<user>" and one for the dot. The page holds
    // no white space, so trim takes nothing away.
    EXPECT_EQ(rendered.text.size(), page.size() + 7);
}
