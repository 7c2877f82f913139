#pragma once

#include <functional>

#include <QString>

// Reads a zip archive made elsewhere and extracts it into a folder entry by
// entry, streaming each one through a small buffer, so that memory stays flat
// whatever the archive holds. Nothing in the archive's headers is trusted:
// every name is checked before anything is written, the entries and the bytes
// actually inflated are counted, and the archive is refused as a whole when any
// of the limits below is passed. Nothing is ever written outside the folder.
class ZipReader
{
public:
    struct Limits
    {
        qint64 maximumEntries = 100000;
        // An entry that inflates past this many bytes...
        qint64 ratioCheckedBytes = 1024 * 1024;
        // ...may be at most this many times its compressed size.
        qint64 maximumRatio = 200;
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
    // a name that could leave the folder, a second entry of the same name or an
    // entry passing a limit refuses the archive. On failure what was written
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
