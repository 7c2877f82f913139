/*
 * Multiplies weight matrices with token vectors and does the attention and activation arithmetic
 * around that, eight floats at a time. multiply() picks a path by weight format and token count:
 * rows read where they lie, rows first converted into the caller's scratch, or affine rows summed
 * group by group for a single token. Row readers hide the storage format behind load(), so the
 * same tiles serve stored and converted rows. packRows() writes 16-wide panels and panelProduct()
 * reads such panels, so their layouts must change together. Nothing is kept between calls; the
 * caller supplies the matrices, outputs and scratch.
 */
#pragma once

// The loops of the matrix kernels, written once over an instruction set's
// 8-wide float vector (`Arch`). Each kernel translation unit instantiates them
// with an `Arch` of its own anonymous namespace, so every instantiation is local
// to the unit, compiled for its instruction set, and never shared with another.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ai/compute/MatrixView.h"
#include "ai/compute/PanelBlock.h"

// Arch supplies the vector type and its operations: loads that widen each stored format to eight
// floats, fmadd(a, b, c) for a·b + c, sum over the lanes, and scalar conversions of the two half
// formats.
template <class Arch>
struct KernelLoops
{
    using V = typename Arch::Vec;

    // `index` counts values, not bytes: value 3 of a 16-bit type starts at byte 6. memcpy makes
    // the read valid at any alignment. Types other than F32 and BF16 are read as F16.
    static float scalarAt(int32_t type, const uint8_t* data, int64_t index)
    {
        if (type == MatrixView::F32) {
            float value;
            std::memcpy(&value, data + index * 4, 4);
            return value;
        }
        uint16_t bits;
        std::memcpy(&bits, data + index * 2, 2);
        return type == MatrixView::BF16 ? Arch::bf16ToFloat(bits) : Arch::f16ToFloat(bits);
    }

    // Row readers: `load(i, c)` gives 8 columns of the reader's i-th row from column c
    // (a multiple of 8).
    template <int32_t Format>
    struct PlainRows
    {
        static constexpr int kBits = Format == MatrixView::F32 ? 32 : 16;
        // Sixteen is the most rows a panel takes. Entries past `count` stay unset, so load() and
        // bytes() may be asked only for i below it.
        const uint8_t* row[16];
        PlainRows(const MatrixView& w, int64_t first, int count)
        {
            for (int i = 0; i < count; ++i)
                row[i] = w.values + (first + i) * w.rowBytes;
        }
        // Where column c of row i is stored, which packWith needs for prefetching: with 16-bit
        // weights column 32 starts at byte 64.
        const uint8_t* bytes(int i, int64_t c) const { return row[i] + c * kBits / 8; }
        V load(int i, int64_t c) const
        {
            if constexpr (Format == MatrixView::F32)
                return Arch::loadF32(reinterpret_cast<const float*>(row[i]) + c);
            else if constexpr (Format == MatrixView::BF16)
                return Arch::loadBf16(row[i] + 2 * c);
            else
                return Arch::loadF16(row[i] + 2 * c);
        }
    };

    // Affine rows: w = scale·q + bias, as the weights' reference conversion computes it.
    template <int Bits, int32_t ScaleType>
    struct AffineRows
    {
        const uint8_t* values[16];
        const uint8_t* scales[16];
        const uint8_t* biases[16];
        int groupShift;
        // The shift replaces a division by the group size: in groups of 32, column 70 belongs to
        // group 70 >> 5 = 2. Sizes other than 32 and 64 are taken as 128.
        AffineRows(const MatrixView& w, int64_t first, int count)
            : groupShift(w.groupSize == 32 ? 5 : w.groupSize == 64 ? 6 : 7)
        {
            for (int i = 0; i < count; ++i) {
                values[i] = w.values + (first + i) * w.rowBytes;
                scales[i] = w.scales + (first + i) * w.scaleRowBytes;
                biases[i] = w.biases + (first + i) * w.scaleRowBytes;
            }
        }
        static constexpr int kBits = Bits;
        const uint8_t* bytes(int i, int64_t c) const { return values[i] + c * Bits / 8; }
        V load(int i, int64_t c) const
        {
            // One scale and one bias do for all eight columns: c is a multiple of 8 and a group
            // has at least 32 columns, so a vector never straddles two groups.
            const int64_t group = c >> groupShift;
            const V scale = Arch::broadcast(scalarAt(ScaleType, scales[i], group));
            const V bias = Arch::broadcast(scalarAt(ScaleType, biases[i], group));
            // Four-bit weights lie two to a byte, so column 40 starts at byte 20.
            const V q = Bits == 8 ? Arch::loadQ8(values[i] + c) : Arch::loadQ4(values[i] + c / 2);
            // Multiplied and added in two rounded steps, as convertRow does. A fused multiply-add
            // rounds once and could differ in the last bit.
            return Arch::add(Arch::mul(scale, q), bias);
        }
    };

    // Rows converted to floats beforehand, `stride` floats apart.
    struct FloatRows
    {
        // Four rows at most, the largest block that blocks() asks for.
        const float* row[4];
        FloatRows(const float* first, int64_t stride, int count)
        {
            for (int i = 0; i < count; ++i)
                row[i] = first + i * stride;
        }
        V load(int i, int64_t c) const { return Arch::loadF32(row[i] + c); }
    };

    // NR rows against NT tokens: NR·NT dot products over all columns at once, each
    // weight vector loaded once for every token.
    template <int NR, int NT, class Rows>
    static void tile(const Rows& rows, const float* const* x, int64_t columns, float* y, int64_t ldy, int64_t row)
    {
        // With four rows and three tokens this makes 12 sums, which with three token vectors and
        // one weight vector come to 16, the number of vector registers AVX2 has. A larger tile
        // would spill sums to memory inside the loop.
        V acc[NR][NT];
        for (int i = 0; i < NR; ++i)
            for (int t = 0; t < NT; ++t)
                acc[i][t] = Arch::zero();
        // There is no loop for leftover columns: the column count must be a multiple of 8, or the
        // last loads would run past the rows.
        for (int64_t c = 0; c < columns; c += 8) {
            V xv[NT];
            for (int t = 0; t < NT; ++t)
                xv[t] = Arch::loadF32(x[t] + c);
            for (int i = 0; i < NR; ++i) {
                const V w = rows.load(i, c);
                for (int t = 0; t < NT; ++t)
                    acc[i][t] = Arch::fmadd(w, xv[t], acc[i][t]);
            }
        }
        // Token t's results go to line t of y, at the row's number. They replace what was there
        // and are not added to it.
        for (int i = 0; i < NR; ++i)
            for (int t = 0; t < NT; ++t)
                y[t * ldy + row + i] = Arch::sum(acc[i][t]);
    }

    // Takes the tokens three at a time, then the one or two left in a narrower tile: 8 tokens go
    // as 3, 3 and 2. The tile's size is a template argument, so that its inner loops have fixed
    // lengths; hence the separate calls.
    template <int NR, class Rows>
    static void rowBlock(const Rows& rows, const float* x, int64_t ldx, int64_t tokens, int64_t columns, float* y,
                         int64_t ldy, int64_t row)
    {
        int64_t t = 0;
        for (; t + 3 <= tokens; t += 3) {
            const float* xs[3] = {x + t * ldx, x + (t + 1) * ldx, x + (t + 2) * ldx};
            tile<NR, 3>(rows, xs, columns, y + t * ldy, ldy, row);
        }
        if (tokens - t == 2) {
            const float* xs[2] = {x + t * ldx, x + (t + 1) * ldx};
            tile<NR, 2>(rows, xs, columns, y + t * ldy, ldy, row);
        } else if (tokens - t == 1) {
            const float* xs[1] = {x + t * ldx};
            tile<NR, 1>(rows, xs, columns, y + t * ldy, ldy, row);
        }
    }

    // Splits rows [begin, end) into fours and then singles: rows 3 to 11 go as 3–6, 7–10 and 11.
    // `make` is asked for a reader once per block, and that block is finished before the next
    // call, which lets converted() reuse one scratch area. Rows keep their absolute numbers in y,
    // so calls on separate row ranges write separate places.
    template <class Rows, class Make>
    static void blocks(const Make& make, const float* x, int64_t ldx, int64_t tokens, int64_t columns, float* y,
                       int64_t ldy, int64_t begin, int64_t end)
    {
        int64_t r = begin;
        for (; r + 4 <= end; r += 4)
            rowBlock<4>(make(r, 4), x, ldx, tokens, columns, y, ldy, r);
        for (; r < end; ++r)
            rowBlock<1>(make(r, 1), x, ldx, tokens, columns, y, ldy, r);
    }

    // One row against one token, with four sums in flight: a generated token reads
    // each weight once, and one stream per row keeps the loads ahead of the
    // arithmetic (several rows side by side read about half as fast).
    template <class Rows>
    static float rowDot(const Rows& rows, const float* x, int64_t columns)
    {
        // The four sums don't depend on each other, so a multiply-add need not wait for the one
        // just before it. They are joined only at the end.
        V a0 = Arch::zero();
        V a1 = Arch::zero();
        V a2 = Arch::zero();
        V a3 = Arch::zero();
        int64_t c = 0;
        for (; c + 32 <= columns; c += 32) {
            a0 = Arch::fmadd(rows.load(0, c), Arch::loadF32(x + c), a0);
            a1 = Arch::fmadd(rows.load(0, c + 8), Arch::loadF32(x + c + 8), a1);
            a2 = Arch::fmadd(rows.load(0, c + 16), Arch::loadF32(x + c + 16), a2);
            a3 = Arch::fmadd(rows.load(0, c + 24), Arch::loadF32(x + c + 24), a3);
        }
        // What is left after the blocks of 32, one vector at a time: 56 columns are one block and
        // three vectors.
        for (; c < columns; c += 8)
            a0 = Arch::fmadd(rows.load(0, c), Arch::loadF32(x + c), a0);
        return Arch::sum(Arch::add(Arch::add(a0, a1), Arch::add(a2, a3)));
    }

    // Reading stored rows directly: the right way for a few tokens, where each
    // weight is used a few times and memory speed is all that counts.
    template <class Rows>
    static void direct(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
                       int64_t begin, int64_t end)
    {
        // With one token y is a single line, so ldy plays no part and rowDot's value goes straight
        // to y[r].
        if (tokens == 1) {
            for (int64_t r = begin; r < end; ++r)
                y[r] = rowDot(Rows(w, r, 1), x, w.columns);
            return;
        }
        blocks<Rows>([&w](int64_t r, int count) { return Rows(w, r, count); }, x, ldx, tokens, w.columns, y, ldy,
                     begin, end);
    }

    // Writes row r as w.columns floats. multiply() and row() share it, so both see the same values
    // for a weight. It must also agree bit for bit with the readers' load(), from which packRows()
    // builds panels.
    static void convertRow(const MatrixView& w, int64_t r, float* out)
    {
        const int64_t columns = w.columns;
        const uint8_t* source = w.values + r * w.rowBytes;
        switch (w.format) {
        case MatrixView::F32:
            std::memcpy(out, source, size_t(columns) * 4);
            return;
        case MatrixView::BF16:
            for (int64_t c = 0; c < columns; c += 8)
                Arch::storeF32(out + c, Arch::loadBf16(source + 2 * c));
            return;
        case MatrixView::F16:
            for (int64_t c = 0; c < columns; c += 8)
                Arch::storeF32(out + c, Arch::loadF16(source + 2 * c));
            return;
        // Affine weights leave the switch here and are converted below, group by group.
        default:
            break;
        }
        const uint8_t* scales = w.scales + r * w.scaleRowBytes;
        const uint8_t* biases = w.biases + r * w.scaleRowBytes;
        // The columns must make up whole groups, since the inner loop writes groupSize floats for
        // each group it starts. In groups of 64, columns 128 to 191 use scale and bias number 2.
        for (int64_t c = 0; c < columns; c += w.groupSize) {
            const int64_t group = c / w.groupSize;
            const V scale = Arch::broadcast(scalarAt(w.scaleType, scales, group));
            const V bias = Arch::broadcast(scalarAt(w.scaleType, biases, group));
            for (int64_t i = c; i < c + w.groupSize; i += 8) {
                const V q = w.bits == 8 ? Arch::loadQ8(source + i) : Arch::loadQ4(source + i / 2);
                Arch::storeF32(out + i, Arch::add(Arch::mul(scale, q), bias));
            }
        }
    }

    // Many tokens: four rows at a time are converted to floats once and then used
    // for every token, so the conversion costs nothing per token.
    static void converted(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
                          int64_t begin, int64_t end, float* scratch)
    {
        const int64_t columns = w.columns;
        // Fills scratch anew for each block, 4 · columns floats at most. The reader only points
        // into scratch, so it is good until the next call.
        const auto make = [&](int64_t r, int count) {
            for (int i = 0; i < count; ++i)
                convertRow(w, r + i, scratch + i * columns);
            return FloatRows(scratch, columns, count);
        };
        blocks<FloatRows>(make, x, ldx, tokens, columns, y, ldy, begin, end);
    }

    // One token against affine rows: Σc (s·q + b)·x = Σg s_g·(Σc∈g q·x) + b_g·(Σc∈g x).
    // The sums of x over each group are the same for every row, so a weight costs
    // one conversion and one multiply-add, and a group one scale and one bias.
    template <int Bits, int32_t ScaleType>
    static void affineToken(const MatrixView& w, const float* x, float* y, int64_t begin, int64_t end,
                            float* groupSums)
    {
        // A small case: scale 0.5, bias −1, weights q = 2 and 4, x = 3 and 1. Then Σq·x = 10 and
        // Σx = 4, which gives 0.5·10 − 1·4 = 1, the same as converting first: 0·3 + 1·1 = 1.
        const int64_t size = w.groupSize;
        const int64_t groups = w.columns / size;
        for (int64_t g = 0; g < groups; ++g) {
            V sum = Arch::zero();
            for (int64_t c = g * size; c < (g + 1) * size; c += 8)
                sum = Arch::add(sum, Arch::loadF32(x + c));
            // One float per group, kept in the caller's scratch: 2048 columns in groups of 64 need
            // 32. It must be filled before the rows are gone through, as they all read it.
            groupSums[g] = Arch::sum(sum);
        }
        for (int64_t r = begin; r < end; ++r) {
            const uint8_t* values = w.values + r * w.rowBytes;
            const uint8_t* scales = w.scales + r * w.scaleRowBytes;
            const uint8_t* biases = w.biases + r * w.scaleRowBytes;
            V total = Arch::zero();
            float biasTerm = 0;
            for (int64_t g = 0; g < groups; ++g) {
                V a0 = Arch::zero();
                V a1 = Arch::zero();
                // Steps of 16 fit because a group holds at least 32 columns, a multiple of 16. Two
                // sums keep one multiply-add from waiting on the other.
                for (int64_t c = g * size; c < (g + 1) * size; c += 16) {
                    const V q0 = Bits == 8 ? Arch::loadQ8(values + c) : Arch::loadQ4(values + c / 2);
                    const V q1 = Bits == 8 ? Arch::loadQ8(values + c + 8) : Arch::loadQ4(values + (c + 8) / 2);
                    a0 = Arch::fmadd(q0, Arch::loadF32(x + c), a0);
                    a1 = Arch::fmadd(q1, Arch::loadF32(x + c + 8), a1);
                }
                // The scale is applied to the eight partial sums of the group as they stand.
                // Adding up the lanes is left until the row is done, so it costs once per row
                // instead of once per group.
                total = Arch::fmadd(Arch::broadcast(scalarAt(ScaleType, scales, g)), Arch::add(a0, a1), total);
                // groupSums[g] is already a single number, so the bias part is gathered as a
                // scalar beside the vector total.
                biasTerm += scalarAt(ScaleType, biases, g) * groupSums[g];
            }
            y[r] = Arch::sum(total) + biasTerm;
        }
    }

    // Turns the scale type, known only at run time, into a template argument, so that the loop
    // over the groups doesn't test it. Callers name only Bits to get this overload; naming the
    // scale type as well selects the one above.
    template <int Bits>
    static void affineToken(const MatrixView& w, const float* x, float* y, int64_t begin, int64_t end,
                            float* groupSums)
    {
        switch (w.scaleType) {
        case MatrixView::BF16:
            return affineToken<Bits, MatrixView::BF16>(w, x, y, begin, end, groupSums);
        case MatrixView::F16:
            return affineToken<Bits, MatrixView::F16>(w, x, y, begin, end, groupSums);
        default:
            return affineToken<Bits, MatrixView::F32>(w, x, y, begin, end, groupSums);
        }
    }

    // The same choice of scale type for direct(), which multiply() uses when two or three tokens
    // meet affine weights.
    template <int Bits>
    static void directAffine(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y,
                             int64_t ldy, int64_t begin, int64_t end)
    {
        switch (w.scaleType) {
        case MatrixView::BF16:
            return direct<AffineRows<Bits, MatrixView::BF16>>(w, x, ldx, tokens, y, ldy, begin, end);
        case MatrixView::F16:
            return direct<AffineRows<Bits, MatrixView::F16>>(w, x, ldx, tokens, y, ldy, begin, end);
        default:
            return direct<AffineRows<Bits, MatrixView::F32>>(w, x, ldx, tokens, y, ldy, begin, end);
        }
    }

    static void multiply(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
                         int64_t begin, int64_t end, float* scratch)
    {
        // Float rows need no conversion, so they are read in place for any number of tokens, and
        // scratch stays untouched.
        if (w.format == MatrixView::F32)
            return direct<PlainRows<MatrixView::F32>>(w, x, ldx, tokens, y, ldy, begin, end);
        // Up to three tokens fit in one tile, so direct reading converts a weight once. A fourth
        // token would start a second tile and convert each weight again; from there on, converting
        // into scratch first does the work once.
        if (tokens > 3)
            return converted(w, x, ldx, tokens, y, ldy, begin, end, scratch);
        switch (w.format) {
        case MatrixView::BF16:
            return direct<PlainRows<MatrixView::BF16>>(w, x, ldx, tokens, y, ldy, begin, end);
        case MatrixView::F16:
            return direct<PlainRows<MatrixView::F16>>(w, x, ldx, tokens, y, ldy, begin, end);
        default:
            break;
        }
        // scratch holds the group sums here, not converted rows. Rows of two or three tokens go
        // through directAffine instead, which needs no scratch.
        if (tokens == 1)
            return w.bits == 8 ? affineToken<8>(w, x, y, begin, end, scratch)
                               : affineToken<4>(w, x, y, begin, end, scratch);
        return w.bits == 8 ? directAffine<8>(w, x, ldx, tokens, y, ldy, begin, end)
                           : directAffine<4>(w, x, ldx, tokens, y, ldy, begin, end);
    }

    static void row(const MatrixView& w, int64_t r, float* out) { convertRow(w, r, out); }

    // Up to 16 rows of W as one panel: panel[c·16 + i] = W[first + i][c], zeros
    // past `count`. Eight rows by eight columns are read and transposed at once.
    // Affine rows that keep each row's scale and bias of the current group as
    // vectors, for readers that go through the columns in order: a group's
    // values then cost a conversion, a multiplication and an addition each.
    template <int Bits, int32_t ScaleType>
    struct GroupAffineRows : AffineRows<Bits, ScaleType>
    {
        using Base = AffineRows<Bits, ScaleType>;
        // Valid only for the group that prepare() last saw, and only for rows below `count`.
        V scale[16];
        V bias[16];
        int count;
        // The first column that the kept vectors don't cover. Starting at 0 makes the first
        // prepare() fetch group 0.
        int64_t groupEnd = 0;
        GroupAffineRows(const MatrixView& w, int64_t first, int rows) : Base(w, first, rows), count(rows) {}
        // Must be called for a column before load() is, with columns in rising order: only the
        // group's end is checked, so going back to an earlier group would use the wrong scales. In
        // groups of 32, prepare(32) fetches group 1 and sets groupEnd to 64.
        void prepare(int64_t c)
        {
            if (c < groupEnd)
                return;
            const int64_t group = c >> this->groupShift;
            for (int i = 0; i < count; ++i) {
                scale[i] = Arch::broadcast(scalarAt(ScaleType, this->scales[i], group));
                bias[i] = Arch::broadcast(scalarAt(ScaleType, this->biases[i], group));
            }
            groupEnd = (group + 1) << this->groupShift;
        }
        // Takes the place of the base reader's load(), which fetches and broadcasts scale and bias
        // for each vector. The arithmetic is the same two rounded steps, so the values are equal.
        V load(int i, int64_t c) const
        {
            const V q = Bits == 8 ? Arch::loadQ8(this->values[i] + c) : Arch::loadQ4(this->values[i] + c / 2);
            return Arch::add(Arch::mul(scale[i], q), bias[i]);
        }
    };

    // Each row's weights are asked of memory this far ahead of the columns
    // being converted: the rows come from memory in as many streams as there
    // are rows, more than a core's prefetchers follow, and the conversion would
    // otherwise wait on most lines.
    static constexpr int64_t kPackAhead = 512;

    // The reader is taken by value because prepare() changes it. Columns are written in order, 16
    // floats for each, so the panel needs columns · 16 floats even when count is smaller.
    template <class Rows> static void packWith(Rows rows, int count, int64_t columns, float* panel)
    {
        // Columns per line of 64 bytes.
        constexpr int64_t kLineColumns = 512 / Rows::kBits;
        const int64_t rowBytes = columns * Rows::kBits / 8;
        for (int64_t c = 0; c < columns; c += 8) {
            // Asks once per line: a 64-byte line holds 128 columns of 4 bits, 32 of 16 bits or 16
            // floats. The second test stops the requests at the end of the row, so a row of 512
            // bytes or less is not prefetched at all.
            if (c % kLineColumns == 0 && c * Rows::kBits / 8 + kPackAhead < rowBytes)
                for (int i = 0; i < count; ++i)
                    Arch::prefetch(rows.bytes(i, c) + kPackAhead);
            // Only readers that have prepare() get the call; the plain ones compile without it.
            if constexpr (requires { rows.prepare(c); })
                rows.prepare(c);
            for (int half = 0; half < 2; ++half) {
                V block[8];
                // Rows at or past `count` are replaced by zeros and never loaded, as their
                // pointers are unset.
                for (int i = 0; i < 8; ++i)
                    block[i] = half * 8 + i < count ? rows.load(half * 8 + i, c) : Arch::zero();
                // Before this, block[i] holds eight columns of one row; after it, block[j] holds
                // one column of eight rows. A half without rows is all zeros and needs no turning.
                if (half * 8 < count)
                    Arch::transpose(block);
                // Column 9 of row 10 comes from c = 8, j = 1 and the second half, lane 2, and
                // lands at panel[9·16 + 10] = panel[154].
                for (int j = 0; j < 8; ++j)
                    Arch::storeF32(panel + (c + j) * kPanel + half * 8, block[j]);
            }
        }
    }

    // Settles the scale type once per panel, so that the readers' loops are compiled for it.
    template <int Bits> static void packAffine(const MatrixView& w, int64_t first, int count, float* panel)
    {
        switch (w.scaleType) {
        case MatrixView::BF16:
            return packWith(GroupAffineRows<Bits, MatrixView::BF16>(w, first, count), count, w.columns, panel);
        case MatrixView::F16:
            return packWith(GroupAffineRows<Bits, MatrixView::F16>(w, first, count), count, w.columns, panel);
        default:
            return packWith(GroupAffineRows<Bits, MatrixView::F32>(w, first, count), count, w.columns, panel);
        }
    }

    static void packRows(const MatrixView& w, int64_t first, int64_t count, float* panel)
    {
        // Cut to 16, which is both the panel's width and the room for row pointers in the readers.
        const int rows = int(std::min<int64_t>(count, kPanel));
        switch (w.format) {
        case MatrixView::F32:
            return packWith(PlainRows<MatrixView::F32>(w, first, rows), rows, w.columns, panel);
        case MatrixView::BF16:
            return packWith(PlainRows<MatrixView::BF16>(w, first, rows), rows, w.columns, panel);
        case MatrixView::F16:
            return packWith(PlainRows<MatrixView::F16>(w, first, rows), rows, w.columns, panel);
        default:
            return w.bits == 8 ? packAffine<8>(w, first, rows, panel) : packAffine<4>(w, first, rows, panel);
        }
    }

    // Two vectors of eight. packRows() writes panels of this width and panelProduct() steps
    // through them by it, so a change here alters the layout that both rely on.
    static constexpr int64_t kPanel = 16;
    // Rows of A per tile: 6 × 2 sums, two panel vectors and a broadcast fill the
    // sixteen registers of AVX2.
    static constexpr int kTileRows = 6;
    // Depth per pass: a panel's slice (16 KB) stays in the first-level cache
    // while every tile of A goes past it.
    static constexpr int64_t kDepthBlock = 256;

    // Rows [0, MR) of C's tile of `columns` ≤ 16 columns: C (+)= A·panel (+ bias).
    template <int MR>
    static void panelTile(const float* a, int64_t lda, const float* panel, int64_t depth, float* c,
                          int64_t ldc, int columns, const float* bias, bool load)
    {
        V acc[MR][2];
        // Stands in for C's lines when the tile is narrower than 16. Full vectors are loaded from
        // and stored to this copy, so the floats of C past `columns` are neither read nor
        // overwritten.
        float edge[MR][kPanel];
        const bool whole = columns == kPanel;
        for (int i = 0; i < MR; ++i) {
            // Without `load` the sums start from zero and C's old content is not read, so it may
            // be undefined.
            if (!load) {
                acc[i][0] = Arch::zero();
                acc[i][1] = Arch::zero();
            } else if (whole) {
                acc[i][0] = Arch::loadF32(c + i * ldc);
                acc[i][1] = Arch::loadF32(c + i * ldc + 8);
            } else {
                std::fill(edge[i], edge[i] + kPanel, 0.0f);
                std::copy_n(c + i * ldc, columns, edge[i]);
                acc[i][0] = Arch::loadF32(edge[i]);
                acc[i][1] = Arch::loadF32(edge[i] + 8);
            }
        }
        const float* rows[MR];
        for (int i = 0; i < MR; ++i)
            rows[i] = a + i * lda;
        // Step k adds A[i][k] · B[k][0..15] to line i's sums. The panel is therefore read front to
        // back, 16 floats a step, and the two panel vectors serve all MR rows.
        for (int64_t k = 0; k < depth; ++k) {
            const V b0 = Arch::loadF32(panel + k * kPanel);
            const V b1 = Arch::loadF32(panel + k * kPanel + 8);
            for (int i = 0; i < MR; ++i) {
                const V x = Arch::broadcast(rows[i][k]);
                acc[i][0] = Arch::fmadd(x, b0, acc[i][0]);
                acc[i][1] = Arch::fmadd(x, b1, acc[i][1]);
            }
        }
        // `bias` must offer 16 floats even for a narrow tile, as both vectors are loaded whole;
        // panelProduct() passes a padded copy.
        if (bias) {
            const V bias0 = Arch::loadF32(bias);
            const V bias1 = Arch::loadF32(bias + 8);
            for (int i = 0; i < MR; ++i) {
                acc[i][0] = Arch::add(acc[i][0], bias0);
                acc[i][1] = Arch::add(acc[i][1], bias1);
            }
        }
        for (int i = 0; i < MR; ++i) {
            if (whole) {
                Arch::storeF32(c + i * ldc, acc[i][0]);
                Arch::storeF32(c + i * ldc + 8, acc[i][1]);
            } else {
                Arch::storeF32(edge[i], acc[i][0]);
                Arch::storeF32(edge[i] + 8, acc[i][1]);
                // Only the first `columns` floats go back to C, whose neighbours may belong to
                // something else.
                std::copy_n(edge[i], columns, c + i * ldc);
            }
        }
    }

    static void panelProduct(const PanelBlock& p)
    {
        // The lines to prefetch, spread evenly over the block's passes.
        const int64_t lines = (p.prefetchBytes + 63) / 64;
        // A pass is one slice of depth against one panel. With depth 600 and n = 40 there are 3
        // slices (256, 256, 88) times 3 panels, 9 passes. Prefetching 6400 bytes, 100 lines, then
        // takes 12 lines a pass, rounded up so that the passes cover them all.
        const int64_t passes = ((p.depth + kDepthBlock - 1) / kDepthBlock) * ((p.n + kPanel - 1) / kPanel);
        // The lower bound of 1 keeps the division valid when depth or n is 0 and there are no
        // passes.
        const int64_t perPass = (lines + passes - 1) / std::max<int64_t>(1, passes);
        int64_t line = 0;
        for (int64_t k0 = 0; k0 < p.depth; k0 += kDepthBlock) {
            const int64_t depth = std::min(kDepthBlock, p.depth - k0);
            // The first slice starts from zero unless the caller wants to accumulate. Later slices
            // must load C, which holds the sums of the slices before them.
            const bool load = p.accumulate || k0 > 0;
            // The bias goes in with the last slice only; adding it in every slice would count it
            // several times.
            const bool last = k0 + depth == p.depth;
            for (int64_t j = 0; j < p.n; j += kPanel) {
                // `line` carries on from pass to pass, so no line is asked for twice, and `stop`
                // keeps it within the range given.
                for (const int64_t stop = std::min(lines, line + perPass); line < stop; ++line)
                    Arch::prefetch(p.prefetch + line * 64);
                // A panel spans the full depth, so panel j / 16 starts after j / 16 times depth ·
                // 16 floats, and the slice k0 · 16 floats further. For j = 32, depth 600 and k0 =
                // 256 that is 19200 + 4096 = 23296.
                const float* panel = p.panels + (j / kPanel) * p.depth * kPanel + k0 * kPanel;
                const int columns = int(std::min(kPanel, p.n - j));
                // The last panel may cover fewer than 16 columns, and p.bias is read only up to n.
                // The zeros fill the rest for panelTile's whole-vector loads.
                float padded[kPanel] = {};
                const float* bias = nullptr;
                if (last && p.bias) {
                    std::copy_n(p.bias + j, columns, padded);
                    bias = padded;
                }
                const float* a = p.a + k0;
                float* c = p.c + j;
                int64_t i = 0;
                // Whole tiles of six rows first. With m = 20 that is three tiles, and two rows are
                // left for the switch below.
                for (; i + kTileRows <= p.m; i += kTileRows)
                    panelTile<kTileRows>(a + i * p.lda, p.lda, panel, depth, c + i * p.ldc, p.ldc, columns,
                                         bias, load);
                // Captures i by reference, so it works on the rows that start where the loop above
                // stopped. The height is a template argument of panelTile, which is why the
                // remainder is chosen by a switch.
                const auto tail = [&]<int MR>() {
                    panelTile<MR>(a + i * p.lda, p.lda, panel, depth, c + i * p.ldc, p.ldc, columns, bias,
                                  load);
                };
                switch (p.m - i) {
                case 5:
                    tail.template operator()<5>();
                    break;
                case 4:
                    tail.template operator()<4>();
                    break;
                case 3:
                    tail.template operator()<3>();
                    break;
                case 2:
                    tail.template operator()<2>();
                    break;
                case 1:
                    tail.template operator()<1>();
                    break;
                // Reached when m is a multiple of six and no rows are left.
                default:
                    break;
                }
            }
        }
    }

    static float dot(const float* a, const float* b, int64_t count)
    {
        V acc0 = Arch::zero();
        V acc1 = Arch::zero();
        int64_t i = 0;
        // A count of 45 is taken as two steps of 16, one of 8 and five single products. Any count
        // will do, unlike in the row kernels, and 0 gives 0.
        for (; i + 16 <= count; i += 16) {
            acc0 = Arch::fmadd(Arch::loadF32(a + i), Arch::loadF32(b + i), acc0);
            acc1 = Arch::fmadd(Arch::loadF32(a + i + 8), Arch::loadF32(b + i + 8), acc1);
        }
        for (; i + 8 <= count; i += 8)
            acc0 = Arch::fmadd(Arch::loadF32(a + i), Arch::loadF32(b + i), acc0);
        float total = Arch::sum(Arch::add(acc0, acc1));
        for (; i < count; ++i)
            total += a[i] * b[i];
        return total;
    }

    static float largest(const float* x, int64_t count)
    {
        float highest = -INFINITY;
        int64_t i = 0;
        if (count >= 8) {
            // The first eight values start the comparison, so the loop goes on at 8. Shorter
            // inputs skip this part and are compared one by one from −∞.
            V lanes = Arch::loadF32(x);
            for (i = 8; i + 8 <= count; i += 8)
                lanes = Arch::max(lanes, Arch::loadF32(x + i));
            float values[8];
            Arch::storeF32(values, lanes);
            for (float value : values)
                highest = std::max(highest, value);
        }
        for (; i < count; ++i)
            highest = std::max(highest, x[i]);
        return highest;
    }

    static float exponentials(float* x, int64_t count, float shift)
    {
        // Added as a negative so that each vector needs one addition before exp. When the shift is
        // the largest of x, no exponent is above 0: the results stay at or near 1 and below, and
        // can't overflow.
        const V offset = Arch::broadcast(-shift);
        V total = Arch::zero();
        int64_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const V e = Arch::exp(Arch::add(Arch::loadF32(x + i), offset));
            Arch::storeF32(x + i, e);
            total = Arch::add(total, e);
        }
        float sum = Arch::sum(total);
        for (; i < count; ++i) {
            // The last few values go through the same vector exp, one at a time in lane 0, so a
            // value's result doesn't depend on its position. The other lanes hold exp(0) and must
            // stay out of the sum.
            float lane[8] = {x[i] - shift};
            Arch::storeF32(lane, Arch::exp(Arch::loadF32(lane)));
            x[i] = lane[0];
            sum += lane[0];
        }
        return sum;
    }

    // GELU(g) = ½g(1 + tanh(u)) = g / (1 + e^(−2u)), u = √(2/π)·(g + 0.044715·g³).
    static V gelu(V g)
    {
        const V cube = Arch::mul(Arch::mul(g, g), g);
        const V u = Arch::mul(Arch::broadcast(0.7978845608028654f),
                              Arch::add(g, Arch::mul(Arch::broadcast(0.044715f), cube)));
        // Since ½(1 + tanh u) equals 1 / (1 + e^(−2u)), one exponential and one division are
        // enough. For g = 1, u is about 0.834 and e about 0.189, which gives 1 / 1.189, about
        // 0.841.
        const V e = Arch::exp(Arch::mul(Arch::broadcast(-2.0f), u));
        return Arch::div(g, Arch::add(Arch::broadcast(1.0f), e));
    }

    static void gatedGelu(float* gate, const float* up, int64_t count)
    {
        int64_t i = 0;
        for (; i + 8 <= count; i += 8)
            Arch::storeF32(gate + i, Arch::mul(gelu(Arch::loadF32(gate + i)), Arch::loadF32(up + i)));
        for (; i < count; ++i) {
            // As in exponentials(), a leftover value is padded with zeros to a full vector, so
            // that it passes through the very same gelu(). Only lane 0 is used.
            float lane[8] = {gate[i]};
            Arch::storeF32(lane, gelu(Arch::loadF32(lane)));
            gate[i] = lane[0] * up[i];
        }
    }

    // Heads [0, G) of a group against keys two at a time: each key vector is
    // loaded once for every head, and each query vector once for two keys.
    template <int G>
    static void scoresOfGroup(const float* q, int64_t queryStride, const float* keys, int64_t keyStride,
                              int64_t count, int64_t width, float* scores, int64_t scoreStride)
    {
        // The part of the width that whole vectors cover: of 20 floats, 16 go through the vector
        // loop and 4 through the scalar one below.
        const int64_t vectors = width / 8 * 8;
        int64_t j = 0;
        for (; j + 2 <= count; j += 2) {
            const float* k0 = keys + j * keyStride;
            const float* k1 = k0 + keyStride;
            // Four heads and two keys make eight sums, which leaves registers for both key vectors
            // and the query.
            V acc[G][2];
            for (int h = 0; h < G; ++h)
                acc[h][0] = acc[h][1] = Arch::zero();
            for (int64_t d = 0; d < vectors; d += 8) {
                const V a = Arch::loadF32(k0 + d);
                const V b = Arch::loadF32(k1 + d);
                for (int h = 0; h < G; ++h) {
                    const V x = Arch::loadF32(q + h * queryStride + d);
                    acc[h][0] = Arch::fmadd(x, a, acc[h][0]);
                    acc[h][1] = Arch::fmadd(x, b, acc[h][1]);
                }
            }
            for (int h = 0; h < G; ++h) {
                float s0 = Arch::sum(acc[h][0]);
                float s1 = Arch::sum(acc[h][1]);
                // Finishes the dot products with the floats that don't fill a vector, before the
                // scores are written.
                for (int64_t d = vectors; d < width; ++d) {
                    s0 += q[h * queryStride + d] * k0[d];
                    s1 += q[h * queryStride + d] * k1[d];
                }
                scores[h * scoreStride + j] = s0;
                scores[h * scoreStride + j + 1] = s1;
            }
        }
        // With an odd count the last key has no partner, so each head takes it alone through
        // dot().
        if (j < count) {
            for (int h = 0; h < G; ++h)
                scores[h * scoreStride + j] = dot(q + h * queryStride, keys + j * keyStride, width);
        }
    }

    static void groupScores(const float* queries, int64_t queryStride, int heads, const float* keys,
                            int64_t keyStride, int64_t count, int64_t width, float* scores, int64_t scoreStride)
    {
        // Heads go in fours, with the rest as a smaller group: 6 heads are 4 and 2. Queries and
        // scores move on with h, while all groups read the same keys. Inside the loop at least one
        // head is left, so the default case means exactly one.
        for (int h = 0; h < heads; h += 4) {
            const float* q = queries + h * queryStride;
            float* s = scores + h * scoreStride;
            switch (std::min(4, heads - h)) {
            case 4:
                scoresOfGroup<4>(q, queryStride, keys, keyStride, count, width, s, scoreStride);
                break;
            case 3:
                scoresOfGroup<3>(q, queryStride, keys, keyStride, count, width, s, scoreStride);
                break;
            case 2:
                scoresOfGroup<2>(q, queryStride, keys, keyStride, count, width, s, scoreStride);
                break;
            default:
                scoresOfGroup<1>(q, queryStride, keys, keyStride, count, width, s, scoreStride);
                break;
            }
        }
    }

    // Heads [0, G) of a group, N vectors of columns from `d` on: the sums stay in
    // registers while every value goes past.
    template <int G, int N>
    static void mixColumns(const float* weights, int64_t weightStride, int64_t count, const float* values,
                           int64_t valueStride, int64_t d, float* out, int64_t outStride, bool accumulate)
    {
        // Only G·N sums are live, at most 4 × 2, with N value vectors and one weight beside them.
        // That is 11 vectors, which stay in registers for the whole pass over the values.
        V acc[G][N];
        // `out` is read only when accumulating; otherwise its old content doesn't matter, and a
        // count of 0 leaves zeros there.
        for (int h = 0; h < G; ++h)
            for (int n = 0; n < N; ++n)
                acc[h][n] = accumulate ? Arch::loadF32(out + h * outStride + d + 8 * n) : Arch::zero();
        // Each value vector is loaded once and used for all G heads; only the weight changes from
        // head to head.
        for (int64_t j = 0; j < count; ++j) {
            V v[N];
            for (int n = 0; n < N; ++n)
                v[n] = Arch::loadF32(values + j * valueStride + d + 8 * n);
            for (int h = 0; h < G; ++h) {
                const V w = Arch::broadcast(weights[h * weightStride + j]);
                for (int n = 0; n < N; ++n)
                    acc[h][n] = Arch::fmadd(w, v[n], acc[h][n]);
            }
        }
        // The results are written once, after the last value, so `out` isn't touched while the
        // sums are being formed.
        for (int h = 0; h < G; ++h)
            for (int n = 0; n < N; ++n)
                Arch::storeF32(out + h * outStride + d + 8 * n, acc[h][n]);
    }

    // Cuts the width into strips and runs through all the values once for each strip. A width of
    // 28 makes one strip of 16, one of 8 and four single columns.
    template <int G>
    static void mixOfGroup(const float* weights, int64_t weightStride, int64_t count, const float* values,
                           int64_t valueStride, int64_t width, float* out, int64_t outStride, bool accumulate)
    {
        int64_t d = 0;
        for (; d + 16 <= width; d += 16)
            mixColumns<G, 2>(weights, weightStride, count, values, valueStride, d, out, outStride, accumulate);
        // Runs at most once, as fewer than 16 columns remain.
        for (; d + 8 <= width; d += 8)
            mixColumns<G, 1>(weights, weightStride, count, values, valueStride, d, out, outStride, accumulate);
        for (; d < width; ++d) {
            for (int h = 0; h < G; ++h) {
                // Keeps to the same rule as mixColumns: start from `out` when accumulating, from
                // zero when not.
                float sum = accumulate ? out[h * outStride + d] : 0.0f;
                for (int64_t j = 0; j < count; ++j)
                    sum += weights[h * weightStride + j] * values[j * valueStride + d];
                out[h * outStride + d] = sum;
            }
        }
    }

    static void groupMix(const float* weights, int64_t weightStride, int heads, const float* values,
                         int64_t valueStride, int64_t count, int64_t width, float* out, int64_t outStride,
                         bool accumulate)
    {
        // Splits the heads as groupScores() does. Weights and output move on with the head, while
        // the values are shared by all groups.
        for (int h = 0; h < heads; h += 4) {
            const float* w = weights + h * weightStride;
            float* o = out + h * outStride;
            switch (std::min(4, heads - h)) {
            case 4:
                mixOfGroup<4>(w, weightStride, count, values, valueStride, width, o, outStride, accumulate);
                break;
            case 3:
                mixOfGroup<3>(w, weightStride, count, values, valueStride, width, o, outStride, accumulate);
                break;
            case 2:
                mixOfGroup<2>(w, weightStride, count, values, valueStride, width, o, outStride, accumulate);
                break;
            default:
                mixOfGroup<1>(w, weightStride, count, values, valueStride, width, o, outStride, accumulate);
                break;
            }
        }
    }

    static void addScaled(float* y, const float* x, float a, int64_t count)
    {
        const V factor = Arch::broadcast(a);
        int64_t i = 0;
        // Updates y in place, eight floats at a time; the up to seven left over follow singly. A
        // count of 0 changes nothing.
        for (; i + 8 <= count; i += 8)
            Arch::storeF32(y + i, Arch::fmadd(factor, Arch::loadF32(x + i), Arch::loadF32(y + i)));
        for (; i < count; ++i)
            y[i] += a * x[i];
    }
};
