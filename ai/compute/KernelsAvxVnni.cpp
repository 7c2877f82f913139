// The kernels with AVX-VNNI besides AVX2, FMA and F16C: the AVX2 table, but
// quantised weights meet the rounded activations in vpdpbusd, which multiplies
// unsigned bytes by signed ones and adds each four into 32 bits at once. 8-bit
// weights need no offset then, and a block costs one integer instruction
// instead of four. This unit alone is built for AVX-VNNI;
// ComputeKernels::avxVnni() hands its table out only on a processor that has it.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/QuantizedRows.h"

const ComputeKernels& avx2KernelTable();

namespace {

struct VnniDot
{
    using Block8 = __m256i;
    static constexpr float kOffset8 = 0.0f;
    static Block8 prepare8(__m256i raw) { return raw; }
    static __m256i dot8(Block8 q, __m256i n) { return _mm256_dpbusd_avx_epi32(_mm256_setzero_si256(), q, n); }
    static __m256i dot4(__m256i evens, __m256i odds, __m256i n0, __m256i n1)
    {
        return _mm256_dpbusd_avx_epi32(_mm256_dpbusd_avx_epi32(_mm256_setzero_si256(), evens, n0), odds, n1);
    }
    static __m256i dot4Lone(__m256i q, __m256i n) { return _mm256_dpbusd_avx_epi32(_mm256_setzero_si256(), q, n); }
};

using Rows = QuantizedRows<VnniDot>;

void multiply(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
              int64_t begin, int64_t end, float* scratch)
{
    if (w.format == MatrixView::Affine)
        return Rows::multiply(w, x, ldx, tokens, y, ldy, begin, end, scratch);
    avx2KernelTable().multiply(w, x, ldx, tokens, y, ldy, begin, end, scratch);
}

} // namespace

// Called only once the processor is known to have AVX-VNNI besides AVX2, FMA and F16C.
const ComputeKernels& avxVnniKernelTable()
{
    static const ComputeKernels table = [] {
        ComputeKernels made = avx2KernelTable();
        made.name = "avx-vnni";
        made.multiply = &multiply;
        return made;
    }();
    return table;
}

#endif
