// The house rules of the source tree, read from the files themselves: a
// folder includes only the folders its library links (as its CMakeLists.txt
// says), links only folders it includes, and inside shell/ a layer includes
// only its own and lower layers.

#include <map>
#include <set>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString kRoot = QStringLiteral(QUILLBY_SOURCE_DIR);

// The folders built as the program's libraries, and the local service.
const QStringList kFolders = {
    QStringLiteral("platform"), QStringLiteral("shell"),   QStringLiteral("timeline"),
    QStringLiteral("editor"),   QStringLiteral("manage"),  QStringLiteral("notes"),
    QStringLiteral("library"),  QStringLiteral("transfer"), QStringLiteral("ai"),
    QStringLiteral("testing"),
};

// shell/ in layers, lowest first.
const QStringList kShellLayers = {
    QStringLiteral("helpers"),  QStringLiteral("weblog"), QStringLiteral("accounts"),
    QStringLiteral("service"),  QStringLiteral("records"), QStringLiteral("seams"),
    QStringLiteral("views"), QStringLiteral("preferences"), QStringLiteral("app"),
};

// An unreadable file reads as an empty text. A missing CMakeLists.txt therefore looks like a
// folder that links nothing, which the first test guards against for shell.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The project libraries each folder links directly, from its CMakeLists.txt.
std::map<QString, std::set<QString>> directLinks()
{
    std::map<QString, std::set<QString>> links;
    // Group 1 is the target of quillby_library(name ...), group 2 the target of
    // target_link_libraries(quillby_name ...), and group 3 the remaining arguments up to the first
    // closing parenthesis. For "target_link_libraries(quillby_shell PRIVATE quillby_platform)"
    // group 2 is "shell" and group 3 is " PRIVATE quillby_platform".
    static const QRegularExpression call(
        QStringLiteral(R"((?:quillby_library\(\s*(\w+)|target_link_libraries\(\s*quillby_(\w+))([^)]*)\))"));
    static const QRegularExpression dependency(QStringLiteral(R"(\bquillby_(\w+)\b)"));
    for (const QString& folder : kFolders) {
        // Creates an empty entry even for a folder that links nothing, because the lookups with
        // at() elsewhere throw on a missing key.
        links[folder];
        const QString text = readFile(kRoot + QLatin1Char('/') + folder + QStringLiteral("/CMakeLists.txt"));
        auto calls = call.globalMatch(text);
        while (calls.hasNext()) {
            const auto match = calls.next();
            const QString target = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            // A CMakeLists.txt may also describe other targets, and their links must not count for
            // this folder.
            if (target != folder)
                continue;
            auto deps = dependency.globalMatch(match.captured(3));
            while (deps.hasNext()) {
                const QString dep = deps.next().captured(1);
                // Only names from kFolders are kept, so each dependency is itself a key of the
                // map. The walk in reachable() relies on that.
                if (kFolders.contains(dep) && dep != folder)
                    links[folder].insert(dep);
            }
        }
    }
    return links;
}

// Follows the links breadth first and returns the folder itself with all that it links directly or
// through others. If a links b and b links c, the result for a is a, b and c.
std::set<QString> reachable(const std::map<QString, std::set<QString>>& links, const QString& folder)
{
    std::set<QString> seen;
    QStringList queue{folder};
    while (!queue.isEmpty()) {
        const QString next = queue.takeFirst();
        // A folder met before is not expanded again, which keeps the walk finite even if the links
        // form a cycle.
        if (!seen.insert(next).second)
            continue;
        for (const QString& dep : links.at(next))
            queue.append(dep);
    }
    return seen;
}

struct Include
{
    QString file; // relative to the root
    // Counted from 1, as editors and compilers do.
    int line;
    QString target; // as written, e.g. "shell/app/KRAppDelegate.h"
};

// Reads the sources as text without preprocessing them, so an include inside an inactive #if
// branch counts like any other. Includes in angle brackets are left out.
std::vector<Include> projectIncludes(const QString& folder)
{
    std::vector<Include> includes;
    // The backslash before the last quote belongs to the raw string: without it the parenthesis
    // and quote together would end the literal early.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s+"([^"]+)\")"));
    QDirIterator it(kRoot + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList lines = readFile(path).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const auto match = include.match(lines[i]);
            if (match.hasMatch())
                includes.push_back({QDir(kRoot).relativeFilePath(path), i + 1, match.captured(1)});
        }
    }
    return includes;
}

// "shell/app/KRAppDelegate.h" gives "shell". A path without a slash comes back whole, so a bare
// file name matches no folder.
QString topFolder(const QString& path)
{
    return path.section(QLatin1Char('/'), 0, 0);
}

} // namespace

TEST(IncludeRulesTest, FoldersIncludeOnlyWhatTheyLinkAndLinkOnlyWhatTheyInclude)
{
    const auto links = directLinks();
    // If the CMake files could not be read or matched, the map would hold only empty sets and each
    // include across folders would be reported. This stops with the real cause instead.
    ASSERT_FALSE(links.at(QStringLiteral("shell")).empty()) << "could not read shell/CMakeLists.txt";
    for (const QString& folder : kFolders) {
        // Links count transitively here: a folder may include what its dependencies link, without
        // naming it in its own CMakeLists.txt.
        const auto allowed = reachable(links, folder);
        std::set<QString> used;
        for (const Include& inc : projectIncludes(folder)) {
            const QString top = topFolder(inc.target);
            if (!kFolders.contains(top))
                continue;
            // Recorded before the checks, and for the folder's own headers too, so an include that
            // breaks a rule still counts as use of that folder.
            used.insert(top);
            EXPECT_TRUE(allowed.count(top))
                << inc.file.toStdString() << ":" << inc.line << " includes " << inc.target.toStdString()
                << ", but " << folder.toStdString() << " does not link " << top.toStdString();
            EXPECT_TRUE(QFile::exists(kRoot + QLatin1Char('/') + inc.target))
                << inc.file.toStdString() << ":" << inc.line << " includes " << inc.target.toStdString()
                << ", which is not there";
        }
        // A folder without code yet only reserves its place in the order.
        if (QDir(kRoot + QLatin1Char('/') + folder).entryList({QStringLiteral("*.cpp")}, QDir::Files).isEmpty()
            && used.empty())
            continue;
        // Only direct links have to be used. What comes in through another library is permitted
        // above but not demanded here.
        for (const QString& dep : links.at(folder)) {
            EXPECT_TRUE(used.count(dep)) << folder.toStdString() << " links " << dep.toStdString()
                                         << " but includes nothing of it";
        }
    }
}

TEST(IncludeRulesTest, ShellLayersIncludeOnlyTheirOwnAndLowerLayers)
{
    for (const Include& inc : projectIncludes(QStringLiteral("shell"))) {
        // The second part of the path is the layer: "app" for shell/app/KRAppDelegate.h. For a
        // file directly in shell/ it is the file's own name, which the assertion below lets
        // through because the path has just one slash.
        const QString fromLayer = inc.file.section(QLatin1Char('/'), 1, 1);
        ASSERT_TRUE(kShellLayers.contains(fromLayer) || inc.file.count(QLatin1Char('/')) == 1)
            << inc.file.toStdString() << " is in an unknown layer of shell/";
        if (topFolder(inc.target) != QLatin1String("shell"))
            continue;
        const QString toLayer = inc.target.section(QLatin1Char('/'), 1, 1);
        // This must hold before the comparison: indexOf() gives -1 for an unknown name, which
        // would pass as lower than every layer.
        ASSERT_TRUE(kShellLayers.contains(toLayer))
            << inc.file.toStdString() << ":" << inc.line << " includes " << inc.target.toStdString()
            << ", which names no layer of shell/";
        // An equal index is the file's own layer. For example, views (6) may include records (4),
        // but helpers (0) may not include app (8). A file directly in shell/ has index -1, so its
        // includes from the layers fail here.
        EXPECT_LE(kShellLayers.indexOf(toLayer), kShellLayers.indexOf(fromLayer))
            << inc.file.toStdString() << ":" << inc.line << " (layer " << fromLayer.toStdString()
            << ") includes the higher layer " << toLayer.toStdString();
    }
}

TEST(IncludeRulesTest, EveryShellSourceSitsInALayer)
{
    QDirIterator it(kRoot + QStringLiteral("/shell"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(kRoot).relativeFilePath(it.next());
        // Exactly two slashes mean shell/layer/file, so both a file directly in shell/ and one in
        // a folder below a layer fail.
        EXPECT_TRUE(kShellLayers.contains(rel.section(QLatin1Char('/'), 1, 1)) && rel.count(QLatin1Char('/')) == 2)
            << rel.toStdString() << " is not in one of shell/'s layers";
    }
}
