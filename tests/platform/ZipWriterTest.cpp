/*
 * Exercises ZipWriter from both ends: zipFolder over a real folder, read back with zipContents,
 * and the open, addData, addFile and close calls one at a time. The first test compares names,
 * content and size; the second looks at refused names, failed writes and what remains on disk.
 * Writers are scoped in blocks, because an archive's fate is settled once its writer is destroyed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/ZipWriter.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ZipContents.h"

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE returns from this helper alone, so the calling test carries on after a failure
    // here.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

TEST(ZipWriterTest, ZipsAFolderByRelativeNames)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("export"));
    QByteArray big;
    // The numbers repeat every 97 steps, 184 digits a round, which gives 379380 bytes that deflate
    // well.
    for (int i = 0; i < 200000; ++i)
        big += QByteArray::number(i % 97);
    writeFile(folder + QStringLiteral("/index.html"), "<html></html>");
    writeFile(folder + QStringLiteral("/uploads/2024/photo.jpg"), big);
    writeFile(folder + QStringLiteral("/uploads/2024/caf\u00e9 \u2713.png"), "png");
    QDir().mkpath(folder + QStringLiteral("/uploads/empty"));
    // A link out of the folder stays out of the archive.
    writeFile(dir.filePath(QStringLiteral("outside.txt")), "outside");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside.txt")), folder + QStringLiteral("/link.txt")));
    // This link leads to the parent of the exported folder; following it would come round to the
    // export again.
    ASSERT_TRUE(QFile::link(dir.path(), folder + QStringLiteral("/uploads/linked")));

    // Placed beside the folder, so the archive does not take itself in.
    const QString zip = dir.filePath(QStringLiteral("Quillby.bar"));
    QString error;
    ASSERT_TRUE(ZipWriter::zipFolder(folder, zip, &error)) << error.toStdString();
    bool readable = false;
    const auto entries = zipContents(zip, &readable);
    EXPECT_TRUE(readable);
    QStringList names;
    for (const auto& [name, data] : entries)
        names << name;
    // The exact list also shows that neither link and no entry for "uploads/empty" comes back.
    EXPECT_EQ(names, (QStringList{QStringLiteral("index.html"), QStringLiteral("uploads/2024/caf\u00e9 \u2713.png"),
                                  QStringLiteral("uploads/2024/photo.jpg")}));
    EXPECT_EQ(entries.at(QStringLiteral("uploads/2024/photo.jpg")), big);
    EXPECT_LT(QFileInfo(zip).size(), big.size() / 2) << "entries are deflated";
}

TEST(ZipWriterTest, RefusesUnsafeNamesAndReportsFailures)
{
    for (const char* name : {"", "/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a\\b", "uploads/"})
        EXPECT_FALSE(ZipWriter::isSafeEntryName(QString::fromUtf8(name))) << name;
    // Two dots are harmless as part of a longer component.
    for (const char* name : {"index.html", "uploads/2024/photo.jpg", "..a", "a..b/c"})
        EXPECT_TRUE(ZipWriter::isSafeEntryName(QString::fromUtf8(name))) << name;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    {
        ZipWriter writer(path);
        ASSERT_TRUE(writer.open());
        EXPECT_TRUE(writer.addData(QStringLiteral("ok.txt"), "fine"));
        EXPECT_FALSE(writer.addData(QStringLiteral("../evil.txt"), "no"));
        EXPECT_FALSE(writer.addFile(QStringLiteral("missing.txt"), dir.filePath(QStringLiteral("missing"))));
        // A failure sticks: although "ok.txt" was added, one refused entry is enough for close()
        // to report the whole archive as failed.
        EXPECT_FALSE(writer.close());
        EXPECT_FALSE(writer.errorString().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path)) << "a failed archive is not left behind";

    // A folder that cannot be written into.
    QString error;
    EXPECT_FALSE(ZipWriter::zipFolder(dir.path(), dir.filePath(QStringLiteral("no/such/folder/a.zip")), &error));
    EXPECT_FALSE(error.isEmpty());

    // An archive abandoned half-way is removed.
    {
        ZipWriter writer(path);
        ASSERT_TRUE(writer.open());
        writer.addData(QStringLiteral("a.txt"), "a");
    }
    EXPECT_FALSE(QFile::exists(path));
}
