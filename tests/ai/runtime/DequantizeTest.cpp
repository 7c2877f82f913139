/*
 * Checks how WeightMatrix turns stored weights back into floats, one row at a time, and which
 * tensors it refuses. Each test builds small tensors through Fixture, makes a matrix from them
 * with affine (packed words with a scale and a bias per group) or plain (a float type stored as it
 * is), and compares dequantizeRow with numbers known in advance. The fixture keeps the bytes, so
 * it has to live as long as the matrix made from them. The float comparisons are exact, which
 * works because the chosen scales, biases and results need no rounding.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "ai/runtime/HalfFloat.h"
#include "ai/runtime/WeightMatrix.h"

namespace {

// Tensors over bytes held by the test.
struct Fixture
{
    // Adding a buffer may reallocate this outer list, but that moves the inner vectors, and a
    // moved vector keeps its heap block, so a tensor made earlier still refers to live bytes.
    std::vector<std::vector<std::byte>> buffers;

    template <typename T>
    WeightTensor tensor(const char* name, TensorType type, std::vector<int64_t> shape, const std::vector<T>& values)
    {
        std::vector<std::byte> bytes(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        buffers.push_back(std::move(bytes));
        WeightTensor tensor;
        tensor.name = name;
        tensor.type = type;
        tensor.shape = std::move(shape);
        // Taken from the stored buffer and not from the local one, which the push above has
        // emptied and which ends with this call.
        tensor.bytes = buffers.back();
        return tensor;
    }

    // Scales or biases in `type`, from values that type holds exactly.
    WeightTensor floats(const char* name, TensorType type, std::vector<int64_t> shape, const std::vector<float>& values)
    {
        if (type == TensorType::F32)
            return tensor(name, type, std::move(shape), values);
        // Both 16-bit types travel as raw uint16_t values; a type that is neither F32 nor F16 is
        // encoded as BF16.
        std::vector<uint16_t> stored;
        for (float value : values)
            stored.push_back(type == TensorType::F16 ? HalfFloat::floatToF16(value) : HalfFloat::floatToBf16(value));
        return tensor(name, type, std::move(shape), stored);
    }
};

// A one-row matrix of two groups, worked out by hand: the words set below (all
// others zero) and, for each group, a scale and a bias. Every column not listed
// in `expected` holds its group's bias (q = 0).
struct PackedCase
{
    int bits;
    int groupSize;
    // Keyed by word index within the row. Word w starts at column w * 32 / bits, so with 4 bits
    // word 3 covers columns 24 to 31 and its top nibble is column 31.
    std::map<int, uint32_t> words;
    float scales[2];
    float biases[2];
    std::map<int, float> expected;
    const char* what;
};

// A value is q * scale + bias. In the 4-bit case with groups of 64, word 8 is 0x20, so its second
// nibble gives q = 2 at column 8 * 8 + 1 = 65, and 2 * 1.0 - 8.0 = -6.0. In the last case the top
// byte of word 31 gives q = 10 at column 127, and 10 * -0.5 + 0.0 = -5.0. Values set right beside
// a group border show where one group's scale and bias stop applying.
const PackedCase kPackedCases[] = {
    {4, 32, {{0, 0x000000f1}}, {0.5f, -2.0f}, {-1.0f, 3.0f}, {{0, -0.5f}, {1, 6.5f}},
     "lowest bits first: nibble 1 is column 0, nibble 15 column 1"},
    {4, 32, {{0, 0x76543210}, {3, 0xf0000000}, {4, 0x00000001}, {7, 0x80000000}}, {0.5f, -2.0f}, {-1.0f, 3.0f},
     {{1, -0.5f}, {2, 0.0f}, {3, 0.5f}, {4, 1.0f}, {5, 1.5f}, {6, 2.0f}, {7, 2.5f}, {31, 6.5f}, {32, 1.0f},
      {63, -13.0f}},
     "groups of 32: words 0–3 are group 0, 4–7 group 1"},
    {4, 64, {{7, 0x30000000}, {8, 0x00000020}, {15, 0x0000000f}}, {0.25f, 1.0f}, {0.0f, -8.0f},
     {{63, 0.75f}, {65, -6.0f}, {120, 7.0f}},
     "groups of 64: word 7 ends group 0, word 8 starts group 1"},
    {4, 128, {{0, 0x000000f1}, {15, 0x80000000}, {16, 0x00000002}}, {0.5f, -2.0f}, {-1.0f, 3.0f},
     {{0, -0.5f}, {1, 6.5f}, {127, 3.0f}, {128, -1.0f}},
     "groups of 128: sixteen words a group"},
    {8, 32, {{0, 0x04030201}, {7, 0xff000000}, {8, 0x00000080}}, {0.5f, -1.0f}, {-1.0f, 2.0f},
     {{0, -0.5f}, {1, 0.0f}, {2, 0.5f}, {3, 1.0f}, {31, 126.5f}, {32, -126.0f}},
     "8 bits: four values a word, lowest byte first"},
    {8, 64, {{15, 0x01000000}, {16, 0x000000fe}}, {2.0f, 0.125f}, {1.0f, -16.0f}, {{63, 3.0f}, {64, 15.75f}},
     "8 bits, groups of 64"},
    {8, 128, {{31, 0x0a000000}, {32, 0x00000003}}, {-0.5f, 4.0f}, {0.0f, 0.5f}, {{127, -5.0f}, {128, 12.5f}},
     "8 bits, groups of 128"},
};

} // namespace

TEST(DequantizeTest, PackedRowsGiveTheValuesWorkedOutByHand)
{
    // The packed words stay the same while the scales and biases change type, so each type must
    // lead to the same floats.
    for (TensorType scaleType : {TensorType::BF16, TensorType::F16, TensorType::F32}) {
        for (const PackedCase& c : kPackedCases) {
            SCOPED_TRACE(std::string(c.what) + ", scales in " + TensorTypes::name(scaleType));
            const int columns = 2 * c.groupSize;
            // Two groups of 32 columns at 4 bits take 64 * 4 / 32 = 8 words; two groups of 128 at
            // 8 bits take 64.
            std::vector<uint32_t> words(size_t(columns * c.bits / 32), 0);
            for (const auto& [index, word] : c.words)
                words[size_t(index)] = word;
            Fixture fixture;
            // The three tensor calls may run in any order, since each takes the buffer it has just
            // added itself.
            const std::optional<WeightMatrix> matrix = WeightMatrix::affine(
                fixture.tensor("w.weight", TensorType::U32, {1, int64_t(words.size())}, words),
                fixture.floats("w.scales", scaleType, {1, 2}, {c.scales[0], c.scales[1]}),
                fixture.floats("w.biases", scaleType, {1, 2}, {c.biases[0], c.biases[1]}), c.bits, c.groupSize, 1,
                columns, nullptr);
            ASSERT_TRUE(matrix);
            // The filler is no expected value, so a column that dequantizeRow leaves unwritten
            // fails the comparison.
            std::vector<float> row(size_t(columns), -999.0f);
            matrix->dequantizeRow(0, row.data());
            for (int column = 0; column < columns; ++column) {
                const auto listed = c.expected.find(column);
                // Integer division picks the group: with groups of 32, column 40 belongs to group
                // 1.
                const float expected = listed != c.expected.end() ? listed->second : c.biases[column / c.groupSize];
                ASSERT_EQ(row[size_t(column)], expected) << "column " << column;
            }
        }
    }
}

TEST(DequantizeTest, EachRowUsesItsOwnWordsScalesAndBiases)
{
    Fixture fixture;
    // Two rows of 32 four-bit values: row 0 all q = 1, row 1 all q = 2.
    const std::vector<uint32_t> words{0x11111111, 0x11111111, 0x11111111, 0x11111111,
                                      0x22222222, 0x22222222, 0x22222222, 0x22222222};
    // 32 columns of 4 bits fill four words a row, and they form a single group, hence the [2, 1]
    // scales and biases.
    const std::optional<WeightMatrix> matrix =
        WeightMatrix::affine(fixture.tensor("w.weight", TensorType::U32, {2, 4}, words),
                             fixture.floats("w.scales", TensorType::BF16, {2, 1}, {1.0f, 10.0f}),
                             fixture.floats("w.biases", TensorType::BF16, {2, 1}, {0.5f, -1.0f}), 4, 32, 2, 32, nullptr);
    ASSERT_TRUE(matrix);
    std::vector<float> row(32);
    matrix->dequantizeRow(0, row.data());
    EXPECT_EQ(row, std::vector<float>(32, 1.5f));
    matrix->dequantizeRow(1, row.data());
    // 2 * 10.0 - 1.0 = 19.0. Row 0's scale and bias on these words would give 2.5, so a mix-up of
    // rows shows.
    EXPECT_EQ(row, std::vector<float>(32, 19.0f));
}

TEST(DequantizeTest, PlainRowsWidenTheirStoredType)
{
    Fixture fixture;
    // The same six numbers in three encodings: -0.125 is 0xb000 in F16 and 0xbe00 in BF16. One
    // expected row therefore serves all three tensors.
    const std::vector<float> f32{1.0f, -2.5f, 3.0f, 0.0f, 7.0f, -0.125f};
    const std::vector<uint16_t> f16{0x3c00, 0xc100, 0x4200, 0x0000, 0x4700, 0xb000};
    const std::vector<uint16_t> bf16{0x3f80, 0xc020, 0x4040, 0x0000, 0x40e0, 0xbe00};
    const WeightTensor tensors[] = {fixture.tensor("a", TensorType::F32, {2, 3}, f32),
                                    fixture.tensor("b", TensorType::F16, {2, 3}, f16),
                                    fixture.tensor("c", TensorType::BF16, {2, 3}, bf16)};
    for (const WeightTensor& tensor : tensors) {
        const std::optional<WeightMatrix> matrix = WeightMatrix::plain(tensor, 2, 3, nullptr);
        ASSERT_TRUE(matrix) << tensor.name;
        std::vector<float> row(3);
        // Row 1 and not row 0, so that a wrong row offset is noticed.
        matrix->dequantizeRow(1, row.data());
        EXPECT_EQ(row, (std::vector<float>{0.0f, 7.0f, -0.125f})) << tensor.name;
    }
}

TEST(DequantizeTest, MatricesThatDoNotFitTheirShapeAreRefused)
{
    Fixture fixture;
    const auto words = [&](std::vector<int64_t> shape) {
        // Counted before the shape is moved away, because inside the call below the move could
        // come first.
        const auto count = size_t(shape[0] * shape[1]);
        return fixture.tensor("m.weight", TensorType::U32, std::move(shape), std::vector<uint32_t>(count));
    };
    const auto halves = [&](const char* name, std::vector<int64_t> shape, TensorType type = TensorType::BF16) {
        const auto count = size_t(shape[0] * shape[1]);
        return fixture.tensor(name, type, std::move(shape), std::vector<uint16_t>(count));
    };
    QString error;
    // Each entry pairs a build with a part of the message it must leave. With 32 columns at 4 bits
    // a row needs 4 words and, in groups of 32, one scale. The cases for 3 bits and for groups of
    // 16 have matching shapes, so only the unsupported number can cause the refusal; 96 columns
    // have their twelve words but make one and a half groups of 64.
    const std::pair<std::function<std::optional<WeightMatrix>(QString*)>, const char*> cases[] = {
        {[&](QString* e) { return WeightMatrix::plain(halves("p", {4, 8}), 4, 16, e); }, "has shape [4, 8]; the model needs [4, 16]"},
        {[&](QString* e) { return WeightMatrix::plain(words({4, 8}), 4, 8, e); }, "is U32; F32, F16 or BF16 expected"},
        {[&](QString* e) { return WeightMatrix::affine(words({4, 8}), halves("s", {4, 2}), halves("b", {4, 2}), 4, 32, 4, 32, e); },
         "has shape [4, 8]; packing needs [4, 4]"},
        {[&](QString* e) { return WeightMatrix::affine(halves("q", {4, 4}), halves("s", {4, 1}), halves("b", {4, 1}), 4, 32, 4, 32, e); },
         "U32 words expected"},
        {[&](QString* e) { return WeightMatrix::affine(words({4, 4}), halves("s", {4, 2}), halves("b", {4, 1}), 4, 32, 4, 32, e); },
         "one scale per group needs [4, 1]"},
        {[&](QString* e) { return WeightMatrix::affine(words({4, 4}), halves("s", {4, 1}), halves("b", {4, 1}, TensorType::F16), 4, 32, 4, 32, e); },
         "differ in type"},
        {[&](QString* e) { return WeightMatrix::affine(words({4, 3}), halves("s", {4, 1}), halves("b", {4, 1}), 3, 32, 4, 32, e); },
         "only 4 and 8 are supported"},
        {[&](QString* e) { return WeightMatrix::affine(words({4, 8}), halves("s", {4, 4}), halves("b", {4, 4}), 4, 16, 4, 64, e); },
         "only 32, 64 and 128 are supported"},
        {[&](QString* e) { return WeightMatrix::affine(words({4, 12}), halves("s", {4, 1}), halves("b", {4, 1}), 4, 64, 4, 96, e); },
         "not a whole number of groups of 64"},
    };
    for (const auto& [build, message] : cases) {
        // Emptied so that a message left by the case before cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(build(&error)) << message;
        EXPECT_TRUE(error.contains(QLatin1String(message))) << error.toStdString() << "\n  expected: " << message;
    }
}
