#pragma once

#include <QImage>
#include <QString>

namespace ImageFiles {

// Writes `image` to `path` in `format` aside, then moves it into place, so a
// reader on another thread sees the old file or the new one, never half of it.
// False when the file could not be written (nothing is left behind then).
bool writeAtomically(const QString& path, const QImage& image, const char* format);

} // namespace ImageFiles
