#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "platform/Replaceable.h"

class DialogOpenPanel;

// Asks the user for a file or a folder to open. The production form is the
// desktop's file dialog; tests install one that answers from a script.
class OpenPanel : public Replaceable<OpenPanel, DialogOpenPanel>
{
public:
    struct Request
    {
        QString message;
        // File extensions without the dot ("bar", "zip"); empty allows every file.
        QStringList allowedTypes;
        bool chooseFolder = false;
        // Where the panel starts; empty: the home folder.
        QString directory;
        // What the allowed types are, for the panel's filter ("Photos and
        // videos"); empty: "Supported files".
        QString typesName;
    };
    // The chosen path, or empty when the user cancelled.
    using Completion = std::function<void(const QString& path)>;

    // The chosen paths, or none when the user cancelled.
    using FilesCompletion = std::function<void(const QStringList& paths)>;

    virtual ~OpenPanel() = default;
    // Called on the main thread; the completion runs on the main thread.
    virtual void run(const Request& request, Completion completion) = 0;
    // The same, letting the user choose several files at once.
    virtual void runForFiles(const Request& request, FilesCompletion completion)
    {
        run(request, [completion](const QString& path) {
            completion(path.isEmpty() ? QStringList() : QStringList{path});
        });
    }
};

class DialogOpenPanel : public OpenPanel
{
public:
    void run(const Request& request, Completion completion) override;
    void runForFiles(const Request& request, FilesCompletion completion) override;
};
