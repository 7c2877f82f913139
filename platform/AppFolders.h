#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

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
// The system's temporary folder ($TMPDIR, else /tmp).
QString systemTemporaryFolder();
// The program's one folder for temporary files: "quillby-<user id>" inside the
// system's temporary folder, created with mode 0700 when missing. It is used
// only while it is a real folder (not a link) owned by this user; a mode wider
// than 0700 is narrowed. When it cannot be used the result is empty and
// `problem`, when given, says why: nothing may then be written.
QString temporaryFolder(QString* problem = nullptr);
// The same, but when the folder cannot be used an alert says why (a sheet of
// `window` when given) and the result is empty.
QString temporaryFolderOrAlert(QWidget* window = nullptr);
// A new folder "<prefix><UUID>" inside the temporary folder, mode 0700; empty
// (and `problem` set) when the folder cannot be made.
QString makeTemporarySubfolder(const QString& prefix, QString* problem = nullptr);
// Writes `data` to `path` atomically with mode 0600 set when the file is
// created (the umask never widens it); an existing file at `path` is replaced,
// a link there is replaced rather than followed. False, with the reason in
// `error`, when the write fails; nothing is left behind then.
bool writePrivateFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// A path that may be deleted: it names an existing regular file (not a folder,
// not a link) directly or deeper inside `folder`, and its extension is exactly
// `extension` (case-sensitive, without the dot).
bool isSafeFileToDelete(const QString& path, const QString& folder, const QString& extension);

// Whether `path` lies inside `folder` once both are made absolute and clean
// (".." and "." resolved, without following links).
bool isInsideFolder(const QString& path, const QString& folder);

} // namespace AppFolders
