#include "platform/MediaModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include "platform/Dispatch.h"
#include "platform/MediaBackend.h"

namespace {

const QString kModuleName = QStringLiteral("quillby-media.so");

struct Loaded
{
    MediaBackend* backend = nullptr;
    QString error;
};

Loaded load()
{
    Loaded loaded;
    QStringList problems;
    for (const QString& path : MediaModule::searchPaths()) {
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: the backend and what it made live as long as the process.
        QLibrary library(path);
        const auto entry = reinterpret_cast<MediaBackendEntry>(library.resolve(QUILLBY_MEDIA_BACKEND_ENTRY));
        if (entry && (loaded.backend = entry()))
            return loaded;
        problems << library.errorString();
    }
    loaded.error = problems.isEmpty() ? QStringLiteral("%1 is not installed beside the program.").arg(kModuleName)
                                      : problems.join(QLatin1Char(' '));
    return loaded;
}

const Loaded& loaded()
{
    // Made once; callers on other threads wait for the first load to end.
    static const Loaded module = load();
    return module;
}

} // namespace

QStringList MediaModule::searchPaths()
{
    // Beside the program (libexec/quillby/ once installed, build/ while developing);
    // tests and benchmarks, built in folders of their own, find it in the build's.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QStringList paths{QFileInfo(program).dir().filePath(kModuleName)};
#ifdef QUILLBY_MEDIA_MODULE_BUILD_PATH
    const QString built = QStringLiteral(QUILLBY_MEDIA_MODULE_BUILD_PATH);
    if (!paths.contains(built))
        paths << built;
#endif
    return paths;
}

MediaBackend* MediaModule::backend(QString* error)
{
    const Loaded& module = loaded();
    if (!module.backend && error)
        *error = module.error;
    return module.backend;
}

void MediaModule::loadInBackground()
{
    Dispatch::background([] { loaded(); });
}
