#pragma once

#include <functional>

#include <QString>

// Reads a zip archive made elsewhere and extracts it into a folder entry by
// entry, streaming each one through a small buffer, so that memory stays flat
// whatever the archive holds. Nothing in the archive's headers is trusted:
// every name is checked before anything is written, entries whose compressed
// data overlap (one body inflated many times over) are refused, the entries and
// the bytes actually inflated are counted, and the archive is refused as a
// whole when any of the limits below is passed. Nothing is ever written outside
// the folder.
class ZipReader
{
public:
    struct Limits
    {
        qint64 maximumEntries = 100000;
        // Every entry takes at least this many bytes of the archive (its two
        // headers and a name): more entries than that allows cannot be real.
        qint64 minimumEntryBytes = 76;
        // An entry that inflates past this many bytes...
        qint64 ratioCheckedBytes = 1024 * 1024;
        // ...may be at most this many times its compressed size.
        qint64 maximumRatio = 200;
        // The whole archive writes at most this many bytes...
        qint64 maximumTotalBytes = 16LL * 1024 * 1024 * 1024;
        // ...and at most this many times its own size, beyond an allowance that
        // any archive may use (text compresses well; photos and videos do not).
        qint64 maximumTotalRatio = 100;
        qint64 totalRatioAllowance = 64LL * 1024 * 1024;
        // Folders below the extraction folder, and the bytes of a name.
        int maximumDepth = 32;
        int maximumNameBytes = 1024;
        // What must stay free on the folder's volume.
        qint64 reservedBytes = 1024LL * 1024 * 1024;
        // The bytes free on the volume of a path; the system's answer when empty.
        std::function<qint64(const QString& path)> freeBytes;
    };

    // Called after each chunk: bytes of the archive read so far and its size.
    // Answering false stops the extraction (as a failure).
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    explicit ZipReader(const QString& path);
    ZipReader(const QString& path, Limits limits);

    // Extracts every entry into `folder`, which must exist. Folders are made as
    // the names need them; regular files only: a link entry, an encrypted entry,
    // a name that could leave the folder or nests too deep, a second entry of
    // the same name, entries sharing data or an entry passing a limit refuses
    // the archive. On failure what was written
    // stays in the folder (the caller deletes it) and errorString() says why.
    bool extractTo(const QString& folder, const Progress& progress = {});

    QString errorString() const { return m_error; }
    qint64 entriesExtracted() const { return m_entries; }
    qint64 bytesInflated() const { return m_inflated; }

    // Whether `name` (as the archive stores it, without a folder entry's
    // trailing "/") is a safe relative path: not empty, not absolute, no drive
    // letter, no "\" or NUL, no empty, "." or ".." component.
    static bool isSafeEntryName(const QString& name);

private:
    bool fail(const QString& message);

    QString m_path;
    Limits m_limits;
    QString m_error;
    qint64 m_entries = 0;
    qint64 m_inflated = 0;
};
