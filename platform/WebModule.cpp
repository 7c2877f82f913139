#include "platform/WebModule.h"

#include <atomic>
#include <mutex>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>

#include "platform/Dispatch.h"
#include "platform/WebBackend.h"

Q_LOGGING_CATEGORY(lcWebModule, "quillby.web")

namespace {

const QString kModuleName = QStringLiteral("quillby-web.so");

struct Loaded
{
    WebBackend* backend = nullptr;
    QString error;
};

std::mutex& schemesMutex()
{
    static std::mutex mutex;
    return mutex;
}

QList<QByteArray>& registeredSchemes()
{
    static QList<QByteArray> schemes;
    return schemes;
}

std::atomic<bool> g_loaded{false};

Loaded load()
{
    Loaded loaded;
    QStringList problems;
    for (const QString& path : WebModule::searchPaths()) {
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: the backend and what it made live as long as the process.
        QLibrary library(path);
        const auto entry = reinterpret_cast<WebBackendEntry>(library.resolve(QUILLBY_WEB_BACKEND_ENTRY));
        if (entry && (loaded.backend = entry()))
            break;
        problems << library.errorString();
    }
    if (loaded.backend) {
        // The engine learns its schemes as it starts, which no view has made it do yet.
        const std::lock_guard<std::mutex> lock(schemesMutex());
        for (const QByteArray& scheme : std::as_const(registeredSchemes()))
            loaded.backend->registerSecureScheme(scheme);
    } else {
        loaded.error = problems.isEmpty()
                           ? QStringLiteral("%1 is not installed beside the program.").arg(kModuleName)
                           : problems.join(QLatin1Char(' '));
        qCWarning(lcWebModule) << "Pages cannot be shown:" << loaded.error;
    }
    return loaded;
}

const Loaded& loaded()
{
    // Made once; callers on other threads wait for the first load to end.
    static const Loaded module = load();
    g_loaded = true;
    return module;
}

struct Waiter
{
    QPointer<QObject> context;
    std::function<void(WebBackend*)> ready;
};

// Interface thread only.
QList<Waiter>& waiters()
{
    static QList<Waiter> list;
    return list;
}

bool& loadStarted()
{
    static bool started = false;
    return started;
}

void callWaiters()
{
    WebBackend* backend = loaded().backend;
    // A waiter may ask for more: those join the list and are called in turn.
    while (!waiters().isEmpty()) {
        const Waiter waiter = waiters().takeFirst();
        if (waiter.context)
            waiter.ready(backend);
    }
}

} // namespace

QStringList WebModule::searchPaths()
{
    // Beside the program (libexec/quillby/ once installed, build/ while developing);
    // tests and benchmarks, built in folders of their own, find it in the build's.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QStringList paths{QFileInfo(program).dir().filePath(kModuleName)};
#ifdef QUILLBY_WEB_MODULE_BUILD_PATH
    const QString built = QStringLiteral(QUILLBY_WEB_MODULE_BUILD_PATH);
    if (!paths.contains(built))
        paths << built;
#endif
    return paths;
}

bool WebModule::registerSecureScheme(const QByteArray& scheme)
{
    const std::lock_guard<std::mutex> lock(schemesMutex());
    if (!registeredSchemes().contains(scheme))
        registeredSchemes() << scheme;
    return true;
}

bool WebModule::isLoaded()
{
    return g_loaded;
}

WebBackend* WebModule::backend(QString* error)
{
    const Loaded& module = loaded();
    if (!module.backend && error)
        *error = module.error;
    return module.backend;
}

void WebModule::loadInBackground()
{
    if (std::exchange(loadStarted(), true))
        return;
    Dispatch::background([] {
        loaded();
        Dispatch::main([] { callWaiters(); });
    });
}

void WebModule::whenLoaded(QObject* context, std::function<void(WebBackend*)> ready)
{
    if (isLoaded() && waiters().isEmpty()) {
        ready(loaded().backend);
        return;
    }
    waiters().append({context, std::move(ready)});
    if (isLoaded())
        Dispatch::main([] { callWaiters(); });
    else
        loadInBackground();
}
