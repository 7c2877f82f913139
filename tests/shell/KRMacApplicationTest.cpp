/*
 * Checks what a later start of the program does with its command line: which arguments it hands to
 * the running instance, how links are masked in argv, and that a real second process delivers its
 * link and exits. The first two tests call the functions directly. The last one listens in a
 * runtime directory of its own, starts the built executable against it and reads the dynamic
 * loader's output to see which libraries were looked for.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/SingleInstance.h"
#include "shell/app/KRMacApplication.h"
#include "tests/support/QuillbyTest.h"

TEST(KRMacApplicationTest, WhatALaterStartHandsOver)
{
    // Options and empty arguments are dropped and the rest keep their order. URLs pass unchanged,
    // a relative path is joined to the working directory given, and an absolute one is cleaned, so
    // "/tmp/../b.BAR" becomes "/b.BAR".
    const QStringList given{
        QStringLiteral("quillby://signin/abc"), QStringLiteral("--verbose"),
        QStringLiteral("file:///home/u/a.bar"), QStringLiteral("exports/site.zip"),
        QStringLiteral("/tmp/../b.BAR"),        QString(),
    };
    const QStringList expected{
        QStringLiteral("quillby://signin/abc"),
        QStringLiteral("file:///home/u/a.bar"),
        QStringLiteral("/home/u/work/exports/site.zip"),
        QStringLiteral("/b.BAR"),
    };
    EXPECT_EQ(KRMacApplication::handoffArguments(given, QStringLiteral("/home/u/work")), expected);
}

TEST(KRMacApplicationTest, LinksAreBlankedInTheProcessArgumentsAfterTheirHost)
{
    // Each character after the host becomes one star, so the length stays the same: "/tok+en=1"
    // has nine characters and leaves nine stars. The scheme matches in either case; other schemes
    // and plain paths stay untouched.
    const struct
    {
        const char* given;
        const char* left;
    } cases[] = {
        {"quillby://signin/tok+en=1", "quillby://signin*********"},
        {"QUILLBY://SignIn/abc", "QUILLBY://SignIn****"},
        {"quillby://micropub?code=c&state=s", "quillby://micropub***************"},
        {"quillby://open", "quillby://open"},
        {"/home/u/site.bar", "/home/u/site.bar"},
        {"https://example.org/signin/abc", "https://example.org/signin/abc"},
    };
    std::vector<std::string> storage{"quillby"};
    for (const auto& c : cases)
        storage.emplace_back(c.given);
    // Pointers are taken only once storage is full, because a growing vector may move its strings
    // and leave earlier pointers dangling.
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    KRMacApplication::blankLinkArguments(int(argv.size()), argv.data());
    EXPECT_STREQ(argv[0], "quillby");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(argv[i + 1], cases[i].left) << cases[i].given;
}

class KRMacApplicationHandOffTest : public QuillbyTest
{
};

TEST_F(KRMacApplicationHandOffTest, ALaterStartHandsOverWithoutLoadingTheProgram)
{
    const QString runtime = env().root() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // An XDG runtime directory must be accessible to its owner only.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SingleInstance running(KRMacApplication::instanceSocketName(), runtime);
    // Listening has to begin before the child starts, or it would find no instance to hand its
    // link to.
    ASSERT_TRUE(running.listen());
    QList<QStringList> received;
    QObject::connect(&running, &SingleInstance::argumentsReceived, [&](const QStringList& a) { received << a; });

    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The dynamic loader names every library it looks for.
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    later.setProcessEnvironment(environment);
    later.start(QStringLiteral(QUILLBY_EXECUTABLE), {QStringLiteral("quillby://open/12345")});
    ASSERT_TRUE(waitFor([&] { return later.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    // The link arrives through a signal in this process, so it is awaited separately from the
    // child's exit.
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), QStringList{QStringLiteral("quillby://open/12345")});

    const QString loaded = QString::fromLocal8Bit(later.readAllStandardError());
    // Without this check, empty loader output would let all the absence checks below pass.
    ASSERT_TRUE(loaded.contains(QStringLiteral("libQt6Core"))) << "no loader output to read";
    // Windows, pages, media and the model stay out of a start that only hands over.
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6WebEngineCore", "libQt6Multimedia",
                                "libavformat", "libavcodec", "libsecret", "libxml2"})
        EXPECT_FALSE(loaded.contains(QLatin1String(library))) << library << " was loaded";
}
