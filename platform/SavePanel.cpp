#include "platform/SavePanel.h"

#include <QDir>
#include <QFileDialog>

void DialogSavePanel::run(const Request& request, Completion completion)
{
    QFileDialog dialog(nullptr, request.message, QDir::homePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(request.proposedName);
    // The dialog itself asks before a file of that name is replaced; closing it
    // must not end the program, whose own windows never count as its last one.
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    const QString path = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    if (completion)
        completion(path);
}
