#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Small real files under tests/data/, read by the tests that parse them.
namespace TestData {

inline QString path(const QString& relativePath)
{
    return QStringLiteral(QUILLBY_TEST_DATA) + QLatin1Char('/') + relativePath;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray read(const QString& relativePath)
{
    QFile file(path(relativePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names of a folder's files that match `pattern` ("*.xml"), sorted.
inline QStringList files(const QString& folder, const QString& pattern)
{
    return QDir(path(folder)).entryList({pattern}, QDir::Files, QDir::Name);
}

} // namespace TestData
