// Installed with the application object: when QUILLBY_TEST_REPORT_LOADED is
// set, "loaded: <monotonic clock in nanoseconds>" on the standard error says
// when the main window's first page has loaded.

#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QObject>

#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"

namespace {

void reportWhenLoaded()
{
    if (qEnvironmentVariableIsEmpty("QUILLBY_TEST_REPORT_LOADED"))
        return;
    auto* owner = new QObject(qApp);
    NotificationCenter::defaultCenter().addObserver(
        owner, ShellNotifications::InitialHybridLoadDidComplete, [owner](const Notification&) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "loaded: %lld\n",
                         static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stderr);
            owner->deleteLater();
        });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(reportWhenLoaded)
