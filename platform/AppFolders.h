#pragma once

#include <QString>

// Where the program keeps its files on this desktop. The folders follow the XDG
// base directories and are read from the environment on every call, so that a
// test can point them elsewhere.
namespace AppFolders {

// $XDG_CONFIG_HOME, else ~/.config.
QString configFolder();
// $XDG_DATA_HOME, else ~/.local/share: the counterpart of "Application Support".
QString applicationSupport();
// The program's own data folder: applicationSupport() + "/Quillby", created when missing.
QString appFolder();
// A sub-folder of appFolder(), created (with its parents) when missing.
QString appSubfolder(const QString& name);
// The system's temporary folder.
QString temporaryFolder();

// A path that may be deleted: it names an existing regular file (not a folder,
// not a link) directly or deeper inside `folder`, and its extension is exactly
// `extension` (case-sensitive, without the dot).
bool isSafeFileToDelete(const QString& path, const QString& folder, const QString& extension);

// Whether `path` lies inside `folder` once both are made absolute and clean
// (".." and "." resolved, without following links).
bool isInsideFolder(const QString& path, const QString& folder);

} // namespace AppFolders
