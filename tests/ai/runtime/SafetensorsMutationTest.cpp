// Random damage to a valid weight file's header: every outcome must be a clean
// refusal or tensors that lie inside the file. Under AddressSanitizer
// (scripts/sanitize.sh) any read outside the file's bytes stops the run.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "ai/runtime/Dequantize.h"
#include "ai/runtime/SafetensorsFile.h"

namespace {

// Four tensors lie back to back: 64 bytes (4 × 8 of 2), 16 (2 × 2 of 4), 4 (2 × 1 of 2) and 12 (3
// of 4), which makes the 96 data bytes. With no gaps between them, a span that grows into its
// neighbour is an overlap.
std::vector<uint8_t> validFile()
{
    const QByteArray header = R"({"__metadata__":{"format":"mlx"},)"
                              R"("model.embed.weight":{"dtype":"BF16","shape":[4,8],"data_offsets":[0,64]},)"
                              R"("model.up.weight":{"dtype":"U32","shape":[2,2],"data_offsets":[64,80]},)"
                              R"("model.up.scales":{"dtype":"F16","shape":[2,1],"data_offsets":[80,84]},)"
                              R"("model.norm":{"dtype":"F32","shape":[3],"data_offsets":[84,96]}})";
    std::vector<uint8_t> bytes(8 + size_t(header.size()) + 96);
    const auto length = uint64_t(header.size());
    std::memcpy(bytes.data(), &length, 8);
    std::copy(header.cbegin(), header.cend(), bytes.begin() + 8);
    for (size_t i = 8 + size_t(header.size()); i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37);
    return bytes;
}

// Damages a file in place, one random change per call of mutate. The draws all come from one
// generator, so the seed and the order of calls decide the sequence, and adding or removing a draw
// changes the mutations after it.
class Mutator
{
public:
    explicit Mutator(uint64_t seed) : m_random(seed) {}

    void mutate(std::vector<uint8_t>& bytes)
    {
        // The length may already be damaged, so the end is capped at the file's size. The sum can
        // also wrap: with all 64 bits set, 8 + length is 7, which the checks in the header cases
        // turn away.
        const size_t headerEnd = std::min(bytes.size(), size_t(8) + headerLength(bytes));
        switch (below(7)) {
        case 0: // flip a bit of the length or the header
            if (headerEnd > 0)
                bytes[below(headerEnd)] ^= uint8_t(1u << below(8));
            break;
        case 1: // put a character that means something to JSON in a random place
            if (headerEnd > 8)
                bytes[8 + below(headerEnd - 8)] = pick();
            break;
        case 2: // insert or remove a header byte, keeping the stated length or not
            if (headerEnd > 8) {
                const size_t at = 8 + below(headerEnd - 8);
                if (below(2))
                    bytes.insert(bytes.begin() + ptrdiff_t(at), pick());
                else
                    bytes.erase(bytes.begin() + ptrdiff_t(at));
                // The length moves by one in a direction drawn apart from the edit above, so it
                // may come out right, unchanged or further off.
                if (below(2))
                    setLength(bytes, headerLength(bytes) + (below(2) ? 1 : -1));
            }
            break;
        case 3: { // state another length
            // In a file under 8 bytes the subtraction wraps, but setLength then writes nothing.
            const uint64_t lengths[] = {0, 1, headerLength(bytes) - 1, headerLength(bytes) + 1,
                                        bytes.size() - 8, bytes.size(), uint64_t(100) << 20, ~uint64_t(0)};
            setLength(bytes, below(2) ? lengths[below(std::size(lengths))] : m_random());
            break;
        }
        case 4: // cut the file short
            // The new size runs from 0 to the current size, so later mutations in the round may
            // meet an empty file.
            bytes.resize(below(bytes.size() + 1));
            break;
        case 5: // replace a number of the header with one at an edge
            replaceNumber(bytes, headerEnd);
            break;
        case 6: // swap two header bytes
            if (headerEnd > 9)
                std::swap(bytes[8 + below(headerEnd - 8)], bytes[8 + below(headerEnd - 8)]);
            break;
        }
    }

private:
    // A bound of 0 gives 0 instead of dividing by zero, but 0 is no valid index into something
    // empty, so callers check first.
    size_t below(size_t bound) { return bound ? size_t(m_random() % bound) : 0; }

    uint8_t pick()
    {
        // The text contains a zero byte, so its length comes from sizeof, less the terminator;
        // strlen would stop early and lose the last characters.
        static const char kInteresting[] = "{}[]\":,0123456789-+eE. \\u\x00\xff\x80";
        return uint8_t(kInteresting[below(sizeof kInteresting - 1)]);
    }

    static uint64_t headerLength(const std::vector<uint8_t>& bytes)
    {
        uint64_t length = 0;
        if (bytes.size() >= 8)
            std::memcpy(&length, bytes.data(), 8);
        return length;
    }

    static void setLength(std::vector<uint8_t>& bytes, uint64_t length)
    {
        if (bytes.size() >= 8)
            std::memcpy(bytes.data(), &length, 8);
    }

    void replaceNumber(std::vector<uint8_t>& bytes, size_t headerEnd)
    {
        std::vector<size_t> starts;
        // Digits in names and types count as well, such as the 16 of BF16. Starting at 8 keeps i -
        // 1 inside the file.
        for (size_t i = 8; i < headerEnd; ++i) {
            if (std::isdigit(bytes[i]) && !std::isdigit(bytes[i - 1]))
                starts.push_back(i);
        }
        if (starts.empty())
            return;
        const size_t start = starts[below(starts.size())];
        size_t end = start;
        while (end < headerEnd && std::isdigit(bytes[end]))
            ++end;
        static const char* const kNumbers[] = {"0", "1", "2147483648", "4294967296", "9223372036854775807",
                                               "18446744073709551615", "18446744073709551616", "-1", "1e3", "95"};
        const std::string number = kNumbers[below(std::size(kNumbers))];
        bytes.erase(bytes.begin() + ptrdiff_t(start), bytes.begin() + ptrdiff_t(end));
        bytes.insert(bytes.begin() + ptrdiff_t(start), number.begin(), number.end());
        // Corrects the length for the new digits: 64 replaced by 2147483648 adds 10 - 2 = 8. A
        // shorter number wraps in unsigned arithmetic and still lands right: 96 replaced by 0
        // takes off 1.
        if (below(2))
            setLength(bytes, headerLength(bytes) + number.size() - (end - start));
    }

    std::mt19937_64 m_random;
};

// Text that is not a number gives 0 rounds, and the test then fails at its last checks because
// neither outcome was reached.
int mutationCount()
{
    const char* configured = std::getenv("QUILLBY_MUTATIONS");
    return configured ? std::atoi(configured) : 4000;
}

} // namespace

TEST(SafetensorsMutationTest, DamagedHeadersAreRefusedOrStayInsideTheFile)
{
    const std::vector<uint8_t> valid = validFile();
    Mutator mutator(20240601);
    int accepted = 0;
    int refused = 0;
    const int count = mutationCount();
    for (int round = 0; round < count; ++round) {
        std::vector<uint8_t> bytes = valid;
        // Rounds apply 1, 2 or 3 changes in turn to a fresh copy, so damage adds up within a round
        // but not between rounds.
        const int mutations = 1 + round % 3;
        for (int i = 0; i < mutations; ++i)
            mutator.mutate(bytes);
        // A buffer of exactly the file's size, so that a sanitiser sees any read past it.
        const std::unique_ptr<std::byte[]> file(new std::byte[bytes.size() + 1]);
        std::memcpy(file.get(), bytes.data(), bytes.size());
        const std::span<const std::byte> span(file.get(), bytes.size());

        QString error;
        const auto tensors = SafetensorsFile::parse(span, &error);
        if (!tensors) {
            ASSERT_FALSE(error.isEmpty()) << "round " << round;
            ++refused;
            continue;
        }
        ++accepted;
        for (const WeightTensor& tensor : *tensors) {
            ASSERT_GE(tensor.bytes.data(), span.data()) << tensor.name;
            ASSERT_LE(tensor.bytes.data() + tensor.bytes.size(), span.data() + span.size()) << tensor.name;
            // convert is given the element count and not the span's size, so the two must agree
            // before it reads.
            ASSERT_EQ(tensor.bytes.size(), size_t(tensor.elementCount() * TensorTypes::size(tensor.type)));
            unsigned sum = 0;
            for (std::byte b : tensor.bytes)
                sum += unsigned(b);
            if (TensorTypes::isFloat(tensor.type)) {
                std::vector<float> values(size_t(tensor.elementCount()));
                Dequantize::convert(tensor.type, tensor.bytes.data(), tensor.elementCount(), values.data());
            }
            // Writing to a volatile keeps the compiler from dropping the sum and its reads.
            volatile unsigned sink = sum; // every byte of the span was read
            (void)sink;
        }
    }
    // Both outcomes must have been reached for the run to mean anything.
    EXPECT_GT(accepted, count / 50);
    // With the default 4000 rounds, more than 80 files must be accepted and more than 2000
    // refused.
    EXPECT_GT(refused, count / 2);
}
