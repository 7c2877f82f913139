/*
 * Gets memory for floats in one of two ways: a 64-byte aligned heap block below 2 MB, or from
 * there on an anonymous mapping trimmed to huge-page boundaries. m_bytes is nonzero only for a
 * mapping, and so tells release() how to give the memory back. resize() frees the old memory
 * before it asks for new, so a failed allocation leaves the buffer empty.
 */
#include "ai/compute/FloatBuffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

// From this size on, a buffer is its own mapping in whole huge pages.
constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

FloatBuffer::~FloatBuffer()
{
    release();
}

void FloatBuffer::release()
{
    if (m_bytes)
        munmap(m_data, m_bytes);
    else
        std::free(m_data);
    m_data = nullptr;
    m_count = 0;
    m_bytes = 0;
}

void FloatBuffer::resize(int64_t count)
{
    if (count <= m_count)
        return;
    release();
    const size_t bytes = size_t(count) * sizeof(float);
    if (bytes < kHugePage) {
        // aligned_alloc wants a size that is a multiple of the alignment: 10 floats, 40 bytes,
        // become 64.
        m_data = static_cast<float*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
        if (!m_data)
            throw std::bad_alloc();
        m_count = count;
        return;
    }
    // Mapped one huge page more than needed, to start at a huge page's boundary.
    const size_t mapped = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    const auto address = reinterpret_cast<uintptr_t>(base);
    const uintptr_t aligned = (address + kHugePage - 1) / kHugePage * kHugePage;
    // For 3 MB, 6 MB are mapped; if they start 1 MB past a boundary, 1 MB goes at the head, 4 MB
    // are used and 1 MB goes at the tail.
    const size_t head = aligned - address;
    if (head)
        munmap(base, head);
    const size_t kept = mapped - head;
    const size_t used = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (kept > used)
        munmap(reinterpret_cast<void*>(aligned + used), kept - used);
#if defined(MADV_HUGEPAGE)
    // Only advice: its result is ignored, as the buffer works with small pages too.
    madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
#endif
    m_data = reinterpret_cast<float*>(aligned);
    m_count = count;
    m_bytes = used;
}
