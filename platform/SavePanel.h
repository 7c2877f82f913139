#pragma once

#include <functional>

#include <QString>

#include "platform/Replaceable.h"

class DialogSavePanel;

// Asks the user where to save a file or a folder. The production form is the
// desktop's file dialog; tests install one that answers from a script.
class SavePanel : public Replaceable<SavePanel, DialogSavePanel>
{
public:
    struct Request
    {
        // The name the panel proposes, in the user's home folder.
        QString proposedName;
        QString message;
    };
    // The chosen path, or empty when the user cancelled.
    using Completion = std::function<void(const QString& path)>;

    virtual ~SavePanel() = default;
    // Called on the main thread; the completion runs on the main thread.
    virtual void run(const Request& request, Completion completion) = 0;
};

class DialogSavePanel : public SavePanel
{
public:
    void run(const Request& request, Completion completion) override;
};
