/*
 * Writes deflated entries through minizip into a new archive. The calls go open(), then addFile()
 * or addData() for each entry, then close(); both adders start with beginEntry(), feed the data in
 * chunks and close the entry. Failures gather in m_failed and m_error, and close() looks at them
 * to decide whether the archive stays or is removed. zipFolder() runs this whole sequence for a
 * folder tree.
 */
#include "platform/ZipWriter.h"

#include "platform/ZipReader.h"

#include <zip.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

constexpr qint64 kChunk = 256 * 1024;
// General-purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong kUtf8NameFlag = 1 << 11;
// "Made by" a Unix system (3), zip specification 2.0, so that unzip reads the
// permission bits of the external attributes.
constexpr uLong kVersionMadeBy = (3 << 8) | 20;
// Regular file, readable by all and writable by its owner; source files' own permissions are not
// carried over.
constexpr uLong kRegularFileMode = 0100644;

zip_fileinfo fileInfo(const QDateTime& modified)
{
    zip_fileinfo info{};
    // Zip times are local wall-clock times from 1980 on.
    QDateTime when = modified.isValid() ? modified.toLocalTime() : QDateTime::currentDateTime();
    // The format's year counts from 1980, so an earlier time is moved to the start of that year.
    if (when.date().year() < 1980)
        when = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    info.tmz_date.tm_sec = uInt(when.time().second());
    info.tmz_date.tm_min = uInt(when.time().minute());
    info.tmz_date.tm_hour = uInt(when.time().hour());
    info.tmz_date.tm_mday = uInt(when.date().day());
    // minizip counts months from 0, so March is 2, while it takes the year in full.
    info.tmz_date.tm_mon = uInt(when.date().month() - 1);
    info.tmz_date.tm_year = uInt(when.date().year());
    // The Unix mode belongs in the upper 16 bits, where ZipReader also looks for it.
    info.external_fa = kRegularFileMode << 16;
    return info;
}

} // namespace

ZipWriter::ZipWriter(const QString& path) : m_path(path) {}

// An archive still open here was not finished by close(), so it is removed even when no entry
// failed.
ZipWriter::~ZipWriter()
{
    if (m_zip) {
        zipClose(static_cast<zipFile>(m_zip), nullptr);
        m_zip = nullptr;
        QFile::remove(m_path);
    }
}

bool ZipWriter::isSafeEntryName(const QString& entryName)
{
    // Only what the program's own reader would take.
    return ZipReader::isSafeEntryName(entryName);
}

// Keeps the first message, since later failures tend to follow from it. Nothing resets m_failed,
// so after one failure close() cannot succeed on this writer.
bool ZipWriter::fail(const QString& message)
{
    m_failed = true;
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

bool ZipWriter::open()
{
    if (m_zip)
        return true;
    QFile::remove(m_path);
    const QByteArray path = QFile::encodeName(m_path);
    m_zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!m_zip)
        return fail(QStringLiteral("Could not create the archive %1.").arg(m_path));
    return true;
}

// Checks the name and opens an entry that the caller must close with zipCloseFileInZip() once this
// has returned true. `size` only decides on Zip64: 4294967294 bytes do without it, 4294967295 and
// more use it.
bool ZipWriter::beginEntry(const QString& entryName, const QDateTime& modified, qint64 size)
{
    if (!m_zip)
        return fail(QStringLiteral("The archive is not open."));
    if (!isSafeEntryName(entryName))
        return fail(QStringLiteral("Refused the archive entry name \"%1\".").arg(entryName));
    const zip_fileinfo info = fileInfo(modified);
    const QByteArray name = entryName.toUtf8();
    // Zip64 records only where needed, so that small archives stay readable everywhere.
    const int zip64 = size >= 0xffffffffLL ? 1 : 0;
    // The negative window bits ask for raw deflate data without a zlib header, as zip entries
    // store it.
    const int result = zipOpenNewFileInZip4_64(static_cast<zipFile>(m_zip), name.constData(), &info, nullptr, 0,
                                               nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                               -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                               kVersionMadeBy, kUtf8NameFlag, zip64);
    if (result != ZIP_OK)
        return fail(QStringLiteral("Could not add %1 to the archive.").arg(entryName));
    return true;
}

bool ZipWriter::addFile(const QString& entryName, const QString& sourcePath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not read %1.").arg(sourcePath));
    if (!beginEntry(entryName, QFileInfo(sourcePath).lastModified(), source.size()))
        return false;
    auto* zip = static_cast<zipFile>(m_zip);
    bool ok = true;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(chunk.data(), kChunk);
        if (read < 0) {
            ok = fail(QStringLiteral("Could not read %1.").arg(sourcePath));
            break;
        }
        if (read == 0)
            break;
        if (zipWriteInFileInZip(zip, chunk.constData(), unsigned(read)) != ZIP_OK) {
            ok = fail(QStringLiteral("Could not write %1 into the archive.").arg(entryName));
            break;
        }
    }
    // Runs after a failed read or write too, so that no entry is left open when the archive is
    // closed; fail() keeps the earlier message.
    if (zipCloseFileInZip(zip) != ZIP_OK)
        ok = fail(QStringLiteral("Could not write %1 into the archive.").arg(entryName));
    return ok;
}

bool ZipWriter::addData(const QString& entryName, const QByteArray& data, const QDateTime& modified)
{
    if (!beginEntry(entryName, modified, data.size()))
        return false;
    auto* zip = static_cast<zipFile>(m_zip);
    bool ok = true;
    // 600 KiB go as 256, 256 and 88 KiB. Empty data skips the loop and still leaves an empty
    // entry.
    for (qint64 offset = 0; offset < data.size() && ok; offset += kChunk) {
        const qint64 length = qMin(kChunk, data.size() - offset);
        if (zipWriteInFileInZip(zip, data.constData() + offset, unsigned(length)) != ZIP_OK)
            ok = fail(QStringLiteral("Could not write %1 into the archive.").arg(entryName));
    }
    if (zipCloseFileInZip(zip) != ZIP_OK)
        ok = fail(QStringLiteral("Could not write %1 into the archive.").arg(entryName));
    return ok;
}

bool ZipWriter::close()
{
    if (!m_zip)
        return fail(QStringLiteral("The archive is not open."));
    const int result = zipClose(static_cast<zipFile>(m_zip), nullptr);
    // Cleared whatever the result, since the handle is gone after zipClose(); the destructor then
    // neither closes it again nor removes a finished archive.
    m_zip = nullptr;
    // The return value is not needed: fail() sets m_failed, which the next test reads.
    if (result != ZIP_OK)
        fail(QStringLiteral("Could not finish the archive %1.").arg(m_path));
    if (m_failed) {
        QFile::remove(m_path);
        return false;
    }
    return true;
}

bool ZipWriter::zipFolder(const QString& folder, const QString& zipPath, QString* error)
{
    const QDir root(folder);
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Links are neither listed nor followed into: nothing outside the folder gets in.
        files << root.relativeFilePath(it.next());
    }
    // The iterator promises no order, so sorting is what makes the order of entries repeatable.
    files.sort();
    ZipWriter writer(zipPath);
    bool ok = writer.open();
    for (const QString& name : std::as_const(files)) {
        if (!ok)
            break;
        ok = writer.addFile(name, root.filePath(name));
    }
    // close() stands first so that it runs even when an entry failed, and there removes the
    // partial archive.
    ok = writer.close() && ok;
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}
