// The kernels with AVX-512 besides AVX2, FMA and F16C: the best of the narrower
// tables, but the products of many tokens by converted panels run on 16-wide
// vectors, one vector per row of a panel, with twice the registers to hold a
// tile's sums. A processor that runs 512-bit multiply-adds at full width does
// twice the arithmetic per instruction. With AVX-512's integer dot products
// too, a generated token goes through 8-bit weights a group of 64 per
// instruction. This unit alone is built for AVX-512; ComputeKernels::avx512()
// hands its table out only on a processor (and a system) that has it.

#if defined(__x86_64__)

// GCC 12's 512-bit intrinsics start some results from a deliberately undefined
// vector, which its warnings about uninitialised values take for a mistake.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/QuantizedRows.h"

const ComputeKernels& avx2KernelTable();
const ComputeKernels& avxVnniKernelTable();

namespace {

constexpr int64_t kPanel = 16;
// Rows of A per tile against two panels: 12 × 2 sums, two panel vectors and a
// broadcast take 27 of the 32 registers.
constexpr int kTileRows = 12;
// Depth per pass: two panels' slices (32 KB) stay in the first-level cache
// while every tile of A goes past them.
constexpr int64_t kDepthBlock = 256;

__mmask16 maskOf(int64_t columns)
{
    if (columns <= 0)
        return 0;
    return columns >= kPanel ? __mmask16(0xffff) : __mmask16((1u << columns) - 1);
}

// Rows [0, MR) of C against NP panels from column j: C (+)= A·B (+ bias), the
// columns past the panels' masks left as they are.
template <int MR, int NP>
void tile(const float* a, int64_t lda, const float* const* panels, int64_t depth, float* c, int64_t ldc,
          const __mmask16* masks, const float* bias, bool load)
{
    __m512 acc[MR][NP];
    for (int i = 0; i < MR; ++i)
        for (int p = 0; p < NP; ++p)
            acc[i][p] = load ? _mm512_maskz_loadu_ps(masks[p], c + i * ldc + p * kPanel) : _mm512_setzero_ps();
    for (int64_t k = 0; k < depth; ++k) {
        __m512 b[NP];
        for (int p = 0; p < NP; ++p)
            b[p] = _mm512_loadu_ps(panels[p] + k * kPanel);
        for (int i = 0; i < MR; ++i) {
            const __m512 x = _mm512_set1_ps(a[i * lda + k]);
            for (int p = 0; p < NP; ++p)
                acc[i][p] = _mm512_fmadd_ps(x, b[p], acc[i][p]);
        }
    }
    for (int p = 0; p < NP; ++p) {
        if (bias) {
            const __m512 add = _mm512_maskz_loadu_ps(masks[p], bias + p * kPanel);
            for (int i = 0; i < MR; ++i)
                acc[i][p] = _mm512_add_ps(acc[i][p], add);
        }
        for (int i = 0; i < MR; ++i)
            _mm512_mask_storeu_ps(c + i * ldc + p * kPanel, masks[p], acc[i][p]);
    }
}

template <int NP, int MR = kTileRows>
void tail(int rows, const float* a, int64_t lda, const float* const* panels, int64_t depth, float* c, int64_t ldc,
          const __mmask16* masks, const float* bias, bool load)
{
    if constexpr (MR > 0) {
        if (rows == MR)
            return tile<MR, NP>(a, lda, panels, depth, c, ldc, masks, bias, load);
        return tail<NP, MR - 1>(rows, a, lda, panels, depth, c, ldc, masks, bias, load);
    }
}

void panelProduct(const PanelBlock& p)
{
    // The lines to prefetch, spread evenly over the block's passes.
    const int64_t lines = (p.prefetchBytes + 63) / 64;
    const int64_t passes = ((p.depth + kDepthBlock - 1) / kDepthBlock) * ((p.n + 2 * kPanel - 1) / (2 * kPanel));
    const int64_t perPass = (lines + passes - 1) / std::max<int64_t>(1, passes);
    int64_t line = 0;
    for (int64_t k0 = 0; k0 < p.depth; k0 += kDepthBlock) {
        const int64_t depth = std::min(kDepthBlock, p.depth - k0);
        const bool load = p.accumulate || k0 > 0;
        const bool last = k0 + depth == p.depth;
        for (int64_t j = 0; j < p.n; j += 2 * kPanel) {
            for (const int64_t stop = std::min(lines, line + perPass); line < stop; ++line)
                _mm_prefetch(reinterpret_cast<const char*>(p.prefetch + line * 64), _MM_HINT_T1);
            const bool two = p.n - j > kPanel;
            const float* panels[2] = {p.panels + (j / kPanel) * p.depth * kPanel + k0 * kPanel,
                                      p.panels + (j / kPanel + 1) * p.depth * kPanel + k0 * kPanel};
            const __mmask16 masks[2] = {maskOf(p.n - j), maskOf(p.n - j - kPanel)};
            const float* bias = last && p.bias ? p.bias + j : nullptr;
            const float* a = p.a + k0;
            float* c = p.c + j;
            int64_t i = 0;
            for (; i + kTileRows <= p.m; i += kTileRows) {
                if (two)
                    tile<kTileRows, 2>(a + i * p.lda, p.lda, panels, depth, c + i * p.ldc, p.ldc, masks, bias, load);
                else
                    tile<kTileRows, 1>(a + i * p.lda, p.lda, panels, depth, c + i * p.ldc, p.ldc, masks, bias, load);
            }
            if (i < p.m) {
                const int rows = int(p.m - i);
                if (two)
                    tail<2>(rows, a + i * p.lda, p.lda, panels, depth, c + i * p.ldc, p.ldc, masks, bias, load);
                else
                    tail<1>(rows, a + i * p.lda, p.lda, panels, depth, c + i * p.ldc, p.ldc, masks, bias, load);
            }
        }
    }
}

// The rounding of activations and the conversions of scales that the narrower
// tables use (QuantizedRows.h); its products are not used here, so its integer
// dot products are never called.
struct NoDot
{
    using Block8 = __m256i;
};
using Rounding = QuantizedRows<NoDot>;

// The table this one adds to, whose products it uses for everything else.
const ComputeKernels* base = nullptr;

// The sums of the pair of blocks p of a row against the token's, each block's
// times its d.
__attribute__((target("avx512f,avx512vnni"), always_inline)) inline __m512
pairSums(const uint8_t* values, const Rounding::Token& token, const float* pairScales, int64_t p)
{
    const __m512i q = _mm512_loadu_si512(values + p * 64);
    const __m512i n = _mm512_loadu_si512(token.values + p * 64);
    const __m512i sums = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q, n);
    return _mm512_mul_ps(_mm512_cvtepi32_ps(sums), _mm512_loadu_ps(pairScales + p * 16));
}

// Σg b_g·token.sums[g] over a row's biases, in eight lanes (see QuantizedRows::biasTerm).
template <int32_t ScaleType>
__m256 biasLanes(const uint8_t* biases, const float* scales, const Rounding::Token& token, int64_t groups)
{
    if (groups < 8)
        return _mm256_setr_ps(Rounding::biasTerm<ScaleType>(biases, scales, 0.0f, token, groups), 0, 0, 0, 0, 0,
                              0, 0);
    __m256 acc = _mm256_setzero_ps();
    int64_t g = 0;
    for (; g + 8 <= groups; g += 8)
        acc = _mm256_fmadd_ps(Rounding::load8<ScaleType>(biases, g), _mm256_loadu_ps(token.sums + g), acc);
    if (g < groups)
        acc = _mm256_fmadd_ps(Rounding::load8<ScaleType>(biases, groups - 8), _mm256_loadu_ps(token.lastSums), acc);
    return acc;
}

// A row's scale of group g, in every lane, read straight from the weights: a
// scale written to memory just before and read back as a lane would wait for
// the write to complete.
template <int32_t ScaleType>
__attribute__((target("avx512f,avx512vnni"), always_inline)) inline __m512 scaleOf(const uint8_t* scales,
                                                                                            int64_t g)
{
    if constexpr (ScaleType == MatrixView::F32) {
        return _mm512_set1_ps(reinterpret_cast<const float*>(scales)[g]);
    } else {
        uint16_t bits;
        std::memcpy(&bits, scales + 2 * g, 2);
        if constexpr (ScaleType == MatrixView::BF16)
            return _mm512_castsi512_ps(_mm512_set1_epi32(int(uint32_t(bits) << 16)));
        else
            return _mm512_cvtph_ps(_mm256_set1_epi16(short(bits)));
    }
}

// Row r's products and biases against the token, in eight lanes to be added.
template <int32_t ScaleType>
__attribute__((target("avx512f,avx512vnni"))) __m256 rowLanes(const MatrixView& w,
                                                                        const Rounding::Token& token,
                                                                        const float* pairScales, int64_t r,
                                                                        float* scales)
{
    const int64_t pairs = w.columns / 64;
    const int64_t groups = w.columns / w.groupSize;
    const int shift = w.groupSize == 64 ? 0 : 1; // pairs to groups
    const uint8_t* values = w.values + r * w.rowBytes;
    const uint8_t* rowScales = w.scales + r * w.scaleRowBytes;
    __m512 first = _mm512_setzero_ps();
    __m512 second = _mm512_setzero_ps();
    int64_t p = 0;
    for (; p + 2 <= pairs; p += 2) {
        first = _mm512_fmadd_ps(scaleOf<ScaleType>(rowScales, p >> shift), pairSums(values, token, pairScales, p),
                                first);
        second = _mm512_fmadd_ps(scaleOf<ScaleType>(rowScales, (p + 1) >> shift),
                                 pairSums(values, token, pairScales, p + 1), second);
    }
    if (p < pairs)
        first = _mm512_fmadd_ps(scaleOf<ScaleType>(rowScales, p >> shift), pairSums(values, token, pairScales, p),
                                first);
    const __m512 both = _mm512_add_ps(first, second);
    const __m256 low = _mm512_castps512_ps256(both);
    const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(both), 1));
    if (groups < 8)
        Rounding::widen<ScaleType>(rowScales, groups, scales);
    return _mm256_add_ps(_mm256_add_ps(low, high),
                         biasLanes<ScaleType>(w.biases + r * w.scaleRowBytes, scales, token, groups));
}

// One token against rows [begin, end) of 8-bit weights whose groups are whole
// pairs of the activations' blocks of 32: a 512-bit load holds a pair, one
// vpdpbusd multiplies its unsigned weights by the token's signed bytes and adds
// each four, and the pair's sums meet both blocks' d at once. A row costs five
// instructions per 64 weights, and four rows' lanes are added across together.
// Rows are read one after the other, in one stream: side by side, they read at
// about half the speed.
template <int32_t ScaleType>
__attribute__((target("avx512f,avx512vnni"))) void oneToken8(const MatrixView& w, const Rounding::Token& token,
                                                             const float* pairScales, float* y, int64_t begin,
                                                             int64_t end, float* scales)
{
    int64_t r = begin;
    for (; r + 4 <= end; r += 4) {
        const __m256 a = rowLanes<ScaleType>(w, token, pairScales, r, scales);
        const __m256 b = rowLanes<ScaleType>(w, token, pairScales, r + 1, scales);
        const __m256 c = rowLanes<ScaleType>(w, token, pairScales, r + 2, scales);
        const __m256 d = rowLanes<ScaleType>(w, token, pairScales, r + 3, scales);
        const __m256 sums = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
        _mm_storeu_ps(y + r, _mm_add_ps(_mm256_castps256_ps128(sums), _mm256_extractf128_ps(sums, 1)));
    }
    for (; r < end; ++r)
        y[r] = Rounding::sum(rowLanes<ScaleType>(w, token, pairScales, r, scales));
}

__attribute__((target("avx512f,avx512vnni"))) void multiplyOneToken8(const MatrixView& w, const float* x,
                                                                     float* y, int64_t begin, int64_t end,
                                                                     float* scratch)
{
    const int64_t columns = w.columns;
    const int64_t blocks = columns / Rounding::kBlock;
    const int64_t groups = columns / w.groupSize;
    float* d = scratch;
    float* pairs = d + blocks;
    float* sums = pairs + 4 * blocks + 8;
    float* lastSums = sums + groups;
    float* scales = scratch + Rounding::floatsPerToken(columns, w.groupSize);
    // Each pair of blocks' d, eight lanes each.
    float* pairScales = scales + groups;
    auto* values = reinterpret_cast<int8_t*>(pairScales + 8 * blocks);
    Rounding::quantize(x, columns, w.groupSize, 8, values, d, pairs, sums, lastSums);
    for (int64_t k = 0; k < blocks; ++k)
        _mm256_storeu_ps(pairScales + 8 * k, _mm256_set1_ps(d[k]));
    const Rounding::Token token{values, d, pairs, sums, lastSums};
    switch (w.scaleType) {
    case MatrixView::BF16:
        return oneToken8<MatrixView::BF16>(w, token, pairScales, y, begin, end, scales);
    case MatrixView::F16:
        return oneToken8<MatrixView::F16>(w, token, pairScales, y, begin, end, scales);
    default:
        return oneToken8<MatrixView::F32>(w, token, pairScales, y, begin, end, scales);
    }
}

void multiply(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
              int64_t begin, int64_t end, float* scratch)
{
    if (tokens == 1 && w.format == MatrixView::Affine && w.bits == 8 && w.groupSize >= 64
        && w.columns % 64 == 0)
        return multiplyOneToken8(w, x, y, begin, end, scratch);
    base->multiply(w, x, ldx, tokens, y, ldy, begin, end, scratch);
}

} // namespace

// Called only once the processor is known to have AVX-512 besides AVX2, FMA and F16C.
// `vnni512`: it has AVX-512's integer dot products as well.
const ComputeKernels& avx512KernelTable(bool vnni, bool vnni512)
{
    static const ComputeKernels table = [vnni, vnni512] {
        ComputeKernels made = vnni ? avxVnniKernelTable() : avx2KernelTable();
        made.name = "avx-512";
        made.panelProduct = &panelProduct;
        if (vnni512) {
            base = vnni ? &avxVnniKernelTable() : &avx2KernelTable();
            made.multiply = &multiply;
        }
        return made;
    }();
    return table;
}

#endif
