/*
 * Saves an image through QSaveFile, whose temporary file replaces `path` only at commit().
 */
#include "platform/ImageFiles.h"

#include <QImageWriter>
#include <QSaveFile>

namespace ImageFiles {

bool writeAtomically(const QString& path, const QImage& image, const char* format)
{
    if (path.isEmpty() || image.isNull())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        // Drops the temporary file, so a file already at `path` stays.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace ImageFiles
