// The kernels in plain C++: the fallback for processors without AVX2, and the
// yardstick the tests hold the faster kernels to.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/KernelLoops.h"
#include "ai/runtime/HalfFloat.h"

namespace {

// Supplies eight-lane float arithmetic as plain loops, which KernelLoops<Portable> takes as its
// instruction set. The loop functions it instantiates are gathered by address into one constant
// table, and ComputeKernels::portable() hands out a reference to that table. Nothing here holds
// mutable state, so calls may come in any order and from several threads.
struct Portable
{
    struct Vec
    {
        float v[8];
    };

    // The braces zero every lane; a plain `Vec r;` elsewhere starts indeterminate, so its loop
    // must write all eight.
    static Vec zero() { return Vec{}; }
    static void prefetch(const uint8_t*) {}
    static Vec broadcast(float a)
    {
        Vec r;
        for (float& lane : r.v)
            lane = a;
        return r;
    }
    static Vec loadF32(const float* p)
    {
        Vec r;
        // Copies exactly 32 bytes, with no alignment required of p.
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void storeF32(float* p, const Vec& v) { std::memcpy(p, v.v, sizeof v.v); }
    static Vec loadBf16(const uint8_t* p)
    {
        Vec r;
        // Low byte first whatever the host's byte order: 0x80, 0x3f give 0x3f80, which is 1.0.
        for (int i = 0; i < 8; ++i)
            r.v[i] = bf16ToFloat(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
        return r;
    }
    static Vec loadF16(const uint8_t* p)
    {
        Vec r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = f16ToFloat(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
        return r;
    }
    static Vec loadQ8(const uint8_t* p)
    {
        Vec r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = float(p[i]);
        return r;
    }
    // Byte i holds values 2i (low nibble) and 2i + 1 (high nibble).
    static Vec loadQ4(const uint8_t* p)
    {
        Vec r;
        for (int i = 0; i < 4; ++i) {
            // Byte 0xA3 at i = 0 puts 3 in lane 0 and 10 in lane 1.
            r.v[2 * i] = float(p[i] & 0x0f);
            r.v[2 * i + 1] = float(p[i] >> 4);
        }
        return r;
    }
    static Vec mul(const Vec& a, const Vec& b)
    {
        Vec r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = a.v[i] * b.v[i];
        return r;
    }
    static Vec add(const Vec& a, const Vec& b)
    {
        Vec r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = a.v[i] + b.v[i];
        return r;
    }
    static Vec div(const Vec& a, const Vec& b)
    {
        Vec r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = a.v[i] / b.v[i];
        return r;
    }
    static Vec max(const Vec& a, const Vec& b)
    {
        Vec r;
        // A comparison with NaN is false, so a's lane is kept when either is NaN.
        for (int i = 0; i < 8; ++i)
            r.v[i] = a.v[i] < b.v[i] ? b.v[i] : a.v[i];
        return r;
    }
    static Vec exp(const Vec& a)
    {
        Vec r;
        for (int i = 0; i < 8; ++i)
            r.v[i] = std::exp(a.v[i]);
        return r;
    }
    static Vec fmadd(const Vec& a, const Vec& b, const Vec& c) { return add(mul(a, b), c); }
    static void transpose(Vec (&r)[8])
    {
        // Starting j past i swaps each pair once; a second swap would undo it.
        for (int i = 0; i < 8; ++i)
            for (int j = i + 1; j < 8; ++j)
                std::swap(r[i].v[j], r[j].v[i]);
    }
    static float sum(const Vec& v)
    {
        // Float addition depends on order: this pairs lanes four apart, then two, then one, as
        // QuantizedRows::sum does.
        return ((v.v[0] + v.v[4]) + (v.v[2] + v.v[6])) + ((v.v[1] + v.v[5]) + (v.v[3] + v.v[7]));
    }
    static float bf16ToFloat(uint16_t bits) { return HalfFloat::bf16ToFloat(bits); }
    static float f16ToFloat(uint16_t bits) { return HalfFloat::f16ToFloat(bits); }
};

using Loops = KernelLoops<Portable>;

// Entries are matched by position, so their order must follow ComputeKernels' members.
constexpr ComputeKernels kPortable{
    "portable",      &Loops::multiply,     &Loops::row,       &Loops::dot,      &Loops::addScaled,
    &Loops::largest, &Loops::exponentials, &Loops::gatedGelu, &Loops::groupScores, &Loops::groupMix, &Loops::packRows, &Loops::panelProduct};

} // namespace

const ComputeKernels& ComputeKernels::portable()
{
    return kPortable;
}
