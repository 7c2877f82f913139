/*
 * Turns a start's command line into the list handed to the running copy, and masks link contents
 * in argv. The functions keep no state; a caller that needs the links has to collect them before
 * blanking.
 */
#include "shell/app/KRHandOff.h"

#include <cstring>
#include <strings.h>

#include <QDir>

QString KRHandOff::instanceSocketName()
{
    return QStringLiteral("app.quillby.Quillby.socket");
}

QStringList KRHandOff::handoffArguments(const QStringList& arguments, const QString& workingFolder)
{
    QStringList handed;
    const QDir folder(workingFolder);
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        // With the folder "/home/a", the argument "x/../b.zip" becomes "/home/a/b.zip".
        if (argument.contains(QLatin1String("://")) ||
            argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            handed << argument;
        else
            handed << QDir::cleanPath(folder.absoluteFilePath(argument));
    }
    return handed;
}

void KRHandOff::blankLinkArguments(int argc, char** argv)
{
    static const char kPrefix[] = "quillby://";
    const size_t prefixLength = sizeof(kPrefix) - 1;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        if (!argument || strncasecmp(argument, kPrefix, prefixLength) != 0)
            continue;
        // The host names the link's kind; the rest may be a secret.
        char* rest = argument + prefixLength + strcspn(argument + prefixLength, "/?#");
        memset(rest, '*', strlen(rest));
    }
}
