#pragma once

#include <map>

#include <unzip.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// The entries of a zip archive and their bytes, read with minizip, for tests
// that check what an archive holds. Empty when the file is not a readable zip.
inline std::map<QString, QByteArray> zipContents(const QString& path, bool* readable = nullptr)
{
    std::map<QString, QByteArray> entries;
    if (readable)
        *readable = false;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    bool ok = true;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && ok; status = unzGoToNextFile(zip)) {
        char name[4096];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        QByteArray data;
        char buffer[65536];
        int read = 0;
        while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, read);
        // A CRC mismatch shows here, at the end of the entry.
        if (read < 0 || unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
        entries[QString::fromUtf8(name)] = data;
    }
    unzClose(zip);
    if (readable)
        *readable = ok;
    return entries;
}
