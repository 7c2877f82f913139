// What users start. A later start (a link opened from the browser, an archive
// from the file manager) hands what it was given to the program already running
// and leaves: it loads only Qt's core and network modules, never the windows,
// the web engine or the model. A first start runs the program in its place.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "platform/SingleInstance.h"
#include "shell/app/KRHandOff.h"

Q_LOGGING_CATEGORY(lcLauncher, "quillby.launcher")

namespace {

// The program itself: beside the launcher in the build folder, in the
// program's own folder of libexec once installed.
QString programPath(const QString& launcherFolder)
{
    const QDir folder(launcherFolder);
    for (const QString& candidate :
         {folder.filePath(QStringLiteral("quillby-app")), folder.filePath(QStringLiteral(QUILLBY_APP_FROM_BINDIR))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    // The program gets the arguments as given; this process keeps blanked ones.
    std::vector<std::string> arguments(argv, argv + argc);
    QString program;
    {
        QCoreApplication application(argc, argv);
        const QStringList handed =
            KRHandOff::handoffArguments(QCoreApplication::arguments().mid(1), QDir::currentPath());
        KRHandOff::blankLinkArguments(argc, argv);
        SingleInstance instance(KRHandOff::instanceSocketName());
        if (instance.sendToRunning(handed)) {
            qCInfo(lcLauncher) << "Handed over to the running instance";
            return 0;
        }
        program = programPath(QCoreApplication::applicationDirPath());
    }
    if (program.isEmpty()) {
        std::fprintf(stderr, "quillby: the program (quillby-app) is not installed beside its launcher\n");
        return 127;
    }
    std::vector<char*> programArguments;
    for (std::string& argument : arguments)
        programArguments.push_back(argument.data());
    programArguments.push_back(nullptr);
    const QByteArray path = QFile::encodeName(program);
    execv(path.constData(), programArguments.data());
    std::fprintf(stderr, "quillby: cannot start %s: %s\n", path.constData(), std::strerror(errno));
    return 126;
}
