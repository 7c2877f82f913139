#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class KRUrlTarget;

// Where an application link came from. Links that sign in ("signin",
// "micropub") are taken only from the system: the command line or another
// start of the program handing over its arguments. Links found in pages or
// made by the program's own commands cannot sign anyone in.
enum class KRUrlSource { System, Program };

// Routes "quillby://" links and opened files to what shows them.
class KRUrlRouter
{
public:
    KRUrlRouter() = delete;

    static const QString kScheme;

    // Files (file links) go to the blog importer; of the other links only the
    // first is routed.
    static void openURLs(const QStringList& urls, KRUrlSource source, KRUrlTarget& target);
    // Routes the first link of the list; the rest is ignored.
    static void handleURLs(const QStringList& urls, KRUrlSource source, KRUrlTarget& target);
    static void route(const QString& url, KRUrlSource source, KRUrlTarget& target);

    // Whether the path is a blog archive (".bar" or ".zip", any case); when it
    // is, the target opens it.
    static bool openBlogArchiveAtPath(const QString& path, KRUrlTarget& target);
    // Tries each path in order and stops at the first archive; false when none was.
    static bool openFiles(const QStringList& paths, KRUrlTarget& target);

    // The parts of an application link, read from its text as written (the
    // host keeps its case); the path is percent-decoded.
    struct Parts
    {
        QString host;
        QString path;
    };
    static std::optional<Parts> parse(const QString& url);

    // The value of query argument `name`: after the first "?", the first
    // "&"-separated piece whose text before its first "=" is `name`; the rest
    // of that piece up to a "#", percent-decoded once ("+" stays "+"). Nothing
    // when there is no such piece.
    static std::optional<QString> queryArgument(const QString& url, const QString& name);

    // The one segment of a path, leading and trailing "/" ignored ("/someone/"
    // gives "someone", "/" gives ""); nothing when the path has several.
    static std::optional<QString> pathID(const QString& path);
};
