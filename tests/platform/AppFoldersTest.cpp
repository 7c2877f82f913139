/*
 * Checks where AppFolders puts its folders, who may enter them, and which files it will write or
 * delete. The tests work on real files under the test environment's own folders. They plant links,
 * files and wide-open modes, call AppFolders, and then look at the disk. Modes are read with
 * lstat, which describes a link itself and not what it points to.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/AppFolders.h"
#include "tests/support/QuillbyTest.h"

class AppFoldersTest : public QuillbyTest
{
protected:
    // Makes missing parent folders and leaves an empty file, emptying one that is already there. A
    // failed ASSERT leaves only this helper, and the test goes on.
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
    // Asking for the subfolder also creates it.
    EXPECT_TRUE(QFileInfo(AppFolders::appSubfolder(QStringLiteral("Logs"))).isDir());
    EXPECT_EQ(AppFolders::systemTemporaryFolder(), env().tempFolder());
}

TEST_F(AppFoldersTest, TheTemporaryFolderIsTheUsersOwnAndClosedToOthers)
{
    // The user ID in the name keeps users apart who share one temporary folder.
    const QString expected = env().tempFolder() + QStringLiteral("/quillby-") + QString::number(::getuid());
    EXPECT_EQ(AppFolders::temporaryFolder(), expected);
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &info), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Opened up by someone: narrowed again before use.
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
    // The folder exists now with mode 0777; asking for it again is what brings it back to 0700.
    EXPECT_EQ(AppFolders::temporaryFolder(), expected);
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A subfolder is made closed too, under its prefix.
    const QString sub = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"));
    EXPECT_EQ(QFileInfo(sub).absolutePath(), expected);
    EXPECT_TRUE(QFileInfo(sub).fileName().startsWith(QStringLiteral("Quillby-")));
    ASSERT_EQ(::lstat(QFile::encodeName(sub).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(AppFoldersTest, ALinkOrAFileInPlaceOfTheTemporaryFolderIsRefusedWithAnAlert)
{
    const QString expected = env().tempFolder() + QStringLiteral("/quillby-") + QString::number(::getuid());
    const QString elsewhere = env().root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // QFile::link takes the target first, so the link stands at the expected path and points
    // elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere, expected));
    QString problem;
    EXPECT_EQ(AppFolders::temporaryFolder(&problem), QString());
    EXPECT_TRUE(problem.contains(expected)) << problem.toStdString();
    EXPECT_EQ(AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-")), QString());
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing is made through the link";

    EXPECT_EQ(AppFolders::temporaryFolderOrAlert(), QString());
    // One alert after three refusals: only temporaryFolderOrAlert() shows one, while the two calls
    // before it just return an empty path.
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Temporary Folder Unavailable"));

    // Removes the link, not the folder it points to.
    ASSERT_TRUE(QFile::remove(expected));
    touch(expected);
    EXPECT_EQ(AppFolders::temporaryFolder(), QString());

    // Giving a folder to another user needs root, so an ordinary run passes over this check.
    if (::getuid() == 0) {
        // Another user's folder of that name (only root can make one here).
        ASSERT_TRUE(QFile::remove(expected));
        ASSERT_TRUE(QDir().mkpath(expected));
        ASSERT_EQ(::chown(QFile::encodeName(expected).constData(), 65534, 65534), 0);
        EXPECT_EQ(AppFolders::temporaryFolder(&problem), QString());
        EXPECT_TRUE(problem.contains(QStringLiteral("another user"))) << problem.toStdString();
    }
}

TEST_F(AppFoldersTest, PrivateFilesAreWrittenWholeWithOwnerOnlyModeAndReplaceLinks)
{
    const QString folder = AppFolders::temporaryFolder();
    const QString path = folder + QStringLiteral("/photo.jpg");
    // With no umask to take rights away, the 0600 below must come from writePrivateFile itself.
    // The result is kept in a variable so that the old mask is back before an ASSERT can leave the
    // test.
    const mode_t previous = ::umask(0);
    const bool written = AppFolders::writePrivateFile(path, QByteArrayLiteral("jpeg"));
    ::umask(previous);
    ASSERT_TRUE(written);
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("jpeg"));
    file.close();

    // A link planted at the name is replaced, and what it pointed at is left alone.
    const QString precious = env().home() + QStringLiteral("/precious.txt");
    touch(precious);
    const QString planted = folder + QStringLiteral("/planted.jpg");
    ASSERT_TRUE(QFile::link(precious, planted));
    ASSERT_TRUE(AppFolders::writePrivateFile(planted, QByteArrayLiteral("new")));
    EXPECT_FALSE(QFileInfo(planted).isSymLink());
    // The target was created empty, so a size of 0 shows that "new" was not written through the
    // link.
    EXPECT_EQ(QFileInfo(precious).size(), 0);

    // A write that cannot happen leaves nothing behind and says why.
    QString error;
    EXPECT_FALSE(AppFolders::writePrivateFile(folder + QStringLiteral("/missing/x.jpg"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    // Just photo.jpg and planted.jpg. Hidden files are listed too, so a leftover temporary file
    // would raise the count.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

TEST_F(AppFoldersTest, OnlyRegularFilesInsideTheFolderWithTheExtensionMayBeDeleted)
{
    const QString logs = AppFolders::appSubfolder(QStringLiteral("Logs"));
    touch(logs + QStringLiteral("/a.txt"));
    touch(logs + QStringLiteral("/b.TXT"));
    touch(logs + QStringLiteral("/c.md"));
    QDir().mkpath(logs + QStringLiteral("/folder.txt"));
    touch(env().home() + QStringLiteral("/outside.txt"));
    // The link's target is a regular .txt file, so only the link itself and the place it leads to
    // speak against it.
    QFile::link(env().home() + QStringLiteral("/outside.txt"), logs + QStringLiteral("/link.txt"));

    struct Case
    {
        QString path;
        bool deletable;
    };
    // Each refused row breaks a rule: the extension is compared with its case, a folder or a
    // missing file does not count, and a link is not followed. The last path begins with the Logs
    // folder but climbs out of it with "..", so comparing the start of the text would not be
    // enough.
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
