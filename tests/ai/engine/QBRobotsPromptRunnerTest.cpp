// The runner as the model facade uses it: every completion once, on the main
// thread; failures as "" or false with their log line.

#include <atomic>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ai/engine/QBRobotsPromptEngine.h"
#include "ai/engine/QBRobotsPromptRunner.h"
#include "platform/Dispatch.h"
#include "tests/ai/engine/Gate.h"
#include "tests/ai/engine/ScriptedFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Each test makes an engine, usually around a loader lambda that decides what a folder name
// yields, and puts a runner over it. The engine is declared first, so the runner that refers to it
// is destroyed first.
class QBRobotsPromptRunnerTest : public QuillbyTest
{
protected:
    // A fixed seed keeps sampled tokens the same from run to run; all other settings stay at their
    // defaults.
    GenerationSettings seeded()
    {
        GenerationSettings settings;
        settings.seed = 11;
        return settings;
    }

    // Runs a prompt and waits for its answer, which must come on the main thread.
    QString answer(LocalModelRunner& runner, const QString& prompt, const QString& folder)
    {
        // Optional, because an empty string is itself an answer, the one a failed prompt gives,
        // and has to be told apart from no answer yet.
        std::optional<QString> received;
        runner.runPrompt(prompt, folder, [&](const QString& text) {
            EXPECT_TRUE(Dispatch::isMainThread());
            EXPECT_FALSE(received) << "answered twice";
            received = text;
        });
        // Nothing has turned the event loop since the call, so an answer already present would
        // have been delivered from inside runPrompt.
        EXPECT_FALSE(received) << "answered before returning";
        EXPECT_TRUE(waitFor([&] { return received.has_value(); }));
        // The text for a timeout is not empty, so a prompt that was never answered cannot pass for
        // one that failed, where the tests expect "".
        return received.value_or(QStringLiteral("(no answer)"));
    }
};

} // namespace

// The scripted reply holds a thought block, spaces around the answer and an end-of-turn token.
// Only "The answer." may come through, so the clean-up has to drop the block and the marker and
// trim what is left.
TEST_F(QBRobotsPromptRunnerTest, AnswersCleanedOnTheMainThreadAndLoadsOnce)
{
    const ScriptedFolder scripted;
    ASSERT_TRUE(scripted.tokenizer);
    // Atomic because the loader runs off the main thread while the test reads the count on it.
    std::atomic<int> loads{0};
    QBRobotsPromptEngine engine([&](const QString&, QString*) {
        ++loads;
        return scripted.container(
            scripted.encode(QStringLiteral("<|channel>thought\nLet me think.<channel|>  The answer.  <end_of_turn>")));
    });
    QBRobotsPromptRunner runner(engine, seeded());
    EXPECT_EQ(answer(runner, QStringLiteral("Question?"), scripted.path()), QStringLiteral("The answer."));
    // A second prompt for the same folder is answered from the container already held, which is
    // why the count below stays at 1.
    EXPECT_EQ(answer(runner, QStringLiteral("Again?"), scripted.path()), QStringLiteral("The answer."));
    EXPECT_EQ(loads.load(), 1);
}

TEST_F(QBRobotsPromptRunnerTest, FailuresAnswerEmptyAndSayWhyInTheLog)
{
    const ScriptedFolder scripted;
    ASSERT_TRUE(scripted.tokenizer);
    std::shared_ptr<ScriptedModel> model;
    // Built outside the loader, with a handle on its model, so that the limits can be changed
    // between prompts while the engine keeps using the same container.
    const auto container = scripted.container(scripted.encode(QStringLiteral("never read")), &model);
    model->setContextLength(1024); // no prompt leaves room for a whole answer
    // The folder argument is only a key here: "small" yields the container, and any other name
    // fails the way a loader reports it, with a null result and the reason in *error.
    QBRobotsPromptEngine engine([&](const QString& folder, QString* error) -> std::shared_ptr<ModelContainer> {
        if (folder == QLatin1String("small"))
            return container;
        *error = QStringLiteral("config.json is missing");
        return nullptr;
    });
    QBRobotsPromptRunner runner(engine, seeded());

    LogCapture log("quillby.ai.engine");
    EXPECT_EQ(answer(runner, QStringLiteral("Hi"), QStringLiteral("nowhere")), QString());
    EXPECT_TRUE(log.hasLineContaining(QStringLiteral("Local AI prompt failed: config.json is missing")))
        << log.lines().join(u'\n').toStdString();
    // This folder loads, so the failure now comes from the length check: 1024 positions cannot
    // hold a prompt and a whole answer.
    EXPECT_EQ(answer(runner, QStringLiteral("Hi"), QStringLiteral("small")), QString());
    EXPECT_TRUE(log.hasLineContaining(QStringLiteral("Local AI prompt failed: the prompt's")))
        << log.lines().join(u'\n').toStdString();
    // The refusal comes before the model is given any tokens.
    EXPECT_TRUE(model->prompts().empty());

    // Over a small memory budget.
    model->setContextLength(1 << 20);
    // The context is now about a million tokens, so length no longer refuses the prompt. At 1 MiB
    // a token, the 64 MiB budget below pays for 64 tokens, far fewer than a prompt with a whole
    // answer needs.
    model->setBytesPerToken(1 << 20);
    GenerationSettings small = seeded();
    small.memoryBudgetBytes = 64 << 20;
    // Settings are given to a runner when it is made, so a smaller budget takes a second runner;
    // it shares the engine with the first.
    QBRobotsPromptRunner budgeted(engine, small);
    EXPECT_EQ(answer(budgeted, QStringLiteral("Hi"), QStringLiteral("small")), QString());
    EXPECT_TRUE(log.hasLineContaining(QStringLiteral("more than the 64 MB allowed")))
        << log.lines().join(u'\n').toStdString();

}

namespace {

// A model whose sequences throw as they start, as one that runs out of memory does.
class ThrowingModel final : public LanguageModel
{
public:
    // The sizes are chosen to get a prompt through the checks made before generation: 65536
    // positions leave room for an answer, and a sequence that costs 0 bytes fits any budget. The
    // prompt then reaches startSequence, the call under test.
    int64_t vocabularySize() const override { return 1 << 16; }
    int64_t contextLength() const override { return 1 << 16; }
    uint64_t sequenceBytes(int64_t) const override { return 0; }
    std::unique_ptr<LanguageModelSequence> startSequence(int64_t) const override { throw std::bad_alloc(); }
};

} // namespace

// Exceptions are raised at two stages, inside the loader and when a loaded model starts its
// sequence. Both must end as an empty answer and a log line, and must leave the engine able to
// serve the next call.
TEST_F(QBRobotsPromptRunnerTest, WhateverAPromptThrowsItAnswersEmptyAndSaysWhy)
{
    const ScriptedFolder scripted;
    ASSERT_TRUE(scripted.tokenizer);
    ModelContainer::Configuration configuration;
    configuration.folder = scripted.path();
    // Put together by hand, since ScriptedFolder::container() pairs the tokenizer with a
    // ScriptedModel. The tokenizer is the working one, so the prompt can be encoded before the
    // model throws.
    const auto throwing = std::make_shared<ModelContainer>(configuration, std::make_shared<ThrowingModel>(),
                                                           std::make_shared<QBRobotsTokenizer>(scripted.tokenizer));
    const auto fine = scripted.container(scripted.encode(QStringLiteral("Still here.<end_of_turn>")));
    // "unreadable" and "huge" throw while loading, "throwing" loads and fails at its first
    // sequence, and any other name gets a model that answers.
    QBRobotsPromptEngine engine([&](const QString& folder, QString*) -> std::shared_ptr<ModelContainer> {
        if (folder == QLatin1String("unreadable"))
            throw std::runtime_error("the weights could not be mapped");
        if (folder == QLatin1String("huge"))
            throw std::bad_alloc();
        if (folder == QLatin1String("throwing"))
            return throwing;
        return fine;
    });
    QBRobotsPromptRunner runner(engine, seeded());
    struct Case
    {
        const char* folder;
        const char* logged;
    };
    // A runtime_error is logged with its own text. A bad_alloc is logged as "out of memory",
    // whether it came from the load or from the sequence.
    const Case cases[] = {
        {"unreadable", "Local AI prompt failed: the weights could not be mapped"},
        {"huge", "Local AI prompt failed: out of memory"},
        {"throwing", "Local AI prompt failed: out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A new capture each round: "huge" and "throwing" expect the same line, so a shared one
        // would let the first satisfy the check for the second.
        LogCapture log("quillby.ai.engine");
        EXPECT_EQ(answer(runner, QStringLiteral("Hi"), QString::fromLatin1(c.folder)), QString());
        EXPECT_TRUE(log.hasLineContaining(QString::fromLatin1(c.logged))) << log.lines().join(u'\n').toStdString();
    }
    LogCapture log("quillby.ai.engine");
    std::optional<bool> loaded;
    QString failure;
    // A preload hands the bare reason to its completion, while the log line puts "Local AI model
    // preload failed: " in front of it.
    runner.preloadModelWithModelFolderPath(QStringLiteral("unreadable"), [&](bool ok, const QString& why) {
        loaded = ok;
        failure = why;
    });
    // An assertion rather than an expectation, because the next line dereferences the optional.
    ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(failure, QStringLiteral("the weights could not be mapped"));
    EXPECT_TRUE(log.hasLineContaining(QStringLiteral("Local AI model preload failed: the weights could not be mapped")));
    // The engine is not left waiting for the load that threw.
    EXPECT_EQ(answer(runner, QStringLiteral("Hi"), QStringLiteral("fine")), QStringLiteral("Still here."));
}

TEST_F(QBRobotsPromptRunnerTest, AnImagePromptNeedsARegularFileThatReadsAsAnImage)
{
    QFile text(env().tempFolder() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Not an image at all.\n");
    text.close();
    std::atomic<int> loads{0};
    // This loader fails too, and its failure would also be logged as a failed prompt. The count is
    // what shows that the image was refused before any load was tried.
    QBRobotsPromptEngine engine([&](const QString&, QString* error) -> std::shared_ptr<ModelContainer> {
        ++loads;
        *error = QStringLiteral("never loaded");
        return nullptr;
    });
    QBRobotsPromptRunner runner(engine, seeded());
    // Four paths that give no image: a text file, the directory that holds it, a file that does
    // not exist and an empty path.
    for (const QString& path : {text.fileName(), QFileInfo(text.fileName()).absolutePath(),
                                env().tempFolder() + QStringLiteral("/gone.jpg"), QString()}) {
        LogCapture log("quillby.ai.engine");
        // The fixture's answer() only knows the text prompt, so the wait is written out here; this
        // local hides that method inside the loop.
        std::optional<QString> answer;
        runner.runPrompt(QStringLiteral("Describe"), path, QStringLiteral("folder"),
                         [&](const QString& received) { answer = received; });
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, QString());
        // Only the prefix is matched, as the reason after it may differ from path to path.
        EXPECT_TRUE(log.hasLineContaining(QStringLiteral("Local AI image prompt failed: ")))
            << path.toStdString() << ": " << log.lines().join(u'\n').toStdString();
    }
    EXPECT_EQ(loads.load(), 0) << "answered without the model";
}

TEST_F(QBRobotsPromptRunnerTest, CallsTogetherLoadOnceAndAreAnsweredInTheirOrder)
{
    const ScriptedFolder scripted;
    ASSERT_TRUE(scripted.tokenizer);
    // Holds the loader until open() is called, so that the calls below pile up behind one
    // unfinished load.
    Gate gate;
    QBRobotsPromptEngine engine([&](const QString&, QString*) {
        gate.pass();
        return scripted.container(scripted.encode(QStringLiteral("Fine.<end_of_turn>")));
    });
    QBRobotsPromptRunner runner(engine, seeded());
    // Appended to without a lock, since completions run on the main thread, the one that reads the
    // list.
    QStringList answered;
    runner.preloadModelWithModelFolderPath(scripted.path(), [&](bool ok, const QString&) {
        answered << QStringLiteral("preload %1").arg(ok);
    });
    for (int i = 0; i < 3; ++i) {
        runner.runPrompt(QStringLiteral("Prompt %1").arg(i), scripted.path(), [&answered, i](const QString& text) {
            answered << QStringLiteral("%1 %2").arg(i).arg(text);
        });
    }
    // Four calls were made: one is behind the load and three wait for it. Opening the gate sooner
    // could let a prompt arrive after the load, and then nothing would show that waiting calls
    // share it.
    ASSERT_TRUE(waitFor([&] { return engine.loadCount() == 1 && engine.waitingCalls() == 3; }));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return answered.size() == 4; }));
    // A bool passed to arg() is written as a number, so a successful preload reads "preload 1".
    EXPECT_EQ(answered, (QStringList{QStringLiteral("preload 1"), QStringLiteral("0 Fine."),
                                     QStringLiteral("1 Fine."), QStringLiteral("2 Fine.")}));
    EXPECT_EQ(engine.loadCount(), 1);
}

TEST_F(QBRobotsPromptRunnerTest, PreloadsAndUnloads)
{
    const ScriptedFolder scripted;
    ASSERT_TRUE(scripted.tokenizer);
    // Counts runs of the engine's second callback, which it calls when it lets go of a model.
    std::atomic<int> releases{0};
    QBRobotsPromptEngine engine(
        [&](const QString& folder, QString* error) -> std::shared_ptr<ModelContainer> {
            // No prompt runs in this test, so a script of one token is enough.
            if (folder == QLatin1String("there"))
                return scripted.container({1});
            *error = QStringLiteral("model-00001-of-00003.safetensors is missing");
            return nullptr;
        },
        [&] { ++releases; });
    QBRobotsPromptRunner runner(engine, seeded());
    LogCapture log("quillby.ai.engine");

    std::optional<bool> loaded;
    runner.preloadModelWithModelFolderPath(QStringLiteral("there"), [&](bool ok, const QString&) {
        EXPECT_TRUE(Dispatch::isMainThread());
        loaded = ok;
    });
    ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
    EXPECT_TRUE(*loaded);

    // Without the reset the next wait would end at once on the first preload's result.
    loaded.reset();
    QString failure;
    runner.preloadModelWithModelFolderPath(QStringLiteral("elsewhere"), [&](bool ok, const QString& why) {
        loaded = ok;
        failure = why;
    });
    ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
    EXPECT_TRUE(log.hasLineContaining(
        QStringLiteral("Local AI model preload failed: model-00001-of-00003.safetensors is missing")));
    EXPECT_EQ(failure, QStringLiteral("model-00001-of-00003.safetensors is missing"));

    // Without a completion, then with one: the last unload is the one waited
    // for, so that no work on the engine outlives the test.
    runner.unloadModelWithCompletion({});
    ASSERT_TRUE(waitFor([&] { return releases.load() == 1; }));
    bool unloaded = false;
    // This unload finds nothing left to release. Its completion must still come, and the release
    // count must stay at 1.
    runner.unloadModelWithCompletion([&] {
        EXPECT_TRUE(Dispatch::isMainThread());
        unloaded = true;
    });
    ASSERT_TRUE(waitFor([&] { return unloaded; }));
    EXPECT_EQ(releases.load(), 1);
}

// The whole road on a model folder of random weights: the decoder, the
// tokenizer and the clean-up, answering something within the limit.
TEST_F(QBRobotsPromptRunnerTest, AnswersFromAModelFolder)
{
    const ScriptedFolder written;
    ASSERT_TRUE(written.written);
    // Made without a loader, so the engine reads the folder's files itself.
    QBRobotsPromptEngine engine;
    QBRobotsPromptRunner runner(engine, seeded());
    LogCapture log("quillby.ai.engine");
    const QString text = answer(runner, QStringLiteral("Summarise the page."), written.path());
    // Random weights give no text that could be predicted, so the empty log is the sign of
    // success: a failed prompt would have left a line. The text itself is only checked for being
    // trimmed.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(text, text.trimmed());
}

// The image road on a multimodal model folder of random weights: the image
// read and resized, the vision tower, its tokens in the decoder, the clean-up.
TEST_F(QBRobotsPromptRunnerTest, AnswersAnImagePromptFromAMultimodalFolder)
{
    QTemporaryDir folder;
    ModelWriter::Options options = ModelWriter::tinyMultimodal();
    // Room for the prompt, the image's tokens and a whole answer.
    options.configuration.text.maxPositionEmbeddings = 2048;
    ASSERT_TRUE(ModelWriter::write(folder.path(), options));
    const QString photo = env().tempFolder() + QStringLiteral("/photo.png");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(photo));

    QBRobotsPromptEngine engine;
    QBRobotsPromptRunner runner(engine, seeded());
    LogCapture log("quillby.ai.engine");
    std::optional<QString> answer;
    runner.runPrompt(QStringLiteral("Describe the photo."), photo, folder.path(),
                     [&](const QString& text) { answer = text; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(*answer, answer->trimmed());
}

// A text-only model whose tokenizer also holds a special token beyond the
// model's vocabulary, as the family's tokenizers hold the image tokens of its
// larger models: a prompt that quotes that token is still answered.
TEST_F(QBRobotsPromptRunnerTest, AQuotedTokenOutsideTheModelsVocabularyIsReadAsText)
{
    QTemporaryDir folder;
    ModelWriter::Options options = ModelWriter::tinyText();
    options.configuration.text.maxPositionEmbeddings = 2048;
    ASSERT_TRUE(ModelWriter::write(folder.path(), options));
    QFile tokenizerFile(folder.path() + QStringLiteral("/tokenizer.json"));
    ASSERT_TRUE(tokenizerFile.open(QIODevice::ReadOnly));
    QJsonObject tokenizer = QJsonDocument::fromJson(tokenizerFile.readAll()).object();
    tokenizerFile.close();
    // Token ids count from 0, so the vocabulary size is the first id the model does not have.
    const qint64 beyond = options.configuration.text.vocabSize;
    // Qt's JSON objects are values: model and vocabulary are copies, and each has to be inserted
    // back into its parent for the change to reach the file.
    QJsonObject model = tokenizer.value(QStringLiteral("model")).toObject();
    QJsonObject vocabulary = model.value(QStringLiteral("vocab")).toObject();
    vocabulary.insert(QStringLiteral("<audio_soft_token>"), beyond);
    model.insert(QStringLiteral("vocab"), vocabulary);
    tokenizer.insert(QStringLiteral("model"), model);
    QJsonArray added = tokenizer.value(QStringLiteral("added_tokens")).toArray();
    // Listed as an added special token as well as in the vocabulary, so that the tokenizer matches
    // it whole in a prompt instead of splitting it into smaller pieces.
    added.append(QJsonObject{{QStringLiteral("id"), beyond},
                             {QStringLiteral("content"), QStringLiteral("<audio_soft_token>")},
                             {QStringLiteral("single_word"), false},
                             {QStringLiteral("lstrip"), false},
                             {QStringLiteral("rstrip"), false},
                             {QStringLiteral("normalized"), false},
                             {QStringLiteral("special"), true}});
    tokenizer.insert(QStringLiteral("added_tokens"), added);
    // Truncated because the compact JSON may be shorter than the file it replaces, and leftover
    // bytes at the end would make it invalid.
    ASSERT_TRUE(tokenizerFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tokenizerFile.write(QJsonDocument(tokenizer).toJson(QJsonDocument::Compact));
    tokenizerFile.close();

    QBRobotsPromptEngine engine;
    QBRobotsPromptRunner runner(engine, seeded());
    LogCapture log("quillby.ai.engine");
    // The text is not looked at: answer() checks that one arrives, and the empty log shows that
    // the quoted token did not make the prompt fail.
    answer(runner, QStringLiteral("What does <audio_soft_token> mean?"), folder.path());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}
