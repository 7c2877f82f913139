#pragma once

#include <mutex>

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantMap>

#include "transfer/KRExportController.h"

// The blog archive (".bar"): a zip of "index.html" (the posts as an h-feed page
// whose images show the archived copies), "feed.json" (the posts as a JSON Feed
// 1.1) and the fetched uploads under "uploads/<year>/<name>". Made from the
// export window, or without one for the automatic backups.
class KRBarExportController : public KRExportController
{
    Q_OBJECT

public:
    using Completion = std::function<void(bool succeeded, const QString& path)>;

    using KRExportController::KRExportController;

    // A rendered post: the post and its text as HTML.
    struct RenderedPost
    {
        KRPost post;
        QString html;
    };

    static inline const QString kFeedVersion = QStringLiteral("https://jsonfeed.org/version/1.1");
    static inline const QString kArchiveName = QStringLiteral("Quillby.bar");
    // The feed items' extension member: {"status": "draft" or "published",
    // "categories": [...]}.
    static inline const QString kExtension = QStringLiteral("_quillby");

    // Without a window: the archive is copied to `path`; `completion` is called
    // once, on the main thread, with whether that worked.
    void exportToPath(const QString& path, ProgressHandler progress, StatusHandler status, Completion completion);

    static QString escapedHTMLString(const QString& text);
    static QString escapedHTMLAttributeString(const QString& text);
    static QList<RenderedPost> renderedPostsForPosts(const QList<KRPost>& posts);
    // The blog's host in lower case: the destination's, else the account's own site.
    static QString currentExportBlogHostname();
    // The archived copy an image source names, as a relative address; empty when none.
    static QString relativePathForDownloadedImageSource(const QString& source, const QString& blogHost,
                                                        const QHash<QString, QString>& storedPaths);
    static QString HTMLByRewritingDownloadedImageSourcesInHTML(const QString& html, const QString& blogHost,
                                                                const QHash<QString, QString>& storedPaths);
    static QString makeHTMLWithRenderedPosts(const QList<RenderedPost>& posts, const QString& blogHost,
                                             const QHash<QString, QString>& storedPaths, const QTimeZone& zone);
    static QVariantMap makeJSONWithRenderedPosts(const QList<RenderedPost>& posts, const QTimeZone& zone);
    // Writes "index.html" and "feed.json" into the export folder and zips it into
    // "Quillby.bar" beside it; the archive's path, or empty with the reason.
    static QString createArchiveInExportFolder(const QString& exportFolder, const QList<KRPost>& posts,
                                               const QString& blogHost, const QHash<QString, QString>& storedPaths,
                                               const QTimeZone& zone, QString* error = nullptr);
    // Never replaces a folder; replaces a file.
    static bool copyExportFileAtPath(const QString& archive, const QString& destination, QString* error = nullptr);

    QList<KRPost> posts() const;
    QString destinationPath() const { return m_destinationPath; }

protected:
    QString writePost(const KRPost& post) override;
    void finishExport() override;
    bool finishExportCompletesAsynchronously() const override { return true; }
    void finishCancel() override;
    void finishFailure(const QString& message) override;

private:
    void callCompletion(bool succeeded, const QString& path);

    mutable std::mutex m_postsMutex;
    QList<KRPost> m_posts;
    QString m_destinationPath;
    Completion m_completionHandler;
    bool m_hasFinished = false;
};
