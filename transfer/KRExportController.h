#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimeZone>
#include <QWidget>

#include "shell/records/KRPost.h"
#include "shell/records/KRUpload.h"
#include "platform/HandOverQueue.h"
#include "platform/HttpClient.h"
#include "shell/seams/KRToolWindow.h"
#include "transfer/KRExportUploadStore.h"

namespace Ui {
class Export;
}

// The engine of every exporter: it copies the current destination blog out of
// the service as one chain of steps. It lists the blog's uploads page by page,
// fetches them one at a time into a temporary export folder, lists the posts
// page by page and hands each one to the concrete exporter, then lets it
// finish. Only one step runs at a time; the pauses between steps go through
// the clock. Writing posts and files happens on the exporter's own worker, so
// that neither the main thread nor the HTTP client's waits on the disk or on
// another program.
//
// Showing the window starts the export; the blog archive also runs without one.
// A failed listing ends the export with "Export failed: " and the reason, keeps
// nothing and removes the temporary folders.
class KRExportController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    using ProgressHandler = std::function<void(double progress)>;
    using StatusHandler = std::function<void(const QString& status)>;

    static constexpr int kPageSize = 200;
    static constexpr int kPauseMs = 1000;
    static constexpr qint64 kMaximumUploadBytes = 256LL * 1024 * 1024;

    // Makes the temporary folders at once.
    explicit KRExportController(QObject* parent = nullptr);
    ~KRExportController() override;

    // The exporters in place of the kinds they make ("MarkdownExport", "DayOneExport",
    // "WordPressExport", "BarExport"); other kinds go to `fallback`.
    static KRToolWindow::Factory toolWindowFactory(KRToolWindow::Factory fallback);

    // KRToolWindow: the window is made on first use, and its first showing starts the export.
    QWidget* window() override;
    bool isRunning() const override { return m_running; }
    void whenFinished(std::function<void()> completion) override;

    void startExport();
    // The Cancel button: the export stops at its next step and removes its folders.
    void cancel();
    void cancelExport();
    bool isCancelled() const { return m_cancelled.load(); }

    void setProgressHandler(ProgressHandler handler) { m_progressHandler = std::move(handler); }
    void setStatusHandler(StatusHandler handler) { m_statusHandler = std::move(handler); }
    // The years and months of folders, and local dates, are taken in this zone
    // (the system's unless set).
    void setTimeZone(const QTimeZone& zone) { m_timeZone = zone; }
    QTimeZone timeZone() const { return m_timeZone; }

    // "Quillby-<UUID>" in the temporary folder, and the export folder inside it.
    QString parentFolder() const { return m_parentFolder; }
    QString exportFolder() const { return m_exportFolder; }
    const KRExportUploadStore& uploadStore() const { return m_uploads; }
    // The percent-decoded paths of the addresses of every upload fetched and written.
    QSet<QString> downloadedUploadPaths() const { return m_uploads.downloadedURLPaths(); }
    qint64 totalUploads() const { return m_totalUploads; }
    QString statusText() const { return m_status; }
    // The account and blog being exported, as they were when the export was made.
    QString username() const { return m_username; }
    QString destinationUID() const { return m_destinationUID; }
    QString destinationName() const { return m_destinationName; }
    // The blog's host in lower case: the destination's, else the account's own site.
    QString blogHostname() const { return hostnameOfBlog(m_destinationName, m_defaultSite); }
    static QString hostnameOfBlog(const QString& destinationName, const QString& defaultSite);
    bool succeeded() const { return m_succeeded; }

    // Deletes `parentFolder` when it is a folder this program made in the
    // temporary folder ("Quillby-" and a UUID, not a link) and forgets it.
    static bool removeTemporaryFolder(const QString& parentFolder);
    // Copies a file or a folder (without following links) to `destination`,
    // replacing a file there; false with the reason when that fails.
    static bool copyItem(const QString& source, const QString& destination, QString* error = nullptr);

signals:
    // The status line and the progress bar, for the window and for tests.
    void statusChanged(const QString& status);
    // Emitted once when the export has ended, finished or not.
    void exportEnded(bool succeeded);

protected:
    // --- What an exporter provides ---
    // Once per post, in the service's order, on the exporter's worker.
    virtual QString writePost(const KRPost& post);
    // Once per listed upload, on the main thread; `completion` is called exactly
    // once, on any thread. The base fetches the file into the export folder.
    virtual void downloadURL(const QString& url, const KRUpload& upload, std::function<void()> completion);
    // On the main thread after the last page of posts.
    virtual void finishExport() = 0;
    // Whether the exporter ends the export itself (completeExport or endExport).
    virtual bool finishExportCompletesAsynchronously() const { return false; }
    // On the main thread when a step saw the cancellation.
    virtual void finishCancel();
    // On the main thread when the export failed; `message` is the status shown.
    virtual void finishFailure(const QString& message);
    // The window title: "Export for <destination>".
    virtual QString windowTitle() const;

    // --- What the engine offers ---
    // Writes the Markdown export file of `post` into the year and month folders
    // (on the worker); its path, or empty when it could not be written.
    QString writePost(const KRPost& post, bool includeFrontmatter);
    // Asks where to save; `completion` gets the path, or empty.
    void promptSave(const QString& proposedName, std::function<void(const QString& path)> completion);
    // Asks where to save `source`, copies it there, then removes the temporary
    // folders and ends the export, whatever the user chose.
    void saveExport(const QString& source, const QString& proposedName);
    // Copies to the chosen place on the worker: a folder there is never replaced
    // (an alert says so), a file is; `completion` runs on the main thread.
    void copyItemAtPath(const QString& source, const QString& destination, std::function<void()> completion);
    // Runs `work` on the exporter's worker, then `then` on the main thread while the exporter lives.
    void runOnWorker(std::function<void()> work, std::function<void()> then = {});
    void cleanupExport();
    // Ends a finished export: progress 1, the window closed.
    void completeExport();
    // Ends the export without further progress.
    void endExport(bool succeeded);
    // Fails the export with "Export failed: " and `reason`.
    void failExport(const QString& reason);
    // From the worker: a file could not be written; the export fails after the step.
    void reportWriteFailure(const QString& reason);

    void updateExportProgress(double progress);
    void updateExportStatus(const QString& status);
    bool hasWindow() const { return m_window != nullptr; }

private:
    void windowDidLoad();
    void setupWindow();
    void updateWindow();
    void closeWindow();
    bool eventFilter(QObject* watched, QEvent* event) override;

    using PageHandler = void (KRExportController::*)(int offset, const QVariantList& items);
    // Lists one page of a "source" query; the handler gets its items unless the
    // export was cancelled or the page failed, which ends the export.
    void requestPage(const QString& path, const QVariantMap& query, int offset, PageHandler arrived);
    void pageArrived(int offset, const HttpResponse& response, PageHandler arrived);
    void downloadUploads(int offset);
    void uploadsPageArrived(int offset, const QVariantList& items);
    void downloadNextUpload();
    void uploadDidFinish();
    void fetchUpload(const QString& url, const KRUpload& upload, std::function<void()> completion);
    void downloadPosts(int offset);
    void postsPageArrived(int offset, const QVariantList& items);
    void postsPageWritten(bool hadPosts, int offset);
    // The items of a listing page; empty with the reason in `failure` when the page failed.
    static QVariantList pageItems(const HttpResponse& response, QString* failure);
    QVariantMap sourceQuery(int offset) const;
    void pause(std::function<void()> next);
    void stepCancelled();
    QString takeWriteFailure();

    QString m_username;
    QString m_destinationUID;
    QString m_destinationName;
    QString m_defaultSite;
    qint64 m_postsRead = 0;
    QString m_parentFolder;
    // Why there is no parent folder, when there is none.
    QString m_folderProblem;
    QString m_exportFolder;
    std::deque<KRUpload> m_queuedUploads;
    KRExportUploadStore m_uploads;
    qint64 m_totalUploads = 0;
    std::atomic<bool> m_cancelled{false};
    ProgressHandler m_progressHandler;
    StatusHandler m_statusHandler;
    QTimeZone m_timeZone;

    // Before the pool, so that it outlives the pool's last job.
    HandOverQueue m_workerQueue;
    QThreadPool m_worker;
    std::shared_ptr<HttpTask> m_task;
    std::mutex m_failureMutex;
    QString m_writeFailure;

    bool m_started = false;
    bool m_running = true;
    bool m_ended = false;
    bool m_succeeded = false;
    std::vector<std::function<void()>> m_whenFinished;

    // What the window shows; kept here so that it is right whenever the window appears.
    QString m_status;
    int m_progressMaximum = 0; // 0: indeterminate
    int m_progressValue = 0;
    QPointer<QWidget> m_window;
    std::unique_ptr<Ui::Export> m_ui;
};
