/*
 * Checks recursive removal of files and folders against real entries below the test environment's
 * root. The tests build a tree through write(), mkpath() or makeDeepTree(), call
 * FolderTree::remove() and then look at the disk again. Targets of links lie outside the removed
 * tree, so a removal that followed a link would show as a lost file.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/FolderTree.h"
#include "tests/support/DeepTree.h"
#include "tests/support/QuillbyTest.h"

class FolderTreeTest : public QuillbyTest
{
protected:
    QString path(const QString& relative) { return env().root() + QLatin1Char('/') + relative; }
    // The result of mkpath() needs no check: without the parent folder open() fails, and that
    // already gives false.
    static bool write(const QString& file)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write("x") == 1;
    }
};

TEST_F(FolderTreeTest, RemovesFoldersFilesAndLinksWithoutFollowingLinks)
{
    ASSERT_TRUE(write(path("outside/keep.txt")));
    ASSERT_TRUE(write(path("tree/a.txt")));
    ASSERT_TRUE(write(path("tree/sub/b.txt")));
    ASSERT_TRUE(write(path("tree/sub/.hidden")));
    ASSERT_TRUE(QDir().mkpath(path("tree/empty")));
    ASSERT_TRUE(QDir().mkpath(path("tree/closed")));
    // With no permission bits left, an ordinary user cannot open this folder to list it, yet the
    // tree around it still has to go.
    ASSERT_TRUE(QFile::setPermissions(path("tree/closed"), QFileDevice::Permissions()));
    ASSERT_TRUE(QFile::link(path("outside"), path("tree/sub/to-folder")));
    ASSERT_TRUE(QFile::link(path("outside/keep.txt"), path("tree/to-file")));
    ASSERT_TRUE(QFile::link(path("outside"), path("link-at-top")));
    ASSERT_TRUE(write(path("single.txt")));

    QString error;
    EXPECT_TRUE(FolderTree::remove(path("tree"), &error)) << error.toStdString();
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
    EXPECT_FALSE(QFileInfo(path("tree")).exists() || QFileInfo(path("tree")).isSymLink());
    // The link at the top goes, not what it points at.
    EXPECT_TRUE(FolderTree::remove(path("link-at-top")));
    EXPECT_FALSE(QFileInfo(path("link-at-top")).isSymLink());
    EXPECT_TRUE(FolderTree::remove(path("single.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("single.txt")));
    EXPECT_TRUE(QFileInfo::exists(path("outside/keep.txt")));
    // Nothing there: nothing left to remove.
    EXPECT_TRUE(FolderTree::remove(path("missing")));
    EXPECT_TRUE(FolderTree::remove(path("missing/below")));
    // An empty path is refused, unlike a path that names nothing.
    EXPECT_FALSE(FolderTree::remove(QString()));
}

TEST_F(FolderTreeTest, RemovesTreesDeeperThanThePathLimitAndTheOpenFolderLimit)
{
    // 300 levels of 100 characters: about 30,000 bytes of path, and more levels
    // than folders kept open at once.
    ASSERT_TRUE(makeDeepTree(path("deep"), 300, 100));
    QString error;
    EXPECT_TRUE(FolderTree::remove(path("deep"), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("deep")));
}
