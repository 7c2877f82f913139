/*
 * Hands each post to an outside command-line tool, one process per post. writePost has the base
 * class write the post to a file; runDayOneForPost then swaps fetched media in that file for
 * placeholders, passes the media files as arguments and feeds the file to the tool's standard
 * input, so the file must be complete before the process starts. A post the tool does not take
 * raises an atomic counter and the run goes on; finishExport shows the total.
 */
#include "transfer/KRDayOneExportController.h"

#include <mutex>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include "platform/AppFolders.h"
#include "platform/HtmlTree.h"
#include "platform/MarkdownRenderer.h"
#include "platform/UrlOpener.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "transfer/KRExportFormat.h"

Q_LOGGING_CATEGORY(lcDayOne, "quillby.export.dayone")

namespace {

// Guards g_toolPaths, which may be read on the worker while another thread sets it; toolPaths
// therefore returns a copy.
std::mutex g_toolPathsMutex;
QStringList g_toolPaths{QStringLiteral("/usr/local/bin/dayone"), QStringLiteral("/usr/local/bin/dayone2")};

// How often a tool at work looks for a cancellation.
constexpr int kWaitSliceMs = 100;

} // namespace

KRDayOneExportController::KRDayOneExportController(const KRAccount& account, QObject* parent)
    : KRExportController(parent), m_account(account)
{
}

QStringList KRDayOneExportController::toolPaths()
{
    std::lock_guard guard(g_toolPathsMutex);
    return g_toolPaths;
}

void KRDayOneExportController::setToolPaths(const QStringList& paths)
{
    std::lock_guard guard(g_toolPathsMutex);
    g_toolPaths = paths;
}

QString KRDayOneExportController::dayOneCommandLinePath()
{
    for (const QString& path : toolPaths()) {
        // Only existence is tested; whether the tool runs shows when it is started.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool KRDayOneExportController::checkForDayOne()
{
    const QString path = dayOneCommandLinePath();
    // A tool that exists but cannot be started leads to the same alert as a missing one. The
    // process is detached, so nothing waits for it.
    if (!path.isEmpty() && QProcess::startDetached(path, {}))
        return true;
    kr_showTwoButtonAlert(
        QStringLiteral("Day One Not Found"),
        QStringLiteral("Quillby could not locate the Day One command-line tool, which is required for exporting "
                       "to Day One. See the Day One help for details."),
        QStringLiteral("Show Help"), QStringLiteral("Cancel"), [](int response) {
            if (response == 1000)
                UrlOpener::current().openUrl(QUrl(kHelpURL));
        });
    return false;
}

QString KRDayOneExportController::journalName() const
{
    return KRSettings::stringForKey(SettingsKeys::DayOneJournalName, m_account);
}

QStringList KRDayOneExportController::extractAttachmentURLs(const KRPost& post)
{
    QString text = post.text;
    // "](" marks a Markdown link or image. Text without it is parsed as it stands, which still
    // finds elements written in HTML.
    if (text.contains(QStringLiteral("](")))
        text = MarkdownRenderer::renderHTML(text);
    const auto tree = HtmlTree::parse(text);
    if (!tree)
        return {};
    QStringList urls;
    for (const QString& tag : {QStringLiteral("img"), QStringLiteral("video"), QStringLiteral("audio")}) {
        for (const HtmlTreeNode& element : tree->body().elementsByTagName(tag)) {
            const QString source = element.attribute(QStringLiteral("src"));
            // Null means the element has no src at all. An address used twice is listed twice.
            if (!source.isNull())
                urls << source;
        }
    }
    return urls;
}

QString KRDayOneExportController::rewriteText(const QString& text, const QString& url)
{
    // The element itself, written with the address as is or with "&" as "&amp;",
    // with a closing tag right after it; the rest of the line stays.
    QString escaped = url;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    // Escaped so that "." and "?" in the address match only themselves.
    QString address = QRegularExpression::escape(url);
    // For "a?x=1&y=2" the pattern also accepts "a?x=1&amp;y=2". One arg call fills both places, so
    // a "%2" within the address, as in "%2F", is not taken for a place marker.
    if (escaped != url)
        address = QStringLiteral("(?:%1|%2)").arg(address, QRegularExpression::escape(escaped));
    // Group 1 is the tag name, needed again for the closing tag, and group 2 the quote that must
    // directly follow the address. For the address "u", <video src='u'></video> goes as a whole,
    // while an element with "u2" stays.
    const QRegularExpression element(
        QStringLiteral("<([a-z][a-z0-9]*)\\b[^<>]*?\\ssrc\\s*=\\s*([\"'])%1\\2[^<>]*>(?:\\s*</\\1\\s*>)?").arg(address),
        QRegularExpression::CaseInsensitiveOption);
    // A Markdown image of the address, with or without a title: "![alt](url)",
    // "![alt](<url> "title")". Day One shows the attachment in its place.
    const QRegularExpression markdownImage(
        QStringLiteral("!\\[(?:[^\\[\\]\\\\]|\\\\.|\\[(?:[^\\[\\]\\\\]|\\\\.)*\\])*\\]\\(\\s*(?:<%1>|%1)(?:\\s+(?:\"[^\"]*\"|'[^']*'|\\([^)]*\\)))?\\s*\\)")
            .arg(QRegularExpression::escape(url)));
    // The Markdown pattern takes the address only as given. Its alt text may hold escaped
    // characters and one level of nested brackets, as in "![a [b] c](u)".
    QString rewritten = text;
    rewritten.replace(element, QStringLiteral("[{attachment}]"));
    rewritten.replace(markdownImage, QStringLiteral("[{attachment}]"));
    return rewritten;
}

// Two files and the journal "Trips" give: -a a.jpg b.jpg -j Trips -d <date> -- new. The "--" ends
// the options, so that "new" is not read as one more attachment.
QStringList KRDayOneExportController::arguments(const QStringList& attachments, const QString& journal,
                                                const QDateTime& date)
{
    QStringList arguments;
    if (!attachments.isEmpty())
        arguments << QStringLiteral("-a") << attachments;
    if (!journal.isEmpty())
        arguments << QStringLiteral("-j") << journal;
    // Without a date Day One dates the entry itself.
    if (date.isValid())
        arguments << QStringLiteral("-d") << KRExportFormat::utcDateText(date);
    arguments << QStringLiteral("--") << QStringLiteral("new");
    return arguments;
}

QString KRDayOneExportController::failureMessage(int failedPosts)
{
    if (failedPosts == 1)
        return QStringLiteral("1 post could not be added to Day One.");
    return QStringLiteral("%1 posts could not be added to Day One.").arg(failedPosts);
}

QString KRDayOneExportController::writePost(const KRPost& post)
{
    // This is the base class's overload with two parameters, which writes the file. An empty path
    // means there is nothing to hand over, so the post counts as failed.
    const QString path = writePost(post, false);
    if (path.isEmpty())
        ++m_failedPosts;
    else
        runDayOneForPost(post, path);
    return path;
}

void KRDayOneExportController::runDayOneForPost(const KRPost& post, const QString& path)
{
    const QString uploads = QDir(exportFolder()).filePath(QStringLiteral("uploads"));
    QDir().mkpath(uploads);
    const QStringList urls = extractAttachmentURLs(post);
    QStringList attachments;
    if (!urls.isEmpty()) {
        QString text = post.text;
        for (const QString& url : urls) {
            const QString stored = uploadStore().storedPath(QUrl(url));
            // An address without a fetched copy keeps its place in the text.
            if (stored.isEmpty())
                continue;
            const QString file = QDir(exportFolder()).filePath(stored);
            // Only fetched copies inside "uploads" go to the tool.
            if (!AppFolders::isInsideFolder(file, uploads) || !QFileInfo(file).isFile())
                continue;
            // Text and attachment list change together, so a placeholder is put in only for a file
            // that is passed along.
            text = rewriteText(text, url);
            attachments << file;
        }
        // The new text must be committed before the tool reads the file. If that fails, the tool
        // is not run and the failure goes to reportWriteFailure, not to the counter.
        QSaveFile entry(path);
        if (!entry.open(QIODevice::WriteOnly) || entry.write(text.toUtf8()) < 0 || !entry.commit()) {
            reportWriteFailure(QStringLiteral("Could not write %1 (%2).").arg(QFileInfo(path).fileName(), entry.errorString()));
            return;
        }
    }

    const QString tool = dayOneCommandLinePath();
    if (tool.isEmpty()) {
        ++m_failedPosts;
        return;
    }
    QProcess process;
    // The text goes in through standard input, so neither its length nor a leading dash can upset
    // the argument list.
    process.setStandardInputFile(path);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, arguments(attachments, journalName(), post.postedAt));
    if (!process.waitForStarted()) {
        qCWarning(lcDayOne) << "Could not start" << tool << process.errorString();
        ++m_failedPosts;
        return;
    }
    // Waiting in slices of 100 ms lets a cancellation be noticed about ten times a second.
    // waitForFinished also returns false for a process that has already ended, so without the
    // state check the loop might not end.
    while (!process.waitForFinished(kWaitSliceMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (isCancelled()) {
            // The wait after kill lets the process end before its QProcess is destroyed. A
            // cancelled post is not counted as failed.
            process.kill();
            process.waitForFinished();
            return;
        }
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        ++m_failedPosts;
}

void KRDayOneExportController::finishExport()
{
    cleanupExport();
    // The counter is read once, so the test and the message use the same number.
    if (const int failed = m_failedPosts.load(); failed > 0)
        kr_showOneButtonAlert(QStringLiteral("Day One"), failureMessage(failed));
}
