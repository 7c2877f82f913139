#include "platform/SavePanel.h"

#include <atomic>

#include <QDir>
#include <QFileDialog>

namespace {

std::atomic<SavePanel*> g_installed{nullptr};

} // namespace

SavePanel& SavePanel::current()
{
    static DialogSavePanel dialog;
    SavePanel* panel = g_installed.load();
    return panel ? *panel : dialog;
}

void SavePanel::install(SavePanel* panel)
{
    g_installed.store(panel);
}

void DialogSavePanel::run(const Request& request, Completion completion)
{
    // The dialog itself asks before a file of that name is replaced.
    const QString path =
        QFileDialog::getSaveFileName(nullptr, request.message, QDir::home().filePath(request.proposedName));
    if (completion)
        completion(path);
}
