#pragma once

// Quantised weights against activations rounded to 8 bits, written once over
// the integer dot products of an instruction set (`Dot`: see Avx2Dot in
// KernelsAvx2.cpp). Only units built for AVX2 include this, each with a `Dot` of
// its own anonymous namespace, so every instantiation stays local to its unit.
//
// Each token's values are rounded once per call, in blocks of 32, to d·n with n
// an integer in [−127, 127] and d the block's largest magnitude over 127, and
// the weights' integers meet them in integer multiply-adds. A row then costs a
// few integer instructions per 32 weights, and a block one multiply-add of
// floats per token:
//   Σc∈g (s·q + b)·d·n = s·Σk∈g d_k·(Σc∈k q·n) + b·Σk∈g d_k·(Σc∈k n),
// the float product of the weights by the rounded activations. Each x is off by
// at most half its block's d; the errors meet the weights themselves (not
// w − b, which lie all on one side of zero), so they mostly cancel.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ai/compute/MatrixView.h"

template <class Dot>
struct QuantizedRows
{
    static constexpr int kBlock = 32;
    // Tokens taken through a row at once.
    static constexpr int kTokens = 4;
    // Tokens rounded per pass, whose activations the scratch holds.
    static constexpr int64_t kPassTokens = 16;
    // Rows of 16 at a time against every group of up to four tokens, so that
    // the rows' bytes stay in the first-level cache while the tokens go past.
    static constexpr int64_t kRowBlock = 16;

    // One token's activations as the products read them.
    struct Token
    {
        // 4-bit weights: per pair of blocks, the even columns of each block, then
        // the odd ones of each (a last lone block: its even columns, then its odd
        // ones), as a 32-byte load of packed weights splits into its low and high
        // halves. 8-bit weights: in column order.
        const int8_t* values;
        const float* scales; // d, one per block
        const float* pairs;  // 4-bit weights: eight floats per pair of blocks, d of the first four times, then of the second
        const float* sums;   // Σ d·n, one per group
        // With eight groups or more: the last eight groups' sums, zero where an
        // earlier eight took them already.
        const float* lastSums;
    };

    static int64_t floatsPerToken(int64_t columns, int groupSize)
    {
        const int64_t blocks = columns / kBlock;
        return (blocks + 4 * blocks + 8 + columns / groupSize + 8 + 7) / 8 * 8;
    }

    // The rows follow one another in memory, and one token goes through them
    // faster than a core's own prefetchers bring them in: each 64 bytes taken
    // ask for the line this far ahead (measured best among 0.5 to 16 KB on the
    // 270M shape's output head).
    static constexpr int64_t kPrefetchBytes = 4096;

    static void prefetch(const uint8_t* at)
    {
        _mm_prefetch(reinterpret_cast<const char*>(at + kPrefetchBytes), _MM_HINT_T0);
    }

    static float sum(__m256 v)
    {
        __m128 low = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        low = _mm_add_ps(low, _mm_movehl_ps(low, low));
        low = _mm_add_ss(low, _mm_movehdup_ps(low));
        return _mm_cvtss_f32(low);
    }

    static int32_t sumOf(__m256i v)
    {
        __m128i low = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        low = _mm_add_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
        low = _mm_add_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(low);
    }

    static float largestOf(__m256 v)
    {
        __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        m = _mm_max_ps(m, _mm_movehl_ps(m, m));
        m = _mm_max_ss(m, _mm_movehdup_ps(m));
        return _mm_cvtss_f32(m);
    }

    // Rounds `columns` values of x into `values`, `scales`, `pairs`, `sums` and
    // `lastSums` (see Token).
    static void quantize(const float* x, int64_t columns, int groupSize, int bits, int8_t* values, float* scales,
                         float* pairs, float* sums, float* lastSums)
    {
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        // Within each 128-bit lane, the even bytes then the odd ones.
        const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8,
                                               10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        const int64_t blocks = columns / kBlock;
        const int64_t groups = columns / groupSize;
        const int64_t perGroup = groupSize / kBlock;
        __m256i previous = _mm256_setzero_si256();
        for (int64_t g = 0; g < groups; ++g) {
            float total = 0;
            for (int64_t k = g * perGroup; k < (g + 1) * perGroup; ++k) {
                const float* block = x + k * kBlock;
                __m256 v[4];
                __m256 largest = _mm256_setzero_ps();
                for (int i = 0; i < 4; ++i) {
                    v[i] = _mm256_loadu_ps(block + 8 * i);
                    largest = _mm256_max_ps(largest, _mm256_and_ps(v[i], magnitude));
                }
                const float amax = largestOf(largest);
                const float d = amax / 127.0f;
                const __m256 inverse = _mm256_set1_ps(amax > 0 ? 127.0f / amax : 0.0f);
                __m256i n[4];
                for (int i = 0; i < 4; ++i)
                    n[i] = _mm256_cvtps_epi32(_mm256_mul_ps(v[i], inverse));
                scales[k] = d;
                total += d * float(sumOf(_mm256_add_epi32(_mm256_add_epi32(n[0], n[1]), _mm256_add_epi32(n[2], n[3]))));
                // Packing works lane by lane: put the 32 bytes back in column order.
                __m256i packed = _mm256_packs_epi16(_mm256_packs_epi32(n[0], n[1]), _mm256_packs_epi32(n[2], n[3]));
                packed = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
                if (bits == 8) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + k * kBlock), packed);
                    continue;
                }
                // Each lane: its even columns, then its odd ones; then the block's
                // even columns (lane 0's, lane 1's) before its odd ones.
                packed = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(packed, split), _MM_SHUFFLE(3, 1, 2, 0));
                int8_t* pair = values + (k & ~int64_t(1)) * kBlock;
                if (k % 2 == 0 && k + 1 == blocks) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair), packed);
                    _mm256_storeu_ps(pairs + k / 2 * 8, _mm256_set1_ps(d));
                } else if (k % 2 == 1) {
                    // Evens of both blocks, then odds of both.
                    const __m256i evens = _mm256_permute2x128_si256(previous, packed, 0x20);
                    const __m256i odds = _mm256_permute2x128_si256(previous, packed, 0x31);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair), evens);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair + kBlock), odds);
                    _mm256_storeu_ps(pairs + k / 2 * 8,
                                     _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(scales[k - 1])),
                                                          _mm_set1_ps(d), 1));
                }
                previous = packed;
            }
            sums[g] = total;
        }
        if (groups >= 8) {
            const int64_t last = groups - 8;
            for (int64_t i = 0; i < 8; ++i)
                lastSums[i] = last + i < groups / 8 * 8 ? 0.0f : sums[last + i];
        }
    }

    // Eight of a row's scales or biases, from the i-th, as floats.
    template <int32_t ScaleType>
    static __m256 load8(const uint8_t* source, int64_t i)
    {
        if constexpr (ScaleType == MatrixView::F32) {
            return _mm256_loadu_ps(reinterpret_cast<const float*>(source) + i);
        } else {
            const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
            if constexpr (ScaleType == MatrixView::BF16)
                return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
            else
                return _mm256_cvtph_ps(bits);
        }
    }

    template <int32_t ScaleType>
    static float scalarAt(const uint8_t* source, int64_t i)
    {
        if constexpr (ScaleType == MatrixView::F32) {
            float value;
            std::memcpy(&value, source + 4 * i, 4);
            return value;
        } else {
            uint16_t bits;
            std::memcpy(&bits, source + 2 * i, 2);
            if constexpr (ScaleType == MatrixView::BF16) {
                const uint32_t wide = uint32_t(bits) << 16;
                float value;
                std::memcpy(&value, &wide, 4);
                return value;
            } else {
                return _cvtsh_ss(bits);
            }
        }
    }

    // A row's `count` scales as floats. With eight or more, eight at a time and
    // the last eight over the ones before, so that no value is taken one by one.
    template <int32_t ScaleType>
    static void widen(const uint8_t* source, int64_t count, float* out)
    {
        if (count < 8) {
            for (int64_t i = 0; i < count; ++i)
                out[i] = scalarAt<ScaleType>(source, i);
            return;
        }
        for (int64_t i = 0; i < count; i += 8) {
            const int64_t at = std::min(i, count - 8);
            _mm256_storeu_ps(out + at, load8<ScaleType>(source, at));
        }
    }

    // Σg (b_g + offset·s_g)·token.sums[g] over a row's `groups` biases (raw) and
    // scales (widened): the part of the product the biases make, with the weights'
    // offset (see Dot::kOffset8).
    template <int32_t ScaleType>
    static float biasTerm(const uint8_t* biases, const float* scales, float offset, const Token& token,
                          int64_t groups)
    {
        if (groups < 8) {
            float total = 0;
            for (int64_t g = 0; g < groups; ++g)
                total += (scalarAt<ScaleType>(biases, g) + offset * scales[g]) * token.sums[g];
            return total;
        }
        const __m256 factor = _mm256_set1_ps(offset);
        const auto term = [&](int64_t at) {
            __m256 b = load8<ScaleType>(biases, at);
            if (offset != 0)
                b = _mm256_fmadd_ps(factor, _mm256_loadu_ps(scales + at), b);
            return b;
        };
        __m256 acc = _mm256_setzero_ps();
        int64_t g = 0;
        for (; g + 8 <= groups; g += 8)
            acc = _mm256_fmadd_ps(term(g), _mm256_loadu_ps(token.sums + g), acc);
        if (g < groups)
            acc = _mm256_fmadd_ps(term(groups - 8), _mm256_loadu_ps(token.lastSums), acc);
        return sum(acc);
    }

    // The sums of one 4-bit pair of blocks (`evens`, `odds`: their low and high
    // halves, see rows4) against a token's, the first block's in the low four
    // lanes, each times its block's d.
    static __m256 pairSums(__m256i evens, __m256i odds, const Token& token, int64_t k)
    {
        const int8_t* n = token.values + k * kBlock;
        const __m256i products = Dot::dot4(evens, odds, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + kBlock)));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(products), _mm256_loadu_ps(token.pairs + k / 2 * 8));
    }

    // The sums of one 8-bit block against a token's, times the block's d.
    static __m256 blockSums(const typename Dot::Block8& block, const Token& token, int64_t k)
    {
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(token.values + k * kBlock));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(Dot::dot8(block, n)), _mm256_broadcast_ss(token.scales + k));
    }

    // The sums of two 8-bit blocks from block k against a token's, each times
    // its block's d, added.
    static __m256 pairOfBlocks(const typename Dot::Block8& block0, const typename Dot::Block8& block1,
                               const Token& token, int64_t k)
    {
        const int8_t* n = token.values + k * kBlock;
        const __m256 first =
            _mm256_cvtepi32_ps(Dot::dot8(block0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n))));
        const __m256 second =
            _mm256_cvtepi32_ps(Dot::dot8(block1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + kBlock))));
        return _mm256_fmadd_ps(second, _mm256_broadcast_ss(token.scales + k + 1),
                               _mm256_mul_ps(first, _mm256_broadcast_ss(token.scales + k)));
    }

    // Rows [begin, end) of 4-bit weights against NT tokens: y[t·ldy + r]. A
    // 32-byte load holds two blocks; its low halves meet the blocks' even
    // columns, its high halves the odd ones, and the sums of the first block come
    // out in the low four lanes, those of the second in the high four. Two chains
    // of sums per token, taking turns, so that a multiply-add never waits on the
    // one just before.
    template <int32_t ScaleType, int NT>
    static void rows4(const MatrixView& w, const Token* tokens, float* y, int64_t ldy, int64_t begin, int64_t end,
                      float* scales)
    {
        const int64_t blocks = w.columns / kBlock;
        const int64_t groups = w.columns / w.groupSize;
        const int64_t perGroup = w.groupSize / kBlock;
        const int groupShift = perGroup == 1 ? 0 : perGroup == 2 ? 1 : 2; // blocks to groups
        const __m256i low = _mm256_set1_epi8(0x0f);
        // The groups' scales of the pair from block k, the first block's in the low lanes.
        const auto scaleOf = [&](int64_t k) {
            return perGroup == 1 ? _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(scales + k)),
                                                        _mm_broadcast_ss(scales + k + 1), 1)
                                 : _mm256_broadcast_ss(scales + (k >> groupShift));
        };
        for (int64_t r = begin; r < end; ++r) {
            const uint8_t* values = w.values + r * w.rowBytes;
            widen<ScaleType>(w.scales + r * w.scaleRowBytes, groups, scales);
            __m256 first[NT];
            __m256 second[NT];
#pragma GCC unroll 4
            for (int t = 0; t < NT; ++t)
                first[t] = second[t] = _mm256_setzero_ps();
            int64_t k = 0;
            for (; k + 4 <= blocks; k += 4) {
                const __m256i raw0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k * (kBlock / 2)));
                const __m256i raw1 =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + (k + 2) * (kBlock / 2)));
                const __m256i evens0 = _mm256_and_si256(raw0, low);
                const __m256i odds0 = _mm256_and_si256(_mm256_srli_epi16(raw0, 4), low);
                const __m256i evens1 = _mm256_and_si256(raw1, low);
                const __m256i odds1 = _mm256_and_si256(_mm256_srli_epi16(raw1, 4), low);
                const __m256 scale0 = scaleOf(k);
                const __m256 scale1 = scaleOf(k + 2);
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t) {
                    first[t] = _mm256_fmadd_ps(scale0, pairSums(evens0, odds0, tokens[t], k), first[t]);
                    second[t] = _mm256_fmadd_ps(scale1, pairSums(evens1, odds1, tokens[t], k + 2), second[t]);
                }
            }
            if (k + 2 <= blocks) {
                const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k * (kBlock / 2)));
                const __m256i evens = _mm256_and_si256(raw, low);
                const __m256i odds = _mm256_and_si256(_mm256_srli_epi16(raw, 4), low);
                const __m256 scale = scaleOf(k);
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t)
                    first[t] = _mm256_fmadd_ps(scale, pairSums(evens, odds, tokens[t], k), first[t]);
                k += 2;
            }
            if (k < blocks) {
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k * (kBlock / 2)));
                const __m256i q = _mm256_and_si256(
                    _mm256_inserti128_si256(_mm256_castsi128_si256(raw), _mm_srli_epi16(raw, 4), 1), low);
                const __m256 scale = _mm256_broadcast_ss(scales + (k >> groupShift));
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t) {
                    const __m256i n =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tokens[t].values + k * kBlock));
                    const __m256 sums = _mm256_mul_ps(_mm256_cvtepi32_ps(Dot::dot4Lone(q, n)),
                                                      _mm256_loadu_ps(tokens[t].pairs + k / 2 * 8));
                    first[t] = _mm256_fmadd_ps(scale, sums, first[t]);
                }
            }
            const uint8_t* biases = w.biases + r * w.scaleRowBytes;
#pragma GCC unroll 4
            for (int t = 0; t < NT; ++t)
                y[t * ldy + r] = sum(_mm256_add_ps(first[t], second[t]))
                                 + biasTerm<ScaleType>(biases, scales, 0.0f, tokens[t], groups);
        }
    }

    // Rows [begin, end) of 8-bit weights against NT tokens, two chains of sums
    // per token as in rows4. The weights' offset comes back with the scale:
    // (b + offset·s) meets the group's Σ d·n.
    template <int32_t ScaleType, int NT>
    static void rows8(const MatrixView& w, const Token* tokens, float* y, int64_t ldy, int64_t begin, int64_t end,
                      float* scales)
    {
        const int64_t blocks = w.columns / kBlock;
        const int64_t groups = w.columns / w.groupSize;
        const int groupShift = w.groupSize == 32 ? 0 : w.groupSize == 64 ? 1 : 2; // blocks to groups
        for (int64_t r = begin; r < end; ++r) {
            const uint8_t* values = w.values + r * w.rowBytes;
            widen<ScaleType>(w.scales + r * w.scaleRowBytes, groups, scales);
            __m256 first[NT];
            __m256 second[NT];
#pragma GCC unroll 4
            for (int t = 0; t < NT; ++t)
                first[t] = second[t] = _mm256_setzero_ps();
            int64_t k = 0;
            // Groups of 64 or more: the two blocks of a pair share their scale,
            // which then multiplies the pair's sums once.
            for (; groupShift > 0 && k + 4 <= blocks; k += 4) {
                prefetch(values + k * kBlock);
                prefetch(values + k * kBlock + 64);
                const __m256 scale0 = _mm256_broadcast_ss(scales + (k >> groupShift));
                const __m256 scale1 = _mm256_broadcast_ss(scales + ((k + 2) >> groupShift));
                {
                    const typename Dot::Block8 block0 =
                        Dot::prepare8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k * kBlock)));
                    const typename Dot::Block8 block1 = Dot::prepare8(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + (k + 1) * kBlock)));
#pragma GCC unroll 4
                    for (int t = 0; t < NT; ++t)
                        first[t] = _mm256_fmadd_ps(scale0, pairOfBlocks(block0, block1, tokens[t], k), first[t]);
                }
                const typename Dot::Block8 block2 =
                    Dot::prepare8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + (k + 2) * kBlock)));
                const typename Dot::Block8 block3 =
                    Dot::prepare8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + (k + 3) * kBlock)));
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t)
                    second[t] = _mm256_fmadd_ps(scale1, pairOfBlocks(block2, block3, tokens[t], k + 2), second[t]);
            }
            for (; k + 2 <= blocks; k += 2) {
                prefetch(values + k * kBlock);
                const typename Dot::Block8 block0 =
                    Dot::prepare8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k * kBlock)));
                const typename Dot::Block8 block1 =
                    Dot::prepare8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + (k + 1) * kBlock)));
                const __m256 scale0 = _mm256_broadcast_ss(scales + (k >> groupShift));
                const __m256 scale1 = _mm256_broadcast_ss(scales + ((k + 1) >> groupShift));
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t) {
                    first[t] = _mm256_fmadd_ps(scale0, blockSums(block0, tokens[t], k), first[t]);
                    second[t] = _mm256_fmadd_ps(scale1, blockSums(block1, tokens[t], k + 1), second[t]);
                }
            }
            if (k < blocks) {
                const typename Dot::Block8 block =
                    Dot::prepare8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k * kBlock)));
                const __m256 scale = _mm256_broadcast_ss(scales + (k >> groupShift));
#pragma GCC unroll 4
                for (int t = 0; t < NT; ++t)
                    first[t] = _mm256_fmadd_ps(scale, blockSums(block, tokens[t], k), first[t]);
            }
            const uint8_t* biases = w.biases + r * w.scaleRowBytes;
#pragma GCC unroll 4
            for (int t = 0; t < NT; ++t)
                y[t * ldy + r] = sum(_mm256_add_ps(first[t], second[t]))
                                 + biasTerm<ScaleType>(biases, scales, Dot::kOffset8, tokens[t], groups);
        }
    }

    template <int32_t ScaleType>
    static void rowsOf(const MatrixView& w, const Token* tokens, int count, float* y, int64_t ldy, int64_t begin,
                       int64_t end, float* scales)
    {
        const auto run = [&]<int NT>() {
            if (w.bits == 8)
                rows8<ScaleType, NT>(w, tokens, y, ldy, begin, end, scales);
            else
                rows4<ScaleType, NT>(w, tokens, y, ldy, begin, end, scales);
        };
        switch (count) {
        case 4:
            return run.template operator()<4>();
        case 3:
            return run.template operator()<3>();
        case 2:
            return run.template operator()<2>();
        default:
            return run.template operator()<1>();
        }
    }

    // Y = X·Wᵀ for rows [begin, end) of an affine W (see ComputeKernels::multiply).
    static void multiply(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
                         int64_t begin, int64_t end, float* scratch)
    {
        const int64_t columns = w.columns;
        const int64_t blocks = columns / kBlock;
        const int64_t groups = columns / w.groupSize;
        const int64_t perToken = floatsPerToken(columns, w.groupSize);
        float* scales = scratch + kPassTokens * perToken;
        auto* bytes = reinterpret_cast<int8_t*>(scales + groups);
        for (int64_t first = 0; first < tokens; first += kPassTokens) {
            const int64_t count = std::min(kPassTokens, tokens - first);
            Token quantized[kPassTokens];
            for (int64_t t = 0; t < count; ++t) {
                float* d = scratch + t * perToken;
                float* pairs = d + blocks;
                float* sums = pairs + 4 * blocks + 8;
                float* lastSums = sums + groups;
                int8_t* values = bytes + t * columns;
                quantize(x + (first + t) * ldx, columns, w.groupSize, w.bits, values, d, pairs, sums, lastSums);
                quantized[t] = {values, d, pairs, sums, lastSums};
            }
            float* out = y + first * ldy;
            const auto pass = [&](int64_t rowBegin, int64_t rowEnd) {
                for (int64_t t = 0; t < count; t += kTokens) {
                    const int n = int(std::min<int64_t>(kTokens, count - t));
                    switch (w.scaleType) {
                    case MatrixView::BF16:
                        rowsOf<MatrixView::BF16>(w, quantized + t, n, out + t * ldy, ldy, rowBegin, rowEnd, scales);
                        break;
                    case MatrixView::F16:
                        rowsOf<MatrixView::F16>(w, quantized + t, n, out + t * ldy, ldy, rowBegin, rowEnd, scales);
                        break;
                    default:
                        rowsOf<MatrixView::F32>(w, quantized + t, n, out + t * ldy, ldy, rowBegin, rowEnd, scales);
                        break;
                    }
                }
            };
            // One token reads each row once, in one stream.
            if (count == 1) {
                pass(begin, end);
                continue;
            }
            for (int64_t r = begin; r < end; r += kRowBlock)
                pass(r, std::min(end, r + kRowBlock));
        }
    }
};
