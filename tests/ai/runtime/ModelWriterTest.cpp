/*
 * Checks the model folders and GGUF files that ModelWriter makes, by reading them back along a
 * separate path. A small in-memory GGUF parser fills maps of metadata and tensor records, and can
 * then turn one row of a tensor back into floats. The tests check the tokenizer's JSON, load it
 * through the real tokenizer loader, and compare GGUF rows with ModelWriter::storedRow, which
 * gives the expected weights. Parsing has to succeed before a row is asked for, because the row's
 * place in the file depends on where the tensor data was found to start.
 */
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "ai/runtime/HalfFloat.h"
#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/TokenizerLoader.h"
#include "testing/model/ModelWriter.h"
#include "testing/model/SmallTokenizer.h"
#include "tests/support/QtPrinters.h"

namespace {

// Just enough of a GGUF reader to check what the writer wrote.
class GgufFile
{
public:
    // One record of the tensor table. The record holds no weights, only where to find them: offset
    // counts from dataStart, not from the start of the file.
    struct Tensor
    {
        // Innermost first, so dimensions[0] is the length of a row: {64, 512} means 512 rows of 64
        // values.
        std::vector<uint64_t> dimensions;
        uint32_t type;
        uint64_t offset;
    };

    explicit GgufFile(const QByteArray& bytes) : m_bytes(bytes) {}

    // Walks the file in its fixed order: magic, version, two counts, metadata, tensor table.
    // Nothing in it can be reached without reading what comes before, since strings and arrays
    // vary in length. Call it once per object: m_ok is not reset and order is appended to.
    bool read()
    {
        if (m_bytes.left(4) != "GGUF")
            return false;
        m_at = 4;
        version = take<uint32_t>();
        const auto tensorCount = take<uint64_t>();
        const auto keyCount = take<uint64_t>();
        // Testing m_ok ends the loop at the first short read, so a damaged count cannot keep it
        // running over a file that has run out.
        for (uint64_t i = 0; i < keyCount && m_ok; ++i) {
            const QString key = string();
            metadata[key] = value(take<uint32_t>());
        }
        for (uint64_t i = 0; i < tensorCount && m_ok; ++i) {
            const QString name = string();
            Tensor tensor;
            const auto dimensions = take<uint32_t>();
            for (uint32_t d = 0; d < dimensions; ++d)
                tensor.dimensions.push_back(take<uint64_t>());
            tensor.type = take<uint32_t>();
            tensor.offset = take<uint64_t>();
            tensors[name] = tensor;
            order << name;
        }
        // The data begins at the next multiple of 32 after the table: a table ending at byte 100
        // gives 131 / 32 * 32 = 128, and one ending at 96 stays at 96.
        dataStart = (m_at + 31) / 32 * 32;
        return m_ok;
    }

    // Row `row` of a tensor, as floats.
    std::vector<float> row(const QString& name, uint64_t row) const
    {
        // Throws std::out_of_range for an unknown name, where operator[] would add an empty tensor
        // and is not allowed in a const method.
        const Tensor& tensor = tensors.at(name);
        const uint64_t columns = tensor.dimensions[0];
        // Starts as zeros, which is also what comes back for a tensor type that the switch does
        // not handle.
        std::vector<float> values(columns);
        const char* base = m_bytes.constData() + dataStart + tensor.offset;
        // These are GGUF's own type numbers: 0 is F32, 1 is F16, 30 is BF16, 8 is Q8_0 and 3 is
        // Q4_1. The block types need a row length that is a multiple of 32.
        switch (tensor.type) {
        case 0:
            std::memcpy(values.data(), base + row * columns * 4, columns * 4);
            break;
        case 1:
        case 30:
            for (uint64_t i = 0; i < columns; ++i) {
                uint16_t bits;
                // Copied rather than read through a cast pointer, which would break the aliasing
                // rules and assume alignment.
                std::memcpy(&bits, base + (row * columns + i) * 2, 2);
                values[i] = tensor.type == 1 ? HalfFloat::f16ToFloat(bits) : HalfFloat::bf16ToFloat(bits);
            }
            break;
        // A block is 34 bytes: a half-precision scale, then 32 signed bytes, each worth its value
        // times the scale.
        case 8:
            for (uint64_t block = 0; block < columns / 32; ++block) {
                // Blocks run on from row to row. Row 300 of a 64-column tensor starts at block 300
                // * 64 / 32 = 600, which is byte 20400, and its second block is at 20434.
                const char* at = base + (row * columns / 32 + block) * 34;
                uint16_t scale;
                std::memcpy(&scale, at, 2);
                for (int i = 0; i < 32; ++i)
                    values[block * 32 + uint64_t(i)] = HalfFloat::f16ToFloat(scale) * float(int8_t(at[2 + i]));
            }
            break;
        case 3:
            // A block is 20 bytes: a half-precision scale, a half-precision minimum, then 32
            // four-bit values in 16 bytes.
            for (uint64_t block = 0; block < columns / 32; ++block) {
                const char* at = base + (row * columns / 32 + block) * 20;
                uint16_t scale, minimum;
                std::memcpy(&scale, at, 2);
                std::memcpy(&minimum, at + 2, 2);
                for (int i = 0; i < 32; ++i) {
                    // Weights i and i + 16 share a byte, the first in the low half. A first byte
                    // of 0x5A gives 10 to weight 0 and 5 to weight 16.
                    const auto byte = uint8_t(at[4 + i % 16]);
                    const int q = i < 16 ? byte & 0x0f : byte >> 4;
                    // The four-bit value counts steps up from the minimum, so 0 gives the minimum
                    // itself and 15 the top of the block's range.
                    values[block * 32 + uint64_t(i)] =
                        HalfFloat::f16ToFloat(scale) * float(q) + HalfFloat::f16ToFloat(minimum);
                }
            }
            break;
        }
        return values;
    }

    uint32_t version = 0;
    std::map<QString, QVariant> metadata;
    std::map<QString, Tensor> tensors;
    // Names in file order. The map sorts by name, so it cannot tell which tensor was written last.
    QStringList order;
    qsizetype dataStart = 0;

private:
    // Reads a fixed-size value at the cursor and steps past it. When too few bytes remain it
    // returns zero, leaves the cursor where it is and clears m_ok, so callers may read several
    // fields and check once afterwards.
    template <typename T>
    T take()
    {
        T value{};
        if (m_at + qsizetype(sizeof(T)) > m_bytes.size()) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_bytes.constData() + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }

    // A string is a 64-bit byte count followed by that many bytes of UTF-8, with no terminator.
    QString string()
    {
        const auto length = take<uint64_t>();
        // Compares the length with the bytes left instead of adding it to the cursor, so a huge
        // length cannot overflow the sum.
        if (!m_ok || length > uint64_t(m_bytes.size() - m_at)) {
            m_ok = false;
            return {};
        }
        const QString text = QString::fromUtf8(m_bytes.constData() + m_at, qsizetype(length));
        m_at += qsizetype(length);
        return text;
    }

    // Reads one metadata value whose type tag has already been taken. Arrays recurse, so an array
    // of arrays works too. An unknown tag has to fail the whole read: its size is unknown, so the
    // next key could not be found.
    QVariant value(uint32_t type)
    {
        switch (type) {
        case 4:
            return take<uint32_t>();
        case 5:
            return take<int32_t>();
        case 6:
            return take<float>();
        case 7:
            // Read as a byte and then converted, because copying a byte other than 0 or 1 straight
            // into a bool is undefined.
            return bool(take<uint8_t>());
        case 8:
            return string();
        case 9: {
            // The element type is stored once, ahead of the count, and holds for the whole array.
            const auto elementType = take<uint32_t>();
            const auto count = take<uint64_t>();
            QVariantList list;
            for (uint64_t i = 0; i < count && m_ok; ++i)
                list << value(elementType);
            return list;
        }
        default:
            m_ok = false;
            return {};
        }
    }

    QByteArray m_bytes;
    // Stays within m_bytes: it moves only after the bytes it passes have been checked to exist.
    qsizetype m_at = 0;
    // Once false it stays false, so a failure deep inside a nested value still reaches the result
    // of read().
    bool m_ok = true;
};

} // namespace

TEST(ModelWriterTest, TheTokenizerFilesAreWellFormed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(ModelWriter::write(folder.path(), ModelWriter::tinyText()));
    QFile file(QDir(folder.path()).filePath("tokenizer.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject tokenizer = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject model = tokenizer["model"].toObject();
    EXPECT_EQ(model["type"].toString(), QStringLiteral("BPE"));
    EXPECT_TRUE(model["byte_fallback"].toBool());

    const QJsonObject vocabulary = model["vocab"].toObject();
    EXPECT_EQ(vocabulary.size(), 512);
    // A set drops duplicates, so 512 entries mean that no two pieces share an id. With 511 as the
    // largest, non-negative ids then leave no gap.
    std::set<int> ids;
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it)
        ids.insert(it.value().toInt());
    EXPECT_EQ(ids.size(), 512u);
    EXPECT_EQ(*ids.rbegin(), 511);
    const std::map<QString, int> specials{{"<pad>", 0},           {"<eos>", 1},         {"<bos>", 2},
                                          {"<unk>", 3},           {"<start_of_turn>", 4}, {"<end_of_turn>", 5},
                                          {"<image_soft_token>", 6}};
    // The default of -1 matters: a missing piece would otherwise read as 0 and pass for <pad>.
    for (const auto& [text, id] : specials)
        EXPECT_EQ(vocabulary[text].toInt(-1), id) << text.toStdString();
    // Byte pieces are numbered from 9 by byte value, so the newline's is 9 + 10 = 19.
    EXPECT_EQ(vocabulary["<0x0A>"].toInt(-1), 9 + 0x0a);
    for (const QJsonValue& added : tokenizer["added_tokens"].toArray())
        EXPECT_EQ(vocabulary[added["content"].toString()].toInt(-1), added["id"].toInt()) << added["content"].toString().toStdString();

    // Each merge joins two known pieces into a known piece.
    for (const QJsonValue& merge : model["merges"].toArray()) {
        // Splitting on a space works only while no piece contains one. The size is asserted before
        // the pieces are indexed.
        const QStringList pieces = merge.toString().split(QLatin1Char(' '));
        ASSERT_EQ(pieces.size(), 2);
        EXPECT_TRUE(vocabulary.contains(pieces[0]) && vocabulary.contains(pieces[1]) && vocabulary.contains(pieces.join(QString())))
            << merge.toString().toStdString();
    }

    QFile config(QDir(folder.path()).filePath("tokenizer_config.json"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QJsonObject settings = QJsonDocument::fromJson(config.readAll()).object();
    EXPECT_EQ(settings["bos_token"].toString(), QStringLiteral("<bos>"));
    EXPECT_TRUE(settings["chat_template"].toString().contains("<start_of_turn>"));
    EXPECT_FALSE(QJsonDocument::fromJson(SmallTokenizer::make(512)->tokenizerConfigJson(false)).object().contains("chat_template"));
    // One token below the minimum must give a null result, not a truncated vocabulary.
    EXPECT_FALSE(SmallTokenizer::make(SmallTokenizer::minimumVocabularySize() - 1));
}

TEST(ModelWriterTest, TheTokenizerReaderLoadsTheWrittenTokenizer)
{
    QTemporaryDir folder;
    ModelWriter::Options options = ModelWriter::tinyText();
    ASSERT_TRUE(ModelWriter::write(folder.path(), options));
    QString error;
    const std::shared_ptr<PreTrainedTokenizer> tokenizer = TokenizerLoader::load(folder.path(), &error);
    ASSERT_TRUE(tokenizer) << error.toStdString();
    EXPECT_EQ(tokenizer->convertTokenToId(QStringLiteral("<end_of_turn>")), 5);
    // The first text is plain words; the second has an accented letter, a symbol and a newline.
    // Both must survive the round trip unchanged.
    for (const QString& text : {QStringLiteral("Hello the world and ink"), QString::fromUtf8("caf\u00e9 \u2603\n")}) {
        // With true, encode puts <bos> in front, and decode with true below leaves it out again,
        // so the result can equal the plain text.
        const QList<int> ids = tokenizer->encode(text, true);
        ASSERT_FALSE(ids.isEmpty());
        EXPECT_EQ(ids.first(), 2); // <bos>
        EXPECT_EQ(tokenizer->decode(ids, true), text);
    }
    // "▁the" is one merged piece; "é" falls back to its two bytes.
    EXPECT_TRUE(tokenizer->encode(QStringLiteral(" the"), false).contains(*tokenizer->convertTokenToId(QStringLiteral("▁the"))));
    EXPECT_EQ(tokenizer->encode(QString::fromUtf8("\u00e9"), false),
              (QList<int>{*tokenizer->convertTokenToId(QStringLiteral("<0xC3>")),
                          *tokenizer->convertTokenToId(QStringLiteral("<0xA9>"))}));

    // The spaces around "Hi" and the role "assistant" are deliberate: the expected text has the
    // content trimmed, the role renamed to "model", and an open model turn at the end.
    const QVariantList messages{QVariantMap{{"role", "user"}, {"content", " Hi "}},
                                QVariantMap{{"role", "assistant"}, {"content", "Hello"}}};
    const LanguageModelTokenizer::ChatResult chat = tokenizer->applyChatTemplate(messages, {}, {});
    ASSERT_TRUE(chat.ok()) << chat.description.toStdString();
    EXPECT_EQ(tokenizer->decode(chat.ids, false),
              QStringLiteral("<bos><start_of_turn>user\nHi<end_of_turn>\n<start_of_turn>model\nHello<end_of_turn>\n"
                             "<start_of_turn>model\n"));

    // Writing to the same folder again must also remove the template left by the first write, or
    // the missing-template failure below would not appear.
    options.chatTemplate = false;
    ASSERT_TRUE(ModelWriter::write(folder.path(), options));
    const std::shared_ptr<PreTrainedTokenizer> plain = TokenizerLoader::load(folder.path(), &error);
    ASSERT_TRUE(plain) << error.toStdString();
    EXPECT_EQ(plain->applyChatTemplate(messages, {}, {}).failure,
              LanguageModelTokenizer::ChatResult::Failure::MissingChatTemplate);
}

TEST(ModelWriterTest, TheSameSeedWritesTheSameWeights)
{
    ModelWriter::Options options = ModelWriter::tinyText();
    const std::vector<float> first = ModelWriter::storedRow(options, "model.layers.1.mlp.up_proj.weight", 7);
    EXPECT_EQ(first, ModelWriter::storedRow(options, "model.layers.1.mlp.up_proj.weight", 7));
    // Another row, another layer and another seed must each change the values. Otherwise a reader
    // that mixed up rows or tensors could still pass the comparisons in the tests below.
    EXPECT_NE(first, ModelWriter::storedRow(options, "model.layers.1.mlp.up_proj.weight", 8));
    EXPECT_NE(first, ModelWriter::storedRow(options, "model.layers.0.mlp.up_proj.weight", 7));
    options.seed = 2;
    EXPECT_NE(first, ModelWriter::storedRow(options, "model.layers.1.mlp.up_proj.weight", 7));
    for (float value : first)
        EXPECT_LE(std::fabs(value), 1.0f / 8.0f); // ±1/√64
}

// Writes the same model in five GGUF types and compares each with storedRow. The allowed error is
// that of rounding to the type.
TEST(ModelWriterTest, TheGgufTwinHoldsTheSameWeights)
{
    QTemporaryDir folder;
    const ModelWriter::Options options = ModelWriter::tinyText();
    const struct
    {
        GgufWriter::Type type;
        uint32_t fileType;
        // F32 and BF16 must be exact. Q8_0 has 127 steps up to the largest weight, so rounding
        // costs half a step, 0.5 / 127. Q4_1 spreads 15 steps over a range at most twice the
        // largest weight, and half of 2 / 15 is 1 / 15. The extra 0.001 leaves room for the
        // half-precision scale and minimum.
        float tolerance; // of the largest |w| of a 32-value block
    } cases[] = {{GgufWriter::Type::F32, 0, 0}, {GgufWriter::Type::F16, 1, 0.001f},
                 {GgufWriter::Type::BF16, 32, 0}, {GgufWriter::Type::Q8_0, 7, 0.5f / 127 + 0.001f},
                 {GgufWriter::Type::Q4_1, 3, 1.0f / 15 + 0.001f}};
    for (const auto& c : cases) {
        const QString path = QDir(folder.path()).filePath("model.gguf");
        QString error;
        ASSERT_TRUE(ModelWriter::writeGguf(path, options, c.type, &error)) << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        GgufFile gguf(bytes);
        ASSERT_TRUE(gguf.read());
        EXPECT_EQ(gguf.version, 3u);
        EXPECT_EQ(gguf.metadata["general.architecture"], QVariant(QStringLiteral("gemma3")));
        EXPECT_EQ(gguf.metadata["general.file_type"], QVariant(c.fileType));
        EXPECT_EQ(gguf.metadata["gemma3.block_count"], QVariant(2u));
        EXPECT_EQ(gguf.metadata["gemma3.embedding_length"], QVariant(64u));
        EXPECT_EQ(gguf.metadata["gemma3.attention.head_count_kv"], QVariant(1u));
        EXPECT_EQ(gguf.metadata["gemma3.attention.sliding_window"], QVariant(16u));
        EXPECT_EQ(gguf.metadata["tokenizer.ggml.tokens"].toList().size(), 512);
        EXPECT_EQ(gguf.metadata["tokenizer.ggml.token_type"].toList().size(), 512);
        EXPECT_EQ(gguf.metadata["tokenizer.ggml.bos_token_id"], QVariant(2u));

        // The decoder's tensors, innermost dimension first, aligned and inside the file.
        EXPECT_EQ(gguf.tensors.size(), 1u + 2 * 13 + 1);
        // Asserted before the lookup, since operator[] on the map would quietly add an empty
        // tensor.
        ASSERT_TRUE(gguf.tensors.count("token_embd.weight"));
        EXPECT_EQ(gguf.tensors["token_embd.weight"].dimensions, (std::vector<uint64_t>{64, 512}));
        EXPECT_EQ(gguf.tensors["blk.1.ffn_down.weight"].dimensions, (std::vector<uint64_t>{128, 64}));
        EXPECT_EQ(gguf.tensors["blk.0.attn_q_norm.weight"].dimensions, (std::vector<uint64_t>{32}));
        EXPECT_EQ(gguf.dataStart % 32, 0);
        for (const auto& [name, tensor] : gguf.tensors) {
            EXPECT_EQ(tensor.offset % 32, 0u) << name.toStdString();
            EXPECT_LE(gguf.dataStart + qsizetype(tensor.offset), bytes.size()) << name.toStdString();
            // One-dimensional tensors stay F32 (type 0) whatever type was asked for, which is why
            // the norms can be compared exactly further down.
            const bool vector = tensor.dimensions.size() == 1;
            EXPECT_EQ(tensor.type, vector ? 0u : uint32_t(c.type)) << name.toStdString();
        }
        const auto& last = gguf.tensors[gguf.order.last()];
        // The last tensor must be 64 floats, 256 bytes, and the file must end on a multiple of 32
        // after it. A missing final padding or stray trailing bytes would both fail here.
        EXPECT_EQ(gguf.dataStart + qsizetype(last.offset + 64 * 4 + 31) / 32 * 32, bytes.size());

        // A row far from the start, so a wrong row length or block size shows up as wrong values.
        const std::vector<float> stored = ModelWriter::storedRow(options, "model.embed_tokens.weight", 300);
        const std::vector<float> twin = gguf.row("token_embd.weight", 300);
        ASSERT_EQ(twin.size(), stored.size());
        for (size_t i = 0; i < stored.size(); ++i)
            EXPECT_NEAR(twin[i], stored[i], c.tolerance * 0.125f) << i;
        // Norms hold the factor 1 + w that the family applies.
        const std::vector<float> norm = ModelWriter::storedRow(options, "model.layers.0.input_layernorm.weight", 0);
        const std::vector<float> shifted = gguf.row("blk.0.attn_norm.weight", 0);
        for (size_t i = 0; i < norm.size(); ++i)
            EXPECT_EQ(shifted[i], 1.0f + norm[i]);
    }
}

// A model of 4-bit groups of 32 with half-precision scales and biases is the
// twin format's own: its twin holds the very weights our decoder reads.
TEST(ModelWriterTest, TheFourBitTwinOfFourBitWeightsIsExact)
{
    QTemporaryDir folder;
    ModelWriter::Options options = ModelWriter::tinyText();
    options.format = ModelWriter::Format::Affine4;
    // Equal to the 32 weights of a Q4_1 block, so each group can keep its own scale and bias.
    options.groupSize = 32;
    options.scaleType = TensorType::F16;
    const QString path = QDir(folder.path()).filePath("model.gguf");
    QString error;
    ASSERT_TRUE(ModelWriter::writeGguf(path, options, GgufWriter::Type::Q4_1, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    GgufFile gguf(bytes);
    ASSERT_TRUE(gguf.read());
    const struct
    {
        const char* ours;
        const char* twin;
    } tensors[] = {{"model.embed_tokens.weight", "token_embd.weight"},
                   {"model.layers.1.mlp.down_proj.weight", "blk.1.ffn_down.weight"},
                   {"model.layers.0.self_attn.q_proj.weight", "blk.0.attn_q.weight"}};
    for (const auto& t : tensors) {
        // Rows 7 and 31 start at a block other than the first: with 128 columns, row 7 begins at
        // block 28, byte 560.
        for (int64_t row : {0, 7, 31}) {
            const std::vector<float> stored = ModelWriter::storedRow(options, t.ours, row);
            const std::vector<float> twin = gguf.row(t.twin, uint64_t(row));
            ASSERT_EQ(twin.size(), stored.size()) << t.ours;
            // The small allowance, 1e-6 at zero and growing with the weight, covers float rounding
            // in scale * q + minimum; a value one step off would normally exceed it.
            for (size_t i = 0; i < stored.size(); ++i)
                ASSERT_NEAR(twin[i], stored[i], 1e-6f * (1 + std::abs(stored[i]))) << t.ours << " row " << row << ", " << i;
        }
    }
}
