#include "platform/OpenPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The dialog's answer: the chosen paths, none when cancelled.
QStringList runDialog(const OpenPanel::Request& request, bool manyFiles)
{
    QFileDialog dialog(nullptr, request.message);
    // Closing the dialog must not end the program, whose own windows never count as its last one.
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    // Never the folder the program happened to be started from.
    // A folder that is not there would leave the dialog in the working folder.
    const bool known = !request.directory.isEmpty() && QFileInfo(request.directory).isDir();
    dialog.setDirectory(known ? request.directory : QDir::homePath());
    if (request.chooseFolder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(manyFiles ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        QStringList patterns;
        for (const QString& type : request.allowedTypes)
            patterns << QStringLiteral("*.") + type;
        if (!patterns.isEmpty()) {
            const QString name = request.typesName.isEmpty() ? QStringLiteral("Supported files") : request.typesName;
            dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' '))));
        }
    }
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

} // namespace

void DialogOpenPanel::run(const Request& request, Completion completion)
{
    const QString path = runDialog(request, false).value(0);
    if (completion)
        completion(path);
}

void DialogOpenPanel::runForFiles(const Request& request, FilesCompletion completion)
{
    const QStringList paths = runDialog(request, !request.chooseFolder);
    if (completion)
        completion(paths);
}
