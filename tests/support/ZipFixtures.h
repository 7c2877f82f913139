#pragma once

#include <vector>

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// Zip archives as other tools (or an attacker) may write them: any name, a
// Unix mode in the external attributes, and large runs of zeros streamed in
// without holding them in memory.
struct ZipFixtureEntry
{
    QByteArray name;
    QByteArray data;
    // The Unix type and permission bits; 0 writes none (as a DOS tool would).
    unsigned long mode = 0100644;
    // Zero bytes appended after `data`. Without data and in whole megabytes they
    // are written as one precompressed megabyte repeated (about 1000 to 1), so
    // that a gigabyte takes a moment.
    qint64 zeros = 0;
};

namespace ZipFixtureDetail {

// A raw deflate stream of `megabytes` MiB of zeros: one fully flushed megabyte
// repeated, then the final block.
inline bool writeZeros(zipFile zip, qint64 megabytes)
{
    const QByteArray block(1024 * 1024, '\0');
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
    stream.avail_in = uInt(block.size());
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = uInt(chunk.size());
    deflate(&stream, Z_FULL_FLUSH);
    chunk.truncate(chunk.size() - qsizetype(stream.avail_out));
    QByteArray tail(64, Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef*>(tail.data());
    stream.avail_out = uInt(tail.size());
    deflate(&stream, Z_FINISH);
    tail.truncate(tail.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    bool ok = true;
    uLong crc = crc32(0, nullptr, 0);
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size()));
    for (qint64 i = 0; ok && i < megabytes; ++i) {
        ok = zipWriteInFileInZip(zip, chunk.constData(), unsigned(chunk.size())) == ZIP_OK;
        crc = crc32_combine(crc, blockCrc, block.size());
    }
    ok = ok && zipWriteInFileInZip(zip, tail.constData(), unsigned(tail.size())) == ZIP_OK;
    return zipCloseFileInZipRaw64(zip, ZPOS64_T(megabytes) * block.size(), crc) == ZIP_OK && ok;
}

} // namespace ZipFixtureDetail

inline bool writeZipFixture(const QString& path, const std::vector<ZipFixtureEntry>& entries, int level = 6)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    const QByteArray block(1024 * 1024, '\0');
    for (const ZipFixtureEntry& entry : entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2024;
        info.tmz_date.tm_mday = 1;
        info.external_fa = entry.mode << 16;
        const bool raw = entry.data.isEmpty() && entry.zeros > 0 && entry.zeros % block.size() == 0;
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                            Z_DEFLATED, level, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                            nullptr, 0, (3 << 8) | 20, 1 << 11, entry.zeros > 0xffffffffLL) == ZIP_OK;
        if (raw) {
            ok = ok && ZipFixtureDetail::writeZeros(zip, entry.zeros / block.size());
            continue;
        }
        if (ok && !entry.data.isEmpty())
            ok = zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK;
        for (qint64 left = entry.zeros; ok && left > 0; left -= block.size())
            ok = zipWriteInFileInZip(zip, block.constData(), unsigned(std::min<qint64>(left, block.size()))) == ZIP_OK;
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}
