// Installed with the application object: when QUILLBY_TEST_QUIT_WHEN_LOADED is
// set, Ctrl+Q is typed into the main window once its first page has loaded, as
// a person quits. "quit: <monotonic clock in nanoseconds>" on the standard
// error says when the key went in.

#include <cstdio>
#include <ctime>

#include <QApplication>
#include <QMainWindow>
#include <QObject>
#include <QTest>
#include <QTimer>

#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"

namespace {

QMainWindow* mainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(window);
        if (main && main->isVisible() && main->objectName() == QLatin1String("TimelineWindow"))
            return main;
    }
    return nullptr;
}

void quitWhenLoaded()
{
    if (qEnvironmentVariableIsEmpty("QUILLBY_TEST_QUIT_WHEN_LOADED"))
        return;
    auto* owner = new QObject(qApp);
    NotificationCenter::defaultCenter().addObserver(
        owner, ShellNotifications::InitialHybridLoadDidComplete, [owner](const Notification&) {
            // The work that waits for the first page runs first, as it would
            // before a person reaches for the keyboard.
            QTimer::singleShot(500, owner, [owner] {
                QMainWindow* window = mainWindow();
                if (!window)
                    return;
                window->activateWindow();
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::fprintf(stderr, "quit: %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stderr);
                QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
                owner->deleteLater();
            });
        });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(quitWhenLoaded)
