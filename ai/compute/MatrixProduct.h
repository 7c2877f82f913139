#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "ai/compute/FloatBuffer.h"
#include "ai/compute/MatrixView.h"

class ComputePool;
struct ComputeKernels;

// Products of many tokens by weight matrices, spread over a pool: the weights
// are converted once into panels of 16 rows' floats, column by column, and the
// tokens are multiplied by them in blocks of tokens × rows that stay in a
// core's caches. Up to kTaskTokens tokens, each task converts a few rows into
// its thread's panels and takes every token through them; beyond, the
// matrices are converted into shared panels first, and the tasks take blocks
// of tokens by blocks of rows. For a few tokens, reading the stored rows
// directly (ComputeKernels::multiply) costs less than the conversion.
class MatrixProduct
{
public:
    // Y (+)= X·Wᵀ (+ bias): y[t·ldy + r] = Σc W[r][c]·x[t·ldx + c] (+ bias[r]).
    struct Operand
    {
        const MatrixView* w;
        const float* x;
        int64_t ldx;
        float* y;
        int64_t ldy;
        const float* bias = nullptr; // w->rows values, or null
        bool accumulate = false;     // add to y rather than overwrite it
    };

    static constexpr int64_t kPanelRows = 16;
    static constexpr int64_t kTaskTokens = 512;
    // At most this many floats of converted weights are held at a time (16 MB):
    // larger products are converted and multiplied part by part.
    static constexpr int64_t kPanelBudget = int64_t(4) << 20;

    // `panelBudget`: floats of converted weights held at a time.
    MatrixProduct(ComputePool& pool, const ComputeKernels& kernels, int64_t panelBudget = kPanelBudget);

    // Runs the products, over `tokens` rows of X each, as one set of tasks.
    void multiply(std::span<const Operand> products, int64_t tokens);
    void multiply(std::initializer_list<Operand> products, int64_t tokens)
    {
        multiply(std::span<const Operand>(products.begin(), products.size()), tokens);
    }

    // The floats the panels of `rows` × `depth` values take.
    static int64_t panelFloats(int64_t rows, int64_t depth)
    {
        return (rows + kPanelRows - 1) / kPanelRows * kPanelRows * depth;
    }
    // The most floats multiply() keeps for a call over `tokens` whose panels
    // take `floats` in all, none of its matrices deeper than `depth` columns.
    static int64_t bufferFloats(int64_t tokens, int64_t floats, int64_t depth, int threads);
    // Columns [first, first + count) of the `depth` × n matrix B (rows `ldb`
    // apart) as one panel, count ≤ 16: panel[k·16 + i] = B[k][first + i].
    static void packColumns(const float* b, int64_t ldb, int64_t depth, int64_t first, int64_t count,
                            float* panel);

private:
    void multiplyByTasks(std::span<const Operand> products, int64_t tokens);
    void multiplyByRounds(std::span<const Operand> products, int64_t tokens);

    ComputePool& m_pool;
    const ComputeKernels& m_kernels;
    int64_t m_budget;
    FloatBuffer m_panels;
};
