#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>

// A request body read from disk as it goes out: fixed bytes, a file's bytes,
// fixed bytes. Random access with a known size, so that the network reads it a
// piece at a time instead of copying it whole. The file's size is taken when
// the device opens; a file that shrinks meanwhile fails the read.
class FileBodyDevice : public QIODevice
{
public:
    FileBodyDevice(const QByteArray& head, const QString& path, const QByteArray& tail, QObject* parent = nullptr);

    // Opens the file for reading (only ReadOnly is taken).
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    QFile m_file;
    QByteArray m_tail;
    qint64 m_fileSize = 0;
};
