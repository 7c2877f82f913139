#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QVariantMap>

class QWidget;

// The windows of the other parts of the program that the application delegate
// opens: tool windows made once, importers and exporters made per command.
class KRToolWindow
{
public:
    // Made with the kind's name (KRToolWindows) and the arguments of the request.
    using Factory =
        std::function<std::unique_ptr<KRToolWindow>(const QString& kind, const QVariantMap& arguments)>;

    virtual ~KRToolWindow() = default;

    virtual QWidget* window() = 0;
    // The later requests of the windows that reload (logs, collections).
    virtual void refresh() {}
    // New arguments for a window that is kept (upload info, new bookmark).
    virtual void setup(const QVariantMap& arguments) { (void)arguments; }
    // An exporter at work; `completion` runs once when it has finished (at once
    // when it is not running).
    virtual bool isRunning() const { return false; }
    // Closing the window for another of its kind: a window that would ask the
    // user first stops its work and closes instead, and answers true.
    virtual bool closeWithoutAsking() { return false; }
    virtual void whenFinished(std::function<void()> completion)
    {
        if (completion)
            completion();
    }
};

namespace KRToolWindows {

inline const QString Preview = QStringLiteral("Preview");
inline const QString Logs = QStringLiteral("Logs");
inline const QString Collections = QStringLiteral("Collections");
inline const QString Info = QStringLiteral("Info");
inline const QString AllTags = QStringLiteral("AllTags");
inline const QString Bookmark = QStringLiteral("Bookmark");
inline const QString About = QStringLiteral("About");
inline const QString Photo = QStringLiteral("Photo");
inline const QString Video = QStringLiteral("Video");
inline const QString EditTags = QStringLiteral("EditTags");
inline const QString BlogImport = QStringLiteral("BlogImport");
inline const QString InstagramImport = QStringLiteral("InstagramImport");
inline const QString GlassImport = QStringLiteral("GlassImport");
inline const QString WordPressExport = QStringLiteral("WordPressExport");
inline const QString BarExport = QStringLiteral("BarExport");
inline const QString MarkdownExport = QStringLiteral("MarkdownExport");
inline const QString DayOneExport = QStringLiteral("DayOneExport");

// Argument keys.
inline const QString KeyURL = QStringLiteral("url");
inline const QString KeyText = QStringLiteral("text");
inline const QString KeyAI = QStringLiteral("ai");
inline const QString KeyPath = QStringLiteral("path");
inline const QString KeyAccount = QStringLiteral("account");
inline const QString KeyBookmarkID = QStringLiteral("bookmark_id");
inline const QString KeyAltText = QStringLiteral("alt");
inline const QString KeyAllowCopy = QStringLiteral("allow_copy");

} // namespace KRToolWindows
