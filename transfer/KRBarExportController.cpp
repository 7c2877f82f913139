/*
 * Collects posts in memory, then turns them into one zip holding an HTML page, a JSON feed and
 * whatever else lies in the export folder. writePost appends to a list behind a mutex;
 * finishExport copies that list and its other inputs, and a worker renders, writes and zips from
 * those copies. A non-empty destination path selects the run without a window, where the archive
 * is copied there and the completion hears the result; otherwise the archive goes to saveExport.
 * The endings here report through callCompletion, which has to stay their last step.
 */
#include "transfer/KRBarExportController.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include "platform/DateUtilities.h"
#include "platform/MarkdownRenderer.h"
#include "platform/ZipWriter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "transfer/KRExportFormat.h"
#include "transfer/KRExportUploadStore.h"

namespace {

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short write
// leaves an earlier file at `path` as it was.
bool writeText(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Could not write %1 (%2).").arg(QFileInfo(path).fileName(), file.errorString());
    return false;
}

// A relative address naming the archived file: each component percent-encoded,
// so that a name holding "#", "?" or a quote still names that file.
QString relativeAddress(const QString& storedPath)
{
    // Splitting comes first because toPercentEncoding would turn "/" into "%2F" as well.
    // "uploads/2024/a #1.png" becomes "uploads/2024/a%20%231.png".
    QStringList parts;
    for (const QString& part : storedPath.split(QLatin1Char('/')))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(QLatin1Char('/'));
}

} // namespace

// The path and the handlers are stored before startExport, since finishExport reads the path to
// tell the two kinds of run apart and an early end needs the completion in place. An empty `path`
// would be taken for a run with a window.
void KRBarExportController::exportToPath(const QString& path, ProgressHandler progress, StatusHandler status,
                                         Completion completion)
{
    m_destinationPath = path;
    setProgressHandler(std::move(progress));
    setStatusHandler(std::move(status));
    m_completionHandler = std::move(completion);
    startExport();
}

// Keeps the post for finishExport instead of writing a file for it, and gives back its text rather
// than a path.
QString KRBarExportController::writePost(const KRPost& post)
{
    std::lock_guard guard(m_postsMutex);
    m_posts << post;
    return post.text;
}

// Returns a copy made under the lock, so the caller can go through it while writePost goes on
// adding.
QList<KRPost> KRBarExportController::posts() const
{
    std::lock_guard guard(m_postsMutex);
    return m_posts;
}

// MARK: - The page and the feed

QString KRBarExportController::escapedHTMLString(const QString& text)
{
    QString escaped = text;
    // The ampersand has to go first: were "<" replaced before it, the resulting "&lt;" would end
    // up as "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return escaped;
}

// Of the quotes only the double one is escaped, so the result belongs between double quotes.
QString KRBarExportController::escapedHTMLAttributeString(const QString& text)
{
    return escapedHTMLString(text).replace(QLatin1Char('"'), QStringLiteral("&quot;"));
}

// Rendering happens once here, for the page and the feed alike, and keeps the order of `posts`.
QList<KRBarExportController::RenderedPost> KRBarExportController::renderedPostsForPosts(const QList<KRPost>& posts)
{
    QList<RenderedPost> rendered;
    rendered.reserve(posts.size());
    for (const KRPost& post : posts) {
        // Empty text skips the renderer, and a null result becomes an empty string, so `html` is
        // never null.
        QString html = post.text.isEmpty() ? QString() : MarkdownRenderer::renderHTML(post.text);
        rendered.append({post, html.isNull() ? QStringLiteral("") : html});
    }
    return rendered;
}

QString KRBarExportController::currentExportBlogHostname()
{
    return hostnameOfBlog(KRSettings::stringForKey(SettingsKeys::CurrentDestinationName),
                          KRSettings::stringForKey(SettingsKeys::AccountDefaultSite));
}

// An empty result tells the caller to leave the source alone. `blogHost` must already be in lower
// case, as only the address's host is lowered here. A source without a host, such as "/photo.jpg",
// is not looked up.
QString KRBarExportController::relativePathForDownloadedImageSource(const QString& source, const QString& blogHost,
                                                                     const QHash<QString, QString>& storedPaths)
{
    if (blogHost.isEmpty() || storedPaths.isEmpty())
        return {};
    const QUrl url(source);
    if (url.host().isEmpty() || url.path().isEmpty())
        return {};
    // The address's own host, so that "blog.example.evil" or a port never passes for the blog.
    if (url.host().toLower() != blogHost)
        return {};
    // The map has to be keyed by the same keyForURL, or no copy would be found.
    const QString stored = storedPaths.value(KRExportUploadStore::keyForURL(url));
    return stored.isEmpty() ? QString() : relativeAddress(stored);
}

// Finds the img tags first, then the quoted src inside each. A tag with an unquoted src, or with
// an address that has no archived copy, stays as it was.
QString KRBarExportController::HTMLByRewritingDownloadedImageSourcesInHTML(const QString& html, const QString& blogHost,
                                                                            const QHash<QString, QString>& storedPaths)
{
    if (!html.contains(QStringLiteral("<img"), Qt::CaseInsensitive))
        return html;
    static const QRegularExpression imageTag(QStringLiteral("<img\\b[^>]*>"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Group 1 holds the opening quote and \1 asks for the same one at the end, so a single quote
    // may stand inside a double-quoted address. Group 2 is the address alone.
    static const QRegularExpression source(QStringLiteral("\\bsrc\\s*=\\s*([\"'])(.*?)\\1"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The matches are gathered up front because the global iterator only runs forwards.
    QList<QRegularExpressionMatch> tags;
    for (auto it = imageTag.globalMatch(html); it.hasNext();)
        tags << it.next();
    QString rewritten = html;
    // From the last to the first, so that earlier positions stay where they are.
    for (auto tag = tags.crbegin(); tag != tags.crend(); ++tag) {
        QString text = tag->captured(0);
        const QRegularExpressionMatch src = source.match(text);
        if (!src.hasMatch())
            continue;
        const QString relative = relativePathForDownloadedImageSource(src.captured(2), blogHost, storedPaths);
        if (relative.isEmpty())
            continue;
        // Positions in `src` count from the start of the tag, those in `tag` from the start of the
        // page, hence the two replacements. The relative address needs no HTML escaping, since
        // percent-encoding leaves no quote, "&" or "<" in it.
        text.replace(src.capturedStart(2), src.capturedLength(2), relative);
        rewritten.replace(tag->capturedStart(0), tag->capturedLength(0), text);
    }
    return rewritten;
}

// Title, address and dates are escaped here; the rendered text goes in as markup, with only its
// image sources changed. Class names such as "h-entry" and "dt-published" are microformats that
// readers of the page look for, so they are part of the format.
QString KRBarExportController::makeHTMLWithRenderedPosts(const QList<RenderedPost>& posts, const QString& blogHost,
                                                         const QHash<QString, QString>& storedPaths,
                                                         const QTimeZone& zone)
{
    QString html = QStringLiteral("<html><body><div class=\"h-feed\">");
    for (const RenderedPost& rendered : posts) {
        const KRPost& post = rendered.post;
        html += QStringLiteral("<div class=\"h-entry\">");
        if (!post.title.isEmpty())
            html += QStringLiteral("<h1 class=\"p-name\">") + escapedHTMLString(post.title) + QStringLiteral("</h1>");
        // The datetime attribute is written for `zone`, while the visible text gives the date in
        // UTC.
        html += QStringLiteral("<a href=\"") + escapedHTMLAttributeString(post.url) +
                QStringLiteral("\" class=\"u-url\"><time datetime=\"") +
                escapedHTMLAttributeString(DateUtilities::rfc3339String(post.postedAt, zone)) +
                QStringLiteral("\" class=\"dt-published\">") +
                escapedHTMLString(KRExportFormat::utcDateText(post.postedAt)) + QStringLiteral("</time></a>");
        html += QStringLiteral("<div class=\"e-content\">") +
                HTMLByRewritingDownloadedImageSourcesInHTML(rendered.html, blogHost, storedPaths) +
                QStringLiteral("</div>");
        html += QStringLiteral("</div>");
    }
    html += QStringLiteral("</div></body></html>");
    return html;
}

// Optional members are left out rather than written empty. "content_html" keeps the original image
// addresses, unlike the page, whose sources are rewritten.
QVariantMap KRBarExportController::makeJSONWithRenderedPosts(const QList<RenderedPost>& posts, const QTimeZone& zone)
{
    QVariantList items;
    for (const RenderedPost& rendered : posts) {
        const KRPost& post = rendered.post;
        QVariantMap item;
        if (post.postID.isValid() && !post.postID.toString().isEmpty())
            item.insert(QStringLiteral("id"), post.postID);
        if (!post.title.isEmpty())
            item.insert(QStringLiteral("title"), post.title);
        // Only a null text is left out; an empty one that is not null is still written.
        if (!post.text.isNull())
            item.insert(QStringLiteral("content_text"), post.text);
        item.insert(QStringLiteral("content_html"), rendered.html);
        if (!post.url.isEmpty())
            item.insert(QStringLiteral("url"), post.url);
        if (post.postedAt.isValid())
            item.insert(QStringLiteral("date_published"), DateUtilities::rfc3339String(post.postedAt, zone));
        // What JSON Feed has no member for, in an extension other readers pass over:
        // restoring the archive keeps drafts drafts, and the categories.
        QVariantMap own{{QStringLiteral("status"), post.isDraft ? QStringLiteral("draft") : QStringLiteral("published")}};
        if (!post.categories.isEmpty())
            own.insert(QStringLiteral("categories"), QVariant(post.categories).toList());
        item.insert(kExtension, own);
        items << item;
    }
    return {{QStringLiteral("version"), kFeedVersion},
            {QStringLiteral("title"), QStringLiteral("Blog Archive")},
            {QStringLiteral("items"), items}};
}

// Both documents must be in the folder before it is zipped. The first failure ends the work.
// `exportFolder` must not end in "/", or QFileInfo would take the folder itself for its parent:
// "/tmp/a/export" puts the archive at "/tmp/a/Quillby.bar".
QString KRBarExportController::createArchiveInExportFolder(const QString& exportFolder, const QList<KRPost>& posts,
                                                           const QString& blogHost,
                                                           const QHash<QString, QString>& storedPaths,
                                                           const QTimeZone& zone, QString* error)
{
    const QList<RenderedPost> rendered = renderedPostsForPosts(posts);
    const QDir folder(exportFolder);
    if (!writeText(folder.filePath(QStringLiteral("index.html")),
                   makeHTMLWithRenderedPosts(rendered, blogHost, storedPaths, zone).toUtf8(), error))
        return {};
    const QByteArray feed =
        QJsonDocument::fromVariant(makeJSONWithRenderedPosts(rendered, zone)).toJson(QJsonDocument::Compact);
    if (!writeText(folder.filePath(QStringLiteral("feed.json")), feed, error))
        return {};
    // Beside the folder, so that the archive does not hold itself.
    const QString archive = QDir(QFileInfo(exportFolder).absolutePath()).filePath(kArchiveName);
    QString zipError;
    if (!ZipWriter::zipFolder(exportFolder, archive, &zipError)) {
        if (error)
            *error = zipError;
        return {};
    }
    return archive;
}

bool KRBarExportController::copyExportFileAtPath(const QString& archive, const QString& destination, QString* error)
{
    // isDir follows symbolic links, so a link to a folder is refused too.
    if (QFileInfo(destination).isDir()) {
        if (error)
            *error = QStringLiteral("A folder is in the way of %1.").arg(destination);
        return false;
    }
    return copyItem(archive, destination, error);
}

// MARK: - Finishing

void KRBarExportController::finishExport()
{
    // The worker's inputs are copied into locals here, so that it does not read members that might
    // change meanwhile.
    const QList<KRPost> posts = this->posts();
    const QString folder = exportFolder();
    const QString destination = m_destinationPath;
    const QHash<QString, QString> storedPaths = uploadStore().storedPaths();
    // The blog as it was when the export began.
    const QString host = blogHostname();
    const QTimeZone zone = timeZone();
    const bool headless = !destination.isEmpty();
    updateExportStatus(QStringLiteral("Creating archive..."));

    // Both lambdas share ownership of this, as it has to outlive the present call. The worker
    // fills it, and the second lambda reads it to choose the ending.
    struct Outcome
    {
        QString archive;
        QString error;
        bool copied = false;
    };
    auto outcome = std::make_shared<Outcome>();
    runOnWorker(
        [this, outcome, posts, folder, destination, storedPaths, host, zone, headless] {
            if (isCancelled())
                return;
            outcome->archive = createArchiveInExportFolder(folder, posts, host, storedPaths, zone, &outcome->error);
            // Cancellation is looked at again here, so that one arriving during the zipping leaves
            // the destination untouched.
            if (headless && !outcome->archive.isEmpty() && !isCancelled())
                outcome->copied = copyExportFileAtPath(outcome->archive, destination, &outcome->error);
        },
        [this, outcome, destination, headless] {
            if (headless) {
                // A cancellation counts as failure even when the copy was already made.
                const bool succeeded = outcome->copied && !isCancelled();
                cleanupExport();
                endExport(succeeded);
                callCompletion(succeeded, destination);
                return;
            }
            // This has to come before the test for an empty archive: a cancelled run may have none
            // either, and would be reported as a failure.
            if (isCancelled()) {
                finishCancel();
                return;
            }
            if (outcome->archive.isEmpty()) {
                failExport(outcome->error);
                return;
            }
            saveExport(outcome->archive, kArchiveName);
        });
}

// Does nothing without a handler, as in a run with a window, or on a second call, so several
// endings may lead here and the caller still hears only once.
void KRBarExportController::callCompletion(bool succeeded, const QString& path)
{
    if (!m_completionHandler || m_hasFinished)
        return;
    // Set before the call, so that a completion which leads back here finds the matter closed.
    m_hasFinished = true;
    // The caller may let go of this exporter in its completion: nothing follows it.
    const Completion completion = std::exchange(m_completionHandler, {});
    // The local copy is what runs: the member would be destroyed with the exporter while its
    // function was still at work.
    completion(succeeded, path);
}

void KRBarExportController::finishCancel()
{
    // The base class goes first, because this object may be gone once the completion returns.
    KRExportController::finishCancel();
    callCompletion(false, QString());
}

void KRBarExportController::finishFailure(const QString& message)
{
    // The completion gets this path and the failure, but not `message`, which goes to the base
    // class alone.
    const QString destination = m_destinationPath;
    KRExportController::finishFailure(message);
    callCompletion(false, destination);
}
