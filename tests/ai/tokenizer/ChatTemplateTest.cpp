// Chat templates render exactly as the reference template engine renders them
// (trim_blocks and lstrip_blocks on); what the renderer does not know fails
// instead of rendering something else.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "ai/tokenizer/ChatTemplate.h"
#include "tests/ai/tokenizer/TokenizerTestData.h"
#include "tests/support/QtPrinters.h"

using namespace TokenizerTestData;

TEST(ChatTemplateTest, RendersAsTheReferenceEngine)
{
    const QJsonArray cases = readJson(fixture(QStringLiteral("template-cases.json"))).toArray();
    ASSERT_GE(cases.size(), 20);
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        SCOPED_TRACE(c.value(QStringLiteral("name")).toString().toStdString());
        const ChatTemplate chatTemplate(c.value(QStringLiteral("template")).toString());
        ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
        const ChatTemplate::Result result = chatTemplate.render(c.value(QStringLiteral("context")).toObject().toVariantMap());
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
    const ChatTemplate chatTemplate(
        QStringLiteral("{% for m in messages %}{% if (m['role'] == 'user') != (loop.index0 % 2 == 0) %}"
                       "{{ raise_exception('Conversation roles must alternate') }}{% endif %}{{ m['content'] }}"
                       "{% endfor %}"));
    ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
    const auto turn = [](const char* role) {
        return QVariantMap{{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), QLatin1String(role)}};
    };
    const auto good = chatTemplate.render({{QStringLiteral("messages"), QVariantList{turn("user"), turn("assistant")}}});
    EXPECT_TRUE(good.ok());
    EXPECT_EQ(good.text, QStringLiteral("userassistant"));
    const auto bad = chatTemplate.render({{QStringLiteral("messages"), QVariantList{turn("user"), turn("user")}}});
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error, QStringLiteral("Conversation roles must alternate"));
    EXPECT_TRUE(bad.text.isEmpty());
}

TEST(ChatTemplateTest, JsonNullIsNoneAndAnAbsentKeyIsUndefined)
{
    const ChatTemplate chatTemplate(
        QStringLiteral("{{ m['a'] is none }}/{{ m['a'] is defined }}/{{ m['b'] is none }}/{{ m['b'] is defined }}"));
    const auto result = chatTemplate.render(
        {{QStringLiteral("m"), QVariantMap{{QStringLiteral("a"), QVariant::fromValue(nullptr)}}}});
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.text, QStringLiteral("True/True/False/False"));
}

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
        EXPECT_FALSE(chatTemplate.render({}).ok());
    }

    // Parsed, but failing when they meet such values.
    const QVariantMap context = {
        {QStringLiteral("list"), QVariantList{1, 2}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), 1}}},
        {QStringLiteral("text"), QStringLiteral("abc")},
        {QStringLiteral("number"), 3},
    };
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
        ASSERT_TRUE(chatTemplate.isValid()) << chatTemplate.errorString().toStdString();
        const auto result = chatTemplate.render(context);
        EXPECT_FALSE(result.ok()) << result.text.toStdString();
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST(ChatTemplateTest, DeepNestingFailsCleanly)
{
    const QString deep = QStringLiteral("{{ ") + QString(5000, QLatin1Char('(')) + QLatin1Char('1')
                         + QString(5000, QLatin1Char(')')) + QStringLiteral(" }}");
    EXPECT_FALSE(ChatTemplate(deep).isValid());
    QString blocks;
    for (int i = 0; i < 5000; ++i)
        blocks += QStringLiteral("{% if true %}");
    EXPECT_FALSE(ChatTemplate(blocks).isValid());
    EXPECT_TRUE(ChatTemplate(QStringLiteral("{{ ((((1)))) }}")).isValid());
}
