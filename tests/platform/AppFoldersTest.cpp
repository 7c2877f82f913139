#include <QDir>
#include <QFile>

#include "platform/AppFolders.h"
#include "tests/support/QuillbyTest.h"

class AppFoldersTest : public QuillbyTest
{
protected:
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

TEST_F(AppFoldersTest, FoldersFollowTheXdgVariables)
{
    EXPECT_EQ(AppFolders::applicationSupport(), env().dataFolder());
    EXPECT_EQ(AppFolders::appFolder(), env().dataFolder() + QStringLiteral("/Quillby"));
    EXPECT_TRUE(QFileInfo(AppFolders::appSubfolder(QStringLiteral("Logs"))).isDir());
    EXPECT_EQ(AppFolders::temporaryFolder(), env().tempFolder());
}

TEST_F(AppFoldersTest, OnlyRegularFilesInsideTheFolderWithTheExtensionMayBeDeleted)
{
    const QString logs = AppFolders::appSubfolder(QStringLiteral("Logs"));
    touch(logs + QStringLiteral("/a.txt"));
    touch(logs + QStringLiteral("/b.TXT"));
    touch(logs + QStringLiteral("/c.md"));
    QDir().mkpath(logs + QStringLiteral("/folder.txt"));
    touch(env().home() + QStringLiteral("/outside.txt"));
    QFile::link(env().home() + QStringLiteral("/outside.txt"), logs + QStringLiteral("/link.txt"));

    struct Case
    {
        QString path;
        bool deletable;
    };
    const Case cases[] = {
        {logs + QStringLiteral("/a.txt"), true},
        {logs + QStringLiteral("/b.TXT"), false},
        {logs + QStringLiteral("/c.md"), false},
        {logs + QStringLiteral("/folder.txt"), false},
        {logs + QStringLiteral("/missing.txt"), false},
        {logs + QStringLiteral("/link.txt"), false},
        {env().home() + QStringLiteral("/outside.txt"), false},
        {logs + QStringLiteral("/../../../../outside.txt"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppFolders::isSafeFileToDelete(c.path, logs, QStringLiteral("txt")), c.deletable)
            << c.path.toStdString();
}
