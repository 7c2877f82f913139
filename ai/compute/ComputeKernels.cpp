/*
 * Decides which table of kernels the program computes with and turns a WeightMatrix into the plain
 * view those kernels read. The probes in the anonymous namespace ask the processor what it can
 * run. Each table getter keeps its answer in a function-local static, so the probing happens once,
 * and gives null when something is missing; best() goes through the getters and falls back to the
 * portable table.
 */
#include "ai/compute/ComputeKernels.h"

#include <QtGlobal>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "ai/runtime/WeightMatrix.h"

#if defined(__x86_64__)
const ComputeKernels& avx2KernelTable();
const ComputeKernels& avxVnniKernelTable();
const ComputeKernels& avx512KernelTable(bool vnni);
#endif

namespace {

bool hasAvx2()
{
#if defined(__x86_64__)
    // The builtin also checks that the system saves the wide registers.
    // Half-float conversion is read from CPUID directly: not every compiler
    // knows it by name.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor has no such leaf, and ecx is then not looked at.
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
    return f16c && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool hasAvxVnni()
{
#if defined(__x86_64__)
    // CPUID leaf 7, sub-leaf 1: EAX bit 4.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && (eax & (1u << 4)) != 0;
#else
    return false;
#endif
}

bool hasAvx512()
{
#if defined(__x86_64__)
    // The builtin also checks that the system saves the 512-bit registers.
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

int32_t formatOf(TensorType type)
{
    // The type sets how many bytes a scale or bias takes, 2 for the halves and 4 for F32, which is
    // also the answer for anything else.
    switch (type) {
    case TensorType::F16:
        return MatrixView::F16;
    case TensorType::BF16:
        return MatrixView::BF16;
    default:
        return MatrixView::F32;
    }
}

} // namespace

int64_t ComputeKernels::scratchFloats(int64_t columns)
{
    // The shared loops put up to four converted rows here, 4 · columns floats, or one sum per
    // group: with 2048 columns that is 8192 of 16896 floats.
    return 8 * columns + 512;
}

const ComputeKernels* ComputeKernels::avx2()
{
#if defined(__x86_64__)
    static const bool supported = hasAvx2();
    return supported ? &avx2KernelTable() : nullptr;
#else
    return nullptr;
#endif
}

const ComputeKernels* ComputeKernels::avxVnni()
{
#if defined(__x86_64__)
    // A processor with the integer products but without AVX2 gets null here, since avx2() is asked
    // first.
    static const bool supported = avx2() && hasAvxVnni();
    return supported ? &avxVnniKernelTable() : nullptr;
#else
    return nullptr;
#endif
}

const ComputeKernels* ComputeKernels::avx512()
{
#if defined(__x86_64__)
    static const bool supported = avx2() && hasAvx512();
    return supported ? &avx512KernelTable(avxVnni() != nullptr) : nullptr;
#else
    return nullptr;
#endif
}

const ComputeKernels& ComputeKernels::best()
{
    static const ComputeKernels* const chosen = [] {
        const ComputeKernels* fast = avx512() ? avx512() : avxVnni() ? avxVnni() : avx2();
        // The variable counts as set whatever its value, even an empty one, and is read on the
        // first call only: changing it later has no effect.
        return fast && !qEnvironmentVariableIsSet("QUILLBY_PORTABLE_KERNELS") ? fast : &portable();
    }();
    return *chosen;
}

MatrixView ComputeKernels::view(const WeightMatrix& matrix)
{
    MatrixView view{};
    switch (matrix.format()) {
    case WeightMatrix::Format::F32:
        view.format = MatrixView::F32;
        break;
    case WeightMatrix::Format::F16:
        view.format = MatrixView::F16;
        break;
    case WeightMatrix::Format::BF16:
        view.format = MatrixView::BF16;
        break;
    case WeightMatrix::Format::Affine:
        view.format = MatrixView::Affine;
        break;
    }
    view.bits = matrix.bits();
    view.groupSize = matrix.groupSize();
    view.scaleType = formatOf(matrix.scaleType());
    view.rows = matrix.rows();
    view.columns = matrix.columns();
    // Pointers to row 0, not copies: the view is good only while that memory stays in place.
    // Kernels reach row r by adding r times rowBytes or scaleRowBytes.
    view.values = reinterpret_cast<const uint8_t*>(matrix.rowData(0));
    view.scales = reinterpret_cast<const uint8_t*>(matrix.scaleRow(0));
    view.biases = reinterpret_cast<const uint8_t*>(matrix.biasRow(0));
    view.rowBytes = matrix.rowBytes();
    view.scaleRowBytes = matrix.scaleRowBytes();
    return view;
}
