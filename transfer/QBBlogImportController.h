#pragma once

#include <deque>
#include <memory>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "shell/records/KRPost.h"
#include "shell/seams/KRToolWindow.h"
#include "transfer/KRImportFolder.h"
#include "shell/service/KRPublishingRoad.h"

namespace Ui {
class BlogImport;
}
class KRPostListModel;

// The blog importer: a window for one blog archive (".bar", or a ".zip" of the
// same layout). Showing it extracts the archive and lists its posts; Import
// uploads every file of the archive to the blog, points the posts' images at
// the addresses the blog gave them and publishes the posts with their own
// dates, one request at a time. The window remembers what it has uploaded and
// published, so that Import after a stop or an error goes on with the rest.
class QBBlogImportController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    explicit QBBlogImportController(const QString& path, QObject* parent = nullptr);
    ~QBBlogImportController() override;

    // The blog importer in place of "BlogImport"; other kinds go to `fallback`.
    static KRToolWindow::Factory toolWindowFactory(KRToolWindow::Factory fallback);

    // KRToolWindow: the window is made, and the archive read, on first use.
    QWidget* window() override;
    bool isRunning() const override { return m_isRunning; }
    bool closeWithoutAsking() override;

    // What an archive holds, as read from its extraction folder.
    struct Archive
    {
        QString failure;
        QList<KRPost> posts;
        QStringList files;
        int withoutText = 0;
        int withoutDate = 0;
    };
    // A feed larger than this is refused: every post it holds stays in memory.
    static constexpr qint64 kMaximumFeedBytes = 64LL * 1024 * 1024;
    // Extracts `archivePath` into `folder` and reads it (any thread).
    static Archive readArchive(const QString& archivePath, const QString& folder);
    // The posts of a "feed.json" (any thread); its files are not read.
    static Archive readFeed(const QByteArray& data);
    // Every regular file below `folder` other than "feed.json" and "index.html",
    // skipping hidden files and never following links, in a stable order.
    static QStringList gatherUploads(const QString& folder);
    // How a post names a file: its folder's name and its own, "2024/photo.jpg".
    static QString fileKey(const QString& path);
    static QStringList uploadedFilesInPost(const KRPost& post, const QStringList& files);
    // The text with the sources of its images that name an uploaded file
    // replaced, wherever they occur, by the file's new address.
    static QString rewrittenText(const QString& text, const QStringList& files, const QHash<QString, QString>& urls);

    // The button: Import, or Stop while a run goes.
    void runImport();
    void cancel();

    // For the window and for tests.
    bool isReading() const { return m_isReading; }
    bool isStopping() const { return m_isStopping; }
    QString summaryText() const { return m_summary; }
    QString hostnameText() const;
    const QList<KRPost>& posts() const { return m_posts; }
    const QStringList& files() const { return m_files; }
    QString unzippedPath() const { return m_folder ? m_folder->path() : QString(); }
    int progressValue() const { return m_progressValue; }
    int progressMaximum() const { return m_progressMaximum; }

signals:
    void stateChanged();

private:
    void setupWindow();
    void startReading();
    void readingEnded(const Archive& archive);
    void setupSummary();
    void updateWindow();

    void uploadNextFile();
    void uploadNextPost();
    void updateProgress();
    void finishedImport();
    void showAlert(const QString& title, const QString& message);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString m_path;
    std::shared_ptr<KRImportFolder> m_folder;
    QList<KRPost> m_posts;
    QStringList m_files;
    int m_withoutText = 0;
    int m_withoutDate = 0;

    // What earlier runs of this window did.
    QHash<QString, QString> m_filesToURLs;
    QSet<int> m_published;
    std::deque<QString> m_queuedFiles;
    std::deque<int> m_queuedPosts;

    bool m_isReading = false;
    bool m_isRunning = false;
    bool m_isStopping = false;
    bool m_stoppedByError = false;
    bool m_closing = false;
    QString m_summary;
    int m_progressValue = 0;
    int m_progressMaximum = 0;

    std::unique_ptr<KRPublishingRoad> m_road;
    QPointer<QWidget> m_window;
    std::unique_ptr<Ui::BlogImport> m_ui;
    KRPostListModel* m_model = nullptr;
};
