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
#include "ai/compute/QuantizedRows.h"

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

// The integer dot products of AVX2: vpmaddubsw multiplies unsigned bytes by
// signed ones into pairs of 16 bits, vpmaddwd adds the pairs into 32.
struct Avx2Dot
{
    // An 8-bit block's weights, as q − 128, signed: vpmaddubsw wants one side
    // unsigned, so their magnitudes meet the activations with their signs. The
    // 128 comes back in the bias term.
    struct Block8
    {
        __m256i magnitudes;
        __m256i centred;
    };
    static constexpr float kOffset8 = 128.0f;
    static Block8 prepare8(__m256i raw)
    {
        const __m256i centred = _mm256_xor_si256(raw, _mm256_set1_epi8(char(0x80)));
        return {_mm256_abs_epi8(centred), centred};
    }
    // Σ q·n over each four bytes.
    static __m256i dot8(const Block8& block, __m256i n)
    {
        return _mm256_madd_epi16(_mm256_maddubs_epi16(block.magnitudes, _mm256_sign_epi8(n, block.centred)),
                                 _mm256_set1_epi16(1));
    }
    // 4-bit weights (0–15, one per byte) of two blocks' even and odd columns
    // against theirs.
    static __m256i dot4(__m256i evens, __m256i odds, __m256i n0, __m256i n1)
    {
        return _mm256_madd_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(evens, n0), _mm256_maddubs_epi16(odds, n1)),
                                 _mm256_set1_epi16(1));
    }
    static __m256i dot4Lone(__m256i q, __m256i n)
    {
        return _mm256_madd_epi16(_mm256_maddubs_epi16(q, n), _mm256_set1_epi16(1));
    }
};

using Rows = QuantizedRows<Avx2Dot>;

void multiply(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
              int64_t begin, int64_t end, float* scratch)
{
    if (w.format == MatrixView::Affine)
        return Rows::multiply(w, x, ldx, tokens, y, ldy, begin, end, scratch);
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
