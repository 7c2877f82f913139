#pragma once

#include <cstddef>
#include <cstdint>

// A working buffer of floats whose values start undefined: large buffers of a
// model's pass are written in full before they are read, and zeroing them
// first would cost as much as a layer. Large buffers ask the system for huge
// pages, so that touching them takes a few faults rather than thousands.
class FloatBuffer
{
public:
    FloatBuffer() = default;
    explicit FloatBuffer(int64_t count) { resize(count); }
    ~FloatBuffer();
    FloatBuffer(const FloatBuffer&) = delete;
    FloatBuffer& operator=(const FloatBuffer&) = delete;

    // Grows to at least `count` floats; the values kept are undefined.
    void resize(int64_t count);

    float* data() { return m_data; }
    const float* data() const { return m_data; }
    int64_t size() const { return m_count; }

private:
    void release();

    float* m_data = nullptr;
    int64_t m_count = 0;
    size_t m_bytes = 0; // of the mapping, when mapped
};
