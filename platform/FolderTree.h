#pragma once

#include <QString>

// Removes a folder and everything below it by descriptors: each level is
// opened relative to its parent and entries are unlinked by name, so a tree
// deeper than the system's path limit goes as well as any other, and a link
// inside it is removed, never followed. A folder that is swapped for another
// while the removal runs is left alone.
class FolderTree
{
public:
    // Removes `path` (a folder, or a single file or link) and what it holds.
    // True when nothing is left at `path`; false, with the reason in `error`,
    // when something could not be removed (what could, is gone).
    static bool remove(const QString& path, QString* error = nullptr);
};
