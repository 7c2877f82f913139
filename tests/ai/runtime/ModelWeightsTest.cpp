/*
 * Loads tiny models that ModelWriter puts into a temporary folder, and checks that the weights
 * read back as stored and that a folder at odds with itself is refused with a precise reason. A
 * test writes a folder, may then edit its configuration or damage a file, and calls
 * ModelWeights::load. The fixture owns the folder and the shared steps. Each test gets a fresh
 * fixture, but repeated writes inside one test go to the same folder, so the tests write the model
 * again before each new fault.
 */
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ai/runtime/Dequantize.h"
#include "ai/runtime/ModelWeights.h"
#include "testing/model/ModelWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"

namespace {

class ModelWeightsTest : public ::testing::Test
{
protected:
    QString folder() const { return m_folder.path(); }

    void write(const ModelWriter::Options& options)
    {
        QString error;
        ASSERT_TRUE(ModelWriter::write(folder(), options, &error)) << error.toStdString();
    }

    // Applies the edit to the parsed file and writes the whole object back, so keys that the edit
    // leaves alone survive. The file is closed in between because the same QFile is opened again
    // for writing. It is flushed when it goes out of scope, before any load that follows.
    void editConfig(const std::function<void(QJsonObject&)>& edit, const QString& name = QStringLiteral("config.json"))
    {
        QFile file(QDir(folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        edit(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(config).toJson());
    }

    void writeText(const QString& name, const QByteArray& text)
    {
        QFile file(QDir(folder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Loads the folder, expecting a refusal whose reason and log line hold `message`.
    void expectRefusal(const char* message)
    {
        // The capture must stand before the load, or the line it logs would be missed.
        LogCapture log("quillby.ai");
        QString error;
        EXPECT_FALSE(ModelWeights::load(folder(), &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(message))) << error.toStdString() << "\n  expected: " << message;
        // A refusal is logged exactly once. The line starts with the folder and ends with the very
        // reason that the caller receives.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Cannot load the model in ") + folder()));
        EXPECT_TRUE(log.lines().first().endsWith(error));
    }

    // Every tensor of the model reads back as the writer stored it (first and last rows).
    static void expectWeightsOf(const ModelWeights& model, const ModelWriter::Options& options)
    {
        for (const TensorSpec& spec : ModelWriter::tensors(options)) {
            // Plain tensors are compared through their raw bytes, the others through WeightMatrix,
            // which gives float rows whether or not they are quantised.
            if (spec.kind == TensorSpec::Kind::Plain) {
                const WeightTensor* tensor = model.tensor(spec.name);
                ASSERT_TRUE(tensor) << spec.name;
                ASSERT_EQ(tensor->shape, spec.shape) << spec.name;
                // A one-dimensional tensor counts as a single row. Otherwise the dimensions after
                // the first are flattened: [32, 8, 8, 3] has rows of 192 values.
                const int64_t columns = tensor->elementCount() / (spec.shape.size() == 1 ? 1 : spec.shape[0]);
                std::vector<float> row(static_cast<size_t>(columns));
                Dequantize::convert(tensor->type, tensor->bytes.data(), columns, row.data());
                // The comparison has no tolerance, so storedRow() must give the values as the
                // stored format rounds them, not the ones before rounding.
                EXPECT_EQ(row, ModelWriter::storedRow(options, spec.name, 0)) << spec.name;
                continue;
            }
            const WeightMatrix* matrix = model.matrix(spec.name);
            ASSERT_TRUE(matrix) << spec.name;
            // Compares two yes-or-no answers, so it fails both when a quantised matrix is read as
            // plain and when a plain one inside a quantised model is read as affine.
            EXPECT_EQ(matrix->format() == WeightMatrix::Format::Affine, ModelWriter::isQuantised(options, spec))
                << spec.name;
            std::vector<float> row(static_cast<size_t>(matrix->columns()));
            // Row 0 starts at offset zero and would hide a wrong row stride; the last row shows
            // it.
            for (int64_t r : {int64_t(0), matrix->rows() - 1}) {
                matrix->dequantizeRow(r, row.data());
                ASSERT_EQ(row, ModelWriter::storedRow(options, spec.name, r)) << spec.name << " row " << r;
            }
        }
    }

private:
    // Deletes the folder with the fixture at the end of each test.
    QTemporaryDir m_folder;
};

} // namespace

TEST_F(ModelWeightsTest, EveryFormatLoadsAsWritten)
{
    // The three Affine4 rows pair each group size, 32, 64 and 128, with a different type for the
    // scales.
    const struct
    {
        ModelWriter::Format format;
        int groupSize;
        TensorType scaleType;
    } cases[] = {
        {ModelWriter::Format::F32, 64, TensorType::BF16},     {ModelWriter::Format::F16, 64, TensorType::BF16},
        {ModelWriter::Format::BF16, 64, TensorType::BF16},    {ModelWriter::Format::Affine4, 32, TensorType::BF16},
        {ModelWriter::Format::Affine4, 64, TensorType::F16},  {ModelWriter::Format::Affine4, 128, TensorType::F32},
        {ModelWriter::Format::Affine8, 64, TensorType::BF16},
    };
    for (const auto& c : cases) {
        ModelWriter::Options options = ModelWriter::tinyText();
        options.format = c.format;
        options.groupSize = c.groupSize;
        options.scaleType = c.scaleType;
        // Replaces the files of the row before. The model of that row is already gone, as it lives
        // for one pass of the loop.
        write(options);
        QString error;
        const std::unique_ptr<ModelWeights> model = ModelWeights::load(folder(), &error);
        ASSERT_TRUE(model) << error.toStdString();
        const TextConfiguration& text = model->configuration().text;
        EXPECT_EQ(text.hiddenSize, 64);
        EXPECT_EQ(text.layerTypes, options.configuration.text.layerTypes);
        // This leans on the order of the enum: the affine formats must come after the plain ones.
        EXPECT_EQ(model->configuration().quantization.isEnabled(), c.format >= ModelWriter::Format::Affine4);
        EXPECT_EQ(model->endOfSequenceIds(), (std::vector<int64_t>{1, 5}));
        EXPECT_FALSE(model->matrix("lm_head.weight")); // tied to the embedding
        expectWeightsOf(*model, options);
    }
}

TEST_F(ModelWeightsTest, TheMultimodalFormLoadsWithItsVisionTower)
{
    for (ModelWriter::Format format : {ModelWriter::Format::BF16, ModelWriter::Format::Affine4}) {
        ModelWriter::Options options = ModelWriter::tinyMultimodal();
        options.format = format;
        write(options);
        QString error;
        const std::unique_ptr<ModelWeights> model = ModelWeights::load(folder(), &error);
        ASSERT_TRUE(model) << error.toStdString();
        ASSERT_TRUE(model->configuration().vision);
        EXPECT_EQ(model->configuration().vision->patchesPerSide(), 4);
        EXPECT_EQ(model->configuration().imageTokenIndex, 6);
        ASSERT_TRUE(model->tensor("vision_tower.vision_model.embeddings.patch_embedding.weight"));
        // 32 filters over patches of 8 by 8 pixels, with the 3 colour channels last.
        EXPECT_EQ(model->tensor("vision_tower.vision_model.embeddings.patch_embedding.weight")->shape,
                  (std::vector<int64_t>{32, 8, 8, 3}));
        // In this form the text tensors carry the prefix "language_model.", which the text-only
        // form does not have.
        ASSERT_TRUE(model->matrix("language_model.model.layers.1.mlp.down_proj.weight"));
        expectWeightsOf(*model, options);
    }
}

TEST_F(ModelWeightsTest, TensorsAreSpreadOverTheThreeShards)
{
    write(ModelWriter::tinyText());
    const std::unique_ptr<ModelWeights> model = ModelWeights::load(folder());
    ASSERT_TRUE(model);
    // Collecting the indices in a set shows at once that no shard is left without tensors and that
    // no index falls outside the three.
    std::set<int> shards;
    for (const WeightTensor& tensor : model->store().tensors())
        shards.insert(tensor.shard);
    EXPECT_EQ(shards, (std::set<int>{0, 1, 2}));
    // Shards are indexed from zero but their files are numbered from one, so index 2 is file
    // 00003.
    EXPECT_EQ(model->store().shardName(2), QStringLiteral("model-00003-of-00003.safetensors"));
}

TEST_F(ModelWeightsTest, AnUntiedHeadIsItsOwnMatrix)
{
    ModelWriter::Options options = ModelWriter::tinyText();
    options.configuration.text.tieWordEmbeddings = false;
    write(options);
    const std::unique_ptr<ModelWeights> model = ModelWeights::load(folder());
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->matrix("lm_head.weight"));
    expectWeightsOf(*model, options);

    // Without its head, an untied model cannot run.
    ModelWriter::Options tied = ModelWriter::tinyText();
    write(tied);
    // The shards were written for a tied model and hold no head; only the configuration now asks
    // for one.
    editConfig([](QJsonObject& config) { config["tie_word_embeddings"] = false; });
    expectRefusal("the tensor \"lm_head.weight\" is missing from the weight files");
}

TEST_F(ModelWeightsTest, GenerationSettingsAreOptional)
{
    // Keeps the writer from adding its own generation_config.json, so that each row decides what
    // the loader finds.
    ModelWriter::Options options = ModelWriter::tinyText();
    options.generationConfiguration = false;
    write(options);
    // The file is a help and not a condition: whatever is wrong with it, the model must load and
    // merely has no end ids. One bad id discards the whole list, so [1, -2] gives nothing and not
    // {1}. A single number is read as a list of one.
    const struct
    {
        QByteArray text; // empty: no file
        std::vector<int64_t> ids;
    } cases[] = {
        {"", {}},
        {R"({"eos_token_id": 1})", {1}},
        {R"({"eos_token_id": [1, 106, 5,],  // JSON5
           })", {1, 106, 5}},
        {R"({"eos_token_id": "<eos>"})", {}},
        {R"({"eos_token_id": [1, -2]})", {}},
        {R"({"bos_token_id": 2})", {}},
        {"{not json", {}},
        {"[1, 2]", {}},
    };
    for (const auto& c : cases) {
        // Clears the file of the row before. On the first row there is nothing to remove, and the
        // result is ignored.
        QFile::remove(QDir(folder()).filePath("generation_config.json"));
        if (!c.text.isEmpty())
            writeText("generation_config.json", c.text);
        QString error;
        const std::unique_ptr<ModelWeights> model = ModelWeights::load(folder(), &error);
        ASSERT_TRUE(model) << c.text.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(model->endOfSequenceIds(), c.ids) << c.text.toStdString();
    }
}

TEST_F(ModelWeightsTest, AFolderThatIsNotAModelIsRefusedAtLoad)
{
    // The folder is still empty at this point.
    expectRefusal("config.json is missing");

    write(ModelWriter::tinyText());
    writeText("config.json", "{\"model_type\": \"gemma3_text\",");
    // The text is 29 characters long, so the missing brace is noticed at column 30.
    expectRefusal("config.json is not valid JSON (line 1, column 30: unterminated object)");

    write(ModelWriter::tinyText());
    editConfig([](QJsonObject& config) { config["model_type"] = "gemma4_text"; });
    expectRefusal("config.json: the model type \"gemma4_text\" is not supported");

    write(ModelWriter::tinyText());
    QFile::remove(QDir(folder()).filePath("model-00002-of-00003.safetensors"));
    expectRefusal("model-00002-of-00003.safetensors: No such file or directory");

    // A damaged shard is named with its fault.
    write(ModelWriter::tinyText());
    QFile shard(QDir(folder()).filePath("model-00003-of-00003.safetensors"));
    ASSERT_TRUE(shard.open(QIODevice::ReadWrite));
    // A safetensors file opens with the header's length in 8 bytes, so this overwrites the brace
    // that starts the JSON. Read as an array, the header takes its first key, in columns 2 to 15,
    // for an element and fails at the colon in column 16.
    shard.seek(8);
    shard.write("[");
    shard.close();
    expectRefusal("model-00003-of-00003.safetensors: the header is not valid JSON (line 1, column 16: \",\" or \"]\" expected)");
}

TEST_F(ModelWeightsTest, MissingMisshapedOrStrayTensorsAreFoundAtLoad)
{
    // Each edit makes the configuration disagree with shards that are sound in themselves. A
    // head_dim of 16 asks for 32 rows in q_proj, 16 for each of two heads, where the file has 64.
    const struct
    {
        std::function<void(QJsonObject&)> edit;
        const char* message;
    } cases[] = {
        {[](QJsonObject& c) { c["intermediate_size"] = 256; },
         "tensor \"model.layers.0.mlp.gate_proj.weight\" has shape [128, 64]; the model needs [256, 64]"},
        {[](QJsonObject& c) { c["head_dim"] = 16; },
         "tensor \"model.layers.0.self_attn.q_proj.weight\" has shape [64, 64]; the model needs [32, 64]"},
        {[](QJsonObject& c) {
             // The list of types has to change along with the count, or the configuration would be
             // refused before any tensor is looked at.
             c["num_hidden_layers"] = 3;
             c["layer_types"] = QJsonArray{"sliding_attention", "sliding_attention", "full_attention"};
         },
         "the tensor \"model.layers.2.input_layernorm.weight\" is missing from the weight files"},
        {[](QJsonObject& c) {
             c["num_hidden_layers"] = 1;
             c["layer_types"] = QJsonArray{"full_attention"};
         },
         "the tensor \"model.layers.1."},
        {[](QJsonObject& c) { c["attention_bias"] = true; },
         "the tensor \"model.layers.0.self_attn.q_proj.bias\" is missing from the weight files"},
    };
    for (const auto& c : cases) {
        // A fresh write undoes the edit of the row before.
        write(ModelWriter::tinyText());
        editConfig(c.edit);
        expectRefusal(c.message);
    }
    // A layer left over: named, with its shard.
    write(ModelWriter::tinyText());
    editConfig([](QJsonObject& c) {
        c["num_hidden_layers"] = 1;
        c["layer_types"] = QJsonArray{"full_attention"};
    });
    // expectRefusal() looks for fixed text, and this message needs a pattern, so the load is done
    // by hand. The capture also keeps the expected log line out of the test output.
    LogCapture log("quillby.ai");
    QString error;
    EXPECT_FALSE(ModelWeights::load(folder(), &error));
    // The shard digit and the tensor's name stay open because any leftover tensor may be met
    // first. The anchors still fix the rest of the message.
    EXPECT_TRUE(error.contains(QRegularExpression(
        R"(^model-0000\d-of-00003\.safetensors: the tensor "model\.layers\.1\.[a-z_.]+" is not part of this model$)")))
        << error.toStdString();
}

TEST_F(ModelWeightsTest, QuantisedWeightsNeedTheirQuantisation)
{
    ModelWriter::Options options = ModelWriter::tinyText();
    options.format = ModelWriter::Format::Affine4;
    write(options);
    // The shards still hold quantised weights; only the description of them is gone.
    editConfig([](QJsonObject& c) { c.remove("quantization"); });
    expectRefusal("\"model.embed_tokens\" is quantised but config.json does not quantise it");

    write(options);
    editConfig([](QJsonObject& c) {
        // The general settings remain and a single module is excluded, so the fault must be found
        // for that module alone.
        c["quantization"] = QJsonObject{{"group_size", 64}, {"bits", 4}, {"model.layers.1.mlp.up_proj", false}};
    });
    expectRefusal("\"model.layers.1.mlp.up_proj\" is quantised but config.json does not quantise it");

    write(options);
    // The embedding is 64 values wide. Written in groups of 64 it has one scale per row, while
    // groups of 32 would need two.
    editConfig([](QJsonObject& c) { c["quantization"] = QJsonObject{{"group_size", 32}, {"bits", 4}}; });
    expectRefusal("tensor \"model.embed_tokens.scales\" has shape [512, 1]; one scale per group needs [512, 2]");
}
