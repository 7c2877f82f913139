// The adapter given to the model runtime: everything forwards to the folder's
// tokenizer, except that a folder without a chat template gets the model's
// built-in chat format.

#include <memory>

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/QBRobotsTokenizer.h"
#include "ai/tokenizer/TokenizerLoader.h"
#include "tests/ai/tokenizer/TokenizerTestData.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"

using namespace TokenizerTestData;

namespace {

// Builds a chat message. An invalid variant leaves its key out altogether, so message({}, "a") is
// a message without a role, which is something else than one whose role has the wrong type.
QVariantMap message(const QVariant& role, const QVariant& content)
{
    QVariantMap m;
    if (role.isValid())
        m.insert(QStringLiteral("role"), role);
    if (content.isValid())
        m.insert(QStringLiteral("content"), content);
    return m;
}

// A null text, the default, leaves the key out, while an empty text that is not null would be
// kept. That is how a text part without any text is made.
QVariantMap part(const QString& type, const QString& text = {})
{
    QVariantMap p{{QStringLiteral("type"), type}};
    if (!text.isNull())
        p.insert(QStringLiteral("text"), text);
    return p;
}

// The small tokenizer, with the configuration given.
std::shared_ptr<PreTrainedTokenizer> smallTokenizer(QTemporaryDir& dir, const QJsonObject& config)
{
    // Null when the folder could not be written, so callers check the result before use. The
    // directory belongs to the caller, because its files are deleted together with it.
    return writeFolder(dir, {}, QJsonDocument(config).toJson()) ? TokenizerLoader::load(dir.path()) : nullptr;
}

// Holds no chat template. Tests that need one copy this object and add it.
const QJsonObject kConfig{{QStringLiteral("bos_token"), QStringLiteral("<s>")},
                          {QStringLiteral("eos_token"), QStringLiteral("</s>")},
                          {QStringLiteral("unk_token"), QStringLiteral("<unk>")}};

} // namespace

// The built-in text is made by a static function from the begin token and the messages, so it can
// be checked without loading any tokenizer.
TEST(QBRobotsTokenizerTest, BuiltInChatFormat)
{
    struct Case
    {
        const char* name;
        QVariantList messages;
        QString text;
    };
    const QString bos = QStringLiteral("<bos>");
    // Each message becomes "<|turn>", its role, a line break, its trimmed content and "<turn|>";
    // the opening of a model turn always ends the text, even with no messages. Text parts are
    // trimmed one by one and joined without a space, so " Look: " and an image give
    // "Look:<|image|>". A part of unknown or missing type, or a text part without text, adds
    // nothing. But an entry that is not a map empties the whole content: the image beside "not a
    // part" leaves no placeholder.
    const Case cases[] = {
        {"a system turn and a user turn",
         {message(QStringLiteral("system"), QStringLiteral("You are a helpful assistant.")),
          message(QStringLiteral("user"), QStringLiteral("  Say hello.\n"))},
         "<bos><|turn>system\nYou are a helpful assistant.<turn|>\n<|turn>user\nSay hello.<turn|>\n<|turn>model\n"},
        {"assistant becomes model",
         {message(QStringLiteral("user"), QStringLiteral("Hi")), message(QStringLiteral("assistant"), QStringLiteral("Hello!"))},
         "<bos><|turn>user\nHi<turn|>\n<|turn>model\nHello!<turn|>\n<|turn>model\n"},
        {"no role, or a role that is not text, is user",
         {message({}, QStringLiteral("a")), message(7, QStringLiteral("b")), message(QStringLiteral("tool"), QStringLiteral("c"))},
         "<bos><|turn>user\na<turn|>\n<|turn>user\nb<turn|>\n<|turn>tool\nc<turn|>\n<|turn>model\n"},
        {"parts of every type",
         {message(QStringLiteral("user"),
                  QVariantList{part(QStringLiteral("text"), QStringLiteral(" Look: ")), part(QStringLiteral("image")),
                               part(QStringLiteral("audio")), part(QStringLiteral("video")),
                               part(QStringLiteral("text"), QStringLiteral("\tthanks\n")), part(QStringLiteral("file")),
                               QVariantMap{{QStringLiteral("text"), QStringLiteral("no type")}}, part(QStringLiteral("text"))})},
         "<bos><|turn>user\nLook:<|image|><|audio|><|video|>thanks<turn|>\n<|turn>model\n"},
        {"content that is missing or of another kind is empty",
         {message(QStringLiteral("user"), {}), message(QStringLiteral("user"), 42),
          message(QStringLiteral("user"), QVariantList{part(QStringLiteral("image")), QStringLiteral("not a part")}),
          message(QStringLiteral("user"), QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                                   {QStringLiteral("text"), 5}}})},
         "<bos><|turn>user\n<turn|>\n<|turn>user\n<turn|>\n<|turn>user\n<turn|>\n<|turn>user\n<turn|>\n<|turn>model\n"},
        {"no messages", {}, "<bos><|turn>model\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QBRobotsTokenizer::builtInChatText(bos, c.messages), c.text);
    }
    // Without a begin token the text starts directly with the first turn.
    EXPECT_EQ(QBRobotsTokenizer::builtInChatText(QString(), {message(QStringLiteral("user"), QStringLiteral("x"))}),
              QStringLiteral("<|turn>user\nx<turn|>\n<|turn>model\n"));
}

// Puts the same conversation through two tokenizers that differ only in having a chat template,
// and checks which format was used by its ids and by the builtInFormat flag.
TEST(QBRobotsTokenizerTest, UsesTheBuiltInFormatOnlyWithoutAChatTemplate)
{
    const QVariantList chat = {message(QStringLiteral("system"), QStringLiteral("hello")),
                               message(QStringLiteral("user"), QStringLiteral(" world "))};

    QTemporaryDir plain;
    const auto withoutTemplate = smallTokenizer(plain, kConfig);
    ASSERT_TRUE(withoutTemplate);
    // On its own, the tokenizer reports the missing template as a failure. The adapter around the
    // same tokenizer must succeed.
    EXPECT_EQ(withoutTemplate->applyChatTemplate(chat, {}, {}).failure,
              LanguageModelTokenizer::ChatResult::Failure::MissingChatTemplate);
    const QBRobotsTokenizer adapter(withoutTemplate);
    const auto built = adapter.applyChatTemplate(chat, {}, {});
    ASSERT_TRUE(built.ok()) << built.description.toStdString();
    EXPECT_TRUE(built.builtInFormat);
    // Encoded without adding special tokens: the built text starts with the begin token already.
    EXPECT_EQ(built.ids, withoutTemplate->encode(QBRobotsTokenizer::builtInChatText(QStringLiteral("<s>"), chat), false));
    EXPECT_EQ(built.ids.first(), 2);
    // Encoding the built text with special tokens added would put a second 2 here.
    EXPECT_NE(built.ids.value(1), 2);
    EXPECT_NE(built.ids.last(), 1); // and no end token after the opening of the model's turn

    QJsonObject config = kConfig;
    // Each content is trimmed and followed by a space, so the render is "<s>" + "hello " + "world
    // " + "hello".
    config.insert(QStringLiteral("chat_template"),
                  QStringLiteral("{{ bos_token }}{% for m in messages %}{{ m['content'] | trim }} {% endfor %}"
                                 "{% if add_generation_prompt %}hello{% endif %}"));
    QTemporaryDir templated;
    const auto withTemplate = smallTokenizer(templated, config);
    ASSERT_TRUE(withTemplate);
    const QBRobotsTokenizer templatedAdapter(withTemplate);
    const auto rendered = templatedAdapter.applyChatTemplate(chat, {}, {});
    ASSERT_TRUE(rendered.ok()) << rendered.description.toStdString();
    EXPECT_FALSE(rendered.builtInFormat);
    EXPECT_EQ(rendered.ids, withTemplate->encode(QStringLiteral("<s>hello world hello"), false));
    // Written out, the ids show one begin token and no end token. The two hellos differ: the first
    // is cut into 19, 20, 12, while the last one, after a space, is the single piece 23.
    EXPECT_EQ(rendered.ids, (QList<int>{2, 19, 20, 12, 28, 23}));
}

// A template that is present but does not work must not fall back to the built-in format, which
// could give the model a prompt in a form it does not expect.
TEST(QBRobotsTokenizerTest, AFailingTemplateFailsThePromptWithALogLine)
{
    struct Case
    {
        const char* name;
        // A JSON value and not a text, because the configuration may hold a list of named
        // templates, or something that is no template at all.
        QJsonValue chatTemplate;
        const char* reason;
    };
    const Case cases[] = {
        {"raise_exception", QStringLiteral("{{ raise_exception('Only user turns, please') }}"), "Only user turns, please"},
        {"an unknown filter", QStringLiteral("{{ messages | tojson }}"), "unsupported template feature"},
        {"no default among named templates",
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("tool_use")},
                                {QStringLiteral("template"), QStringLiteral("x")}}},
         "no default chat template"},
        {"a template that is not text", 12, "not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject config = kConfig;
        config.insert(QStringLiteral("chat_template"), c.chatTemplate);
        QTemporaryDir dir;
        const auto upstream = smallTokenizer(dir, config);
        ASSERT_TRUE(upstream);
        // Created after the tokenizer was loaded and before the prompt is built, so the line
        // looked for comes from the prompt.
        LogCapture log;
        const auto result = QBRobotsTokenizer(upstream).applyChatTemplate({message(QStringLiteral("user"), QStringLiteral("hi"))}, {}, {});
        // This failure is distinct from MissingChatTemplate, the one that a folder without any
        // template gives.
        EXPECT_EQ(result.failure, LanguageModelTokenizer::ChatResult::Failure::ChatTemplateFailed);
        EXPECT_TRUE(result.ids.isEmpty());
        EXPECT_TRUE(result.description.contains(QLatin1String(c.reason))) << result.description.toStdString();
        EXPECT_TRUE(log.hasLineContaining(QLatin1String(c.reason)));
    }

    // A named "default" template is used.
    QJsonObject config = kConfig;
    config.insert(QStringLiteral("chat_template"),
                  QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("default")},
                                         {QStringLiteral("template"), QStringLiteral("hello")}}});
    QTemporaryDir dir;
    const auto upstream = smallTokenizer(dir, config);
    ASSERT_TRUE(upstream);
    // The template ignores the conversation, so no messages are needed. Neither 2 nor 1 surrounds
    // the ids of "hello": special tokens appear only where the template writes them.
    EXPECT_EQ(QBRobotsTokenizer(upstream).applyChatTemplate({}, {}, {}).ids, (QList<int>{19, 20, 12}));
}

// One condition tests every variable a template may rely on. They are joined by "and", so a single
// one that is missing or wrong turns the result into "world".
TEST(QBRobotsTokenizerTest, TemplatesSeeTheConversationToolsAndTokens)
{
    QJsonObject config = kConfig;
    // Given as an object, so that the template is seen to get the token's text and not the object.
    config.insert(QStringLiteral("pad_token"), QJsonObject{{QStringLiteral("content"), QStringLiteral("<pad>")}});
    config.insert(QStringLiteral("chat_template"),
                  QStringLiteral("{% if bos_token == '<s>' and eos_token == '</s>' and pad_token == '<pad>' "
                                 "and tools | length == 1 and extra == 'e' and messages | length == 1 "
                                 "and add_generation_prompt %}hello{% else %}world{% endif %}"));
    QTemporaryDir dir;
    const auto upstream = smallTokenizer(dir, config);
    ASSERT_TRUE(upstream);
    const QBRobotsTokenizer adapter(upstream);
    // The arguments are the messages, the tools and further variables. The last ones reach the
    // template under their own names, here "extra".
    const auto result = adapter.applyChatTemplate({message(QStringLiteral("user"), QStringLiteral("x"))},
                                                  {QVariantMap{{QStringLiteral("name"), QStringLiteral("f")}}},
                                                  {{QStringLiteral("extra"), QStringLiteral("e")}});
    ASSERT_TRUE(result.ok()) << result.description.toStdString();
    EXPECT_EQ(adapter.decode(result.ids, false), QStringLiteral("hello"));
}

TEST(QBRobotsTokenizerTest, ForwardsEverythingElse)
{
    QTemporaryDir dir;
    const auto upstream = smallTokenizer(dir, kConfig);
    ASSERT_TRUE(upstream);
    const QBRobotsTokenizer adapter(upstream);
    // The adapter keeps the very tokenizer it was given, not a copy.
    EXPECT_EQ(&adapter.upstream(), upstream.get());
    const QString text = QStringLiteral("hello <mask> world");
    EXPECT_EQ(adapter.encode(text, true), upstream->encode(text, true));
    EXPECT_EQ(adapter.encode(text, false), upstream->encode(text, false));
    // Encoded with special tokens, so that the two decodings below have something to differ in.
    const QList<int> ids = upstream->encode(text, true);
    EXPECT_EQ(adapter.decode(ids, true), QStringLiteral("hello<mask> world"));
    EXPECT_EQ(adapter.decode(ids, false), QStringLiteral("<s>hello<mask> world</s>"));
    EXPECT_EQ(adapter.convertTokenToId(QStringLiteral("▁hello")), 23);
    EXPECT_EQ(adapter.convertTokenToId(QStringLiteral("<mask>")), 36);
    EXPECT_EQ(adapter.convertIdToToken(23), QStringLiteral("▁hello"));
    // An id outside the vocabulary stays "no value" on its way through the adapter.
    EXPECT_EQ(adapter.convertIdToToken(1000), std::nullopt);
    EXPECT_EQ(adapter.bosToken(), QStringLiteral("<s>"));
    EXPECT_EQ(adapter.eosToken(), QStringLiteral("</s>"));
    EXPECT_EQ(adapter.unknownToken(), QStringLiteral("<unk>"));
}
