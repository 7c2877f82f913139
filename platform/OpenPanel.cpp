#include "platform/OpenPanel.h"

#include <QFileDialog>

void DialogOpenPanel::run(const Request& request, Completion completion)
{
    QFileDialog dialog(nullptr, request.message);
    // Closing the dialog must not end the program, whose own windows never count as its last one.
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    if (request.chooseFolder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        QStringList patterns;
        for (const QString& type : request.allowedTypes)
            patterns << QStringLiteral("*.") + type;
        if (!patterns.isEmpty())
            dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    const QString path = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    if (completion)
        completion(path);
}
