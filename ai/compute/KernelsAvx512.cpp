// The kernels with AVX-512 besides AVX2, FMA and F16C: the best of the narrower
// tables, but the products of many tokens by converted panels run on 16-wide
// vectors, one vector per row of a panel, with twice the registers to hold a
// tile's sums. A processor that runs 512-bit multiply-adds at full width does
// twice the arithmetic per instruction. This unit alone is built for AVX-512;
// ComputeKernels::avx512() hands its table out only on a processor (and a
// system) that has it.

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "ai/compute/ComputeKernels.h"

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

} // namespace

// Called only once the processor is known to have AVX-512 besides AVX2, FMA and F16C.
const ComputeKernels& avx512KernelTable(bool vnni)
{
    static const ComputeKernels table = [vnni] {
        ComputeKernels made = vnni ? avxVnniKernelTable() : avx2KernelTable();
        made.name = "avx-512";
        made.panelProduct = &panelProduct;
        return made;
    }();
    return table;
}

#endif
