/*
 * Runs the program as one instance: run() collects the links and files, blanks them in argv, then
 * offers them to a running copy over the instance socket. When none takes them it listens itself,
 * connects later starts, activation and quit to the delegate, and enters the event loop. The
 * delegate is used by reference, so it has to last as long as the loop.
 */
#include "shell/app/KRMacApplication.h"

#include <QDir>
#include <QIcon>
#include <QLoggingCategory>
#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/UrlOpener.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRHandOff.h"
#include "shell/helpers/AppInfo.h"
#include "shell/helpers/ServiceURLs.h"

Q_LOGGING_CATEGORY(lcApplication, "quillby.application")

KRMacApplication::KRMacApplication(int& argc, char** argv) : QApplication(argc, argv), m_argc(argc), m_argv(argv)
{
    setApplicationName(QStringLiteral("Quillby"));
    setApplicationVersion(AppInfo::shortVersion());
    setDesktopFileName(QStringLiteral("app.quillby.Quillby"));
    // The windows' icon: the installed theme's, else the one built in.
    QIcon icon;
    // "%1" is replaced in both places, so 16 gives "16x16".
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/app/hicolor/%1x%1/apps/app.quillby.Quillby.png").arg(size), QSize(size, size));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("app.quillby.Quillby"), icon));
}

QString KRMacApplication::instanceSocketName()
{
    return KRHandOff::instanceSocketName();
}

QStringList KRMacApplication::handoffArguments(const QStringList& arguments, const QString& workingFolder)
{
    return KRHandOff::handoffArguments(arguments, workingFolder);
}

void KRMacApplication::blankLinkArguments(int argc, char** argv)
{
    KRHandOff::blankLinkArguments(argc, argv);
}

int KRMacApplication::run(KRAppDelegate& delegate)
{
    const QStringList handed = handoffArguments(arguments().mid(1), QDir::currentPath());
    // Has to follow the collecting above, as Qt builds arguments() from this same argv.
    blankLinkArguments(m_argc, m_argv);
    // The delegate decides when the program ends: after the Quit command, or
    // when the last of its windows is closed.
    setQuitOnLastWindowClosed(false);

    SingleInstance instance(instanceSocketName());
    // The running copy is sent an empty list too, which attach() there turns into a request to
    // reopen.
    if (instance.sendToRunning(handed)) {
        qCInfo(lcApplication) << "Handed over to the running instance";
        return 0;
    }
    // A failure to listen is only logged; this copy still runs.
    if (!instance.listen())
        qCWarning(lcApplication) << "Later starts cannot reach this one";
    attach(instance, delegate);

    connect(this, &QGuiApplication::applicationStateChanged, &delegate,
            [&delegate](Qt::ApplicationState state) {
                // The hidden and suspended states are passed over.
                if (state == Qt::ApplicationActive)
                    delegate.applicationDidBecomeActive();
                else if (state == Qt::ApplicationInactive)
                    delegate.applicationDidResignActive();
            });
    connect(this, &QCoreApplication::aboutToQuit, &delegate,
            [&delegate] { delegate.applicationWillTerminate(); });
    TerminationSignals::quitOnTermination();

    // Launch comes before the queued arguments, so openArguments() finds a delegate that has been
    // told of it.
    delegate.applicationDidFinishLaunching();
    // What the program was started with arrives after launch, as from a later start.
    if (!handed.isEmpty()) {
        QPointer<KRAppDelegate> target(&delegate);
        Dispatch::main(target, [target, handed] { target->openArguments(handed); });
    }
    return exec();
}

void KRMacApplication::attach(SingleInstance& instance, KRAppDelegate& delegate)
{
    // The delegate is the connection's context, so the connection ends with it and the captured
    // reference is not used afterwards.
    connect(&instance, &SingleInstance::argumentsReceived, &delegate,
            [&delegate](const QStringList& arguments) {
                if (arguments.isEmpty())
                    delegate.applicationShouldHandleReopen();
                else
                    delegate.openArguments(arguments);
            });
}

void KRMacApplication::showHelp()
{
    UrlOpener::current().openUrl(QUrl(ServiceHelpURL() + QLatin1Char('/')));
}
