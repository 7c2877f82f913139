#include "platform/OpenPanel.h"

#include <atomic>

#include <QFileDialog>

namespace {

std::atomic<OpenPanel*> g_installed{nullptr};

} // namespace

OpenPanel& OpenPanel::current()
{
    static DialogOpenPanel dialog;
    OpenPanel* panel = g_installed.load();
    return panel ? *panel : dialog;
}

void OpenPanel::install(OpenPanel* panel)
{
    g_installed.store(panel);
}

void DialogOpenPanel::run(const Request& request, Completion completion)
{
    QString path;
    if (request.chooseFolder) {
        path = QFileDialog::getExistingDirectory(nullptr, request.message);
    } else {
        QStringList patterns;
        for (const QString& type : request.allowedTypes)
            patterns << QStringLiteral("*.") + type;
        const QString filter = patterns.isEmpty() ? QString() : patterns.join(QLatin1Char(' '));
        path = QFileDialog::getOpenFileName(nullptr, request.message, QString(), filter);
    }
    if (completion)
        completion(path);
}
