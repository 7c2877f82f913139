// Every kernel table against plain double arithmetic on the weights' reference
// conversion, for every weight type, row and token counts that leave remainders,
// and row ranges that cover part of a matrix.
//
// Products of quantised weights may round the activations to 8 bits in blocks
// of 32 first (x to d·n: d the block's largest |x| over 127, n = x·(127/largest)
// rounded to the nearest integer). Such products must equal double arithmetic
// on the rounded activations as closely as the others do on x as given.

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ai/compute/ComputeKernels.h"
#include "tests/ai/compute/KernelCases.h"

TEST(ComputeKernelsTest, ProductsMatchDoubleArithmeticOnTheReferenceRows)
{
    const int64_t rows = 37; // four-row blocks and a remainder of one
    // Whole groups of 32, 64 and 128; and an odd number of groups of 32.
    for (const MatrixCase& c : kMatrixCases)
        for (const int64_t columns : {384, 416}) {
            if (columns % std::max(c.groupSize, 32) != 0)
                continue;
            SCOPED_TRACE(std::string(c.what) + ", columns " + std::to_string(columns));
            const RandomMatrix random(c.type, c.bits, c.groupSize, c.scaleType, rows, columns, 11);
            ASSERT_TRUE(random.matrix);
            const MatrixView view = ComputeKernels::view(*random.matrix);
            std::vector<std::vector<float>> reference(rows, std::vector<float>(columns));
            for (int64_t r = 0; r < rows; ++r)
                random.matrix->dequantizeRow(r, reference[size_t(r)].data());

            for (int64_t tokens : {1, 2, 3, 4, 7, 17}) {
                std::mt19937 random(static_cast<uint32_t>(tokens));
                std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
                std::vector<float> x(size_t(tokens * columns));
                for (float& value : x)
                    value = uniform(random);
                // A block of zeros, and blocks of a few large values among small ones.
                std::fill(x.begin(), x.begin() + 32, 0.0f);
                for (int64_t i = 64; i < 128; ++i)
                    x[size_t(i)] *= (i % 7 == 0 ? 40.0f : 0.01f);
                for (const ComputeKernels* kernels : allKernels()) {
                    SCOPED_TRACE(std::string(kernels->name) + ", tokens " + std::to_string(tokens));
                    // Two calls on parts of the rows, as threads share a matrix; the rows
                    // outside both stay as they were.
                    std::vector<float> y(size_t(tokens * rows), -1000.0f);
                    std::vector<float> scratch(size_t(ComputeKernels::scratchFloats(columns)));
                    kernels->multiply(view, x.data(), columns, tokens, y.data(), rows, 1, 22, scratch.data());
                    kernels->multiply(view, x.data(), columns, tokens, y.data(), rows, 22, 36,
                                      scratch.data());
                    for (int64_t t = 0; t < tokens; ++t) {
                        for (int64_t r = 0; r < rows; ++r) {
                            const float actual = y[size_t(t * rows + r)];
                            if (r == 0 || r == 36) {
                                EXPECT_EQ(actual, -1000.0f) << "row " << r << " was written";
                                continue;
                            }
                            double expected = 0;
                            double magnitude = 0;
                            double rounded = 0;
                            double roundedMagnitude = 0;
                            for (int64_t i = 0; i < columns; ++i) {
                                const double weight = reference[size_t(r)][size_t(i)];
                                const float value = x[size_t(t * columns + i)];
                                const double term = weight * value;
                                expected += term;
                                magnitude += std::abs(term);
                                if (c.bits == 0)
                                    continue;
                                const int64_t block = t * columns + i / 32 * 32;
                                float largest = 0;
                                for (int64_t j = block; j < block + 32; ++j)
                                    largest = std::max(largest, std::abs(x[size_t(j)]));
                                const float n =
                                    largest > 0 ? std::nearbyint(value * (127.0f / largest)) : 0.0f;
                                const double part = weight * (double(largest / 127.0f) * n);
                                rounded += part;
                                roundedMagnitude += std::abs(part);
                            }
                            if (c.bits != 0 && std::abs(actual - expected) > 1e-6 * magnitude) {
                                ASSERT_NEAR(actual, rounded, 1e-6 * roundedMagnitude)
                                    << "token " << t << ", row " << r << " (nor " << expected << " within "
                                    << 1e-6 * magnitude << ")";
                                continue;
                            }
                            ASSERT_NEAR(actual, expected, 1e-6 * magnitude) << "token " << t << ", row " << r;
                        }
                    }
                }
            }
        }
}

TEST(ComputeKernelsTest, RowsEqualTheReferenceConversionExactly)
{
    for (const MatrixCase& c : kMatrixCases) {
        SCOPED_TRACE(c.what);
        const RandomMatrix random(c.type, c.bits, c.groupSize, c.scaleType, 5, 256, 3);
        ASSERT_TRUE(random.matrix);
        const MatrixView view = ComputeKernels::view(*random.matrix);
        std::vector<float> expected(256);
        std::vector<float> actual(256);
        for (const ComputeKernels* kernels : allKernels()) {
            for (int64_t r = 0; r < 5; ++r) {
                random.matrix->dequantizeRow(r, expected.data());
                kernels->row(view, r, actual.data());
                ASSERT_EQ(0, std::memcmp(expected.data(), actual.data(), 256 * sizeof(float)))
                    << kernels->name << ", row " << r;
            }
        }
    }
}

// Panels are the rows transposed, each value exactly as the reference converts
// it; rows past a partial panel are zeros.
TEST(ComputeKernelsTest, PanelsHoldTheReferenceRowsExactly)
{
    const int64_t rows = 27; // a whole panel and one of 11 rows
    const int64_t columns = 256;
    for (const MatrixCase& c : kMatrixCases) {
        SCOPED_TRACE(c.what);
        const RandomMatrix random(c.type, c.bits, c.groupSize, c.scaleType, rows, columns, 8);
        ASSERT_TRUE(random.matrix);
        const MatrixView view = ComputeKernels::view(*random.matrix);
        std::vector<float> row(columns);
        for (const ComputeKernels* kernels : allKernels()) {
            std::vector<float> panels(size_t(32 * columns), -1.0f);
            kernels->packRows(view, 0, 16, panels.data());
            kernels->packRows(view, 16, rows - 16, panels.data() + 16 * columns);
            for (int64_t r = 0; r < 32; ++r) {
                if (r < rows)
                    random.matrix->dequantizeRow(r, row.data());
                else
                    std::fill(row.begin(), row.end(), 0.0f);
                const float* panel = panels.data() + (r / 16) * 16 * columns;
                for (int64_t k = 0; k < columns; ++k)
                    ASSERT_EQ(panel[k * 16 + r % 16], row[size_t(k)])
                        << kernels->name << ", row " << r << ", column " << k;
            }
        }
    }
}

TEST(ComputeKernelsTest, VectorHelpersMatchDoubleArithmetic)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-3.0f, 3.0f);
    for (int64_t count : {1, 7, 8, 19, 64, 131}) {
        std::vector<float> a(static_cast<size_t>(count)), b(static_cast<size_t>(count));
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = uniform(random);
            b[i] = uniform(random);
        }
        for (const ComputeKernels* kernels : allKernels()) {
            SCOPED_TRACE(std::string(kernels->name) + ", count " + std::to_string(count));
            double dot = 0;
            double magnitude = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                dot += double(a[i]) * b[i];
                magnitude += std::abs(double(a[i]) * b[i]);
            }
            EXPECT_NEAR(kernels->dot(a.data(), b.data(), count), dot, 1e-6 * magnitude);

            std::vector<float> y = b;
            kernels->addScaled(y.data(), a.data(), 0.75f, count);
            for (size_t i = 0; i < y.size(); ++i)
                EXPECT_NEAR(y[i], b[i] + 0.75 * a[i], 1e-6);
        }
    }
}

// A group of heads against keys and values spaced as in the cache: head counts
// around the kernels' groups of four, widths with 16-, 8- and 1-float parts, odd
// position counts, and sums added to what is there.
TEST(ComputeKernelsTest, GroupAttentionMatchesDoubleArithmetic)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    const auto filled = [&](size_t size) {
        std::vector<float> values(size);
        for (float& value : values)
            value = uniform(random);
        return values;
    };
    for (int heads : {1, 4, 6}) {
        for (int64_t width : {12, 40, 256}) {
            for (int64_t count : {1, 2, 7}) {
                const int64_t stride = width + 8; // keys and values of other heads lie between
                const std::vector<float> q = filled(size_t(heads * width));
                const std::vector<float> keys = filled(size_t(count * stride));
                const std::vector<float> weights = filled(size_t(heads * count));
                const std::vector<float> before = filled(size_t(heads * width));
                for (const ComputeKernels* kernels : allKernels()) {
                    SCOPED_TRACE(std::string(kernels->name) + ", heads " + std::to_string(heads) +
                                 ", width " + std::to_string(width) + ", count " + std::to_string(count));
                    std::vector<float> scores(size_t(heads * (count + 1)), -1000.0f);
                    kernels->groupScores(q.data(), width, heads, keys.data(), stride, count, width,
                                         scores.data(), count + 1);
                    for (int h = 0; h < heads; ++h) {
                        for (int64_t j = 0; j < count; ++j) {
                            double expected = 0;
                            double magnitude = 0;
                            for (int64_t d = 0; d < width; ++d) {
                                const double term =
                                    double(q[size_t(h * width + d)]) * keys[size_t(j * stride + d)];
                                expected += term;
                                magnitude += std::abs(term);
                            }
                            ASSERT_NEAR(scores[size_t(h * (count + 1) + j)], expected, 1e-6 * magnitude);
                        }
                        EXPECT_EQ(scores[size_t(h * (count + 1) + count)], -1000.0f) << "past the scores";
                    }
                    for (bool accumulate : {false, true}) {
                        std::vector<float> out = before;
                        kernels->groupMix(weights.data(), count, heads, keys.data(), stride, count, width,
                                          out.data(), width, accumulate);
                        for (int h = 0; h < heads; ++h) {
                            for (int64_t d = 0; d < width; ++d) {
                                double expected = accumulate ? before[size_t(h * width + d)] : 0.0;
                                double magnitude = std::abs(expected);
                                for (int64_t j = 0; j < count; ++j) {
                                    const double term =
                                        double(weights[size_t(h * count + j)]) * keys[size_t(j * stride + d)];
                                    expected += term;
                                    magnitude += std::abs(term);
                                }
                                ASSERT_NEAR(out[size_t(h * width + d)], expected, 1e-6 * magnitude)
                                    << "head " << h << ", column " << d << (accumulate ? ", added" : "");
                            }
                        }
                    }
                }
            }
        }
    }
}

// The largest value wherever it lies: in the vector part, in the remainder,
// and among negative values only.
TEST(ComputeKernelsTest, LargestFindsTheMaximumAnywhere)
{
    for (const ComputeKernels* kernels : allKernels()) {
        for (int64_t count : {1, 7, 8, 19, 64}) {
            for (int64_t at = 0; at < count; ++at) {
                std::vector<float> x(static_cast<size_t>(count));
                for (int64_t i = 0; i < count; ++i)
                    x[size_t(i)] = -100.0f - float(i % 5);
                x[size_t(at)] = -3.5f;
                ASSERT_EQ(kernels->largest(x.data(), count), -3.5f)
                    << kernels->name << ", count " << count << ", at " << at;
            }
        }
    }
}

// The exponentials of softmax and the GELU of the feed-forward network, over
// their whole range: far below zero (where e^x underflows), around zero, and
// large arguments.
TEST(ComputeKernelsTest, ExponentialsAndGeluMatchDoubleArithmetic)
{
    std::vector<float> inputs{-200.0f, -87.0f, -30.0f, -5.5f, -1.0f, -1e-4f, 0.0f,
                              1e-4f,   0.5f,   1.0f,   3.25f, 10.0f, 40.0f};
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-12.0f, 12.0f);
    for (int i = 0; i < 200; ++i)
        inputs.push_back(uniform(random));
    const auto count = int64_t(inputs.size());
    for (const ComputeKernels* kernels : allKernels()) {
        SCOPED_TRACE(kernels->name);
        const float shift = 2.0f;
        std::vector<float> exponentials = inputs;
        double expectedSum = 0;
        const float sum = kernels->exponentials(exponentials.data(), count, shift);
        for (int64_t i = 0; i < count; ++i) {
            const double expected = std::exp(double(inputs[size_t(i)]) - shift);
            expectedSum += expected;
            EXPECT_NEAR(exponentials[size_t(i)], expected, 1e-6 * expected + 1e-37) << inputs[size_t(i)];
        }
        EXPECT_NEAR(sum, expectedSum, 1e-6 * expectedSum);

        std::vector<float> gate = inputs;
        std::vector<float> up(inputs.size(), 1.5f);
        kernels->gatedGelu(gate.data(), up.data(), count);
        for (int64_t i = 0; i < count; ++i) {
            const double g = inputs[size_t(i)];
            // ½g(1 + tanh u) written as g / (1 + e^(−2u)), which does not cancel for large negative g.
            const double u = std::sqrt(2 / M_PI) * (g + 0.044715 * g * g * g);
            const double expected = 1.5 * g / (1 + std::exp(-2 * u));
            // e^(−2u) is taken of an argument rounded to floats: its relative error
            // grows with |2u|.
            EXPECT_NEAR(gate[size_t(i)], expected, 1e-6 * std::abs(expected) * (1 + std::abs(2 * u)) + 1e-30)
                << g;
        }
    }
}
