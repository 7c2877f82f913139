#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// A chain of `depth` folders with long names below `root` (made by descriptors,
// so that the whole path may pass the system's limit), a file in each; false
// when it cannot be made.
inline bool makeDeepTree(const QString& root, int depth, int nameLength = 200)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 && ::mkdir(QFile::encodeName(root).constData(), 0700) == 0)
        fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool ok = true;
    for (int level = 0; ok && level < depth; ++level) {
        const QByteArray name = QByteArray::number(level).rightJustified(nameLength, 'd');
        const int file = ::openat(fd, "file.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ok = file >= 0 && ::write(file, "x", 1) == 1;
        if (file >= 0)
            ::close(file);
        ok = ok && ::mkdirat(fd, name.constData(), 0700) == 0;
        const int next = ok ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY) : -1;
        ::close(fd);
        fd = next;
        ok = ok && fd >= 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok;
}
