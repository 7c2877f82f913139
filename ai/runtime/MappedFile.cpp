/*
 * Opens, checks and maps a file in one call, closing the descriptor on each path after a
 * successful open, so the finished object owns nothing but the mapping.
 */
#include "ai/runtime/MappedFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

std::unique_ptr<MappedFile> MappedFile::open(const QString& path, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return nullptr;
    };
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // close() may overwrite errno, so the code is saved before it runs.
        const int code = errno;
        ::close(descriptor);
        return fail(QString::fromLocal8Bit(std::strerror(code)));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return fail(QStringLiteral("not a regular file"));
    }
    const auto size = size_t(status.st_size);
    // mmap refuses a length of zero, so an empty file succeeds as a null address with size 0,
    // which the destructor skips.
    if (size == 0) {
        ::close(descriptor);
        return std::unique_ptr<MappedFile>(new MappedFile(nullptr, 0));
    }
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    const int code = errno;
    ::close(descriptor); // the mapping keeps the file open
    // A failed mmap returns MAP_FAILED, which is not null.
    if (address == MAP_FAILED)
        return fail(QString::fromLocal8Bit(std::strerror(code)));
    return std::unique_ptr<MappedFile>(new MappedFile(address, size));
}

MappedFile::~MappedFile()
{
    if (m_address)
        ::munmap(m_address, m_size);
}
