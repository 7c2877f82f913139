#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include <QString>

// A whole file mapped read-only into memory, unmapped when destroyed. Pages are
// read from disk only when touched, so mapping a large file costs next to nothing.
class MappedFile
{
public:
    // Maps a regular file; null with `error` set when it is missing, not a regular
    // file, or cannot be mapped.
    static std::unique_ptr<MappedFile> open(const QString& path, QString* error);
    ~MappedFile();

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(m_address), m_size}; }

private:
    MappedFile(void* address, size_t size) : m_address(address), m_size(size) {}

    void* m_address;
    size_t m_size;
};
