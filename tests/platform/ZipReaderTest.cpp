/*
 * Builds zip archives with writeZipFixture, runs ZipReader over them and looks at the files,
 * counters and error text that result. It covers ordinary extraction, entry names and types that
 * must be refused, limits on size, count and nesting, and damaged input. Every test unpacks into
 * `m_folder`, which lies inside `m_work` so that anything written next to it can be seen. A test
 * that extracts more than once clears the folder before the next archive, because leftovers would
 * spoil the checks.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "platform/ZipReader.h"
#include "platform/ZipWriter.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ZipFixtures.h"

class ZipReaderTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // The archive itself is kept in the root, outside the work folder, so everythingWritten()
        // does not list it.
        m_work = env().root() + QStringLiteral("/work");
        m_folder = m_work + QStringLiteral("/out");
        QDir().mkpath(m_folder);
    }

    QString archivePath() { return env().root() + QStringLiteral("/archive.zip"); }

    // Everything below the work folder (the extraction folder and its siblings), relative to it.
    QStringList everythingWritten() const
    {
        QStringList found;
        // The Hidden and System filters matter here: without them dot files, devices and links to
        // nowhere would be passed over, and those are among the things a refused archive must not
        // leave.
        QDirIterator it(m_work, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(m_work).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A missing file and an empty one both give an empty array, so a test that cares about the
        // difference has to ask QFileInfo as well.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_work;
    QString m_folder;
};

TEST_F(ZipReaderTest, ExtractsFilesAndFoldersEntryByEntry)
{
    // Photos barely compress.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // A linear congruential generator with a fixed seed, so each run gets the same bytes. The
    // arithmetic wraps at 32 bits and the top byte is taken, since the low bits of such a
    // generator repeat quickly. The first step gives 7 * 1664525 + 1013904223 = 1025555898, whose
    // top byte is 61.
    quint32 seed = 7;
    for (char& byte : big)
        byte = char((seed = seed * 1664525u + 1013904223u) >> 24);
    ASSERT_TRUE(writeZipFixture(archivePath(), {
                                                   {"feed.json", "{}"},
                                                   {"uploads/", {}, 0040755},
                                                   {"uploads/2024/photo.jpg", big},
                                                   {"uploads/2024/empty.txt", {}},
                                                   {"Caf\xc3\xa9/\xe6\x97\xa5.txt", "utf-8", 0},
                                               }));
    ZipReader reader(archivePath());
    // Starts below zero so that a first report of 0 bytes done passes the check that progress
    // never goes backwards.
    qint64 lastDone = -1;
    qint64 total = 0;
    ASSERT_TRUE(reader.extractTo(m_folder, [&](qint64 done, qint64 all) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        total = all;
        return true;
    })) << reader.errorString().toStdString();
    EXPECT_EQ(lastDone, total);
    // The folder entry counts as well, so five entries make five. "uploads/2024" has no entry of
    // its own and must be made on the way to the photo.
    EXPECT_EQ(reader.entriesExtracted(), 5);
    // The photo, 2 bytes of "{}" and 5 of "utf-8"; the folder and the empty file add nothing,
    // which makes 3145745 + 7 = 3145752.
    EXPECT_EQ(reader.bytesInflated(), big.size() + 2 + 5);
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/uploads/2024/photo.jpg")), big);
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/Café/日.txt")), QByteArray("utf-8"));
    // readFile() could not tell an empty file from a missing one.
    EXPECT_TRUE(QFileInfo(m_folder + QStringLiteral("/uploads/2024/empty.txt")).isFile());

    // What the program's own writer makes reads back the same.
    const QString zipped = env().root() + QStringLiteral("/again.zip");
    ASSERT_TRUE(ZipWriter::zipFolder(m_folder, zipped));
    const QString again = env().root() + QStringLiteral("/again");
    QDir().mkpath(again);
    ASSERT_TRUE(ZipReader(zipped).extractTo(again));
    EXPECT_EQ(readFile(again + QStringLiteral("/uploads/2024/photo.jpg")), big);
}

TEST_F(ZipReaderTest, RefusesArchivesThatCouldWriteElsewhere)
{
    struct Case
    {
        const char* why;
        std::vector<ZipFixtureEntry> entries;
    };
    // The octal numbers are Unix modes: 0120777 is a symbolic link, whose data is its target, and
    // 0020644 a character device. Several rows begin with a harmless entry, so the refusal also
    // has to work when the archive does not open with the bad one.
    const std::vector<Case> cases = {
        {"climbs", {{"ok.txt", "a"}, {"../x", "evil"}}},
        {"climbs inside", {{"a/../../x", "evil"}}},
        {"absolute", {{"/x", "evil"}}},
        {"drive letter", {{"C:\\x", "evil"}}},
        {"drive letter, slash", {{"C:/x", "evil"}}},
        {"backslash", {{"a\\..\\..\\x", "evil"}}},
        {"empty component", {{"a//x", "evil"}}},
        {"dot component", {{"./x", "evil"}}},
        {"link", {{"x", "/etc/passwd", 0120777}}},
        {"link, then through it", {{"dir", "..", 0120777}, {"dir/x", "evil"}}},
        {"device", {{"x", "", 0020644}}},
        {"same name twice", {{"x", "first"}, {"x", "second"}}},
        {"file in the way of a folder", {{"x", "first"}, {"x/y", "second"}}},
        {"NUL in the name", {{"x@y", "evil"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears the whole work folder, not just the extraction folder, so that a stray file from
        // one case is not blamed on the next.
        QDir(m_work).removeRecursively();
        QDir().mkpath(m_folder);
        ASSERT_TRUE(writeZipFixture(archivePath(), c.entries));
        // A C string literal would end at the NUL, so the name is written as "x@y" and patched
        // afterwards. Both are three bytes long, so no length or offset in the archive changes,
        // and replace() reaches the local header and the central directory alike.
        if (QByteArray(c.why).startsWith("NUL")) {
            QFile file(archivePath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            bytes.replace("x@y", QByteArray("x\0y", 3));
            // readAll() left the position at the end; writing there would append a second archive
            // instead of patching the first.
            file.seek(0);
            file.write(bytes);
        }
        ZipReader reader(archivePath());
        EXPECT_FALSE(reader.extractTo(m_folder));
        EXPECT_TRUE(reader.errorString().startsWith(QStringLiteral("Could not uncompress the archive file.")));
        // The slash in "out/" matters: a sibling named "outer" would otherwise pass as lying
        // inside the extraction folder.
        for (const QString& written : everythingWritten())
            EXPECT_TRUE(written == QLatin1String("out") || written.startsWith(QLatin1String("out/"))) << written.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/x")) && QFileInfo(m_folder + "/x").isSymLink());
        EXPECT_FALSE(QFileInfo::exists(m_work + QStringLiteral("/x")));
        // The work folder's listing does not reach this far up. A name that climbed two levels
        // from the extraction folder would land here.
        EXPECT_FALSE(QFileInfo::exists(env().root() + QStringLiteral("/x")));
    }
}

TEST_F(ZipReaderTest, NamesAreCheckedAsTheyAreStored)
{
    struct Case
    {
        QString name;
        bool safe;
    };
    // Dots are refused as a whole component, so ".." fails and "..a" passes. A colon is refused
    // after a single leading letter, where it reads as a drive: "a:b" fails and "ab:c" passes.
    // "a/" fails here although extractTo accepts a folder entry such as "uploads/".
    const Case cases[] = {
        {QStringLiteral("a"), true},          {QStringLiteral("a/b/c.jpg"), true},   {QStringLiteral("..a"), true},
        {QStringLiteral("ab:c"), true},        {QString(), false},                    {QStringLiteral(".."), false},
        {QStringLiteral("a/.."), false},      {QStringLiteral("/a"), false},         {QStringLiteral("d:"), false},         {QStringLiteral("a:b"), false},
        {QStringLiteral("a\\b"), false},      {QStringLiteral("a//b"), false},       {QStringLiteral("a/"), false},
        {QStringLiteral("a") + QChar(0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZipReader::isSafeEntryName(c.name), c.safe) << c.name.toStdString();
}

TEST_F(ZipReaderTest, RefusesArchivesPastTheLimits)
{
    // 1 GiB of zeros squeezed into a megabyte: refused soon after the first
    // megabyte, without writing much of it.
    ASSERT_TRUE(writeZipFixture(archivePath(), {{"zeros", {}, 0100644, 1024LL * 1024 * 1024}}));
    ZipReader bomb(archivePath());
    EXPECT_FALSE(bomb.extractTo(m_folder));
    EXPECT_EQ(bomb.errorString(), QStringLiteral("Could not uncompress the archive file. A file in it inflates too far."));
    // Far less than the 1 GiB the entry holds, so the reader has to stop while inflating instead
    // of measuring afterwards.
    EXPECT_LT(bomb.bytesInflated(), 32 * 1024 * 1024);

    // Small files may compress far: the ratio counts only past a megabyte.
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    // Exactly 1 MiB, which is not yet past the megabyte, so the ratio of a run of zeros does not
    // count against it.
    ASSERT_TRUE(writeZipFixture(archivePath(), {{"zeros", {}, 0100644, 1024 * 1024}}));
    EXPECT_TRUE(ZipReader(archivePath()).extractTo(m_folder));

    // 200,000 entries.
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    {
        std::vector<ZipFixtureEntry> many(200000);
        for (size_t i = 0; i < many.size(); ++i)
            many[i].name = "f" + QByteArray::number(qulonglong(i));
        ASSERT_TRUE(writeZipFixture(archivePath(), many, 0));
    }
    ZipReader crowd(archivePath());
    EXPECT_FALSE(crowd.extractTo(m_folder));
    EXPECT_EQ(crowd.errorString(), QStringLiteral("Could not uncompress the archive file. It holds more than 100000 files."));
    // The count is refused before the first entry is unpacked, hence no entries and an empty
    // folder.
    EXPECT_EQ(crowd.entriesExtracted(), 0);
    EXPECT_TRUE(QDir(m_folder).isEmpty()) << QDir(m_folder).entryList().size();

    // More than the free space less the reserve.
    ASSERT_TRUE(writeZipFixture(archivePath(), {{"a", QByteArray(600, 'a')}, {"b", QByteArray(600, 'b')}}));
    ZipReader::Limits tight;
    // Leaves 1000 bytes above the reserve. Each 600-byte file would fit alone, but together they
    // need 1200, so the sum has to be compared. The lambda copies the reserve, so it does not
    // depend on `tight` staying alive.
    tight.freeBytes = [reserved = tight.reservedBytes](const QString&) { return reserved + 1000; };
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    ZipReader full(archivePath(), tight);
    EXPECT_FALSE(full.extractTo(m_folder));
    EXPECT_EQ(full.errorString(), QStringLiteral("Could not uncompress the archive file. It is larger than the free space allows."));
}

namespace {

// Points every central-directory entry of a plain (not zip64) archive at the
// first entry's local header, as a bomb does to inflate one body many times.
bool pointAllEntriesAtTheFirst(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // Zip numbers are little-endian. The cast to quint8 comes first because a plain char may be
    // signed, and a byte such as 0xff would then spread ones over the higher bits. The bytes 2c 01
    // read as 0x012c, which is 300.
    const auto u16 = [&](qsizetype at) { return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8; };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    // The end record sits at the tail of the archive, so the search runs backwards; the same four
    // bytes might also turn up in compressed data.
    const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return false;
    // In the end record the entry count is at offset 10 and the start of the central directory at
    // offset 16.
    const quint32 entries = u16(end + 10);
    qsizetype at = qsizetype(u32(end + 16));
    quint32 first = 0;
    for (quint32 i = 0; i < entries; ++i) {
        if (u32(at) != 0x02014b50)
            return false;
        if (i == 0)
            first = u32(at + 42);
        // Offset 42 of a central header holds the position of the entry's local header. It is
        // written lowest byte first, so 0x1234 becomes 34 12 00 00.
        for (int b = 0; b < 4; ++b)
            bytes[at + 42 + b] = char((first >> (8 * b)) & 0xff);
        // A central header has 46 fixed bytes followed by the name, the extra field and the
        // comment, whose lengths are at 28, 30 and 32. Missing one of them would put the next
        // signature check in the wrong place.
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    // The patch keeps the length, so writing from the start replaces the old content completely.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

} // namespace

TEST_F(ZipReaderTest, BoundsTheWholeArchiveNotOnlyEachEntry)
{
    // Megabytes of zeros, each entry just inside the per-entry check: together
    // 300 MB from an archive of about 300 KB.
    std::vector<ZipFixtureEntry> megabytes(300);
    // Names are padded to equal length, z0000 to z0299.
    for (size_t i = 0; i < megabytes.size(); ++i)
        megabytes[i] = {"z" + QByteArray::number(qulonglong(i)).rightJustified(4, '0'), {}, 0100644, 1024 * 1024};
    ASSERT_TRUE(writeZipFixture(archivePath(), megabytes));
    ZipReader many(archivePath());
    EXPECT_FALSE(many.extractTo(m_folder));
    EXPECT_EQ(many.errorString(), QStringLiteral("Could not uncompress the archive file. It inflates too far."));
    // The allowance of any archive, and not much more.
    EXPECT_LE(many.bytesInflated(), 65LL * 1024 * 1024);

    // The same entries pointing at one body: refused before anything is written.
    ASSERT_TRUE(pointAllEntriesAtTheFirst(archivePath()));
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    ZipReader shared(archivePath());
    EXPECT_FALSE(shared.extractTo(m_folder));
    EXPECT_EQ(shared.errorString(), QStringLiteral("Could not uncompress the archive file. Its files share their data."));
    // No bytes inflated means the overlap is found from the directory alone.
    EXPECT_EQ(shared.bytesInflated(), 0);
    EXPECT_TRUE(QDir(m_folder).isEmpty());

    // Folders nested past any real archive's, and a name longer than any real one.
    QByteArray deep;
    // Forty levels of "d/" make 80 characters, so the first 62 used further down are 31 folders.
    for (int level = 0; level < 40; ++level)
        deep += "d/";
    for (const QByteArray& name : {deep + "x", QByteArray(2000, 'n')}) {
        SCOPED_TRACE(name.left(20).toStdString());
        ASSERT_TRUE(writeZipFixture(archivePath(), {{"ok.txt", "fine"}, {name, "deep"}}));
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
        ZipReader nested(archivePath());
        EXPECT_FALSE(nested.extractTo(m_folder));
        EXPECT_EQ(nested.errorString(), QStringLiteral("Could not uncompress the archive file. It holds folders nested too deep."));
        // "ok.txt" comes first in the archive and still must not appear: the names are judged
        // before anything is unpacked. The 2000-character name is refused with the same message as
        // the deep folders.
        EXPECT_TRUE(QDir(m_folder).isEmpty());
    }
    // 31 folders deep is still an archive.
    ASSERT_TRUE(writeZipFixture(archivePath(), {{deep.left(62) + "x", "deep"}}));
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    EXPECT_TRUE(ZipReader(archivePath()).extractTo(m_folder));
}

TEST_F(ZipReaderTest, ReportsDamagedArchivesAndStops)
{
    // Noise hardly compresses, so a.txt takes up about 100000 bytes in the archive and offset
    // 50000 falls well inside it.
    QByteArray noise(100000, Qt::Uninitialized);
    quint32 seed = 11;
    for (char& byte : noise)
        byte = char((seed = seed * 1664525u + 1013904223u) >> 24);
    ASSERT_TRUE(writeZipFixture(archivePath(), {{"a.txt", noise}, {"b.txt", "b"}}));
    QFile file(archivePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    struct Case
    {
        const char* why;
        QByteArray bytes;
    };
    QByteArray flipped = good;
    // XOR with a nonzero value changes the byte whatever it was. The directory stays intact, so
    // the damage shows only when the body is read.
    flipped[50000] = char(flipped[50000] ^ 0x55); // inside a.txt's compressed bytes
    const Case cases[] = {
        {"not a zip", "hello"},
        {"empty file", ""},
        {"cut short", good.left(good.size() / 2)},
        {"damaged bytes", flipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QFile out(archivePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        out.close();
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
        ZipReader reader(archivePath());
        EXPECT_FALSE(reader.extractTo(m_folder));
        EXPECT_FALSE(reader.errorString().isEmpty());
    }

    // Answering false from the progress stops the extraction.
    ASSERT_TRUE(writeZipFixture(archivePath(), {{"a.txt", "a"}, {"b.txt", "b"}}));
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
    ZipReader stopped(archivePath());
    EXPECT_FALSE(stopped.extractTo(m_folder, [](qint64, qint64) { return false; }));
    // Only the later entry is checked, which leaves open whether a.txt is written before the first
    // progress report.
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/b.txt")));
}
