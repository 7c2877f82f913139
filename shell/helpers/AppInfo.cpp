/*
 * Turns the two build macros into strings; one left undefined becomes an empty literal, which both
 * functions report as "unknown".
 */
#include "shell/helpers/AppInfo.h"

#ifndef QUILLBY_VERSION
#define QUILLBY_VERSION ""
#endif
#ifndef QUILLBY_BUILD
#define QUILLBY_BUILD ""
#endif

namespace AppInfo {

QString shortVersion()
{
    const QString version = QStringLiteral(QUILLBY_VERSION);
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QString buildVersion()
{
    const QString build = QStringLiteral(QUILLBY_BUILD);
    return build.isEmpty() ? QStringLiteral("unknown") : build;
}

} // namespace AppInfo
