#pragma once

#include <cstdint>

// One block of a product against packed panels, as the kernels compute it:
// C (+)= A·B (+ bias), A being m rows of `depth` floats (`lda` apart) and B the
// `depth` × n matrix held in panels of 16 columns, each panel `depth` × 16
// floats stored row by row (a column past n holds zeros). Plain data, like
// MatrixView: the kernels' units share no inline code with the rest.
struct PanelBlock
{
    const float* a;
    int64_t lda;
    int64_t m;
    const float* panels;
    int64_t depth;
    int64_t n;
    float* c;
    int64_t ldc;
    const float* bias = nullptr; // n values added to every row of C, or null
    bool accumulate = false;     // C += A·B rather than C = A·B
    // Bytes the caller reads next (the weights of its next panels), asked of
    // memory a little at a time while this block is computed.
    const uint8_t* prefetch = nullptr;
    int64_t prefetchBytes = 0;
};
