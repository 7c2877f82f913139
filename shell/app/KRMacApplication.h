#pragma once

#include <QApplication>
#include <QStringList>

class KRAppDelegate;
class SingleInstance;

// The application object. It keeps one running instance per user (a later
// start hands its links and files to the first and leaves), tells the delegate
// of launch, activation, later starts and quit, and answers the Help command.
class KRMacApplication : public QApplication
{
    Q_OBJECT

public:
    KRMacApplication(int& argc, char** argv);

    // Hands the arguments to a running instance, or launches with `delegate`
    // and runs the event loop. Answers the exit code.
    int run(KRAppDelegate& delegate);

    // The name of the single-instance socket in the user's runtime folder.
    static QString instanceSocketName();
    // What a start hands over: "quillby:" and file links as given, other
    // arguments as absolute paths (relative to `workingFolder`); options dropped.
    static QStringList handoffArguments(const QStringList& arguments, const QString& workingFolder);

    // Overwrites, in the process's own arguments, what follows the host of every
    // "quillby:" link: a sign-in token there would stay readable by every user
    // (/proc/<pid>/cmdline) for the whole run.
    static void blankLinkArguments(int argc, char** argv);

    // Sends what later starts hand over to the delegate: their links and files,
    // or, when they had none, a request to bring the program forward.
    static void attach(SingleInstance& instance, KRAppDelegate& delegate);

    // Opens the root page of the service's help site.
    void showHelp();

private:
    int& m_argc;
    char** m_argv;
};
