#pragma once

#include <cstdint>

#include "ai/compute/MatrixView.h"
#include "ai/compute/PanelBlock.h"

class WeightMatrix;

// The arithmetic of the decoder, in one table per instruction set: a portable
// form that any x86-64 or other processor runs, an AVX2 form chosen at run time
// when the processor has AVX2, FMA and F16C, the same with AVX-VNNI's integer
// dot products for quantised weights, and the same with AVX-512's wider
// products of converted panels. The tests hold them all to the same results.
struct ComputeKernels
{
    const char* name;

    // Y = X·Wᵀ for the rows [rowBegin, rowEnd) of W: y[t·ldy + r] = Σc W[r][c]·x[t·ldx + c]
    // for t < tokens. `scratch` holds scratchFloats(W.columns) floats of the calling
    // thread. W's columns are a multiple of 8. With quantised W, a table may round
    // each token's x to 8 bits in blocks of 32 first (the AVX2 ones do: see
    // QuantizedRows.h), which puts each x off by up to 1/254 of its block's largest.
    void (*multiply)(const MatrixView& w, const float* x, int64_t ldx, int64_t tokens, float* y, int64_t ldy,
                     int64_t rowBegin, int64_t rowEnd, float* scratch);
    // Row `row` of W as floats, exactly as WeightMatrix::dequantizeRow gives it.
    void (*row)(const MatrixView& w, int64_t row, float* out);
    float (*dot)(const float* a, const float* b, int64_t count);
    // y += a·x
    void (*addScaled)(float* y, const float* x, float a, int64_t count);
    // The largest of x (−∞ when count is 0).
    float (*largest)(const float* x, int64_t count);
    // x = exp(x − shift), returning the sum of the results.
    float (*exponentials)(float* x, int64_t count, float shift);
    // gate = GELU(gate)·up, with GELU's tanh form.
    void (*gatedGelu)(float* gate, const float* up, int64_t count);

    // Attention of `heads` queries that share keys and values, `queryStride`
    // floats apart, over `count` positions whose keys are `keyStride` apart:
    // scores[h·scoreStride + j] = q_h · k_j over `width` floats.
    void (*groupScores)(const float* queries, int64_t queryStride, int heads, const float* keys, int64_t keyStride,
                        int64_t count, int64_t width, float* scores, int64_t scoreStride);
    // out[h·outStride + d] (+)= Σj weights[h·weightStride + j] · v_j[d], the values `valueStride` apart.
    void (*groupMix)(const float* weights, int64_t weightStride, int heads, const float* values,
                     int64_t valueStride, int64_t count, int64_t width, float* out, int64_t outStride,
                     bool accumulate);

    // Rows [first, first + count) of W, count ≤ 16, as one panel of a PanelBlock:
    // W.columns × 16 floats, panel[c·16 + i] = W[first + i][c], zeros past count;
    // each value exactly as row() gives it.
    void (*packRows)(const MatrixView& w, int64_t first, int64_t count, float* panel);
    // C (+)= A·B (+ bias) for one block, on the calling thread.
    void (*panelProduct)(const PanelBlock& block);

    static int64_t scratchFloats(int64_t columns);

    static const ComputeKernels& portable();
    // Null when this processor lacks AVX2, FMA or F16C.
    static const ComputeKernels* avx2();
    // Null when this processor lacks AVX-VNNI or what avx2() needs.
    static const ComputeKernels* avxVnni();
    // Null when this processor or its system lacks AVX-512 (its foundation), or
    // this processor lacks what avx2() needs. AVX-VNNI's products when it has them.
    static const ComputeKernels* avx512();
    // The fastest table this processor runs; the portable one when
    // QUILLBY_PORTABLE_KERNELS is set.
    static const ComputeKernels& best();

    static MatrixView view(const WeightMatrix& matrix);
};
