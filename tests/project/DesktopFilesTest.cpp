// The files that introduce the program to the desktop: its entry (a template
// that installing fills with the program's path), its AppStream metadata and
// its icon in the sizes of the "hicolor" theme. The desktop's own validators
// check the entry and the metadata.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const QString kSource = QStringLiteral(QUILLBY_SOURCE_DIR);
const QString kID = QStringLiteral("app.quillby.Quillby");

// An unreadable file gives the same empty result as an empty one, so a missing resource shows up
// as a failed check on its content and not as an error here.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The outcome of one validator run. An exit code of -1 means that no result was obtained, and the
// output then holds the reason in words.
struct ProcessRun
{
    int exitCode = -1;
    QString output;
};

// Looks the program up on the PATH first, so that a validator missing from the machine fails the
// test with a readable reason. Standard output and standard error are merged, because the callers
// print one text when a check fails.
ProcessRun run(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return {-1, program + QStringLiteral(" is not installed (scripts/packages.txt lists it)")};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, arguments);
    // The wait ends after 60 seconds, and it also fails when the process could not start. QProcess
    // kills a process still running when it is destroyed, so a hanging validator does not outlive
    // the test.
    if (!process.waitForFinished(60000))
        return {-1, program + QStringLiteral(" did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// The entry as installing writes it.
QString installedEntry(const QTemporaryDir& folder)
{
    QByteArray entry = readFile(kSource + QStringLiteral("/resources/%1.desktop.in").arg(kID));
    // The template holds a placeholder where the program's path belongs, so the validator gets a
    // filled copy and the source file stays untouched.
    entry.replace("@QUILLBY_INSTALLED_EXECUTABLE@", "/usr/bin/quillby");
    // The validator looks at the file's name too, which has to end in .desktop and not in the
    // template's .desktop.in.
    const QString path = folder.filePath(kID + QStringLiteral(".desktop"));
    QFile file(path);
    // The file is closed when this function returns, which flushes the entry to disk before the
    // validator opens it.
    if (file.open(QIODevice::WriteOnly))
        file.write(entry);
    return path;
}

// The width and height an image's PNG header gives; zero when it is no PNG.
QSize pngSize(const QByteArray& data)
{
    // A PNG starts with an 8-byte signature, then a 4-byte chunk length, then the chunk type at
    // offset 12. The width and height follow at 16 and 20, so 24 bytes must be there before they
    // are read. The result for other data is a default QSize, -1 by -1, which equals none of the
    // expected sizes.
    if (!data.startsWith("\x89PNG\r\n\x1a\n") || data.size() < 24 || data.mid(12, 4) != "IHDR")
        return {};
    // PNG numbers are big-endian: the bytes 00 00 02 00 give 512. The casts to uchar keep a byte
    // of 0x80 or more from being sign-extended and spoiling the higher bits.
    const auto number = [&](int at) {
        return int((uchar(data[at]) << 24) | (uchar(data[at + 1]) << 16) | (uchar(data[at + 2]) << 8) |
                   uchar(data[at + 3]));
    };
    return {number(16), number(20)};
}

} // namespace

TEST(DesktopFilesTest, TheEntryAndTheMetadataPassTheDesktopsValidators)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const ProcessRun entry = run(QStringLiteral("desktop-file-validate"), {installedEntry(folder)});
    EXPECT_EQ(entry.exitCode, 0) << entry.output.toStdString();
    // The output has to be empty as well, so a warning printed along with exit code 0 still fails
    // the test.
    EXPECT_TRUE(entry.output.trimmed().isEmpty()) << entry.output.toStdString();

    const QString metainfo = kSource + QStringLiteral("/resources/%1.metainfo.xml").arg(kID);
    ASSERT_TRUE(QFile::exists(metainfo));
    // Offline: the machine that runs the tests may have no network.
    const ProcessRun metadata = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                              QStringLiteral("--pedantic"), metainfo});
    EXPECT_EQ(metadata.exitCode, 0) << metadata.output.toStdString();
}

TEST(DesktopFilesTest, TheEntryAndTheMetadataNameTheSameProgramAndIcon)
{
    const QString entry = QString::fromUtf8(readFile(kSource + QStringLiteral("/resources/%1.desktop.in").arg(kID)));
    // With the multiline option ^ and $ match at each line of the entry; without it they would
    // match only at the ends of the whole text.
    EXPECT_TRUE(entry.contains(QRegularExpression(QStringLiteral("^Icon=%1$").arg(kID),
                                                  QRegularExpression::MultilineOption)));
    const QString metainfo =
        QString::fromUtf8(readFile(kSource + QStringLiteral("/resources/%1.metainfo.xml").arg(kID)));
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<id>%1</id>").arg(kID)));
    // The launchable is the file name of the installed entry, so the ID and the .desktop suffix
    // must match what installing writes.
    EXPECT_TRUE(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">%1.desktop</launchable>").arg(kID)));
}

TEST(DesktopFilesTest, TheIconComesScalableAndInEveryUsualSize)
{
    const QString theme = kSource + QStringLiteral("/resources/icons/app/hicolor");
    const QByteArray svg = readFile(theme + QStringLiteral("/scalable/apps/%1.svg").arg(kID));
    EXPECT_TRUE(svg.contains("<svg")) << "scalable icon";
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // Adds the size to each failure message inside the loop.
        SCOPED_TRACE(size);
        // Both %1 marks take the size, giving for example /16x16/apps/ followed by the ID and
        // .png.
        const QString path = theme + QStringLiteral("/%1x%1/apps/%2.png").arg(size).arg(kID);
        EXPECT_EQ(pngSize(readFile(path)), QSize(size, size)) << path.toStdString();
    }
}
