// What the program loads before it can draw its first window: every shared
// library it needs is mapped, relocated and initialised before main() runs,
// and the audio and video libraries (FFmpeg's codecs, Qt Multimedia) and the
// web engine's alone take longer than a bare Qt window needs to show. They are
// loaded later instead, from the media and web modules beside the program.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The libraries the program loads at start, as the dynamic loader resolves them.
QStringList loadedLibraries(const QString& program, QString* error)
{
    QProcess ldd;
    ldd.setProcessChannelMode(QProcess::MergedChannels);
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished(30000) || ldd.exitCode() != 0) {
        *error = QString::fromLocal8Bit(ldd.readAll());
        return {};
    }
    QStringList names;
    const QStringList lines = QString::fromLocal8Bit(ldd.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        names << line.trimmed().section(QLatin1Char(' '), 0, 0);
    return names;
}

} // namespace

TEST(ProgramLibrariesTest, TheProgramStartsWithoutTheAudioAndVideoLibraries)
{
    const QString program = QStringLiteral(QUILLBY_APP_EXECUTABLE);
    QString error;
    const QStringList libraries = loadedLibraries(program, &error);
    ASSERT_FALSE(libraries.isEmpty()) << error.toStdString();
    // Sanity: the reading looks at what the program does link.
    EXPECT_TRUE(libraries.filter(QStringLiteral("libQt6Widgets")).size() == 1) << libraries.join(' ').toStdString();
    static const QRegularExpression media(
        QStringLiteral(R"(^lib(avcodec|avformat|avutil|swscale|swresample|Qt6Multimedia)\.so)"));
    for (const QString& library : libraries)
        EXPECT_FALSE(media.match(library).hasMatch()) << library.toStdString() << " is loaded at start";
    // What they are loaded through is installed beside the program.
    EXPECT_TRUE(QFileInfo(QFileInfo(program).dir().filePath(QStringLiteral(QUILLBY_MEDIA_MODULE_NAME))).isFile());
}

TEST(ProgramLibrariesTest, TheProgramStartsWithoutTheWebEngine)
{
    const QString program = QStringLiteral(QUILLBY_APP_EXECUTABLE);
    QString error;
    const QStringList libraries = loadedLibraries(program, &error);
    ASSERT_FALSE(libraries.isEmpty()) << error.toStdString();
    EXPECT_TRUE(libraries.filter(QStringLiteral("libQt6Widgets")).size() == 1) << libraries.join(' ').toStdString();
    // The engine, and what only it needs: Qt Quick and QML, and Chromium's own libraries.
    static const QRegularExpression web(
        QStringLiteral(R"(^lib(Qt6WebEngine\w*|Qt6Quick\w*|Qt6Qml\w*|Qt6WebChannel|nss3|nspr4|re2|vpx|snappy)\.so)"));
    for (const QString& library : libraries)
        EXPECT_FALSE(web.match(library).hasMatch()) << library.toStdString() << " is loaded at start";
    EXPECT_TRUE(QFileInfo(QFileInfo(program).dir().filePath(QStringLiteral(QUILLBY_WEB_MODULE_NAME))).isFile());
}
