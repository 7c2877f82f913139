#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class WebBackend;

// Loads the web module ("quillby-web.so", installed beside the program) once per
// process. Loading maps the web engine's libraries, which takes longer than a
// window takes to show: it runs on a background thread, and what needs a page
// view waits for it through whenLoaded().
class WebModule
{
public:
    // On the interface thread: calls `ready` there with the module's backend once
    // it is loaded (at once when it is), or with null when it cannot be; never
    // after `context` is gone. Calls come in the order they were asked for.
    static void whenLoaded(QObject* context, std::function<void(WebBackend*)> ready);
    // Starts loading on a background thread.
    static void loadInBackground();
    static bool isLoaded();
    // The backend, loading the module on this thread when it is not loaded yet;
    // null with `error` saying why when it cannot be.
    static WebBackend* backend(QString* error = nullptr);
    // Before the module loads (a static initialiser): a scheme of the program's
    // own that pages may use, whose addresses have a host and count as secure.
    static bool registerSecureScheme(const QByteArray& scheme);
    // Where the module is looked for, in order.
    static QStringList searchPaths();
};
