#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Writes a zip archive (deflate) entry by entry. Entry names are relative
// paths with "/" between components, stored as UTF-8; a name that is absolute
// or climbs with ".." is refused, so the archive unpacks only below its folder.
// Files are streamed, so an entry may be larger than memory and than 4 GiB.
class ZipWriter
{
public:
    explicit ZipWriter(const QString& path);
    // Closes an open archive; an archive never closed successfully is removed.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates the archive, replacing a file of that name.
    bool open();
    // The file's bytes under `entryName`, with the file's modification time.
    bool addFile(const QString& entryName, const QString& sourcePath);
    bool addData(const QString& entryName, const QByteArray& data, const QDateTime& modified = QDateTime());
    // Writes the central directory; false when anything went wrong on the way.
    bool close();

    QString errorString() const { return m_error; }

    // Whether `entryName` is a safe relative name, as ZipReader takes it (not
    // empty, no leading "/" or drive letter, no "\" or NUL, no empty, "." or
    // ".." component).
    static bool isSafeEntryName(const QString& entryName);

    // Every regular file below `folder` (links are not followed), named by its
    // path relative to the folder, in a stable order. No folder entries.
    static bool zipFolder(const QString& folder, const QString& zipPath, QString* error = nullptr);

private:
    bool beginEntry(const QString& entryName, const QDateTime& modified, qint64 size);
    bool fail(const QString& message);

    QString m_path;
    void* m_zip = nullptr;
    bool m_failed = false;
    QString m_error;
};
