// Products of many tokens through converted panels, against plain double
// arithmetic on the weights' reference conversion: every weight type, both
// kernel tables, both ways of sharing the work, sizes that leave partial
// panels, depth passes and token blocks, two products in one call (one adding
// to its output with a bias), and a budget so small that every block of rows
// is converted on its own.

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/compute/MatrixProduct.h"
#include "tests/ai/compute/KernelCases.h"

namespace {

std::vector<float> randomFloats(int64_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    std::vector<float> values(static_cast<size_t>(count));
    for (float& value : values)
        value = uniform(random);
    return values;
}

std::vector<std::vector<float>> referenceRows(const WeightMatrix& matrix)
{
    std::vector<std::vector<float>> rows(size_t(matrix.rows()), std::vector<float>(size_t(matrix.columns())));
    for (int64_t r = 0; r < matrix.rows(); ++r)
        matrix.dequantizeRow(r, rows[size_t(r)].data());
    return rows;
}

} // namespace

TEST(MatrixProductTest, MultipliesLikeDoubleArithmetic)
{
    const int64_t rows = 150;    // a block of 128 rows, then one and a half panels
    const int64_t added = 40;    // the second product: two and a half panels
    const int64_t columns = 384; // a depth pass of 256, then 128; whole groups of 32, 64 and 128
    const int64_t ldx = columns + 8;
    const int64_t ldy = rows + 3; // the columns past the rows stay as they were
    // Tokens taken through each task's own panels, and through shared ones in
    // rounds: blocks of 96 tokens, then a tile of 4 or 2.
    const int64_t tokenCounts[] = {100, 2 + MatrixProduct::kTaskTokens};
    const int64_t most = tokenCounts[1];
    const std::vector<float> x = randomFloats(most * ldx, 1);
    const std::vector<float> bias = randomFloats(added, 2);
    const std::vector<float> before = randomFloats(most * added, 3);
    ComputePool pool(3);

    for (const MatrixCase& c : kMatrixCases) {
        SCOPED_TRACE(c.what);
        const RandomMatrix first(c.type, c.bits, c.groupSize, c.scaleType, rows, columns, 5);
        const RandomMatrix second(c.type, c.bits, c.groupSize, c.scaleType, added, columns, 6);
        ASSERT_TRUE(first.matrix && second.matrix);
        const MatrixView firstView = ComputeKernels::view(*first.matrix);
        const MatrixView secondView = ComputeKernels::view(*second.matrix);
        // The expected sums and the sums of their terms' magnitudes, token by token.
        const auto expect = [&](const WeightMatrix& matrix, const std::vector<float>* start) {
            const auto w = referenceRows(matrix);
            std::vector<std::pair<double, double>> sums;
            for (int64_t t = 0; t < most; ++t) {
                for (int64_t r = 0; r < matrix.rows(); ++r) {
                    double sum =
                        start ? double((*start)[size_t(t * matrix.rows() + r)]) + bias[size_t(r)] : 0.0;
                    double magnitude = std::abs(sum);
                    for (int64_t i = 0; i < columns; ++i) {
                        const double term = double(w[size_t(r)][size_t(i)]) * x[size_t(t * ldx + i)];
                        sum += term;
                        magnitude += std::abs(term);
                    }
                    sums.emplace_back(sum, magnitude);
                }
            }
            return sums;
        };
        const auto firstSums = expect(*first.matrix, nullptr);
        const auto secondSums = expect(*second.matrix, &before);

        for (const ComputeKernels* kernels : allKernels()) {
            for (int64_t tokens : tokenCounts) {
                for (int64_t budget : {MatrixProduct::kPanelBudget, int64_t(1)}) {
                    SCOPED_TRACE(std::string(kernels->name) + ", tokens " + std::to_string(tokens) +
                                 ", budget " + std::to_string(budget));
                    std::vector<float> y(size_t(tokens * ldy), -1000.0f);
                    std::vector<float> z(before.begin(), before.begin() + tokens * added);
                    MatrixProduct product(pool, *kernels, budget);
                    product.multiply({{&firstView, x.data(), ldx, y.data(), ldy},
                                      {&secondView, x.data(), ldx, z.data(), added, bias.data(), true}},
                                     tokens);
                    for (int64_t t = 0; t < tokens; ++t) {
                        for (int64_t r = 0; r < ldy; ++r) {
                            const float actual = y[size_t(t * ldy + r)];
                            if (r >= rows) {
                                ASSERT_EQ(actual, -1000.0f)
                                    << "token " << t << ", column " << r << " was written";
                                continue;
                            }
                            const auto [expected, magnitude] = firstSums[size_t(t * rows + r)];
                            ASSERT_NEAR(actual, expected, 1e-6 * magnitude) << "token " << t << ", row " << r;
                        }
                        for (int64_t r = 0; r < added; ++r) {
                            const auto [expected, magnitude] = secondSums[size_t(t * added + r)];
                            ASSERT_NEAR(z[size_t(t * added + r)], expected, 1e-6 * magnitude)
                                << "added: token " << t << ", row " << r;
                        }
                    }
                }
            }
        }
    }
}

// The panels of matrices held as columns (the attention's values) multiply
// like the same matrix held as rows.
TEST(MatrixProductTest, PacksColumnsAsTheRowsOfTheTransposedMatrix)
{
    const int64_t depth = 37;
    const int64_t n = 21;
    const int64_t ldb = n + 5;
    const std::vector<float> b = randomFloats(depth * ldb, 4);
    std::vector<float> transposed(size_t(n * 40), 0.0f); // n rows of 40 (depth padded to 8)
    for (int64_t k = 0; k < depth; ++k)
        for (int64_t j = 0; j < n; ++j)
            transposed[size_t(j * 40 + k)] = b[size_t(k * ldb + j)];
    MatrixView rows{};
    rows.format = MatrixView::F32;
    rows.rows = n;
    rows.columns = 40;
    rows.values = reinterpret_cast<const uint8_t*>(transposed.data());
    rows.rowBytes = 40 * 4;
    for (const ComputeKernels* kernels : allKernels()) {
        SCOPED_TRACE(kernels->name);
        std::vector<float> fromColumns(size_t(MatrixProduct::panelFloats(n, depth)), -1.0f);
        std::vector<float> fromRows(size_t(MatrixProduct::panelFloats(n, 40)), -1.0f);
        for (int64_t first = 0; first < n; first += 16) {
            MatrixProduct::packColumns(b.data(), ldb, depth, first, std::min<int64_t>(16, n - first),
                                       fromColumns.data() + first * depth);
            kernels->packRows(rows, first, std::min<int64_t>(16, n - first), fromRows.data() + first * 40);
        }
        for (int64_t panel = 0; panel < 2; ++panel)
            for (int64_t k = 0; k < depth; ++k)
                for (int64_t i = 0; i < 16; ++i)
                    ASSERT_EQ(fromColumns[size_t(panel * 16 * depth + k * 16 + i)],
                              fromRows[size_t(panel * 16 * 40 + k * 16 + i)])
                        << "panel " << panel << ", depth " << k << ", column " << i;
    }
}
