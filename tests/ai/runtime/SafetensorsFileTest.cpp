/*
 * Checks how weight files are read, from bytes in memory up to a store over several files on disk.
 * fileBytes builds a file image from a header text; errorOf feeds the parser one that must be
 * refused, and writeFile puts one on disk for the store. The first two tests call the parser
 * directly, the last two go through WeightStore. Error messages are compared too, so rewording one
 * can break a test here.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ai/runtime/SafetensorsFile.h"
#include "ai/runtime/WeightStore.h"
#include "tests/support/QtPrinters.h"

namespace {

// A file's bytes: the 8-byte length (the header's own unless given), the header, the data.
std::vector<std::byte> fileBytes(const QByteArray& header, size_t dataBytes, std::optional<uint64_t> length = {})
{
    std::vector<std::byte> bytes(8 + size_t(header.size()) + dataBytes);
    // A stated length other than the header's own yields a file that contradicts itself; the bytes
    // that follow stay the same.
    const uint64_t stated = length.value_or(uint64_t(header.size()));
    std::memcpy(bytes.data(), &stated, 8);
    std::memcpy(bytes.data() + 8, header.constData(), size_t(header.size()));
    for (size_t i = 0; i < dataBytes; ++i)
        bytes[8 + size_t(header.size()) + i] = std::byte(i);
    return bytes;
}

// An accepted file is recorded as a failure, yet the text is still returned so that the caller can
// report it.
QString errorOf(const std::vector<std::byte>& bytes)
{
    QString error;
    EXPECT_FALSE(SafetensorsFile::parse(bytes, &error));
    return error;
}

// ASSERT_TRUE returns from this helper only, which is why it must be void; the calling test
// carries on.
void writeFile(const QString& path, const std::vector<std::byte>& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

} // namespace

TEST(SafetensorsFileTest, TensorsPointIntoTheDataArea)
{
    // b is listed before a although its bytes come later, so offsets and not header order must
    // place the data. empty and packed both start at 16, which is no overlap because empty holds
    // no bytes.
    const QByteArray header = R"({"__metadata__": {"format": "mlx"},
        "b": {"dtype": "BF16", "shape": [2, 2], "data_offsets": [8, 16]},
        "a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]},
        "empty": {"dtype": "U32", "shape": [0, 4], "data_offsets": [16, 16]},
        "packed": {"dtype": "U32", "shape": [1, 1], "data_offsets": [16, 20]}})";
    const std::vector<std::byte> bytes = fileBytes(header, 20);
    QString error;
    const auto tensors = SafetensorsFile::parse(bytes, &error);
    ASSERT_TRUE(tensors) << error.toStdString();
    // __metadata__ is not a tensor, so five entries give four.
    ASSERT_EQ(tensors->size(), 4u);
    const std::byte* data = bytes.data() + 8 + header.size();
    // Tensors are told apart by name, so the test holds for whatever order the parser returns them
    // in.
    for (const WeightTensor& tensor : *tensors) {
        if (tensor.name == "a") {
            EXPECT_EQ(tensor.type, TensorType::F32);
            EXPECT_EQ(tensor.shape, (std::vector<int64_t>{2}));
            EXPECT_EQ(tensor.bytes.data(), data);
            EXPECT_EQ(tensor.bytes.size(), 8u);
        } else if (tensor.name == "b") {
            EXPECT_EQ(tensor.bytes.data(), data + 8);
            EXPECT_EQ(tensor.elementCount(), 4);
        } else if (tensor.name == "empty") {
            EXPECT_TRUE(tensor.bytes.empty());
        } else {
            EXPECT_EQ(tensor.name, "packed");
            EXPECT_EQ(tensor.bytes.data(), data + 16);
        }
    }
}

TEST(SafetensorsFileTest, MalformedFilesAreRefusedWithTheirFault)
{
    // Shape and offsets are pasted in as raw text, so a case can pass values of the wrong kind or
    // count.
    const auto entry = [](const char* name, const char* dtype, const char* shape, const char* offsets) {
        return QByteArray("\"") + name + "\": {\"dtype\": \"" + dtype + "\", \"shape\": " + shape
               + ", \"data_offsets\": " + offsets + "}";
    };
    const QByteArray valid = "{" + entry("w", "F32", "[2]", "[0, 8]") + "}";
    // A hundred brackets are opened and none closed; the depth must be reported rather than the
    // missing end.
    QByteArray deep = "{\"w\": ";
    for (int i = 0; i < 100; ++i)
        deep += "[";
    // Some numbers sit just beyond a rule. With 8 data bytes, a length of valid.size() + 9 points
    // one byte past the end; 200 << 20 is 209715200, above the 104857600 accepted; spans 0–8 and
    // 4–12 share bytes 4 to 7; and 2^40 × 2^40 elements do not fit in 64 bits.
    const struct
    {
        const char* what;
        std::vector<std::byte> bytes;
        const char* message;
    } cases[] = {
        {"a truncated length", std::vector<std::byte>(5), "too short for a header"},
        {"a truncated header", fileBytes(valid.left(20), 0), "not valid JSON"},
        {"a length past the end", fileBytes(valid, 8, valid.size() + 9), "past the end of the"},
        {"a length past any sane header", fileBytes(valid, 8, uint64_t(200) << 20), "more than the 104857600 accepted"},
        {"a header that is not JSON", fileBytes("hello, world", 0), "the header is not valid JSON"},
        {"a header that is not an object", fileBytes("[1, 2]", 0), "not a JSON object"},
        {"very deep nesting", fileBytes(deep, 0), "nested deeper than"},
        {"overlapping spans",
         fileBytes("{" + entry("w", "F32", "[2]", "[0, 8]") + ", " + entry("v", "F32", "[2]", "[4, 12]") + "}", 12),
         "tensors \"w\" and \"v\" overlap"},
        {"a span past the end", fileBytes("{" + entry("w", "F32", "[4]", "[0, 16]") + "}", 8),
         "tensor \"w\": its span 0–16 runs past the end of the 8-byte data area"},
        {"a span that ends before it begins", fileBytes("{" + entry("w", "F32", "[0]", "[8, 0]") + "}", 8),
         "ends before it begins"},
        {"dtype and shape that disagree", fileBytes("{" + entry("w", "F32", "[3]", "[0, 8]") + "}", 8),
         "F32 of shape [3] needs 12 bytes, its span holds 8"},
        {"a shape too large to count", fileBytes("{" + entry("w", "F32", "[1099511627776, 1099511627776]", "[0, 8]") + "}", 8),
         "needs more bytes"},
        {"an unknown dtype", fileBytes("{" + entry("w", "F7", "[2]", "[0, 8]") + "}", 8), "unknown dtype \"F7\""},
        {"a negative dimension", fileBytes("{" + entry("w", "F32", "[-2]", "[0, 8]") + "}", 8), "whole number"},
        {"a fractional dimension", fileBytes("{" + entry("w", "F32", "[1.5]", "[0, 8]") + "}", 8), "whole number"},
        {"a single offset", fileBytes("{" + entry("w", "F32", "[2]", "[8]") + "}", 8), "not a pair of whole numbers"},
        {"a name given twice",
         fileBytes("{" + entry("w", "F32", "[2]", "[0, 8]") + ", " + entry("w", "F32", "[2]", "[8, 16]") + "}", 16),
         "the key \"w\" appears twice"},
        {"metadata that is not text", fileBytes(R"({"__metadata__": {"format": 1}})", 0), "not text"},
        {"an entry that is not an object", fileBytes(R"({"w": [1]})", 0), "its entry is not an object"},
    };
    // EXPECT_TRUE lets the loop go on after a mismatch, so one run reports all failing cases; what
    // tells them apart.
    for (const auto& c : cases) {
        const QString error = errorOf(c.bytes);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message)))
            << c.what << ": " << error.toStdString() << "\n  expected: " << c.message;
    }
}

TEST(SafetensorsFileTest, TensorsAreFoundAcrossShards)
{
    // Declared before the store, so the folder is removed only after the store is gone.
    QTemporaryDir folder;
    QStringList paths;
    // The shard numbered n holds tensor tn with n + 1 bytes, so both name and size tell which file
    // a tensor came from.
    for (int shard = 0; shard < 3; ++shard) {
        const QByteArray name = "t" + QByteArray::number(shard);
        writeFile(folder.filePath(QStringLiteral("s%1").arg(shard)),
                  fileBytes("{\"" + name + "\": {\"dtype\": \"U8\", \"shape\": [" + QByteArray::number(shard + 1)
                                + "], \"data_offsets\": [0, " + QByteArray::number(shard + 1) + "]}}",
                            size_t(shard + 1)));
        paths << folder.filePath(QStringLiteral("s%1").arg(shard));
    }
    QString error;
    const std::unique_ptr<WeightStore> store = WeightStore::open(paths, &error);
    ASSERT_TRUE(store) << error.toStdString();
    for (int shard = 0; shard < 3; ++shard) {
        const WeightTensor* tensor = store->find("t" + std::to_string(shard));
        ASSERT_TRUE(tensor);
        EXPECT_EQ(tensor->shard, shard);
        EXPECT_EQ(tensor->bytes.size(), size_t(shard + 1));
    }
    EXPECT_FALSE(store->find("t3"));
}

TEST(SafetensorsFileTest, AStoreRefusesRepeatedNamesAndMissingFiles)
{
    QTemporaryDir folder;
    // The same bytes go to both files, so the name w repeats across files though neither file
    // repeats it alone.
    const std::vector<std::byte> shard =
        fileBytes(R"({"w": {"dtype": "U8", "shape": [1], "data_offsets": [0, 1]}})", 1);
    writeFile(folder.filePath("first"), shard);
    writeFile(folder.filePath("second"), shard);
    QDir(folder.path()).mkdir("folder");

    QString error;
    EXPECT_FALSE(WeightStore::open({folder.filePath("first"), folder.filePath("second")}, &error));
    EXPECT_EQ(error, QStringLiteral("tensor \"w\" is in both first and second"));
    // third is never written. Only the start of the message is checked, and it names the file
    // without its folder.
    EXPECT_FALSE(WeightStore::open({folder.filePath("first"), folder.filePath("third")}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("third: "))) << error.toStdString();
    EXPECT_FALSE(WeightStore::open({folder.filePath("folder")}, &error));
    EXPECT_EQ(error, QStringLiteral("folder: not a regular file"));

    // A file of 0 bytes can be opened, but cannot hold the 8-byte length.
    writeFile(folder.filePath("empty"), {});
    EXPECT_FALSE(WeightStore::open({folder.filePath("empty")}, &error));
    EXPECT_EQ(error, QStringLiteral("empty: the file is 0 bytes long, too short for a header"));
}
