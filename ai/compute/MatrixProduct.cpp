#include "ai/compute/MatrixProduct.h"

#include <algorithm>
#include <vector>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"

namespace {

// A task's block: 96 tokens (16 tiles of 6) by 128 rows (8 panels). At a depth
// slice of 256 the tokens' slice (96 KB) and the rows' (128 KB) stay in a
// core's second-level cache.
constexpr int64_t kBlockTokens = 96;
constexpr int64_t kBlockRows = 128;
// Panels converted per packing task.
constexpr int64_t kPackPanels = 4;
// The panels a task converts for itself: 256 KB, which stay in its core's
// second-level cache while every token goes past them.
constexpr int64_t kTaskFloats = int64_t(64) << 10;

int64_t roundUp(int64_t value, int64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Part of one product's rows whose panels are held at once.
struct Piece
{
    const MatrixProduct::Operand* product;
    int64_t rowBegin;
    int64_t rowEnd;
    int64_t offset; // of its panels in the buffer
};

} // namespace

MatrixProduct::MatrixProduct(ComputePool& pool, const ComputeKernels& kernels, int64_t panelBudget)
    : m_pool(pool)
    , m_kernels(kernels)
    , m_budget(panelBudget)
{
}

int64_t MatrixProduct::bufferFloats(int64_t tokens, int64_t floats, int64_t depth, int threads)
{
    if (tokens <= kTaskTokens)
        return int64_t(threads) * std::max(kTaskFloats, panelFloats(kPanelRows, depth));
    // A round holds at least one block of rows, whatever the budget.
    return std::min(floats, std::max(kPanelBudget, panelFloats(kBlockRows, depth)));
}

void MatrixProduct::packColumns(const float* b, int64_t ldb, int64_t depth, int64_t first, int64_t count,
                                float* panel)
{
    for (int64_t k = 0; k < depth; ++k) {
        float* out = panel + k * kPanelRows;
        std::copy_n(b + k * ldb + first, count, out);
        std::fill(out + count, out + kPanelRows, 0.0f);
    }
}

void MatrixProduct::multiply(std::span<const Operand> products, int64_t tokens)
{
    if (tokens <= 0)
        return;
    if (tokens <= kTaskTokens)
        multiplyByTasks(products, tokens);
    else
        multiplyByRounds(products, tokens);
}

void MatrixProduct::multiplyByTasks(std::span<const Operand> products, int64_t tokens)
{
    struct Task
    {
        const Operand* product;
        int64_t begin;
        int64_t end;
    };
    std::vector<Task> tasks;
    int64_t widest = 0;
    const int threads = m_pool.threadCount();
    for (const Operand& product : products) {
        const int64_t rows = product.w->rows;
        const int64_t depth = product.w->columns;
        // As many rows as fit the cache, yet a few tasks per thread.
        const int64_t fitting = std::max<int64_t>(1, kTaskFloats / (depth * kPanelRows)) * kPanelRows;
        const int64_t shared = roundUp((rows + 4 * threads - 1) / (4 * threads), kPanelRows);
        const int64_t chunk = std::min(fitting, shared);
        for (int64_t begin = 0; begin < rows; begin += chunk)
            tasks.push_back({&product, begin, std::min(rows, begin + chunk)});
        widest = std::max(widest, panelFloats(chunk, depth));
    }
    m_panels.resize(int64_t(threads) * widest);
    m_pool.run(int64_t(tasks.size()), [&](int64_t index, int thread) {
        const Task& task = tasks[size_t(index)];
        const Operand& product = *task.product;
        const MatrixView& w = *product.w;
        float* panels = m_panels.data() + int64_t(thread) * widest;
        for (int64_t row = task.begin; row < task.end; row += kPanelRows)
            m_kernels.packRows(w, row, std::min(kPanelRows, task.end - row),
                               panels + (row - task.begin) * w.columns);
        // The weights of the task after this one (which this thread most likely
        // takes next) come from memory while this one computes.
        const uint8_t* prefetch = nullptr;
        int64_t prefetchBytes = 0;
        if (size_t(index) + 1 < tasks.size()) {
            const Task& next = tasks[size_t(index) + 1];
            prefetch = next.product->w->values + next.begin * next.product->w->rowBytes;
            prefetchBytes = (next.end - next.begin) * next.product->w->rowBytes;
        }
        for (int64_t token = 0; token < tokens; token += kBlockTokens) {
            m_kernels.panelProduct({.a = product.x + token * product.ldx,
                                    .lda = product.ldx,
                                    .m = std::min(kBlockTokens, tokens - token),
                                    .panels = panels,
                                    .depth = w.columns,
                                    .n = task.end - task.begin,
                                    .c = product.y + token * product.ldy + task.begin,
                                    .ldc = product.ldy,
                                    .bias = product.bias ? product.bias + task.begin : nullptr,
                                    .accumulate = product.accumulate,
                                    .prefetch = token == 0 ? prefetch : nullptr,
                                    .prefetchBytes = token == 0 ? prefetchBytes : 0});
        }
    });
}

void MatrixProduct::multiplyByRounds(std::span<const Operand> products, int64_t tokens)
{
    // Cut the products into pieces of whole blocks of rows within the budget,
    // and gather consecutive pieces into rounds that fit it together.
    std::vector<std::vector<Piece>> rounds(1);
    int64_t used = 0;
    int64_t largest = 0;
    for (const Operand& product : products) {
        const int64_t depth = product.w->columns;
        const int64_t block = panelFloats(kBlockRows, depth);
        const int64_t rowsPerPiece = std::max<int64_t>(1, m_budget / block) * kBlockRows;
        for (int64_t begin = 0; begin < product.w->rows; begin += rowsPerPiece) {
            const int64_t end = std::min(product.w->rows, begin + rowsPerPiece);
            const int64_t size = panelFloats(end - begin, depth);
            if (used > 0 && used + size > m_budget) {
                rounds.emplace_back();
                used = 0;
            }
            rounds.back().push_back({&product, begin, end, used});
            used += size;
            largest = std::max(largest, used);
        }
    }
    m_panels.resize(largest);

    const int64_t tokenBlocks = (tokens + kBlockTokens - 1) / kBlockTokens;
    for (const std::vector<Piece>& round : rounds) {
        // Convert the round's weights, a few panels per task.
        std::vector<std::pair<const Piece*, int64_t>> packs;
        for (const Piece& piece : round)
            for (int64_t row = piece.rowBegin; row < piece.rowEnd; row += kPackPanels * kPanelRows)
                packs.emplace_back(&piece, row);
        m_pool.run(int64_t(packs.size()), [&](int64_t task, int) {
            const auto [piece, first] = packs[size_t(task)];
            const MatrixView& w = *piece->product->w;
            const int64_t end = std::min(piece->rowEnd, first + kPackPanels * kPanelRows);
            for (int64_t row = first; row < end; row += kPanelRows)
                m_kernels.packRows(w, row, std::min(kPanelRows, end - row),
                                   m_panels.data() + piece->offset + (row - piece->rowBegin) * w.columns);
        });
        // Then multiply: tasks of a block of tokens by a block of rows.
        std::vector<std::pair<const Piece*, int64_t>> blocks;
        for (const Piece& piece : round)
            for (int64_t row = piece.rowBegin; row < piece.rowEnd; row += kBlockRows)
                blocks.emplace_back(&piece, row);
        m_pool.run(int64_t(blocks.size()) * tokenBlocks, [&](int64_t task, int) {
            const auto [piece, first] = blocks[size_t(task / tokenBlocks)];
            const Operand& product = *piece->product;
            const MatrixView& w = *product.w;
            const int64_t token = (task % tokenBlocks) * kBlockTokens;
            m_kernels.panelProduct(
                {.a = product.x + token * product.ldx,
                 .lda = product.ldx,
                 .m = std::min(kBlockTokens, tokens - token),
                 .panels = m_panels.data() + piece->offset + (first - piece->rowBegin) * w.columns,
                 .depth = w.columns,
                 .n = std::min(kBlockRows, piece->rowEnd - first),
                 .c = product.y + token * product.ldy + first,
                 .ldc = product.ldy,
                 .bias = product.bias ? product.bias + first : nullptr,
                 .accumulate = product.accumulate});
        });
    }
}
