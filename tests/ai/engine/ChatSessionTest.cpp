// Answers of a scripted model through a chat session: where generation stops,
// what the model was given, and the bounds on prompts.

#include <gtest/gtest.h>

#include "ai/engine/ChatSession.h"
#include "ai/engine/TextGenerator.h"
#include "tests/ai/engine/ScriptedFolder.h"
#include "tests/support/QtPrinters.h"

namespace {

GenerationSettings seeded()
{
    GenerationSettings settings;
    settings.seed = 3;
    return settings;
}

} // namespace

TEST(ChatSessionTest, StopsAtTheEndOfTurnToken)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    const auto container = folder.container(folder.encode(QStringLiteral("Hello there")) + folder.encode(QStringLiteral("<end_of_turn>"))
                                            + folder.encode(QStringLiteral("invented turn")));
    QString error;
    QStringList streamed;
    const std::optional<QString> answer = ChatSession(container, seeded()).respond(
        QStringLiteral("Hi"), &error, [&](const QString& text) { streamed << text; });
    ASSERT_TRUE(answer) << error.toStdString();
    EXPECT_EQ(*answer, QStringLiteral("Hello there"));
    EXPECT_EQ(streamed.join(QString()), QStringLiteral("Hello there"));
}

TEST(ChatSessionTest, StopsAtTheBuiltInEndOfTurnSpreadOverTokensAndDeliversNoneOfIt)
{
    const ScriptedFolder folder(false);
    ASSERT_TRUE(folder.tokenizer);
    std::shared_ptr<ScriptedModel> model;
    const auto container =
        folder.container(folder.encode(QStringLiteral("Hello there<turn|>\n<|turn>user\nAnother question")), &model);
    QString error;
    const std::optional<QString> answer = ChatSession(container, seeded()).respond(QStringLiteral(" What? "), &error);
    ASSERT_TRUE(answer) << error.toStdString();
    EXPECT_EQ(*answer, QStringLiteral("Hello there"));

    // Without a template the model is given the built-in format: the begin token,
    // a system turn, the user's turn and the opening of the model's.
    ASSERT_EQ(model->prompts().size(), 1u);
    EXPECT_EQ(model->prompts().front(),
              folder.encode(QStringLiteral("<bos><|turn>system\nYou are a helpful assistant.<turn|>\n"
                                           "<|turn>user\nWhat?<turn|>\n<|turn>model\n")));
}

TEST(ChatSessionTest, EndsWhereTheGenerationSettingsSay)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    // The template's format knows no "<turn|>": it is text like any other there.
    const auto text = ChatSession(folder.container(folder.encode(QStringLiteral("A<turn|>B<end_of_turn>"))), seeded())
                          .respond(QStringLiteral("Hi"), nullptr);
    EXPECT_EQ(text, QStringLiteral("A<turn|>B"));

    // Ids of "generation_config.json" end an answer too.
    ModelContainer::Configuration configuration;
    configuration.endOfSequenceIds = {folder.encode(QStringLiteral(" two")).front()};
    const auto withIds = std::make_shared<ModelContainer>(
        configuration,
        std::make_shared<ScriptedModel>(folder.tokenizer->vocabularySize(), folder.encode(QStringLiteral("one two three"))),
        std::make_shared<QBRobotsTokenizer>(folder.tokenizer));
    EXPECT_EQ(ChatSession(withIds, seeded()).respond(QStringLiteral("Hi"), nullptr), QStringLiteral("one"));
}

TEST(ChatSessionTest, WithoutAStopRunsToTheLimitOf1024Tokens)
{
    const ScriptedFolder folder(false);
    ASSERT_TRUE(folder.tokenizer);
    const auto container = folder.container(folder.encode(QStringLiteral("ab")));
    QString error;
    const auto answer = ChatSession(container, seeded()).respond(QStringLiteral("Hi"), &error);
    ASSERT_TRUE(answer) << error.toStdString();
    EXPECT_EQ(answer->size(), 1024);
    EXPECT_TRUE(answer->startsWith(QStringLiteral("abbb")));
}

TEST(ChatSessionTest, RefusesPromptsOverTheContextOrTheMemoryBudget)
{
    const ScriptedFolder folder;
    ASSERT_TRUE(folder.tokenizer);
    std::shared_ptr<ScriptedModel> model;
    const auto container = folder.container(folder.encode(QStringLiteral("fine<end_of_turn>")), &model);
    const QString prompt = QStringLiteral("the prompt");
    const auto promptTokens = uint64_t(folder.tokenizer->applyChatTemplate(
        {QVariantMap{{QStringLiteral("role"), QStringLiteral("system")},
                     {QStringLiteral("content"), QStringLiteral("You are a helpful assistant.")}},
         QVariantMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}},
        {}, {}).ids.size());

    struct Case
    {
        uint64_t context;
        uint64_t budget;
        bool answered;
        const char* error;
    };
    const Case cases[] = {
        {promptTokens + 1024, 1 << 30, true, ""},
        {promptTokens + 1023, 1 << 30, false, "exceed the model's context of"},
        {8192, (promptTokens + 1024) * 1024, true, ""},
        {8192, (promptTokens + 1024) * 1024 - 1, false, "more than the"},
    };
    for (const Case& c : cases) {
        model->setContextLength(int64_t(c.context));
        model->setBytesPerToken(1024);
        GenerationSettings settings = seeded();
        settings.memoryBudgetBytes = c.budget;
        QString error;
        const auto answer = ChatSession(container, settings).respond(prompt, &error);
        EXPECT_EQ(answer.has_value(), c.answered) << c.context << " " << c.budget;
        if (!c.answered) {
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        }
    }
    EXPECT_EQ(int64_t(model->prompts().size()), 2) << "refused prompts are never read";
}
