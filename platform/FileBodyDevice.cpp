/*
 * Presents head, file and tail as one continuous read-only stream. open() fixes the file's length,
 * size() and seek() rely on it, and readData() maps the current position to one of the three
 * parts.
 */
#include "platform/FileBodyDevice.h"

#include <cstring>

FileBodyDevice::FileBodyDevice(const QByteArray& head, const QString& path, const QByteArray& tail, QObject* parent)
    : QIODevice(parent), m_head(head), m_file(path), m_tail(tail)
{
}

bool FileBodyDevice::open(OpenMode mode)
{
    // Tests the read and write bits together, so ReadWrite is refused as well as WriteOnly.
    if ((mode & ReadWrite) != ReadOnly) {
        setErrorString(QStringLiteral("A request body can only be read."));
        return false;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        setErrorString(m_file.errorString());
        return false;
    }
    m_fileSize = m_file.size();
    // Unbuffered keeps QIODevice from holding a second copy of the bytes.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void FileBodyDevice::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 FileBodyDevice::size() const
{
    return m_head.size() + m_fileSize + m_tail.size();
}

bool FileBodyDevice::seek(qint64 position)
{
    if (position < 0 || position > size())
        return false;
    return QIODevice::seek(position);
}

qint64 FileBodyDevice::readData(char* data, qint64 maxSize)
{
    qint64 position = pos();
    qint64 done = 0;
    const qint64 headEnd = m_head.size();
    const qint64 fileEnd = headEnd + m_fileSize;
    // With head 10, file 100 and tail 5, a read of 200 bytes at position 8 takes 2, then 100, then
    // 5, and returns 107.
    while (done < maxSize && position < size()) {
        qint64 count = 0;
        if (position < headEnd) {
            count = qMin(maxSize - done, headEnd - position);
            std::memcpy(data + done, m_head.constData() + position, size_t(count));
        } else if (position < fileEnd) {
            if (m_file.pos() != position - headEnd && !m_file.seek(position - headEnd))
                return -1;
            // The limit at fileEnd leaves out bytes added to the file after it was opened.
            count = m_file.read(data + done, qMin(maxSize - done, fileEnd - position));
            // Shorter than when it was opened: the body would no longer match its length.
            if (count <= 0) {
                setErrorString(QStringLiteral("The file %1 changed while it was sent.").arg(m_file.fileName()));
                return -1;
            }
        } else {
            count = qMin(maxSize - done, size() - position);
            std::memcpy(data + done, m_tail.constData() + (position - fileEnd), size_t(count));
        }
        done += count;
        position += count;
    }
    return done;
}
