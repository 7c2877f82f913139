// The kernels with AVX2, FMA and F16C. This unit alone is built for those
// instructions; ComputeKernels::avx2() hands its table out only on a processor
// that has them. It includes nothing that other units compile as well, so no
// inline function built here can stand in for theirs.

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/KernelLoops.h"

namespace {

struct Avx2
{
    using Vec = __m256;

    static Vec zero() { return _mm256_setzero_ps(); }
    static Vec broadcast(float a) { return _mm256_set1_ps(a); }
    static Vec loadF32(const float* p) { return _mm256_loadu_ps(p); }
    static void storeF32(float* p, Vec v) { _mm256_storeu_ps(p, v); }
    static Vec loadBf16(const uint8_t* p)
    {
        const __m256i wide = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return _mm256_castsi256_ps(_mm256_slli_epi32(wide, 16));
    }
    static Vec loadF16(const uint8_t* p) { return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    static Vec loadQ8(const uint8_t* p)
    {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    // Eight 4-bit values in one little-endian word, lowest bits first.
    static Vec loadQ4(const uint8_t* p)
    {
        uint32_t word;
        std::memcpy(&word, p, 4);
        const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
        const __m256i nibbles = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(word)), shifts),
                                                 _mm256_set1_epi32(0x0f));
        return _mm256_cvtepi32_ps(nibbles);
    }
    static void prefetch(const uint8_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T1); }
    static Vec mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
    static Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
    static Vec div(Vec a, Vec b) { return _mm256_div_ps(a, b); }
    static Vec max(Vec a, Vec b) { return _mm256_max_ps(a, b); }
    static Vec fmadd(Vec a, Vec b, Vec c) { return _mm256_fmadd_ps(a, b, c); }
    // e^x to within about two units in the last place: x = n·ln 2 + r with
    // |r| ≤ ½ln 2, a polynomial for e^r, and 2^n put into the exponent bits.
    static Vec exp(Vec x)
    {
        x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.3f)), _mm256_set1_ps(88.3f));
        const Vec n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        Vec r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
        r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
        Vec p = _mm256_set1_ps(1.9875691500e-4f);
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
        p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
        const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
        return _mm256_mul_ps(p, _mm256_castsi256_ps(exponent));
    }
    // Row i becomes column i.
    static void transpose(Vec (&r)[8])
    {
        const Vec t0 = _mm256_unpacklo_ps(r[0], r[1]);
        const Vec t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const Vec t2 = _mm256_unpacklo_ps(r[2], r[3]);
        const Vec t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const Vec t4 = _mm256_unpacklo_ps(r[4], r[5]);
        const Vec t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const Vec t6 = _mm256_unpacklo_ps(r[6], r[7]);
        const Vec t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const Vec s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const Vec s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const Vec s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const Vec s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const Vec s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
        const Vec s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const Vec s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
        const Vec s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
        r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
        r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
        r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
        r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
        r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
        r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
        r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
    }
    static float sum(Vec v)
    {
        __m128 low = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        low = _mm_add_ps(low, _mm_movehl_ps(low, low));
        low = _mm_add_ss(low, _mm_movehdup_ps(low));
        return _mm_cvtss_f32(low);
    }
    static float bf16ToFloat(uint16_t bits)
    {
        const uint32_t wide = uint32_t(bits) << 16;
        float value;
        std::memcpy(&value, &wide, 4);
        return value;
    }
    static float f16ToFloat(uint16_t bits) { return _cvtsh_ss(bits); }
};

using Loops = KernelLoops<Avx2>;

// Quantised weights against activations rounded to 8 bits: each token's values
// are rounded once per call, in blocks of 32, to d·n with n an integer in
// [−127, 127] and d the block's largest magnitude over 127, and the weights'
// integers meet them in integer multiply-adds (vpmaddubsw, vpmaddwd). A row then
// costs a few integer instructions per 32 weights, and a block one
// multiply-add of floats per token:
//   Σc∈g (s·q + b)·d·n = s·Σk∈g d_k·(Σc∈k q·n) + b·Σk∈g d_k·(Σc∈k n),
// the float product of the weights by the rounded activations. Each x is off by
// at most half its block's d; the errors meet the weights themselves (not
// w − b, which lie all on one side of zero), so they mostly cancel.
namespace Integer {

constexpr int kBlock = 32;
// Tokens taken through a row at once.
constexpr int kTokens = 4;
// Tokens rounded per pass, whose activations the scratch holds.
constexpr int64_t kPassTokens = 16;

// One token's activations as the products read them.
struct Token
{
    // 4-bit weights: per pair of blocks, the even columns of each block, then the
    // odd ones of each (a last lone block: its even columns, then its odd ones),
    // as a 32-byte load of packed weights splits into its low and high halves.
    // 8-bit weights: in column order.
    const int8_t* values;
    const float* scales;  // d, one per block
    const float* pairs;   // 4-bit weights: eight floats per pair of blocks, d of the first four times, then of the second
    const float* sums;   // Σ d·n, one per group
};

int64_t floatsPerToken(int64_t columns, int groupSize)
{
    const int64_t blocks = columns / kBlock;
    return (blocks + 4 * blocks + 8 + columns / groupSize + 7) / 8 * 8;
}

int32_t sumOf(__m256i v)
{
    __m128i low = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    low = _mm_add_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_add_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(low);
}

float largestOf(__m256 v)
{
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_movehdup_ps(m));
    return _mm_cvtss_f32(m);
}

// Rounds `columns` values of x into `values`, `scales`, `pairs` and `sums` (see Token).
void quantize(const float* x, int64_t columns, int groupSize, int bits, int8_t* values, float* scales,
              float* pairs, float* sums)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    // Within each 128-bit lane, the even bytes then the odd ones.
    const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10,
                                           12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const int64_t blocks = columns / kBlock;
    const int64_t perGroup = groupSize / kBlock;
    __m256i previous = _mm256_setzero_si256();
    for (int64_t g = 0; g < columns / groupSize; ++g) {
        float sum = 0;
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
            sum += d * float(sumOf(_mm256_add_epi32(_mm256_add_epi32(n[0], n[1]), _mm256_add_epi32(n[2], n[3]))));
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
        sums[g] = sum;
    }
}

// A row's scales or biases as floats.
template <int32_t ScaleType>
void widen(const uint8_t* source, int64_t count, float* out)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        if constexpr (ScaleType == MatrixView::F32)
            _mm256_storeu_ps(out + i, _mm256_loadu_ps(reinterpret_cast<const float*>(source) + i));
        else if constexpr (ScaleType == MatrixView::BF16)
            _mm256_storeu_ps(out + i, Avx2::loadBf16(source + 2 * i));
        else
            _mm256_storeu_ps(out + i, Avx2::loadF16(source + 2 * i));
    }
    for (; i < count; ++i) {
        if constexpr (ScaleType == MatrixView::F32) {
            std::memcpy(out + i, source + 4 * i, 4);
        } else {
            uint16_t bits;
            std::memcpy(&bits, source + 2 * i, 2);
            out[i] = ScaleType == MatrixView::BF16 ? Avx2::bf16ToFloat(bits) : Avx2::f16ToFloat(bits);
        }
    }
}

// Σ (a + f·c)·b over `count` floats (c null: Σ a·b).
float dots(const float* a, const float* c, float f, const float* b, int64_t count)
{
    const __m256 factor = _mm256_set1_ps(f);
    __m256 acc = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256 weight = _mm256_loadu_ps(a + i);
        if (c)
            weight = _mm256_fmadd_ps(factor, _mm256_loadu_ps(c + i), weight);
        acc = _mm256_fmadd_ps(weight, _mm256_loadu_ps(b + i), acc);
    }
    float total = Avx2::sum(acc);
    for (; i < count; ++i)
        total += (a[i] + (c ? f * c[i] : 0.0f)) * b[i];
    return total;
}

// The sums of one 4-bit pair of blocks (`evens`, `odds`: their low and high
// halves, see rows4) against a token's, the first block's in the low four lanes,
// each times its block's d.
inline __m256 pairSums(__m256i evens, __m256i odds, const Token& token, int64_t k)
{
    const int8_t* n = token.values + k * kBlock;
    const __m256i products = _mm256_add_epi16(
        _mm256_maddubs_epi16(evens, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n))),
        _mm256_maddubs_epi16(odds, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + kBlock))));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(products, _mm256_set1_epi16(1))),
                         _mm256_loadu_ps(token.pairs + k / 2 * 8));
}

// The sums of one 8-bit block (`q`: the magnitudes of `centred`, its signed
// values) against a token's, times the block's d.
inline __m256 blockSums(__m256i q, __m256i centred, const Token& token, int64_t k)
{
    const __m256i n =
        _mm256_sign_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(token.values + k * kBlock)), centred);
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_maddubs_epi16(q, n), _mm256_set1_epi16(1))),
                         _mm256_broadcast_ss(token.scales + k));
}

// Rows [begin, end) of 4-bit weights against NT tokens: y[t·ldy + r]. A 32-byte
// load holds two blocks; its low halves meet the blocks' even columns, its high
// halves the odd ones, and the sums of the first block come out in the low four
// lanes, those of the second in the high four. Two chains of sums per token,
// taking turns, so that a multiply-add never waits on the one just before.
template <int32_t ScaleType, int NT>
void rows4(const MatrixView& w, const Token* tokens, float* y, int64_t ldy, int64_t begin, int64_t end,
           float* scales, float* biases)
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
        widen<ScaleType>(w.biases + r * w.scaleRowBytes, groups, biases);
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
                const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tokens[t].values + k * kBlock));
                const __m256 sums =
                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(_mm256_maddubs_epi16(q, n), _mm256_set1_epi16(1))),
                                  _mm256_loadu_ps(tokens[t].pairs + k / 2 * 8));
                first[t] = _mm256_fmadd_ps(scale, sums, first[t]);
            }
        }
#pragma GCC unroll 4
        for (int t = 0; t < NT; ++t)
            y[t * ldy + r] = Avx2::sum(_mm256_add_ps(first[t], second[t]))
                             + dots(biases, nullptr, 0.0f, tokens[t].sums, groups);
    }
}

// Rows [begin, end) of 8-bit weights against NT tokens. The weights' integers
// are taken as q − 128, signed: vpmaddubsw wants one side unsigned, so their
// magnitudes meet the activations with their signs. The 128 comes back with
// the scale: (b + 128·s) meets the group's Σ d·n. Two chains of sums per token,
// as in rows4.
template <int32_t ScaleType, int NT>
void rows8(const MatrixView& w, const Token* tokens, float* y, int64_t ldy, int64_t begin, int64_t end,
           float* scales, float* biases)
{
    const int64_t blocks = w.columns / kBlock;
    const int64_t groups = w.columns / w.groupSize;
    const int groupShift = w.groupSize == 32 ? 0 : w.groupSize == 64 ? 1 : 2; // blocks to groups
    const __m256i flip = _mm256_set1_epi8(char(0x80));
    for (int64_t r = begin; r < end; ++r) {
        const uint8_t* values = w.values + r * w.rowBytes;
        widen<ScaleType>(w.scales + r * w.scaleRowBytes, groups, scales);
        widen<ScaleType>(w.biases + r * w.scaleRowBytes, groups, biases);
        __m256 first[NT];
        __m256 second[NT];
#pragma GCC unroll 4
        for (int t = 0; t < NT; ++t)
            first[t] = second[t] = _mm256_setzero_ps();
        int64_t k = 0;
        for (; k + 2 <= blocks; k += 2) {
            const __m256i centred0 =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k * kBlock)), flip);
            const __m256i centred1 = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + (k + 1) * kBlock)), flip);
            const __m256i q0 = _mm256_abs_epi8(centred0);
            const __m256i q1 = _mm256_abs_epi8(centred1);
            const __m256 scale0 = _mm256_broadcast_ss(scales + (k >> groupShift));
            const __m256 scale1 = _mm256_broadcast_ss(scales + ((k + 1) >> groupShift));
#pragma GCC unroll 4
            for (int t = 0; t < NT; ++t) {
                first[t] = _mm256_fmadd_ps(scale0, blockSums(q0, centred0, tokens[t], k), first[t]);
                second[t] = _mm256_fmadd_ps(scale1, blockSums(q1, centred1, tokens[t], k + 1), second[t]);
            }
        }
        if (k < blocks) {
            const __m256i centred =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k * kBlock)), flip);
            const __m256i q = _mm256_abs_epi8(centred);
            const __m256 scale = _mm256_broadcast_ss(scales + (k >> groupShift));
#pragma GCC unroll 4
            for (int t = 0; t < NT; ++t)
                first[t] = _mm256_fmadd_ps(scale, blockSums(q, centred, tokens[t], k), first[t]);
        }
#pragma GCC unroll 4
        for (int t = 0; t < NT; ++t)
            y[t * ldy + r] = Avx2::sum(_mm256_add_ps(first[t], second[t]))
                             + dots(biases, scales, 128.0f, tokens[t].sums, groups);
    }
}

template <int32_t ScaleType>
void rowsOf(const MatrixView& w, const Token* tokens, int count, float* y, int64_t ldy, int64_t begin, int64_t end,
            float* scales, float* biases)
{
    const auto run = [&]<int NT>() {
        if (w.bits == 8)
            rows8<ScaleType, NT>(w, tokens, y, ldy, begin, end, scales, biases);
        else
            rows4<ScaleType, NT>(w, tokens, y, ldy, begin, end, scales, biases);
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

// Rows of 16 at a time against every group of up to four tokens, so that the
// rows' bytes stay in the first-level cache while the tokens go past.
constexpr int64_t kRowBlock = 16;

void multiply(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
              int64_t begin, int64_t end, float* scratch)
{
    const int64_t columns = w.columns;
    const int64_t blocks = columns / kBlock;
    const int64_t groups = columns / w.groupSize;
    const int64_t perToken = floatsPerToken(columns, w.groupSize);
    float* scales = scratch + kPassTokens * perToken;
    float* biases = scales + groups;
    auto* bytes = reinterpret_cast<int8_t*>(biases + groups);
    for (int64_t first = 0; first < tokens; first += kPassTokens) {
        const int64_t count = std::min(kPassTokens, tokens - first);
        Token quantized[kPassTokens];
        for (int64_t t = 0; t < count; ++t) {
            float* d = scratch + t * perToken;
            float* pairs = d + blocks;
            float* sums = pairs + 4 * blocks + 8;
            int8_t* values = bytes + t * columns;
            quantize(x + (first + t) * ldx, columns, w.groupSize, w.bits, values, d, pairs, sums);
            quantized[t] = {values, d, pairs, sums};
        }
        float* out = y + first * ldy;
        const auto pass = [&](int64_t rowBegin, int64_t rowEnd) {
            for (int64_t t = 0; t < count; t += kTokens) {
                const int n = int(std::min<int64_t>(kTokens, count - t));
                switch (w.scaleType) {
                case MatrixView::BF16:
                    rowsOf<MatrixView::BF16>(w, quantized + t, n, out + t * ldy, ldy, rowBegin, rowEnd, scales, biases);
                    break;
                case MatrixView::F16:
                    rowsOf<MatrixView::F16>(w, quantized + t, n, out + t * ldy, ldy, rowBegin, rowEnd, scales, biases);
                    break;
                default:
                    rowsOf<MatrixView::F32>(w, quantized + t, n, out + t * ldy, ldy, rowBegin, rowEnd, scales, biases);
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

} // namespace Integer

void multiply(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
              int64_t begin, int64_t end, float* scratch)
{
    if (w.format == MatrixView::Affine)
        return Integer::multiply(w, x, ldx, tokens, y, ldy, begin, end, scratch);
    Loops::multiply(w, x, ldx, tokens, y, ldy, begin, end, scratch);
}

constexpr ComputeKernels kAvx2{
    "avx2",          &multiply,     &Loops::row,       &Loops::dot,      &Loops::addScaled,
    &Loops::largest, &Loops::exponentials, &Loops::gatedGelu, &Loops::groupScores, &Loops::groupMix, &Loops::packRows, &Loops::panelProduct};

} // namespace

// Called only once the processor is known to have AVX2, FMA and F16C.
const ComputeKernels& avx2KernelTable()
{
    return kAvx2;
}

#endif
