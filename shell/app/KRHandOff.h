#pragma once

#include <QString>
#include <QStringList>

// What one start of the program hands to the copy already running: its links
// and files. Needs nothing beyond Qt's core and network modules, so that the
// program's small launcher can hand over without loading the rest.
class KRHandOff
{
public:
    KRHandOff() = delete;

    // The name of the single-instance socket in the user's runtime folder.
    static QString instanceSocketName();
    // What a start hands over: "quillby:" and file links as given, other
    // arguments as absolute paths (relative to `workingFolder`); options dropped.
    static QStringList handoffArguments(const QStringList& arguments, const QString& workingFolder);

    // Overwrites, in the process's own arguments, what follows the host of every
    // "quillby:" link: a sign-in token there would stay readable by every user
    // (/proc/<pid>/cmdline) for the whole run.
    static void blankLinkArguments(int argc, char** argv);
};
